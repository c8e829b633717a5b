// A file-size limit (ulimit -f) on the test process for as long as an object lives.
#pragma once

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vhtest {

// Files this process writes may not grow past `bytes` while the object lives, with SIGXFSZ ignored
// (a write past the limit then fails with EFBIG, as in the programs that ignore it) or at its
// default (the signal then ends the process, unless the writer keeps it from being raised).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes, void (*sizeSignal)(int) = SIG_IGN)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, sizeSignal);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    // Whether the limit was set.
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Runs `body` in a child whose files may not grow past `limit` bytes, with SIGXFSZ at its default as
// a shell leaves it; the child's exit status (100: the limit could not be set), or -signal when a
// signal ended it.
inline int inLimitedChild(rlim_t limit, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace vhtest
