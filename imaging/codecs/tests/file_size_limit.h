// Runs test code in a forked child whose files may not grow past a limit: writes meet a full disk at a
// byte of the test's choosing.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace krttest {

// Lets the child's files grow again (its hard limit was left open), as when a full disk gets room.
inline void liftFileSizeLimit()
{
    const rlimit open{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &open);
}

// Runs `body` in a child whose writes past `limit` bytes of a file fail with EFBIG (SIGXFSZ ignored, so
// the write returns the error instead of ending the child) and hands back the numbers it returned; empty
// when the child did not end normally.
inline std::vector<uint32_t> inFileSizeLimitedChild(uint64_t limit,
                                                    const std::function<std::vector<uint32_t>()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{rlim_t(limit), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const std::vector<uint32_t> numbers = body();
        const size_t bytes = numbers.size() * sizeof(uint32_t);
        const bool sent = ::write(channel[1], numbers.data(), bytes) == ssize_t(bytes);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::vector<uint32_t> numbers;
    uint32_t number;
    while (child > 0 && ::read(channel[0], &number, sizeof number) == ssize_t(sizeof number))
        numbers.push_back(number);
    ::close(channel[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return numbers;
}

} // namespace krttest
