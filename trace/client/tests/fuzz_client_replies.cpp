// Fuzz target: what a trace server sends back to the trace client's "TraceSave" (the reply read, and the
// result, error and file path taken from it), through a connection on loopback. The client asks twice,
// so that a second message in the input answers the second request.
#include "fuzz_reply_peer.h"
#include "trace_rpc_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzpeer::ReplyPeer peer;
    // The client shows its queries and replies on standard output; libFuzzer reports on standard error.
    static const bool quiet = [] {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            std::fflush(stdout);
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
        return true;
    }();
    (void)quiet;
    if (peer.Port() == 0)
        return 0;
    try {
        CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(peer.Port()));
        if (!peer.Answer(data, size))
            return 0;
        for (int request = 0; request < 2; ++request) {
            client.TraceSave("fuzz");
            if (!client.GetLastError() || !client.GetOutFilePath())
                std::abort();
        }
    } catch (const CTraceRpcError&) {
    }
    peer.Drop();
    return 0;
}
