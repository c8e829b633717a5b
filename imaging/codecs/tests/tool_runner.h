// Runs the outside judges (libtiff tools, ImageMagick) that the codec tests call, and captures their output.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace krttest {

struct ToolResult {
    int exitCode = -1;
    std::string out;
};

// Runs a shell command line; standard output is captured, standard error joins it.
inline ToolResult runTool(const std::string& command)
{
    ToolResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Paths of the outside programs, found when the build was configured.
#ifndef KRT_IM_CONVERT
#define KRT_IM_CONVERT ""
#endif
#ifndef KRT_TIFFINFO
#define KRT_TIFFINFO ""
#endif
#ifndef KRT_TIFFDUMP
#define KRT_TIFFDUMP ""
#endif
#ifndef KRT_TIFFCMP
#define KRT_TIFFCMP ""
#endif
#ifndef KRT_TIFFCP
#define KRT_TIFFCP ""
#endif
#ifndef KRT_TIFFSET
#define KRT_TIFFSET ""
#endif
#ifndef KRT_IM_IDENTIFY
#define KRT_IM_IDENTIFY ""
#endif
#ifndef KRT_IM_COMPARE
#define KRT_IM_COMPARE ""
#endif

inline std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

} // namespace krttest
