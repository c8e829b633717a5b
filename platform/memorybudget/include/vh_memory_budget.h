// The memory a new allocation of the process may take, judged from sizes and limits before any of it
// is allocated: large buffers (a board's ring, a producer's buffers) are written whole as they are
// made and stay resident while they live, so one left to the allocation to refuse is zero-filled
// first and starves the machine (an application froze for minutes filling memory).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace vh {

// Bytes a new allocation may take: half the machine's available memory and what the process's
// address-space limit leaves, whichever is lower. `freed`: what the allocation replaces and gives back
// first. `held`: earlier allocations of the same kind that stay (resident, so no longer counted as
// available): they and the new one together keep within half of the memory they and the available
// memory make, so that many allocations each within the budget cannot add up to the whole machine.
// Read at every call (other processes and threads take memory meanwhile); safe from any thread.
inline uint64_t MemoryForNewAllocation(uint64_t freed = 0, uint64_t held = 0)
{
    uint64_t budget = std::numeric_limits<size_t>::max();
    uint64_t available = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                available = uint64_t(kib) * 1024;
                break;
            }
        std::fclose(f);
    }
    if (available == 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        available = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : budget;
    }
    const auto plusFreed = [freed](uint64_t bytes) {
        return bytes > std::numeric_limits<uint64_t>::max() - freed ? std::numeric_limits<uint64_t>::max()
                                                                    : bytes + freed;
    };
    // Half of (available + held), less what is held; halved apart so that no sum overflows.
    const uint64_t half = available / 2 + held / 2 + (available % 2 + held % 2) / 2;
    const uint64_t forMemory = plusFreed(half > held ? half - held : 0);
    budget = budget < forMemory ? budget : forMemory;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // What the process maps already counts against its limit.
        unsigned long long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%llu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        const uint64_t mapped = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
        const uint64_t left = uint64_t(limit.rlim_cur) > mapped ? uint64_t(limit.rlim_cur) - mapped : 0;
        budget = budget < plusFreed(left) ? budget : plusFreed(left);
    }
    return budget;
}

} // namespace vh
