// The trace RPC server of a traced process: serves "TraceSave" on its own port.
#pragma once

#include "json_rpc_server.h"

#include <atomic>
#include <memory>
#include <string>

// Answers "TraceSave" by saving the ring through the trace library. Only a written and
// closed file is a success; a ring that records nothing is answered with result 0, code
// VH_TraceNotInitialised and kDisabledRingMessage, without "out_file"; a file that could not
// be created or written whole, with the code's name, the file tried and the system's reason; a
// save directory whose name is not UTF-8 text is refused before anything is written, without
// "out_file" (JSON carries UTF-8 only), naming the file with its other bytes shown as "\xNN".
class CTraceRpc {
public:
    static constexpr const char* kDisabledRingMessage =
        "Nothing was written: tracing was off when this process opened the trace library, so its "
        "ring records nothing; restart the process with tracing enabled";

    bool TraceSave(const Json::Value& request, Json::Value& response);
    // A name from the network may not leave the save directory nor carry control
    // characters, and is UTF-8 text (the reply names the file in JSON).
    static bool IsSafeName(const std::string& name);
};

class CTraceRcpServerTcp {
public:
    static constexpr int kFirstPort = 49152;
    static constexpr int kLastPort = 65535;

    // The first server that binds and listens on (address, port) from kFirstPort on;
    // null when networking cannot start, the address is not this machine's, every port
    // is taken or stop is set.
    static std::shared_ptr<CTraceRcpServerTcp> Create(const std::string& address,
                                                      const std::atomic<bool>* stop = nullptr);

    CTraceRcpServerTcp(const std::string& address, int port);
    ~CTraceRcpServerTcp();
    CTraceRcpServerTcp(const CTraceRcpServerTcp&) = delete;
    CTraceRcpServerTcp& operator=(const CTraceRcpServerTcp&) = delete;

    // Raises CTraceRpcError when networking cannot start; false when bind or listen fails.
    bool Start();
    void SetRunning() { running_ = true; }
    // Serves in waits of 100 ms until Stop.
    void Run();
    void Stop() { running_ = false; }

    const std::string& GetAddress() const { return server_.GetAddress(); }
    int GetPort() const { return server_.GetPort(); }
    int GetLastSocketError() const { return server_.GetLastSocketError(); }

private:
    std::atomic<bool> running_{false};
    bool networkStarted_ = false;
    CTraceRpc rpc_;
    Json::Rpc::TcpServer server_;
};
