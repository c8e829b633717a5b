// Exception raised by the trace RPC client, registration server and trace server.
#pragma once

#define VH_TRACE_RPC_EXPORT __attribute__((visibility("default")))

// Not derived from std::exception: callers catch it by name. Every object owns its text.
class VH_TRACE_RPC_EXPORT CTraceRpcError {
public:
    explicit CTraceRpcError(const char* message);
    CTraceRpcError(const CTraceRpcError& other);
    CTraceRpcError& operator=(const CTraceRpcError& other);
    virtual ~CTraceRpcError();

    const char* what() const;

private:
    char* message_; // owned; a plain buffer keeps the exported layout free of std:: types
};
