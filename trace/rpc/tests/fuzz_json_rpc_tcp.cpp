// Fuzz target: bytes a peer sends over loopback TCP, in pieces, to the trace servers' own JSON-RPC
// servers: a traced process's server answering "TraceSave" (saving into a scratch folder), or the trace
// desk's registration server answering "GetServerId" and "RegisterTraceServer".
#include "json_rpc_server.h"
#include "trace_rpc_protocol.h"
#include "trace_rpc_registration_server.h"
#include "trace_rpc_server.h"
#include "vh_testing.h"
#include "vh_trace_settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first port of the dynamic range that `bound` accepts, from a point that differs per process so that
// parallel workers do not race for the same one; 0 when none.
template <typename Bind> int FreePort(Bind bound)
{
    for (int i = 0; i < 2000; ++i) {
        const int port = 49152 + (::getpid() * 7 + i) % 16384;
        if (bound(port))
            return port;
    }
    return 0;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void Registered(ITraceServerInfo* info, void*)
{
    if (!info->GetAddress())
        __builtin_trap();
}

struct Peers {
    // Saved traces go to a folder of their own, emptied after every input.
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir saves{"fuzzrpcsave"};
    CTraceRpc traceRpc;
    std::unique_ptr<Json::Rpc::TcpServer> traceServer;
    std::unique_ptr<ITraceRpcRegistrationServer, void (*)(ITraceRpcRegistrationServer*)> registration{
        nullptr, VH_TraceRpcRegistrationServerDestroy};
    Json::Rpc::TcpServer* registrationServer = nullptr;
    sockaddr_in traceAddress{}, registrationAddress{};

    Peers()
    {
        VH_TraceSettingSetLogFileName(saves.str().c_str());
        const int tracePort = FreePort([this](int port) {
            auto candidate = std::make_unique<Json::Rpc::TcpServer>("127.0.0.1", port);
            if (!candidate->Bind() || !candidate->Listen())
                return false;
            traceServer = std::move(candidate);
            return true;
        });
        if (traceServer)
            traceServer->RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<CTraceRpc>>(
                traceRpc, &CTraceRpc::TraceSave, TraceRpc::kTraceSave));
        const int registrationPort = FreePort([this](int port) {
            registration.reset(VH_TraceRpcRegistrationServerCreate("127.0.0.1", port));
            if (registration) {
                registration->SetCallback(Registered, nullptr);
                if (registration->Start())
                    return true;
            }
            registration.reset();
            return false;
        });
        registrationServer = dynamic_cast<Json::Rpc::TcpServer*>(registration.get());
        traceAddress = Loopback(tracePort);
        registrationAddress = Loopback(registrationPort);
    }

    void EmptySaves()
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(saves.path(), error))
            std::filesystem::remove_all(entry.path(), error);
    }
};

// Reads what the server sent without waiting; false once the server has closed the connection.
bool drain(int fd)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Peers peers;
    if (!peers.traceServer || !peers.registrationServer || size == 0)
        return 0;
    // The first byte chooses the server (bit 6) and the piece size; the server is served between pieces,
    // so that messages split and merge across its reads.
    const bool registration = data[0] & 64;
    Json::Rpc::TcpServer& server = registration ? *peers.registrationServer : *peers.traceServer;
    const sockaddr_in& address = registration ? peers.registrationAddress : peers.traceAddress;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Small pieces go out at once, not held back for the acknowledgement of the one before.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const size_t step = 1 + data[0] % 64;
        bool open = true;
        for (size_t at = 1; at < size && open; at += step) {
            const size_t n = size - at < step ? size - at : step;
            open = ::send(fd, data + at, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
            server.WaitAndServe(1);
            open = drain(fd) && open;
        }
        ::shutdown(fd, SHUT_WR);
        // Until the server has answered everything and closed its side (a wait of 0 would wait for ever).
        for (int round = 0; round < 200 && drain(fd); ++round)
            server.WaitAndServe(1);
    }
    ::close(fd);
    peers.EmptySaves();
    return 0;
}
