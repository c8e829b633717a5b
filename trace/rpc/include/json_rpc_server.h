// JSON-RPC server over TCP: a listening socket served by poll from its owner's loop.
#pragma once

#include "json_rpc_framer.h"
#include "json_rpc_handler.h"
#include "json_rpc_socket.h"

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
    // One wait watches the listening socket and at most this many connections.
    static constexpr size_t kMaxWatched = 63;
    // A reply that the peer does not take within this time ends its connection.
    static constexpr int kSendTimeoutMs = 5000;

    TcpServer(std::string address, int port);
    ~TcpServer() override;

    void WaitAndServe(int timeoutMs) override;
    bool ServeConnection(int socket) override;
    // Closes every accepted connection; the listening socket stays open.
    void Close() override;
    virtual ssize_t SendText(int socket, const std::string& text);

    size_t GetConnectionCount() const { return connections_.size(); }

private:
    struct Connection {
        Socket socket;
        MessageFramer framer;
    };
    Connection* FindConnection(int socket);
    void Reply(int socket, const Json::Value& response, bool& ok);

    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<int> closing_;
};

} // namespace Rpc
} // namespace Json
