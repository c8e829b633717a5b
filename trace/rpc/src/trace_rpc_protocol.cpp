// Building and reading the members of trace protocol messages.
#include "trace_rpc_protocol.h"

#include <limits>

namespace TraceRpc {

// Builds the JSON-RPC envelopes of trace messages and reads members leniently: callers add their
// own members to the request or reply, and the readers share Member, which treats a non-object
// like a missing member.
Json::Value MakeRequest(const char* method)
{
    Json::Value request(Json::objectValue);
    request["jsonrpc"] = "2.0";
    request["id"] = 1;
    request["method"] = method;
    return request;
}

Json::Value MakeReply(const Json::Value& request)
{
    Json::Value reply(Json::objectValue);
    reply["jsonrpc"] = "2.0";
    // Echoes the id so that the caller can match the reply; without one it is null.
    reply["id"] = request.isObject() && request.isMember("id") ? request["id"] : Json::Value();
    reply["result"] = 1;
    return reply;
}

namespace {

const Json::Value* Member(const Json::Value& object, const char* member)
{
    if (!object.isObject() || !object.isMember(member))
        return nullptr;
    return &object[member];
}

} // namespace

bool ReadBool(const Json::Value& object, const char* member)
{
    const Json::Value* v = Member(object, member);
    if (!v)
        return false;
    if (v->isBool())
        return v->asBool();
    // Values above the signed range, such as 2^63, would make asInt64 throw, so they are read as
    // unsigned.
    if (v->isIntegral())
        return v->isInt64() ? v->asInt64() != 0 : v->asUInt64() != 0;
    if (v->isDouble())
        return v->asDouble() != 0.0;
    return false;
}

// A missing member, another type or a number outside int's range gives 0, indistinguishable from a
// real 0.
int ReadInt(const Json::Value& object, const char* member)
{
    const Json::Value* v = Member(object, member);
    if (v && v->isInt())
        return v->asInt();
    return 0;
}

// On false, as for a negative number, out keeps its value.
bool ReadUInt64(const Json::Value& object, const char* member, uint64_t& out)
{
    const Json::Value* v = Member(object, member);
    if (!v || !v->isUInt64())
        return false;
    out = v->asUInt64();
    return true;
}

std::string ReadText(const Json::Value& object, const char* member)
{
    const Json::Value* v = Member(object, member);
    if (v && v->isString())
        return v->asString();
    return std::string();
}

} // namespace TraceRpc
