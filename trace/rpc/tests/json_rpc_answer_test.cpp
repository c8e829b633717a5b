// The client's reading of the answer to its request among what else the peer says, against a
// peer on loopback that sends scripted bytes once the request has arrived.
#include "json_rpc_client.h"
#include "json_rpc_handler.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Json::Rpc::TcpClient;

namespace {

// Accepts one connection, reads up to the request's line feed and sends each piece apart (a piece
// per read of the client, as far as the network keeps them apart); with flood set it then sends the
// flood again and again until destroyed or the client goes.
class ScriptedPeer {
public:
    ScriptedPeer(std::vector<std::string> pieces, std::string flood = "")
        : pieces_(std::move(pieces)), flood_(std::move(flood))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    int Port() const { return port_; }

private:
    void Serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        const timeval bound{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        for (char c = 0; c != '\n' && !stop_;)
            if (::recv(fd, &c, 1, 0) <= 0)
                break;
        for (const std::string& piece : pieces_) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!flood_.empty() && !stop_) {
            const ssize_t n = ::send(fd, flood_.data(), flood_.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
        while (!stop_) // the connection stays open: no end of it answers the request
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    }

    std::vector<std::string> pieces_;
    std::string flood_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends a request of id 1 and reads its answer within receiveMs.
int Ask(int port, int receiveMs, std::string& answer)
{
    TcpClient client("127.0.0.1", port);
    client.SetTimeouts(5000, receiveMs);
    if (!client.Connect() ||
        client.SendText("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TraceSave\"}\n") <= 0)
        return -2;
    return client.ReceiveAnswer(answer, Json::Value(1));
}

} // namespace

// What the peer says before and around its answer, and which message the client takes: the first
// that answers id 1 (also split over reads, or behind others in one read), one with a null id (the
// layer's answer to a request it could not read), or one that is no object; nothing when no message
// answers the request (then -1 at the bound, the answer left as it was).
TEST(JsonRpcAnswer, TakesTheFirstMessageThatAnswersTheRequest)
{
    const std::string answer = R"({"id":1,"result":1})";
    struct Row {
        const char* what;
        std::vector<std::string> pieces;
        const char* taken; // nullptr: none within the bound
    } rows[] = {
        {"the answer alone", {answer + "\n"}, R"({"id":1,"result":1})"},
        {"a notice, another id and the answer in one read",
         {"{\"method\":\"Welcome\"}\n{\"id\":7,\"result\":1}\n" + answer + "\n"},
         R"({"id":1,"result":1})"},
        {"the answer a byte at a time behind another id's reply",
         {"{\"id\":2,\"result\":1}\n", "{", "\"id\"", ":1", ",\"result\":1}", "\n"},
         R"({"id":1,"result":1})"},
        {"two answers: the first is taken",
         {"{\"id\":1,\"result\":0}\n" + answer + "\n"},
         R"({"id":1,"result":0})"},
        {"the id as a real number of the same value",
         {"{\"id\":1.0,\"result\":1}\n"},
         R"({"id":1.0,"result":1})"},
        {"a null id",
         {"{\"id\":7}\n{\"id\":null,\"error\":{\"code\":-32700}}\n"},
         R"({"id":null,"error":{"code":-32700}})"},
        {"a line that is no JSON", {"{\"id\":7}\nWelcome\n" + answer + "\n"}, "Welcome"},
        {"an array", {"[1]\n" + answer + "\n"}, "[1]"},
        {"the id as a text", {"{\"id\":\"1\",\"result\":1}\n"}, nullptr},
        {"the id in an array or an object", {"{\"id\":[1]}\n{\"id\":{\"1\":1}}\n"}, nullptr},
        {"only messages of other ids or none",
         {"{\"id\":2}\n{\"id\":-1}\n{\"id\":true}\n{\"result\":1}\n"},
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPeer peer(row.pieces);
        ASSERT_GT(peer.Port(), 0);
        std::string taken = "kept";
        const int result = Ask(peer.Port(), row.taken ? 30000 : 500, taken);
        if (row.taken) {
            EXPECT_EQ(result, static_cast<int>(std::string(row.taken).size()));
            EXPECT_EQ(taken, row.taken);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(taken, "kept");
        }
    }
}

// A peer that says unasked things without end, short or up to the longest message, cannot renew
// the bound of the read: it ends at the client's time-out.
TEST(JsonRpcAnswer, APeerTalkingWithoutEndHoldsTheReadNoLongerThanItsBound)
{
    const std::string longest =
        "{\"id\":2,\"x\":\"" + std::string(Json::Rpc::MessageFramer::kMaxMessage - 20, 'x') + "\"}\n";
    const std::string floods[] = {std::string(1000, ' ') + "{\"id\":2}\n{}\n", longest};
    for (const std::string& flood : floods) {
        SCOPED_TRACE(flood.size());
        ScriptedPeer peer({}, flood);
        ASSERT_GT(peer.Port(), 0);
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::string taken = "kept";
            result = Ask(peer.Port(), 1000, taken);
            EXPECT_EQ(taken, "kept");
            done = true;
        });
        // Far beyond the bound, while the peer goes on talking.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            // The read cannot be taken back: the program ends with a word.
            std::fprintf(stderr, "the read did not end while the peer talked\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        reader.join();
        EXPECT_EQ(result.load(), -1);
    }
}
