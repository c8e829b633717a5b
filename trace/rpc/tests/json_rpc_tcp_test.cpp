// The JSON-RPC layer over loopback TCP, judged by an independent Python peer.
#include "json_rpc_client.h"
#include "json_rpc_server.h"
#include "never_reading_peers.h"
#include "peer_process.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Json::Rpc::TcpClient;
using Json::Rpc::TcpServer;

namespace {

struct Methods {
    bool Echo(const Json::Value& request, Json::Value& response)
    {
        response["jsonrpc"] = "2.0";
        response["id"] = request["id"];
        response["result"] = request["value"];
        return true;
    }
    bool Boom(const Json::Value& request, Json::Value& response)
    {
        response["result"] = request["value"].asInt();
        return true;
    }
};

// A server with "echo" and "boom" on a free loopback port, served on its own thread.
class ServedServer {
public:
    explicit ServedServer(int idleTimeoutMs = TcpServer::kIdleTimeoutMs,
                          int sendTimeoutMs = TcpServer::kSendTimeoutMs)
    {
        for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
            auto candidate = std::make_unique<TcpServer>("127.0.0.1", tracetest::FreeLoopbackPort());
            if (candidate->Bind() && candidate->Listen())
                server_ = std::move(candidate);
        }
        if (!server_)
            return;
        server_->SetIdleTimeout(idleTimeoutMs);
        server_->SetSendTimeout(sendTimeoutMs);
        server_->RegisterMethod(
            std::make_unique<Json::Rpc::RpcMethod<Methods>>(methods_, &Methods::Echo, "echo"));
        server_->RegisterMethod(
            std::make_unique<Json::Rpc::RpcMethod<Methods>>(methods_, &Methods::Boom, "boom"));
        thread_ = std::thread([this] {
            while (running_)
                server_->WaitAndServe(100);
        });
    }
    ~ServedServer()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return server_ ? server_->GetPort() : -1; }
    bool Ok() const { return server_ != nullptr; }

private:
    Methods methods_;
    std::unique_ptr<TcpServer> server_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

int RawConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts a connection without waiting for the server to take it.
int StartConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One reply line read from a raw connection (blocking read, up to its line feed).
std::string ReadReply(int fd, int timeoutMs)
{
    std::string text;
    char c;
    while (Json::Rpc::WaitReadable(fd, timeoutMs) == 1 && ::recv(fd, &c, 1, 0) == 1 && c != '\n')
        text += c;
    return text;
}

std::string PeerScript()
{
    return VH_RPC_PEER;
}

} // namespace

TEST(JsonRpcTcp, ServerAnswersAnIndependentPeer)
{
    ServedServer served;
    ASSERT_TRUE(served.Ok());
    tracetest::PeerProcess peer;
    ASSERT_TRUE(peer.Start({tracetest::Python(), PeerScript(), "client", std::to_string(served.Port())}));
    const std::string output = peer.ReadAll(120000);
    EXPECT_EQ(peer.Wait(), 0) << output;
    EXPECT_NE(output.find("client cases passed"), std::string::npos) << output;
}

TEST(JsonRpcTcp, SixtyFourthConnectionWaitsForAFreeSlot)
{
    ServedServer served;
    ASSERT_TRUE(served.Ok());
    // Each connection is served before the next one connects, so that the accept order
    // is the connect order even when the listen backlog overflows.
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"value\":1}\n";
    std::vector<int> first;
    for (size_t i = 0; i < TcpServer::kMaxWatched; ++i) {
        int fd = RawConnect(served.Port());
        ASSERT_GE(fd, 0);
        first.push_back(fd);
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        ASSERT_EQ(Json::Rpc::WaitReadable(fd, 20000), 1) << "connection " << i;
        char buf[256];
        ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    }
    int late = RawConnect(served.Port());
    ASSERT_GE(late, 0);
    ASSERT_EQ(::send(late, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(Json::Rpc::WaitReadable(late, 300), 0) << "the 64th connection was served";
    ::close(first.back());
    first.pop_back();
    EXPECT_EQ(Json::Rpc::WaitReadable(late, 20000), 1) << "not served after a slot became free";
    for (int fd : first)
        ::close(fd);
    ::close(late);
}

// Our client against the Python server: framing of replies, closed peers, time-outs.
TEST(JsonRpcTcp, ClientReadsWholeRepliesAndTimesOut)
{
    tracetest::PeerProcess peer;
    ASSERT_TRUE(peer.Start({tracetest::Python(), PeerScript(), "server"}));
    const int port = std::atoi(peer.ReadLine().c_str());
    ASSERT_GT(port, 0);

    TcpClient client("127.0.0.1", port);
    client.SetTimeouts(5000, 20000);
    ASSERT_TRUE(client.Connect());
    auto ask = [&](const char* name, std::string& reply) {
        Json::Value request;
        request["jsonrpc"] = "2.0";
        request["id"] = 1;
        request["method"] = "TraceSave";
        request["filename"] = name;
        EXPECT_GT(client.SendText(Json::Rpc::Handler::ToText(request)), 0);
        return client.ReceiveText(reply);
    };
    std::string reply;
    ASSERT_GT(ask("ok", reply), 0); // sent in two pieces
    Json::Value v;
    ASSERT_TRUE(Json::Rpc::Handler::Parse(reply, v)) << reply;
    EXPECT_EQ(v["out_file"].asString(), "/tmp/ok-1.log");

    ASSERT_GT(ask("nolf", reply), 0);
    ASSERT_TRUE(Json::Rpc::Handler::Parse(reply, v)) << reply;
    EXPECT_EQ(v["out_file"].asString(), "/tmp/nolf.log");

    client.SetTimeouts(5000, 300);
    std::string kept = "kept";
    EXPECT_EQ(ask("silent", kept), -1);
    EXPECT_EQ(kept, "kept");

    // Cancel ends a wait early.
    TcpClient cancelled("127.0.0.1", port);
    std::atomic<bool> cancel{true};
    cancelled.SetCancelFlag(&cancel);
    cancelled.SetTimeouts(5000, 60000);
    ASSERT_TRUE(cancelled.Connect());
    EXPECT_EQ(cancelled.ReceiveText(reply), -1);

    client.SetTimeouts(5000, 20000);
    ASSERT_TRUE(client.Connect());
    reply = "old";
    EXPECT_EQ(ask("close", reply), 0);
    EXPECT_EQ(reply, "");
    client.Close();
    EXPECT_EQ(client.SendText("x"), -1);
}

// A peer that sends one byte of its reply at a time cannot renew the bound: the receive ends
// at its own time-out, or at the deadline of the exchange, whichever comes first.
TEST(JsonRpcTcp, ATrickledReplyEndsAtItsBound)
{
    tracetest::PeerProcess peer;
    ASSERT_TRUE(peer.Start({tracetest::Python(), PeerScript(), "server"}));
    const int port = std::atoi(peer.ReadLine().c_str());
    ASSERT_GT(port, 0);
    struct Row {
        const char* what;
        int receiveMs;
        int deadlineMs; // 0: none
    } rows[] = {{"the reply's time-out", 1500, 0}, {"the exchange's deadline", 600000, 1500}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TcpClient client("127.0.0.1", port);
        client.SetTimeouts(5000, row.receiveMs);
        ASSERT_TRUE(client.Connect());
        if (row.deadlineMs)
            client.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(row.deadlineMs));
        Json::Value request;
        request["jsonrpc"] = "2.0";
        request["id"] = 1;
        request["method"] = "TraceSave";
        request["filename"] = "trickle";
        ASSERT_GT(client.SendText(Json::Rpc::Handler::ToText(request)), 0);
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread receiver([&] {
            std::string reply = "kept";
            result = client.ReceiveText(reply);
            EXPECT_EQ(reply, "kept");
            done = true;
        });
        // Far beyond either bound, while the peer goes on trickling.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            // The receive cannot be taken back: the program ends with a word.
            std::fprintf(stderr, "%s: the receive did not end while the peer trickled\n", row.what);
            std::fflush(stderr);
            std::_Exit(1);
        }
        receiver.join();
        EXPECT_EQ(result.load(), -1);
    }
}

TEST(JsonRpcTcp, ArgumentsRefusedBeforeResolution)
{
    int error = 0;
    EXPECT_EQ(Json::Rpc::BindSocket(Json::Rpc::kTcp, "127.0.0.1", 0, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(Json::Rpc::BindSocket(Json::Rpc::kTcp, "", 5000, &error), -1);
    EXPECT_EQ(Json::Rpc::ConnectSocket(Json::Rpc::kTcp, "127.0.0.1", 0), -1);
    EXPECT_EQ(Json::Rpc::ConnectSocket(Json::Rpc::kTcp, "", 5000), -1);
    TcpServer server("", 0);
    EXPECT_FALSE(server.Bind());
    EXPECT_FALSE(server.Listen());
}

// Silent peers cannot hold every slot: beyond the watched connections nothing more is
// accepted, idle ones are closed, and a real request behind 200 of them is served.
TEST(JsonRpcTcp, RequestBehindTwoHundredIdleConnectionsIsServed)
{
    ServedServer served(300);
    ASSERT_TRUE(served.Ok());
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = StartConnect(served.Port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const int fd = RawConnect(served.Port());
    ASSERT_GE(fd, 0);
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"echo\",\"value\":\"late\"}\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    Json::Value reply;
    ASSERT_TRUE(Json::Rpc::Handler::Parse(ReadReply(fd, 60000), reply));
    EXPECT_EQ(reply["result"].asString(), "late");
    ::close(fd);
    for (int idleFd : idle)
        ::close(idleFd);
}

// Peers that send requests without end and never read a reply: the server's one thread waits for
// none of them, and a peer that reads its replies is answered. The server gives a peer that does
// not take its replies as long as the test may run, so a thread that waited for one full peer
// would never answer the reading one (the generous bound below is only the test's own end).
TEST(JsonRpcTcp, PeersThatNeverReadHoldNoOtherPeer)
{
    constexpr int kNoEnd = std::numeric_limits<int>::max();
    ServedServer served(kNoEnd, kNoEnd);
    ASSERT_TRUE(served.Ok());
    tracetest::NeverReadingPeers flooders(served.Port(), 8);
    // Every flooder has filled what the server would take from it before the reading peer begins.
    EXPECT_TRUE(flooders.WaitUntilAllRefused());
    TcpClient client("127.0.0.1", served.Port());
    client.SetTimeouts(60000, 60000, 60000);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.Connect());
        const std::string request =
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"value\":" + std::to_string(i) + "}\n";
        ASSERT_GT(client.SendText(request), 0);
        std::string text;
        ASSERT_GT(client.ReceiveText(text), 0)
            << "not answered: the server waits for a peer that never reads";
        Json::Value reply;
        ASSERT_TRUE(Json::Rpc::Handler::Parse(text, reply));
        EXPECT_EQ(reply["result"].asInt(), i);
    }
}

// A piece that never ends (no line feed, no complete value) is answered as unparseable
// once the peer has been quiet for a second, instead of waiting for ever.
TEST(JsonRpcTcp, AnUnfinishedMessageIsAnsweredOnceThePeerIsQuiet)
{
    ServedServer served;
    ASSERT_TRUE(served.Ok());
    const int fd = RawConnect(served.Port());
    ASSERT_GE(fd, 0);
    const std::string piece = "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\"";
    ASSERT_EQ(::send(fd, piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
    Json::Value reply;
    ASSERT_TRUE(Json::Rpc::Handler::Parse(ReadReply(fd, 20000), reply));
    EXPECT_EQ(reply["error"]["code"].asInt(), -32700);
    EXPECT_TRUE(reply["id"].isNull());
    // The connection goes on with the next message.
    const std::string next = "{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"echo\",\"value\":2}\n";
    ASSERT_EQ(::send(fd, next.data(), next.size(), 0), static_cast<ssize_t>(next.size()));
    ASSERT_TRUE(Json::Rpc::Handler::Parse(ReadReply(fd, 20000), reply));
    EXPECT_EQ(reply["id"].asInt(), 10);
    ::close(fd);
}

// With no descriptor left, accept fails while the listening socket stays readable; the
// server pauses instead of spinning, and accepts again once descriptors are free.
TEST(JsonRpcTcp, AFailedAcceptPausesInsteadOfSpinning)
{
    Methods methods;
    std::unique_ptr<TcpServer> server;
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
        auto candidate = std::make_unique<TcpServer>("127.0.0.1", tracetest::FreeLoopbackPort());
        if (candidate->Bind() && candidate->Listen())
            server = std::move(candidate);
    }
    ASSERT_TRUE(server);
    server->RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Methods>>(methods, &Methods::Echo, "echo"));
    const int fd = RawConnect(server->GetPort()); // waits in the listen queue
    ASSERT_GE(fd, 0);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int d; (d = ::dup(fd)) >= 0;)
        filler.push_back(d);
    int calls = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        server->WaitAndServe(1000);
        ++calls;
    }
    for (int d : filler)
        ::close(d);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(server->GetConnectionCount(), 0u);
    EXPECT_LT(calls, 50) << "the serving loop spins on a failing accept";

    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"echo\",\"value\":3}\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 50 && Json::Rpc::WaitReadable(fd, 0) != 1; ++i)
        server->WaitAndServe(100);
    EXPECT_EQ(server->GetConnectionCount(), 1u);
    Json::Value reply;
    ASSERT_TRUE(Json::Rpc::Handler::Parse(ReadReply(fd, 5000), reply));
    EXPECT_EQ(reply["id"].asInt(), 3);
    ::close(fd);
}
