// POSIX sockets behind the JSON-RPC layer: resolution, bind, timed connect, send and wait.
#include "json_rpc_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Json {
namespace Rpc {

namespace {

using Clock = std::chrono::steady_clock;

// Opens, connects and waits on TCP sockets with bounded waits. BindSocket and ConnectSocket
// resolve a name into this self-freeing list and try its addresses in order; a Socket closes each
// failed candidate, and Release hands the first that works to the caller, who then owns the plain
// descriptor. The waiting functions fix a deadline once and recompute what is left, so interrupted
// or repeated polls do not extend it.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

bool Resolve(int protocol, const std::string& address, int port, bool passive, AddrInfoList& list)
{
    if (port <= 0 || port > 65535 || address.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = protocol;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const std::string service = std::to_string(port);
    // With the port passed as the service, getaddrinfo fills it into each address, so callers can
    // use ai_addr unchanged.
    return ::getaddrinfo(address.c_str(), service.c_str(), &hints, &list.head) == 0;
}

// Never returns a negative number, because poll would take that as a wait without end. Part
// milliseconds are cut off: 0.9 ms left gives 0.
int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects one address within timeoutMs: a non-blocking connect finished by poll.
bool ConnectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs)
{
    // The original flags are kept so that a connected socket goes back to its former mode at the
    // end; after a failure the caller discards the socket instead.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    int rc = ::connect(fd, addr, len);
    if (rc < 0 && errno != EINPROGRESS)
        return false;
    if (rc < 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, RemainingMs(deadline));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                return false;
            break;
        }
        // Poll also reports a socket writable when the connect failed, for instance with
        // ECONNREFUSED, so only SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0)
            return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

// Takes ownership of fd after closing the descriptor held before; fd must not be that same
// descriptor.
void Socket::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool NetworkStartup()
{
    return true;
}

void NetworkCleanup() {}

int BindSocket(int protocol, const std::string& address, int port, int* errorOut)
{
    int lastError = EINVAL;
    AddrInfoList list;
    if (!Resolve(protocol, address, port, true, list)) {
        // The codes of getaddrinfo are not errno values, so a failed lookup is reported as
        // EADDRNOTAVAIL.
        if (errorOut)
            *errorOut = (port <= 0 || address.empty()) ? EINVAL : EADDRNOTAVAIL;
        return -1;
    }
    for (addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!s.IsOpen()) {
            lastError = errno;
            continue;
        }
        // A restarted server must get its port back while old connections linger.
        int on = 1;
        ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s.Get(), ai->ai_addr, ai->ai_addrlen) == 0) {
            if (errorOut)
                *errorOut = 0;
            return s.Release();
        }
        lastError = errno;
    }
    if (errorOut)
        *errorOut = lastError;
    return -1;
}

// The time-out applies to each address anew: with 5000 ms and two unresponsive addresses the call
// can take about 10 seconds, besides the lookup.
int ConnectSocket(int protocol, const std::string& address, int port, int timeoutMs)
{
    AddrInfoList list;
    if (!Resolve(protocol, address, port, false, list))
        return -1;
    for (addrinfo* ai = list.head; ai; ai = ai->ai_next) {
        Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!s.IsOpen())
            continue;
        if (ConnectWithin(s.Get(), ai->ai_addr, ai->ai_addrlen, timeoutMs))
            return s.Release();
    }
    return -1;
}

// Returns size, or -1 even when part of the data has already gone out. The deadline is consulted
// only when the socket's buffer is full; MSG_DONTWAIT keeps send from blocking past it.
ssize_t SendAll(int fd, const char* data, size_t size, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int rc = ::poll(&p, 1, RemainingMs(deadline));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                return -1;
            continue;
        }
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

// Returns 1 when a read would not block, which includes a hang-up, 0 on time-out or cancel, and -1
// on error. With cancel given it polls in slices of at most 100 ms to notice the flag: 250 ms
// becomes about 100, 100 and 50.
int WaitReadable(int fd, int timeoutMs, const std::atomic<bool>* cancel)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cancel && cancel->load())
            return 0;
        const int left = RemainingMs(deadline);
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, cancel ? std::min(left, 100) : left);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc > 0)
            return 1;
        if (left == 0)
            return 0;
    }
}

} // namespace Rpc
} // namespace Json
