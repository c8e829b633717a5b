// Fuzz target: what the registration server sends back to a trace server's registration calls (its id,
// then the answer to the registration), read on one connection on loopback as the registration loop
// reads them.
#include "fuzz_reply_peer.h"
#include "json_rpc_client.h"
#include "trace_registration_calls.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzpeer::ReplyPeer peer;
    if (peer.Port() == 0)
        return 0;
    Json::Rpc::TcpClient client("127.0.0.1", peer.Port());
    client.SetTimeouts(2000, 5000);
    if (!client.Connect() || !peer.Answer(data, size))
        return 0;
    uint64_t id = 0;
    // As the loop does: the id first, and a registration only after an id came.
    if (TraceRegistration::GetServerId(client, id))
        TraceRegistration::Register(client, "127.0.0.1", 49152);
    client.Close();
    peer.Drop();
    return 0;
}
