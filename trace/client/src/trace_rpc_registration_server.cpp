// Registration server: answers GetServerId and RegisterTraceServer and reports each registration.
#include "trace_rpc_registration_server.h"

#include "json_rpc_server.h"
#include "trace_rpc_protocol.h"

#include <atomic>
#include <ctime>
#include <exception>
#include <string>

namespace {

// Accepts registrations over JSON-RPC and hands each one to a host callback. The create function
// builds the server, Start binds it and registers the two methods, and Run then serves requests in
// short waits on the caller's thread. A registration request goes through RegisterTraceServer to
// OnRegister, which wraps its values in a TraceServerInfo and calls back before the reply is sent.
// The threads share only the atomic running_; the callback pair is unguarded and so has to be set
// before Start.
class TraceServerInfo : public ITraceServerInfo {
public:
    TraceServerInfo(std::string address, int port, int processId)
        : address_(std::move(address)), port_(port), processId_(processId)
    {
    }
    const char* GetAddress() const override { return address_.c_str(); }
    int GetPort() const override { return port_; }
    int GetProcessId() const override { return processId_; }

private:
    std::string address_;
    int port_;
    int processId_;
};

class CTraceRpcRegistrationServer : public ITraceRpcRegistrationServer, public Json::Rpc::TcpServer {
public:
    // Only the low 16 bits of the port are kept, so 65537 becomes 1 and -1 becomes 65535. When the
    // body raises, the destructor does not run, so a failed startup is not paired with a cleanup.
    CTraceRpcRegistrationServer(const char* address, int port)
        : Json::Rpc::TcpServer(address ? address : "", port & 0xFFFF),
          serverId_(static_cast<uint64_t>(std::time(nullptr)))
    {
        if (!Json::Rpc::NetworkStartup())
            throw CTraceRpcError("Networking initialization failed");
    }
    ~CTraceRpcRegistrationServer() override { Json::Rpc::NetworkCleanup(); }

    void SetCallback(TraceServerRegisteredCallback callback, void* user) override
    {
        callback_ = callback;
        user_ = user;
    }

    bool Start() override
    {
        if (!Bind() || !Listen())
            return false;
        using Method = Json::Rpc::RpcMethod<CTraceRpcRegistrationServer>;
        RegisterMethod(std::make_unique<Method>(*this, &CTraceRpcRegistrationServer::GetServerId,
                                                TraceRpc::kGetServerId));
        RegisterMethod(std::make_unique<Method>(*this, &CTraceRpcRegistrationServer::RegisterTraceServer,
                                                TraceRpc::kRegisterTraceServer));
        // Set last: after a failed bind or listen it stays false and Run returns at once. A Stop
        // made before Start is overwritten here, while one made between Start and Run holds.
        running_ = true;
        return true;
    }

    void Run() override
    {
        while (running_)
            WaitAndServe(100);
    }

    void Stop() override { running_ = false; }

private:
    bool GetServerId(const Json::Value& request, Json::Value& response)
    {
        response = TraceRpc::MakeReply(request);
        // The creation time in whole seconds, fixed for the object's life, so repeated calls give
        // the same id.
        response["ServerId"] = Json::UInt64(serverId_);
        return true;
    }

    bool RegisterTraceServer(const Json::Value& request, Json::Value& response)
    {
        response = TraceRpc::MakeReply(request);
        // Members of another type read like missing ones; a process id beyond the
        // 32-bit range cannot name a process here and reads as 0.
        OnRegister(TraceRpc::ReadText(request, "Address"), TraceRpc::ReadInt(request, "Port"),
                   TraceRpc::ReadInt(request, "ProcessID"));
        return true;
    }

    void OnRegister(const std::string& address, int port, int processId)
    {
        // Lives on this stack frame, and GetAddress points into it, so a callback that needs the
        // values later has to copy them.
        TraceServerInfo info(address, port, processId);
        if (callback_)
            callback_(&info, user_);
    }

    std::atomic<bool> running_{false};
    const uint64_t serverId_;
    TraceServerRegisteredCallback callback_ = nullptr;
    void* user_ = nullptr;
};

} // namespace

extern "C" ITraceRpcRegistrationServer* VH_TraceRpcRegistrationServerCreate(const char* address, int port)
{
    // No exception may cross the C interface: a failed network startup or allocation becomes null.
    try {
        return new CTraceRpcRegistrationServer(address, port); // released by the destroy function
    } catch (...) {
        return nullptr;
    }
}

extern "C" void VH_TraceRpcRegistrationServerDestroy(ITraceRpcRegistrationServer* server)
{
    delete server;
}
