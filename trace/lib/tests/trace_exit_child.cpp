// Test helper: opens the trace library, writes the lines given as arguments and ends without closing.
//   trace_exit_child <enabled 0|1> <line>...
#include <cstdlib>

#include "vh_trace.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    VH_TraceSettings settings{128, 16, std::atoi(argv[1]), nullptr};
    if (VH_TraceOpenPriv(&settings) != VH_TraceNoError)
        return 3;
    for (int i = 2; i < argc; ++i)
        VH_TraceF("%s", argv[i]);
    return 0; // the library saves the ring as it is unloaded
}
