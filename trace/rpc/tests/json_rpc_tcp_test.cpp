// The JSON-RPC layer over loopback TCP, judged by an independent Python peer.
#include "json_rpc_client.h"
#include "json_rpc_server.h"
#include "peer_process.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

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
    ServedServer()
    {
        for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
            auto candidate = std::make_unique<TcpServer>("127.0.0.1", tracetest::FreeLoopbackPort());
            if (candidate->Bind() && candidate->Listen())
                server_ = std::move(candidate);
        }
        if (!server_)
            return;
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
