// JSON-RPC client over TCP with timed connect, send and receive.
#include "json_rpc_client.h"

#include "json_rpc_handler.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace Json {
namespace Rpc {

Client::Client(std::string address, int port) : address_(std::move(address)), port_(port) {}

Client::~Client() = default;

void Client::Close()
{
    socket_.Reset();
}

TcpClient::TcpClient(std::string address, int port) : Client(std::move(address), port) {}

void TcpClient::SetTimeouts(int connectMs, int receiveMs, int sendMs)
{
    connectTimeoutMs_ = connectMs;
    receiveTimeoutMs_ = receiveMs;
    sendTimeoutMs_ = sendMs;
}

bool TcpClient::Connect()
{
    Close();
    socket_.Reset(ConnectSocket(protocol_, address_, port_, connectTimeoutMs_));
    return socket_.IsOpen();
}

void TcpClient::Close()
{
    Client::Close();
    framer_ = MessageFramer();
    frames_.clear();
}

int TcpClient::RemainingMs(std::chrono::steady_clock::time_point start, int timeoutMs) const
{
    using namespace std::chrono;
    const auto end = std::min(start + milliseconds(std::max(timeoutMs, 0)), deadline_);
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<int64_t>(left, INT32_MAX)) : 0;
}

bool TcpClient::DropHeld()
{
    framer_ = MessageFramer();
    frames_.clear();
    size_t dropped = 0;
    char buffer[16384];
    while (dropped <= kMaxDropped) {
        const ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        break; // closed by the peer, or failed
    }
    Close();
    return false;
}

ssize_t TcpClient::SendText(const std::string& text)
{
    if (!socket_.IsOpen() || !DropHeld())
        return -1;
    const int left = RemainingMs(std::chrono::steady_clock::now(), sendTimeoutMs_);
    if (left == 0)
        return -1;
    return SendAll(socket_.Get(), text.data(), text.size(), left);
}

namespace {

// Whether a message is the answer to a request with this id: one whose "id" is that id, or
// null, as the layer answers a request it could not read. Numbers compare by value, whichever
// integer type the parser gave them.
bool AnswersRequest(const Json::Value& message, const Json::Value& requestId)
{
    if (!message.isMember("id"))
        return false;
    const Json::Value& id = message["id"];
    if (id.isNull())
        return true;
    if (id.isIntegral() && requestId.isIntegral()) {
        if (id.isInt64() && requestId.isInt64())
            return id.asInt64() == requestId.asInt64();
        return id.isUInt64() && requestId.isUInt64() && id.asUInt64() == requestId.asUInt64();
    }
    return id == requestId;
}

} // namespace

int TcpClient::ReceiveText(std::string& out)
{
    // One bound for the whole reply: a peer that sends a byte at a time cannot renew it.
    return ReceiveTextFrom(std::chrono::steady_clock::now(), out);
}

int TcpClient::ReceiveAnswer(std::string& out, const Json::Value& requestId)
{
    // One bound for everything read: a peer that keeps talking cannot renew it.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::string text;
        const int received = ReceiveTextFrom(start, text);
        if (received == 0)
            out.clear();
        if (received <= 0)
            return received;
        Json::Value message;
        if (!Handler::Parse(text, message) || !message.isObject() || AnswersRequest(message, requestId)) {
            out = std::move(text);
            return received;
        }
    }
}

int TcpClient::ReceiveTextFrom(std::chrono::steady_clock::time_point start, std::string& out)
{
    if (!socket_.IsOpen())
        return -1;
    for (;;) {
        if (!frames_.empty()) {
            MessageFramer::Frame frame = std::move(frames_.front());
            frames_.pop_front();
            if (frame.overlong)
                return -1;
            out = std::move(frame.text);
            return static_cast<int>(out.size());
        }
        const int left = RemainingMs(start, receiveTimeoutMs_);
        if (left == 0 || WaitReadable(socket_.Get(), left, cancel_) != 1)
            return -1;
        char buffer[16384];
        ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            out.clear();
            return 0;
        }
        std::vector<MessageFramer::Frame> frames;
        framer_.Feed(buffer, static_cast<size_t>(n), frames);
        for (auto& f : frames)
            frames_.push_back(std::move(f));
    }
}

} // namespace Rpc
} // namespace Json
