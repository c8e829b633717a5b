// Cross-width test support: the programs of the 32-bit build and of this one, and running them.
#pragma once

#include "peer_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace xwtest {

// The program `name` of the build whose bin folder the variable names (VH_W32_BIN: the 32-bit
// build, VH_X64_BIN: this one). A missing program fails the test, naming where it was looked for.
inline ::testing::AssertionResult program(const char* variable, const std::string& name, std::string& path)
{
    const char* dir = std::getenv(variable);
    if (dir == nullptr || *dir == '\0')
        return ::testing::AssertionFailure() << variable << " is not set";
    path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) != 0)
        return ::testing::AssertionFailure()
               << path << " is missing: build the configuration of " << dir
               << " first (scripts/test builds the 32-bit one in build/test/w32)";
    return ::testing::AssertionSuccess();
}

struct Result {
    int exitCode = -1;
    std::string out;
};

// Runs a program to its end and returns its exit code and standard output.
inline Result run(const std::vector<std::string>& argv, int timeoutMs = 240000)
{
    tracetest::PeerProcess child;
    Result r;
    if (!child.Start(argv))
        return r;
    child.CloseStdin();
    r.out = child.ReadAll(timeoutMs);
    r.exitCode = child.Wait(timeoutMs);
    return r;
}

} // namespace xwtest
