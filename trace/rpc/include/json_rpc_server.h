// JSON-RPC server over TCP: a listening socket served by poll from its owner's loop. The loop never
// waits for one peer: replies go out as each peer takes them, and a peer with replies outstanding
// is read no further until it has taken them.
#pragma once

#include "json_rpc_framer.h"
#include "json_rpc_handler.h"
#include "json_rpc_socket.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Json {
namespace Rpc {

class Server {
public:
    Server(std::string address, int port);
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Bind();
    bool Listen();
    void RegisterMethod(std::unique_ptr<CallbackMethod> method);
    const std::string& GetAddress() const { return address_; }
    int GetPort() const { return port_; }
    // errno of the last failed Bind or Listen (0 when none failed).
    int GetLastSocketError() const { return lastError_; }
    int GetSocket() const { return socket_.Get(); }

    virtual void WaitAndServe(int timeoutMs) = 0;
    virtual bool ServeConnection(int socket) = 0;
    virtual void Close();

protected:
    Handler& GetHandler() { return handler_; }
    Socket socket_;
    int protocol_ = kTcp;
    Handler handler_;
    std::string address_;
    int port_;
    int lastError_ = 0;
};

class TcpServer : public Server {
public:
    using Clock = std::chrono::steady_clock;

    // One wait watches the listening socket and at most this many connections; while
    // that many are open no further one is accepted (it waits in the listen queue).
    static constexpr size_t kMaxWatched = 63;
    // A reply that the peer does not take within this time ends its connection.
    static constexpr int kSendTimeoutMs = 5000;
    // A connection whose replies not yet taken reach this size is ended: the replies to one read
    // of requests stay far below it.
    static constexpr size_t kMaxUnsent = 4 * 1024 * 1024;
    // A connection that sends nothing for this long is closed, so that silent peers
    // cannot hold every slot.
    static constexpr int kIdleTimeoutMs = 30000;
    // A message without its end (no line feed, no complete value) is answered as
    // unparseable once its peer has been quiet for this long.
    static constexpr int kQuietTimeoutMs = 1000;
    // After a failed accept (no descriptor left, for instance) the listening socket is
    // left alone for this long instead of being tried again at once.
    static constexpr int kAcceptPauseMs = 250;

    TcpServer(std::string address, int port);
    ~TcpServer() override;

    void WaitAndServe(int timeoutMs) override;
    bool ServeConnection(int socket) override;
    // Closes every accepted connection; the listening socket stays open.
    void Close() override;

    size_t GetConnectionCount() const { return connections_.size(); }
    // Shorter idle time-outs for tests; the default is kIdleTimeoutMs.
    void SetIdleTimeout(int ms) { idleTimeout_ = std::chrono::milliseconds(ms); }
    // Other send time-outs for tests (a very long one shows whether any peer waits for another);
    // the default is kSendTimeoutMs. Before the serving loop starts.
    void SetSendTimeout(int ms) { sendTimeout_ = std::chrono::milliseconds(ms); }

private:
    struct Connection {
        Socket socket;
        MessageFramer framer;
        Clock::time_point lastReceived;
        std::string unsent;          // replies the peer has not taken yet
        Clock::time_point sendDue{}; // when the oldest of them must have been taken
    };
    Connection* FindConnection(int socket);
    void Reply(Connection& connection, const Json::Value& response, bool& ok);
    void Answer(Connection& connection, const std::vector<MessageFramer::Frame>& frames, bool& ok);
    // Sends what the peer takes now, without waiting; false when the connection failed.
    static bool Flush(Connection& connection);
    void Accept(Clock::time_point now);
    // Answers messages whose peers went quiet and closes idle connections; returns the
    // time until the next of these is due (or until the accept pause ends).
    std::chrono::milliseconds ExpireConnections(Clock::time_point now);
    void RemoveClosing();

    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<int> closing_;
    std::chrono::milliseconds idleTimeout_{kIdleTimeoutMs};
    std::chrono::milliseconds sendTimeout_{kSendTimeoutMs};
    Clock::time_point acceptPausedUntil_{};
};

} // namespace Rpc
} // namespace Json
