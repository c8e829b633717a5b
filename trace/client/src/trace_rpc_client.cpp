// Trace client over the JSON-RPC layer.
#include "trace_rpc_client.h"

#include "json_rpc_client.h"
#include "json_rpc_handler.h"
#include "trace_rpc_protocol.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr int kConnectTimeoutMs = 5000;
// Saving may write a full ring (65536 lines of 257 bytes by default, more when so
// configured) before the server replies.
constexpr int kSaveReplyTimeoutMs = 30000;
// The whole of one save, its request and its reply, however slowly the server sends them.
constexpr std::chrono::milliseconds kSaveExchangeLimit{30000};

} // namespace

class TraceClientImpl {
public:
    TraceClientImpl(const char* host, unsigned short port) : client(host ? host : "", port) {}
    Json::Rpc::TcpClient client;
    std::string lastError;
    std::string outFile;
    bool networkStarted = false;
    // Every request carries the same id, so a reply that a server sends late, once the next
    // request has gone out, would read as that request's answer: each save after the first has a
    // connection of its own. One given up (a reply cut off, an error) is not made again: later
    // saves fail at once.
    bool exchanged = false;
};

CTraceRcpClientTcp::CTraceRcpClientTcp(const char* host, unsigned short port)
    : m_pImpl(std::make_unique<TraceClientImpl>(host, port))
{
    if (!Json::Rpc::NetworkStartup())
        throw CTraceRpcError("Networking initialization failed");
    m_pImpl->client.SetTimeouts(kConnectTimeoutMs, kSaveReplyTimeoutMs);
    if (!m_pImpl->client.Connect()) {
        Json::Rpc::NetworkCleanup();
        throw CTraceRpcError("Connect failed");
    }
    m_pImpl->networkStarted = true;
}

CTraceRcpClientTcp::~CTraceRcpClientTcp()
{
    m_pImpl->client.Close();
    if (m_pImpl->networkStarted)
        Json::Rpc::NetworkCleanup();
}

bool CTraceRcpClientTcp::TraceSave(const char* name)
{
    TraceClientImpl& impl = *m_pImpl;
    try {
        Json::Value request = TraceRpc::MakeRequest(TraceRpc::kTraceSave);
        request["filename"] = Json::Value(name); // the library refuses a null text
        const std::string query = Json::Rpc::Handler::ToText(request);
        std::cout << "Query is: " << query << std::endl;
        impl.client.SetDeadline(std::chrono::steady_clock::now() + kSaveExchangeLimit);
        if (impl.exchanged && impl.client.IsConnected() && !impl.client.Connect())
            throw CTraceRpcError("Connect failed");
        impl.exchanged = true;
        if (impl.client.SendText(query) == -1)
            throw CTraceRpcError("Error while sending RPC request");
        std::string reply;
        const int received = impl.client.ReceiveAnswer(reply, request["id"]);
        if (received <= 0) {
            // A reply cut off by the time limit would answer the next request: the connection
            // ends here, and later saves on it fail at once.
            impl.client.Close();
            throw CTraceRpcError(received == 0 ? "Connection closed by the trace server before its reply"
                                               : "Error while receiving response from RPC request");
        }
        std::cout << "Received: " << reply << std::endl;

        Json::Value value;
        if (!Json::Rpc::Handler::Parse(reply, value))
            return false; // the earlier texts stay
        if (!value.isObject()) {
            // It parsed: as for any reply, its (missing) texts replace the earlier ones.
            impl.lastError.clear();
            impl.outFile.clear();
            return false;
        }
        const bool result = TraceRpc::ReadBool(value, "result");
        impl.lastError =
            value.isMember("error") ? TraceRpc::ReadText(value["error"], "message") : std::string();
        impl.outFile = TraceRpc::ReadText(value, "out_file");
        return result;
    } catch (const CTraceRpcError& e) {
        impl.lastError = e.what();
    } catch (const std::exception& e) {
        impl.lastError = e.what();
    } catch (...) {
        impl.lastError = "Unknown error";
    }
    return false;
}

const char* CTraceRcpClientTcp::GetLastError() const
{
    return m_pImpl->lastError.c_str();
}

void CTraceRcpClientTcp::SetCancelFlag(const std::atomic<bool>* cancel)
{
    m_pImpl->client.SetCancelFlag(cancel);
}

const char* CTraceRcpClientTcp::GetOutFilePath() const
{
    return m_pImpl->outFile.c_str();
}
