// A traced process for the tests: starts the trace server, traces each line it reads
// from standard input and stops the server when its input ends. With the argument
// "disabled-ring" it first opens the trace library with tracing off, as a process does
// that opened it before the operator enabled tracing: its server then runs on a ring
// that records nothing.
#include "vh_trace_server.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    const bool disabledRing = argc > 1 && std::strcmp(argv[1], "disabled-ring") == 0;
    if (disabledRing) {
        const VH_TraceSettings off{256, 64, 0, nullptr};
        if (VH_TraceOpenPriv(&off) != VH_TraceNoError)
            return 2;
    }
    const VH_TraceError code = VH_TraceServerStart();
    std::printf("started %d %u\n", static_cast<int>(::getpid()), code);
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        VH_TraceF("%s", line);
        std::printf("traced\n");
        std::fflush(stdout);
    }
    const VH_TraceError stopped = VH_TraceServerStop();
    std::printf("stopped %u\n", stopped);
    if (disabledRing)
        VH_TraceClose();
    return code == VH_TraceNoError && stopped == VH_TraceNoError ? 0 : 1;
}
