// Test helper: a child process with pipes on its standard input and output.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tracetest {

// Debian's interpreter, where the system's python3-* packages live.
inline const char* Python()
{
    return "/usr/bin/python3";
}

// A loopback port that was free a moment ago (the kernel's pick).
inline int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess()
    {
        CloseStdin();
        if (pid_ > 0) {
            if (!WaitFor(10000)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0)
            ::close(out_);
    }

    // Starts argv[0] with the given arguments; setEnv entries ("NAME=value") replace or
    // add to this process's environment in the child.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv = {})
    {
        // Everything the child needs is built before the fork: the parent has threads.
        std::vector<std::string> environment = setEnv;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& s : setEnv)
                replaced = replaced || s.rfind(name, 0) == 0;
            if (!replaced)
                environment.push_back(entry);
        }
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        return pid_ > 0;
    }

    // Asks the child to end (SIGTERM).
    void Terminate()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
    }

    pid_t Pid() const { return pid_; }

    // One line of the child's output without its line feed; empty on time-out or end.
    std::string ReadLine(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            if (!Fill(deadline))
                return std::string();
        }
    }

    // Everything the child writes until it closes its output.
    std::string ReadAll(int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Fill(deadline)) {
        }
        std::string all;
        all.swap(buffer_);
        return all;
    }

    bool Write(const std::string& text)
    {
        size_t done = 0;
        while (in_ >= 0 && done < text.size()) {
            ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return done == text.size();
    }

    void CloseStdin()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }

    // Exit status (or -1 when it did not end in time or was killed by a signal).
    int Wait(int timeoutMs = 60000)
    {
        CloseStdin();
        if (pid_ <= 0)
            return -1;
        if (!WaitFor(timeoutMs))
            return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    bool WaitFor(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pid_t r = ::waitpid(pid_, &status_, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ::usleep(10000);
        }
    }

    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        if (out_ < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int status_ = 0;
    std::string buffer_;
};

} // namespace tracetest
