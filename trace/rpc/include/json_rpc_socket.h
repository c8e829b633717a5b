// Sockets for the JSON-RPC layer: an owning descriptor and the resolve/bind/connect routines.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace Json {
namespace Rpc {

// Protocol numbers as the resolver takes them; only TCP is used.
enum Protocol { kTcp = 6 };

// Owns one socket descriptor and closes it when it goes away.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : fd_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Networking needs no start-up on POSIX; the pair is kept so that every owner of
// sockets brackets its use the same way on every platform.
bool NetworkStartup();
void NetworkCleanup();

// Resolves (address, port) for a listening socket and returns the first socket that
// binds (SO_REUSEADDR set), or -1. Port 0 and an empty address are refused without
// asking the resolver. When errorOut is given it receives the errno of the last
// failure (EINVAL for the refused arguments).
int BindSocket(int protocol, const std::string& address, int port, int* errorOut = nullptr);

// Resolves (address, port) and returns the first socket that connects within
// timeoutMs (each address tried in turn), or -1. Same argument checks as BindSocket.
int ConnectSocket(int protocol, const std::string& address, int port, int timeoutMs = 5000);

// Sends every byte within timeoutMs in all: a peer that takes a byte at a time cannot
// stretch the send. Never raises SIGPIPE. Returns the byte count, or -1 on error or time-out.
ssize_t SendAll(int fd, const char* data, size_t size, int timeoutMs);

// Waits until fd is readable, in steps of 100 ms so that a cancel flag is seen
// promptly. Returns 1 when readable, 0 on time-out or cancel, -1 on error.
int WaitReadable(int fd, int timeoutMs, const std::atomic<bool>* cancel = nullptr);

} // namespace Rpc
} // namespace Json
