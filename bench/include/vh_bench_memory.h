// Resident set size of this process, for benchmarks that show their memory stays flat.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace vhbench {

// VmRSS of /proc/self/status in KiB; 0 where it cannot be read.
inline long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace vhbench
