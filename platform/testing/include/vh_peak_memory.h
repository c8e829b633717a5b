// The process's peak resident memory, so that a test can show an operation made no large allocation
// (a refused buffer never written): the growth of the peak across the operation stays small.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vhtest {

// "VmHWM" of /proc/self/status in bytes; 0 when it cannot be read.
inline uint64_t PeakResidentBytes()
{
    uint64_t kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kib = std::strtoull(line + 6, nullptr, 10);
        std::fclose(status);
    }
    return kib * 1024;
}

} // namespace vhtest
