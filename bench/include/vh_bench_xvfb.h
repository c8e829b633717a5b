// The start of the benchmarks that draw: they need an X display, and without one run themselves
// again on a virtual one (xvfb-run).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vhbench {

// Returns only when a display is there; otherwise replaces the process (or ends it with 1).
inline void RequireDisplay(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((display && *display) || std::getenv("VH_BENCH_NO_XVFB"))
        return;
    // Set for the second run: without a display there too it must not start a third.
    setenv("VH_BENCH_NO_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "no X display and no xvfb-run\n");
    std::exit(1);
}

// One line with both times and their ratio, when both ran.
inline void PrintRatio(const char* ours, double oursMs, const char* anchor, double anchorMs, const char* goal)
{
    if (oursMs > 0 && anchorMs > 0)
        std::printf("\n%-24s %8.3f ms   %-24s %8.3f ms   ratio %.2f (goal %s)\n", ours, oursMs, anchor,
                    anchorMs, oursMs / anchorMs, goal);
}

} // namespace vhbench
