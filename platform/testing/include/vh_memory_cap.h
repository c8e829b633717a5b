// A cap on the memory a test process may map, so that a test can show what a call does when an allocation
// fails, as on a machine without that much memory: the test runs its body in a process of its own
// (vh_own_process.h) and caps it there. Sanitizer runtimes map far more than the program uses and report a
// failed allocation as an error of their own, so those builds cannot cap: such tests skip there.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_MEMORY_UNCAPPABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_MEMORY_UNCAPPABLE 1
#endif
#endif

namespace vhtest {

#ifdef VH_MEMORY_UNCAPPABLE
constexpr bool kMemoryCappable = false;
#else
constexpr bool kMemoryCappable = true;
#endif

// Caps the process's address space at what it maps now and `headroom` bytes more; false when it cannot.
inline bool capAddressSpace(uint64_t headroom)
{
    if (!kMemoryCappable)
        return false;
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

} // namespace vhtest
