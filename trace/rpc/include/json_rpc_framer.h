// Splits a TCP byte stream into JSON-RPC messages ended by a line feed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Json {
namespace Rpc {

// Every sender ends its message with a line feed; the framer collects bytes up to
// it, so a message split over several reads or several messages in one read each
// come out once. A read that ends a complete JSON object or array with no line feed
// is taken as a message too (peers that end with none). A message longer than
// kMaxMessage comes out as an over-long frame and its bytes are dropped up to its
// line feed.
//
// The bytes are scanned once as they arrive (nesting depth, strings, comments), and a
// pending message is parsed only when a read ends exactly where its outermost object
// or array closes, and at most once until its line feed: the work is linear in the
// bytes received, however the peer cuts them.
class MessageFramer {
public:
    static constexpr size_t kMaxMessage = 1024 * 1024;

    struct Frame {
        bool overlong = false;
        std::string text; // without the line feed
    };

    void Feed(const char* data, size_t size, std::vector<Frame>& out);
    size_t Pending() const { return buffer_.size(); }
    // Hands out a message that has not ended (neither a line feed nor a complete value):
    // the owner calls it once the peer has gone quiet, so that the peer gets an answer.
    // False when nothing but blanks is pending.
    bool TakeUnfinished(Frame& out);

private:
    enum class Comment { None, Slash, Block, BlockStar, Line };

    void ResetScan();
    // Scans one byte of the message; true when it closes the outermost object or array.
    bool Scan(char c);
    bool EndsAtValue(size_t start) const;

    std::string buffer_;
    size_t scanned_ = 0; // bytes of buffer_ already scanned
    bool discarding_ = false;
    // Scanner state of the pending message.
    long depth_ = 0;
    bool inString_ = false;
    bool escape_ = false;
    Comment comment_ = Comment::None;
    bool started_ = false;     // an outermost object or array has begun
    bool hopeless_ = false;    // no read can end it as a complete value before its line feed
    size_t valueEnd_ = 0;      // offset just after the last outermost close, 0 when none
    bool blanksAfter_ = false; // only blanks follow valueEnd_
};

} // namespace Rpc
} // namespace Json
