// JSON-RPC client over TCP: one connection, one request and one reply at a time.
#pragma once

#include "json_rpc_framer.h"
#include "json_rpc_socket.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <json/json.h>
#include <string>
#include <sys/types.h>

namespace Json {
namespace Rpc {

class Client {
public:
    Client(std::string address, int port);
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    virtual bool Connect() = 0;
    virtual int ReceiveText(std::string& out) = 0;
    virtual void Close();

    const std::string& GetAddress() const { return address_; }
    int GetPort() const { return port_; }
    bool IsConnected() const { return socket_.IsOpen(); }

protected:
    Socket socket_;
    int protocol_ = kTcp;
    std::string address_;
    int port_;
};

class TcpClient : public Client {
public:
    TcpClient(std::string address, int port);

    // Time-outs of the connect, of one whole reply and of one whole send: each bounds the whole
    // operation, however slowly the peer sends or takes the bytes.
    void SetTimeouts(int connectMs, int receiveMs, int sendMs = 5000);
    // Bounds every send and receive from now on as well, until set again: a request and its
    // reply end by one point in time. time_point::max() (the default) bounds nothing more.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    // A set flag makes a waiting receive give up within 100 ms.
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    bool Connect() override;
    // Sends the text whole; -1 on error. Every request carries the same id, so a reply can be
    // told from a stale one only by when it was read: whatever the connection holds unread
    // before the send (a reply cut off earlier, an extra reply of a peer that answered twice)
    // is dropped first, and the next ReceiveText reads only what came after. A connection that
    // holds more than kMaxDropped bytes, or that the peer has closed, is closed instead (-1).
    ssize_t SendText(const std::string& text);
    // Reads one whole message (up to its line feed, which is not returned). Returns its
    // length (a message is never empty), 0 when the peer closed the connection (out is
    // then empty), -1 on error, time-out, cancel or an over-long message (out unchanged).
    // Frames already read stay for the next call.
    int ReceiveText(std::string& out) override;
    // Reads the answer to the request last sent, whose "id" was requestId, as ReceiveText does
    // (one bound for all it reads). Every request may carry the same id, and a peer may say
    // something unasked (a greeting on connecting): a message that reads as an object but
    // answers no request of this id (an "id" of another value, or none) is passed over. An
    // answer is an object with the request's id, or a null one (the peer could not read the
    // request); a message that does not read as an object is taken as the answer too, one the
    // caller cannot use.
    int ReceiveAnswer(std::string& out, const Json::Value& requestId);
    void Close() override;

    // The most bytes SendText drops before it gives the connection up: a peer that floods it
    // cannot hold the send.
    static constexpr size_t kMaxDropped = 4 * 1024 * 1024;

private:
    // Drops what the connection holds unread; false when it is closed (see SendText).
    bool DropHeld();
    // ReceiveText with its bound counted from start.
    int ReceiveTextFrom(std::chrono::steady_clock::time_point start, std::string& out);
    // Milliseconds left of an operation of timeoutMs begun at start, within the deadline.
    int RemainingMs(std::chrono::steady_clock::time_point start, int timeoutMs) const;

    int connectTimeoutMs_ = 5000;
    int receiveTimeoutMs_ = 10000;
    int sendTimeoutMs_ = 5000;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* cancel_ = nullptr;
    MessageFramer framer_;
    std::deque<MessageFramer::Frame> frames_;
};

} // namespace Rpc
} // namespace Json
