// A traced process for the tests: starts the trace server, traces each line it reads
// from standard input and stops the server when its input ends.
#include "vh_trace_server.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main()
{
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
    return code == VH_TraceNoError && stopped == VH_TraceNoError ? 0 : 1;
}
