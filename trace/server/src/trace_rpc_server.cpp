// The trace RPC server: port search and the "TraceSave" method.
#include "trace_rpc_server.h"

#include "trace_rpc_error.h"
#include "trace_rpc_protocol.h"
#include "vh_trace.h"

#include <cerrno>

bool CTraceRpc::IsSafeName(const std::string& name)
{
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool CTraceRpc::TraceSave(const Json::Value& request, Json::Value& response)
{
    response = Json::Value(Json::objectValue);
    response["jsonrpc"] = "2.0";
    response["id"] = request.isMember("id") ? request["id"] : Json::Value();

    const Json::Value& member = request["filename"];
    bool valid = member.isString() || member.isNull() || member.isBool() || member.isNumeric();
    const std::string name = valid ? member.asString() : std::string();
    valid = valid && IsSafeName(name);

    VH_TraceError code = VH_TraceInvalidArgument;
    const char* message = nullptr;
    if (valid) {
        char* path = nullptr;
        code = VH_TraceSave(name.c_str(), &path);
        // A ring opened while tracing was off answers success without writing. The server
        // holds the library open for as long as it serves, so the ring it saved is the one
        // asked about here.
        if (code == VH_TraceNoError && !VH_TraceIsEnabled()) {
            code = VH_TraceNotInitialised;
            message = kDisabledRingMessage;
        } else if (path) {
            response["out_file"] = path;
        }
        VH_TraceFree(path);
    }
    response["result"] = code == VH_TraceNoError ? 1 : 0;
    response["error"]["code"] = Json::UInt(code);
    response["error"]["message"] = message ? message : VH_TraceErrorToString(code);
    return true;
}

CTraceRcpServerTcp::CTraceRcpServerTcp(const std::string& address, int port) : server_(address, port) {}

CTraceRcpServerTcp::~CTraceRcpServerTcp()
{
    server_.Close();
    if (networkStarted_)
        Json::Rpc::NetworkCleanup();
}

bool CTraceRcpServerTcp::Start()
{
    if (!Json::Rpc::NetworkStartup())
        throw CTraceRpcError("Networking initialization failed");
    networkStarted_ = true;
    const bool bound = server_.Bind() && server_.Listen();
    server_.RegisterMethod(
        std::make_unique<Json::Rpc::RpcMethod<CTraceRpc>>(rpc_, &CTraceRpc::TraceSave, TraceRpc::kTraceSave));
    return bound;
}

void CTraceRcpServerTcp::Run()
{
    while (running_)
        server_.WaitAndServe(100);
}

std::shared_ptr<CTraceRcpServerTcp> CTraceRcpServerTcp::Create(const std::string& address,
                                                               const std::atomic<bool>* stop)
{
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        if (stop && stop->load())
            return nullptr;
        auto candidate = std::make_shared<CTraceRcpServerTcp>(address, port);
        try {
            if (candidate->Start())
                return candidate;
        } catch (const CTraceRpcError&) {
            return nullptr;
        }
        // Only a taken port is worth trying the next one; an address that is not
        // this machine's fails on every port.
        const int error = candidate->GetLastSocketError();
        if (error != EADDRINUSE && error != EACCES)
            return nullptr;
    }
    return nullptr;
}
