// Splits a TCP byte stream into JSON-RPC messages ended by a line feed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Json {
namespace Rpc {

// Every sender ends its message with a line feed; the framer collects bytes up to
// it, so a message split over several reads or several messages in one read each
// come out once. A buffer without a line feed that already parses as one complete
// JSON object or array is taken as a message too (peers that end with none).
// A message longer than kMaxMessage comes out as an over-long frame and its bytes
// are dropped up to its line feed.
class MessageFramer {
public:
    static constexpr size_t kMaxMessage = 1024 * 1024;

    struct Frame {
        bool overlong = false;
        std::string text; // without the line feed
    };

    void Feed(const char* data, size_t size, std::vector<Frame>& out);
    size_t Pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool discarding_ = false;
};

} // namespace Rpc
} // namespace Json
