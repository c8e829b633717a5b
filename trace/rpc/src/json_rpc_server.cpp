// JSON-RPC server over TCP, served by poll.
#include "json_rpc_server.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Json {
namespace Rpc {

// Serves JSON-RPC to several TCP peers from one poll loop, which the owner drives by calling
// WaitAndServe after Bind and Listen. Each call first deals with overdue connections, then polls,
// accepts at most one peer and reads or flushes the ready ones. Received bytes go through the
// connection's framer and the shared handler, and replies collect in the connection's unsent text
// until the socket takes them. Descriptors to drop are only noted in closing_; RemoveClosing
// erases their connections once no loop is walking connections_.
Server::Server(std::string address, int port) : address_(std::move(address)), port_(port) {}

Server::~Server() = default;

bool Server::Bind()
{
    // BindSocket runs before Reset, so a socket held earlier is closed only after the new attempt,
    // and a failed attempt leaves the server closed with the cause in lastError_.
    socket_.Reset(BindSocket(protocol_, address_, port_, &lastError_));
    return socket_.IsOpen();
}

bool Server::Listen()
{
    if (!socket_.IsOpen())
        return false;
    if (::listen(socket_.Get(), 5) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

void Server::RegisterMethod(std::unique_ptr<CallbackMethod> method)
{
    handler_.RegisterMethod(std::move(method));
}

void Server::Close()
{
    socket_.Reset();
}

TcpServer::TcpServer(std::string address, int port) : Server(std::move(address), port) {}

TcpServer::~TcpServer()
{
    TcpServer::Close();
}

void TcpServer::Close()
{
    connections_.clear();
    closing_.clear();
}

TcpServer::Connection* TcpServer::FindConnection(int socket)
{
    for (auto& c : connections_)
        if (c->socket.Get() == socket)
            return c.get();
    return nullptr;
}

void TcpServer::Accept(Clock::time_point now)
{
    // The accepted socket stays in blocking mode, which is why the later recv and send calls pass
    // MSG_DONTWAIT.
    Socket accepted(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted.IsOpen()) {
        // The peer may have given up already; anything else (no descriptor or memory
        // left) would fail again at once while the socket stays readable.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            acceptPausedUntil_ = now + std::chrono::milliseconds(kAcceptPauseMs);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(accepted);
    // Accepting counts as activity, so a peer that never sends anything is still dropped after
    // idleTimeout_.
    connection->lastReceived = now;
    connections_.push_back(std::move(connection));
}

// Returns how long poll may sleep before the nearest deadline found here, or milliseconds::max()
// when there is none. If that deadline is 10.4 ms ahead, the cast gives 10 and the result is 11.
std::chrono::milliseconds TcpServer::ExpireConnections(Clock::time_point now)
{
    using std::chrono::milliseconds;
    const milliseconds quiet(kQuietTimeoutMs);
    Clock::time_point next = Clock::time_point::max();
    for (const auto& c : connections_) {
        const int socket = c->socket.Get();
        if (now - c->lastReceived >= idleTimeout_ || (!c->unsent.empty() && now >= c->sendDue)) {
            closing_.push_back(socket);
            continue;
        }
        if (!c->unsent.empty() && c->sendDue < next)
            next = c->sendDue;
        if (c->framer.Pending() > 0) {
            // Bytes still pending after the quiet time are taken as a message whose end will not
            // come. lastReceived is left alone, so the idle time-out keeps running.
            if (now - c->lastReceived >= quiet) {
                std::vector<MessageFramer::Frame> frames(1);
                if (c->framer.TakeUnfinished(frames[0])) {
                    bool ok = true;
                    Answer(*c, frames, ok);
                    if (!ok) {
                        closing_.push_back(socket);
                        continue;
                    }
                }
            } else if (c->lastReceived + quiet < next) {
                next = c->lastReceived + quiet;
            }
        }
        if (c->lastReceived + idleTimeout_ < next)
            next = c->lastReceived + idleTimeout_;
    }
    RemoveClosing();
    if (acceptPausedUntil_ > now && acceptPausedUntil_ < next)
        next = acceptPausedUntil_;
    if (next == Clock::time_point::max())
        return milliseconds::max();
    // Rounded up, so that the wait does not end just before the time is due.
    return std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1);
}

void TcpServer::RemoveClosing()
{
    for (int socket : closing_) {
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [socket](const auto& c) { return c->socket.Get() == socket; }),
                           connections_.end());
    }
    closing_.clear();
}

void TcpServer::WaitAndServe(int timeoutMs)
{
    Clock::time_point now = Clock::now();
    const std::chrono::milliseconds due = ExpireConnections(now);

    std::vector<pollfd> set;
    set.reserve(kMaxWatched + 1);
    // Beyond kMaxWatched connections nothing more is accepted until one closes.
    const bool accepting = socket_.IsOpen() && connections_.size() < kMaxWatched && now >= acceptPausedUntil_;
    if (accepting)
        set.push_back(pollfd{socket_.Get(), POLLIN, 0});
    for (const auto& c : connections_) {
        if (set.size() >= kMaxWatched + (accepting ? 1 : 0))
            break; // later connections wait until earlier ones go away
        // A peer that has not taken its replies is not read: its requests wait in its socket.
        set.push_back(pollfd{c->socket.Get(), static_cast<short>(c->unsent.empty() ? POLLIN : POLLOUT), 0});
    }
    // With nothing to watch the call still waits, so that an owner's loop never spins.
    int wait = timeoutMs == 0 ? -1 : timeoutMs;
    // The nearer of the caller's time-out and the next deadline wins: 500 with 120 due waits 120,
    // while 0 with nothing due stays -1 and sets no limit.
    if (due.count() < (wait < 0 ? std::chrono::milliseconds::max().count() : wait))
        wait = static_cast<int>(due.count());
    const int rc = ::poll(set.empty() ? nullptr : set.data(), set.size(), wait);
    if (rc < 1)
        return;

    now = Clock::now();
    size_t first = 0;
    if (accepting) {
        first = 1;
        if (set[0].revents & POLLIN)
            Accept(now);
    }
    // A peer accepted just now is not in the set and waits for the next call. Connections noted
    // for closing keep their descriptors until RemoveClosing below, so a number in the set cannot
    // pass to another peer during the loop.
    for (size_t i = first; i < set.size(); ++i) {
        if (set[i].events == POLLOUT) {
            Connection* connection = FindConnection(set[i].fd);
            if (connection && (set[i].revents & (POLLOUT | POLLHUP | POLLERR)) && !Flush(*connection))
                closing_.push_back(set[i].fd);
        } else if (set[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            ServeConnection(set[i].fd);
        }
    }
    RemoveClosing();
}

// Sends what the socket takes at once and keeps the rest; false means the connection must be
// dropped. If 60000 of 100000 bytes go out before EAGAIN, those are erased and true is returned,
// and the remaining 40000 make WaitAndServe poll for POLLOUT.
bool TcpServer::Flush(Connection& connection)
{
    size_t sent = 0;
    while (sent < connection.unsent.size()) {
        const ssize_t n = ::send(connection.socket.Get(), connection.unsent.data() + sent,
                                 connection.unsent.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return false;
    }
    connection.unsent.erase(0, sent);
    return true;
}

void TcpServer::Reply(Connection& connection, const Json::Value& response, bool& ok)
{
    if (response.isNull() || !ok)
        return;
    const std::string text = Handler::ToText(response);
    if (connection.unsent.size() + text.size() > kMaxUnsent) {
        ok = false;
        return;
    }
    // The deadline starts when the queue stops being empty and is not renewed by later replies or
    // partial sends, so a peer taking a few bytes at a time cannot stretch it.
    if (connection.unsent.empty())
        connection.sendDue = Clock::now() + sendTimeout_;
    connection.unsent += text;
    ok = Flush(connection);
}

bool TcpServer::ServeConnection(int socket)
{
    Connection* connection = FindConnection(socket);
    if (!connection)
        return false;
    char buffer[16384];
    ssize_t n;
    // One read per poll round gives each ready peer a turn; bytes left over keep the socket
    // readable for the next round.
    do {
        n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n <= 0) {
        closing_.push_back(socket);
        return false;
    }
    connection->lastReceived = Clock::now();
    std::vector<MessageFramer::Frame> frames;
    connection->framer.Feed(buffer, static_cast<size_t>(n), frames);
    bool ok = true;
    Answer(*connection, frames, ok);
    if (!ok) {
        // A peer that does not take its reply has lost the message boundary: drop it.
        closing_.push_back(socket);
        return false;
    }
    return true;
}

void TcpServer::Answer(Connection& connection, const std::vector<MessageFramer::Frame>& frames, bool& ok)
{
    for (const auto& frame : frames) {
        Json::Value response;
        // An overlong message is not parsed, so its id is unknown and the error carries a null
        // one.
        if (frame.overlong)
            response = Handler::ErrorResponse(Json::Value(), kParseError, "Parse error.");
        else
            handler_.HandleText(frame.text, response);
        Reply(connection, response, ok);
    }
}

} // namespace Rpc
} // namespace Json
