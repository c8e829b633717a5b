// Fuzz target: bytes a peer sends to a JSON-RPC server over loopback TCP, in pieces, answered by
// methods that read their members with the trace protocol's readers.
#include "json_rpc_server.h"
#include "trace_rpc_protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Methods {
    bool Register(const Json::Value& request, Json::Value& response)
    {
        response = TraceRpc::MakeReply(request);
        response["Address"] = TraceRpc::ReadText(request, "Address");
        response["Port"] = TraceRpc::ReadInt(request, "Port");
        uint64_t id = 0;
        if (TraceRpc::ReadUInt64(request, "ServerId", id))
            response["ServerId"] = Json::UInt64(id);
        response["Bool"] = TraceRpc::ReadBool(request, "Bool");
        return true;
    }
};

struct Peer {
    Methods methods;
    std::unique_ptr<Json::Rpc::TcpServer> server;
    sockaddr_in address{};

    Peer()
    {
        // The first free port of the dynamic range, from a point that differs per process so that
        // parallel workers do not race for the same one.
        for (int i = 0; i < 2000 && !server; ++i) {
            const int port = 49152 + (::getpid() * 7 + i) % 16384;
            auto candidate = std::make_unique<Json::Rpc::TcpServer>("127.0.0.1", port);
            if (candidate->Bind() && candidate->Listen())
                server = std::move(candidate);
        }
        if (!server)
            return;
        server->RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Methods>>(
            methods, &Methods::Register, TraceRpc::kRegisterTraceServer));
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server->GetPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    static Peer peer;
    if (!peer.server || size == 0)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Small pieces go out at once, not held back for the acknowledgement of the one before.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), sizeof peer.address) == 0) {
        // The first byte chooses the piece size; the server is served between pieces, so that
        // messages split and merge across its reads.
        const size_t step = 1 + data[0] % 64;
        bool open = true;
        for (size_t at = 1; at < size && open; at += step) {
            const size_t n = size - at < step ? size - at : step;
            open = ::send(fd, data + at, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
            peer.server->WaitAndServe(1);
            open = drain(fd) && open;
        }
        ::shutdown(fd, SHUT_WR);
        // Until the server has answered everything and closed its side (a wait of 0 would wait for ever).
        for (int round = 0; round < 200 && drain(fd); ++round)
            peer.server->WaitAndServe(1);
    }
    ::close(fd);
    return 0;
}
