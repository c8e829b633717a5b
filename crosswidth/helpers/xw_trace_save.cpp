// Cross-width helper: the trace client of its own width asks a trace server to save its ring.
//   xw_trace_save <port> <name>   prints "saved <file>", or "failed <reason>"
#include "trace_rpc_client.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xw_trace_save <port> <name>\n");
        return 2;
    }
    try {
        CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(std::atoi(argv[1])));
        if (!client.TraceSave(argv[2])) {
            std::printf("failed %s\n", client.GetLastError());
            return 1;
        }
        std::printf("saved %s\n", client.GetOutFilePath());
        return 0;
    } catch (const CTraceRpcError& e) {
        std::printf("failed %s\n", e.what());
        return 1;
    }
}
