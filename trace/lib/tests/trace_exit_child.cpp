// Test helper: opens the trace library, writes the lines given as arguments and ends without closing.
//   trace_exit_child <enabled 0|1> <line>...
// With VH_TRACE_EXIT_CHILD_FDS=<ready>,<start> it writes a byte to <ready> once its lines are traced
// and waits until <start> ends, so that a test can let many of them end at once. With
// VH_TRACE_EXIT_CHILD_REPEAT=<n> it traces the lines n times over, in a ring that holds them all.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "vh_trace.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* repeatText = std::getenv("VH_TRACE_EXIT_CHILD_REPEAT");
    const int repeat = repeatText != nullptr ? std::atoi(repeatText) : 1;
    const uint32_t count = repeat * (argc - 2) > 16 ? uint32_t(repeat * (argc - 2)) : 16u;
    VH_TraceSettings settings{128, count, std::atoi(argv[1]), nullptr};
    if (VH_TraceOpenPriv(&settings) != VH_TraceNoError)
        return 3;
    for (int r = 0; r < repeat; ++r)
        for (int i = 2; i < argc; ++i)
            VH_TraceF("%s", argv[i]);
    if (const char* fds = std::getenv("VH_TRACE_EXIT_CHILD_FDS")) {
        int ready = -1, start = -1;
        if (std::sscanf(fds, "%d,%d", &ready, &start) != 2 || ::write(ready, "+", 1) != 1)
            return 4;
        char byte = 0;
        while (::read(start, &byte, 1) > 0) {
        }
    }
    return 0; // the library saves the ring as it is unloaded
}
