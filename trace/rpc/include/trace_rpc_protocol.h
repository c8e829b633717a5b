// Members and methods of the trace protocol carried over the JSON-RPC layer.
#pragma once

#include <cstdint>
#include <json/json.h>
#include <string>

namespace TraceRpc {

constexpr const char* kGetServerId = "GetServerId";
constexpr const char* kRegisterTraceServer = "RegisterTraceServer";
constexpr const char* kTraceSave = "TraceSave";

// Default endpoint of the registration server and the first trace-server port.
constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr int kDefaultRegistrationPort = 8005;
constexpr int kFirstTraceServerPort = 49152;

// {"jsonrpc": "2.0", "id": 1, "method": method}; parameters go beside them.
Json::Value MakeRequest(const char* method);
// {"jsonrpc": "2.0", "id": the request's id (null when absent), "result": 1}.
Json::Value MakeReply(const Json::Value& request);

// Readers that never throw: a missing member or one of another type reads as
// false, 0 or empty.
bool ReadBool(const Json::Value& object, const char* member);
int ReadInt(const Json::Value& object, const char* member);
bool ReadUInt64(const Json::Value& object, const char* member, uint64_t& out);
std::string ReadText(const Json::Value& object, const char* member);

} // namespace TraceRpc
