// The start of the display benchmarks: they need an X display, and without one run themselves
// again under xvfb-run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vhbench {

// Returns only when a display is there; otherwise replaces the process (or fails).
inline void RequireDisplay(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((display && *display) || std::getenv("VH_BENCH_NO_XVFB"))
        return;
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

} // namespace vhbench
