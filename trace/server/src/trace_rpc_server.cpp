// The trace RPC server: port search and the "TraceSave" method.
#include "trace_rpc_server.h"

#include "trace_rpc_error.h"
#include "trace_rpc_protocol.h"
#include "trace_save_for_reply.h"
#include "utf8_text.h"
#include "vh_trace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

bool CTraceRpc::IsSafeName(const std::string& name)
{
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    // The reply names the file in JSON text, which carries UTF-8 only: any other name would come
    // back as a file that does not exist.
    return vhtrace::IsUtf8Text(name);
}

namespace {

// The message of a save whose file could not be created or written whole: the code's name,
// the file tried and the system's reason. Empty for any other failure.
std::string FileFailure(VH_TraceError code, const char* path, int why)
{
    const char* failed = code == VH_TraceInvalidArgument ? " could not be created: "
                         : code == VH_TraceIOError       ? " could not be written whole: "
                                                         : nullptr;
    if (failed == nullptr)
        return std::string();
    return std::string(VH_TraceErrorToString(code)) + ": the trace file " + path + failed +
           std::strerror(why);
}

} // namespace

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
    std::string message;
    if (valid) {
        char* path = nullptr;
        // The reply names the file in JSON, UTF-8 text: a save directory of other bytes is
        // refused before anything is written, as no reply could name the file.
        code = VH_TraceSaveForReply(name.c_str(), &path);
        const int why = errno;
        // A ring opened while tracing was off answers success without writing. The server
        // holds the library open for as long as it serves, so the ring it saved is the one
        // asked about here.
        if (code == VH_TraceNoError && !VH_TraceIsEnabled()) {
            code = VH_TraceNotInitialised;
            message = kDisabledRingMessage;
        } else if (path && !vhtrace::IsUtf8Text(path)) {
            message = std::string(VH_TraceErrorToString(code)) + ": the trace file " +
                      vhtrace::ShownAsUtf8(path) +
                      " was not written: the save directory's name is not UTF-8 text, which the "
                      "reply cannot carry";
        } else if (path) {
            response["out_file"] = path;
            message = FileFailure(code, path, why);
        }
        VH_TraceFree(path);
    }
    response["result"] = code == VH_TraceNoError ? 1 : 0;
    response["error"]["code"] = Json::UInt(code);
    response["error"]["message"] = message.empty() ? std::string(VH_TraceErrorToString(code)) : message;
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
