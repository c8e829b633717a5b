// A private registry folder for the virtual board, set before the benchmark's first board or
// producer call and kept for the process's life.
#pragma once

#include <cstdlib>
#include <string>

namespace vhbench {

// False when the folder cannot be made.
inline bool UsePrivateRegistry(const char* benchmark)
{
    static std::string dir;
    dir = std::string("/tmp/vhbench-") + benchmark + "-XXXXXX";
    return mkdtemp(dir.data()) != nullptr && setenv("VARNHOLT_REGISTRY_DIR", dir.c_str(), 1) == 0;
}

} // namespace vhbench
