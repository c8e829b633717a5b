// Peers that send JSON-RPC requests without end and never read a reply, for the tests of servers
// that must not wait for them.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tracetest {

// Each peer floods its connection with requests that are each answered (an unknown method),
// through small socket buffers that the answers soon fill, and connects again once the server has
// ended its connection. Stops when destroyed.
class NeverReadingPeers {
public:
    NeverReadingPeers(int port, int count) : count_(count)
    {
        // One request of an unknown method whose id (which the answer repeats) is long: the answers
        // fill the buffers fast for little work of the server's.
        requests_ = "{\"jsonrpc\":\"2.0\",\"id\":\"" + std::string(60000, 'i') + "\",\"method\":\"no\"}\n";
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, port] { Flood(port); });
    }
    ~NeverReadingPeers()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }
    NeverReadingPeers(const NeverReadingPeers&) = delete;
    NeverReadingPeers& operator=(const NeverReadingPeers&) = delete;

    // Waits (up to two minutes) until the server has stopped taking requests from every peer.
    bool WaitUntilAllRefused()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (refused_ < count_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return refused_ == count_;
    }

private:
    void Flood(int port)
    {
        bool counted = false;
        for (int connections = 0; !stop_ && connections < 1000; ++connections) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            const timeval bound{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                while (!stop_) {
                    const ssize_t n = ::send(fd, requests_.data(), requests_.size(), MSG_NOSIGNAL);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !counted) {
                        counted = true;
                        ++refused_;
                    }
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        break; // ended by the server: connect again
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        }
    }

    const int count_;
    std::string requests_;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::vector<std::thread> threads_;
};

} // namespace tracetest
