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

// What the machine leaves the process's allocations now: the memory available, and what the
// address-space limit leaves of it (the most a size_t holds when there is no limit).
struct MachineMemory {
    uint64_t available = 0;
    uint64_t addressSpaceLeft = 0;
};

// Read at every call (other processes and threads take memory meanwhile); safe from any thread.
inline MachineMemory MachineMemoryNow()
{
    MachineMemory now;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                now.available = uint64_t(kib) * 1024;
                break;
            }
        std::fclose(f);
    }
    if (now.available == 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        now.available = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize)
                                                  : std::numeric_limits<size_t>::max();
    }
    now.addressSpaceLeft = std::numeric_limits<size_t>::max();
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
        now.addressSpaceLeft = left < now.addressSpaceLeft ? left : now.addressSpaceLeft;
    }
    return now;
}

// Bytes a new allocation may take from `machine`: half its available memory and what the address-space
// limit leaves, whichever is lower. `freed`: what the allocation replaces and gives back first. `held`:
// earlier allocations of the same kind that stay (resident, so no longer counted as available): they
// and the new one together keep within half of the memory they and the available memory make, so that
// many allocations each within the budget cannot add up to the whole machine.
inline uint64_t MemoryForNewAllocation(const MachineMemory& machine, uint64_t freed, uint64_t held)
{
    const auto plusFreed = [freed](uint64_t bytes) {
        return bytes > std::numeric_limits<uint64_t>::max() - freed ? std::numeric_limits<uint64_t>::max()
                                                                    : bytes + freed;
    };
    const uint64_t available = machine.available;
    // Half of (available + held), less what is held; halved apart so that no sum overflows.
    const uint64_t half = available / 2 + held / 2 + (available % 2 + held % 2) / 2;
    const uint64_t forMemory = plusFreed(half > held ? half - held : 0);
    const uint64_t forAddressSpace = plusFreed(machine.addressSpaceLeft);
    uint64_t budget = std::numeric_limits<size_t>::max();
    budget = budget < forMemory ? budget : forMemory;
    return budget < forAddressSpace ? budget : forAddressSpace;
}

// The same, judged against the machine as it is now.
inline uint64_t MemoryForNewAllocation(uint64_t freed = 0, uint64_t held = 0)
{
    return MemoryForNewAllocation(MachineMemoryNow(), freed, held);
}

// Bytes that allocations made one after another may take together, each judged as it is made
// (MemoryForNewAllocation with the allocations of its kind that stay as held), once `given` of the
// `held` bytes are given back first. Each given-back byte returns to the available memory and the
// address space; each allocation made takes from them what it adds to the held bytes, so every later
// allocation's budget is the first's less the allocations before it: they fit exactly when their sum
// is within this. For a caller that judges a whole set before giving anything back, as the allocator
// will judge its parts.
inline uint64_t MemoryForAllocationsAfterGivingBack(const MachineMemory& machine, uint64_t given,
                                                    uint64_t held)
{
    const auto plus = [given](uint64_t bytes) {
        return bytes > std::numeric_limits<uint64_t>::max() - given ? std::numeric_limits<uint64_t>::max()
                                                                    : bytes + given;
    };
    const MachineMemory afterGivingBack{plus(machine.available), plus(machine.addressSpaceLeft)};
    return MemoryForNewAllocation(afterGivingBack, 0, held > given ? held - given : 0);
}

} // namespace vh
