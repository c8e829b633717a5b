// A peer on loopback for the reply fuzz targets: it listens on a port of its own, takes the one
// connection the code under test makes, and answers with the input's bytes before closing its side.
#pragma once

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzzpeer {

class ReplyPeer {
public:
    ReplyPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~ReplyPeer()
    {
        if (listener_ >= 0)
            ::close(listener_);
    }
    ReplyPeer(const ReplyPeer&) = delete;
    ReplyPeer& operator=(const ReplyPeer&) = delete;

    // 0 when no port could be had.
    int Port() const { return port_; }

    // Takes the connection waiting (already made by the code under test), sends the bytes and closes
    // its side for writing; the connection stays open to take the requests. False when none waits.
    bool Answer(const uint8_t* data, size_t size)
    {
        Drop();
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0)
            return false;
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(connection_, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        ::shutdown(connection_, SHUT_WR);
        return true;
    }

    // Closes the connection taken last.
    void Drop()
    {
        if (connection_ >= 0)
            ::close(connection_);
        connection_ = -1;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
};

} // namespace fuzzpeer
