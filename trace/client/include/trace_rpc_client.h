// Trace client: asks one trace server to save its trace ring to a file.
#pragma once

#include "trace_rpc_error.h"

#include <atomic>
#include <memory>

class TraceClientImpl;

// Connects in its constructor (raising CTraceRpcError "Networking initialization
// failed" or "Connect failed") and keeps the connection until it is destroyed.
// Used by one thread at a time. Not copyable: one object, one connection.
class VH_TRACE_RPC_EXPORT CTraceRcpClientTcp {
public:
    CTraceRcpClientTcp(const char* host, unsigned short port);
    ~CTraceRcpClientTcp();
    CTraceRcpClientTcp(const CTraceRcpClientTcp&) = delete;
    CTraceRcpClientTcp& operator=(const CTraceRcpClientTcp&) = delete;

    // Asks the server to save its ring under name. Never raises: failures give false
    // and a text in GetLastError.
    bool TraceSave(const char* name);
    // Valid until the next TraceSave or the destruction.
    const char* GetLastError() const;
    const char* GetOutFilePath() const;
    // A flag that, once set (from any thread), ends a save that waits for its reply within
    // 100 ms with false (a send still ends at its own bound). It must outlive the object;
    // nullptr: none.
    void SetCancelFlag(const std::atomic<bool>* cancel);

private:
    std::unique_ptr<TraceClientImpl> m_pImpl;
};
