// The trace server's calls to the registration server and the reading of its replies.
#include "trace_registration_calls.h"

#include "json_rpc_handler.h"
#include "trace_rpc_protocol.h"

#include <unistd.h>

namespace TraceRegistration {

namespace {

// One request and its reply on the registration connection.
bool Call(Json::Rpc::TcpClient& client, const Json::Value& request, Json::Value& reply)
{
    if (client.SendText(Json::Rpc::Handler::ToText(request)) < 0)
        return false;
    std::string text;
    if (client.ReceiveAnswer(text, request["id"]) <= 0)
        return false;
    return Json::Rpc::Handler::Parse(text, reply) && TraceRpc::ReadBool(reply, "result");
}

} // namespace

bool GetServerId(Json::Rpc::TcpClient& client, uint64_t& id)
{
    Json::Value reply;
    return Call(client, TraceRpc::MakeRequest(TraceRpc::kGetServerId), reply) &&
           TraceRpc::ReadUInt64(reply, "ServerId", id);
}

bool Register(Json::Rpc::TcpClient& client, const std::string& address, int port)
{
    Json::Value request = TraceRpc::MakeRequest(TraceRpc::kRegisterTraceServer);
    request["Port"] = port;
    request["Address"] = address;
    request["ProcessID"] = Json::UInt(::getpid());
    Json::Value reply;
    return Call(client, request, reply);
}

} // namespace TraceRegistration
