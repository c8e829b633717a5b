// The trace server's calls to the registration server: one request and its reply each, on the
// registration connection.
#pragma once

#include "json_rpc_client.h"

#include <cstdint>
#include <string>

namespace TraceRegistration {

// The registration server's id; false when the call fails or the reply says no or lacks the id.
bool GetServerId(Json::Rpc::TcpClient& client, uint64_t& id);
// Announces this process's trace server at (address, port); false when the call fails or is refused.
bool Register(Json::Rpc::TcpClient& client, const std::string& address, int port);

} // namespace TraceRegistration
