// A file-size limit (ulimit -f) on the test process for as long as an object lives.
#pragma once

#include <csignal>
#include <sys/resource.h>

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

} // namespace vhtest
