// A test body run where memory is short, so that a test can show what a call does when an
// allocation fails, as on a machine without that much memory: the body runs in a process of its
// own (vh_own_process.h) whose address space is capped at what it maps at the start and a
// headroom more. Sanitizer runtimes end the program on a failed allocation unless told to return
// null, as the C library does: the capped process is told so.
#pragma once

#include "vh_own_process.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace vhtest {

// Caps this process's address space at what it maps now and `headroom` bytes more; false when it cannot.
inline bool capAddressSpace(uint64_t headroom)
{
    uint64_t mappedKb = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmSize:", 7) == 0)
                mappedKb = std::strtoull(line + 7, nullptr, 10);
        std::fclose(status);
    }
    if (mappedKb == 0)
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(mappedKb * 1024 + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs body in a process of its own whose address space is capped (capAddressSpace); the test fails
// when the cap cannot be set or the body failed.
inline void inCappedProcess(uint64_t headroom, const std::function<void()>& body)
{
    // The sanitizers read their options when the process starts: the child is started with them.
    struct Options {
        const char* name;
        std::string saved;
        bool had;
    } options[] = {{"ASAN_OPTIONS", "", false}, {"TSAN_OPTIONS", "", false}};
    for (Options& o : options) {
        const char* value = std::getenv(o.name);
        o.had = value != nullptr;
        o.saved = value ? value : "";
        const std::string capped = o.saved + (o.saved.empty() ? "" : ":") + "allocator_may_return_null=1";
        ::setenv(o.name, capped.c_str(), 1);
    }
    inOwnProcess([&] {
        ASSERT_TRUE(capAddressSpace(headroom));
        body();
    });
    for (const Options& o : options) {
        if (o.had)
            ::setenv(o.name, o.saved.c_str(), 1);
        else
            ::unsetenv(o.name);
    }
}

} // namespace vhtest
