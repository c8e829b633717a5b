// Registration server: trace servers announce themselves here and the host is called back.
#pragma once

#include "trace_rpc_error.h"

// One announced trace server; valid only during the callback.
class ITraceServerInfo {
public:
    virtual ~ITraceServerInfo() = default;
    virtual const char* GetAddress() const = 0;
    virtual int GetPort() const = 0;
    virtual int GetProcessId() const = 0;
};

// Called on the thread that runs the server, once per accepted registration. It must
// not wait for that thread; the reply to the trace server is sent after it returns.
typedef void (*TraceServerRegisteredCallback)(ITraceServerInfo* info, void* user);

class ITraceRpcRegistrationServer {
public:
    virtual ~ITraceRpcRegistrationServer() = default;
    // Before Start.
    virtual void SetCallback(TraceServerRegisteredCallback callback, void* user) = 0;
    // Binds and listens; false when the address or port cannot be had.
    virtual bool Start() = 0;
    // Serves until Stop, in waits of 100 ms; every method and callback runs here.
    virtual void Run() = 0;
    // From any thread.
    virtual void Stop() = 0;
};

extern "C" {
// A server on (address, port), not yet bound; null when it cannot be made.
VH_TRACE_RPC_EXPORT ITraceRpcRegistrationServer* VH_TraceRpcRegistrationServerCreate(const char* address,
                                                                                     int port);
// Stop it and let Run return before destroying it. Null is ignored.
VH_TRACE_RPC_EXPORT void VH_TraceRpcRegistrationServerDestroy(ITraceRpcRegistrationServer* server);
}
