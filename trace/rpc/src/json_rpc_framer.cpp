// Line-feed framing of JSON-RPC messages on a byte stream.
#include "json_rpc_framer.h"

#include "json_rpc_handler.h"

#include <cstring>

namespace Json {
namespace Rpc {

namespace {

bool IsBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsBlank(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (!IsBlankByte(data[i]))
            return false;
    return true;
}

} // namespace

void MessageFramer::ResetScan()
{
    depth_ = 0;
    inString_ = false;
    escape_ = false;
    comment_ = Comment::None;
    started_ = false;
    hopeless_ = false;
    valueEnd_ = 0;
    blanksAfter_ = false;
}

bool MessageFramer::Scan(char c)
{
    switch (comment_) {
    case Comment::Line:
        return false; // only the line feed ends it
    case Comment::Block:
        if (c == '*')
            comment_ = Comment::BlockStar;
        return false;
    case Comment::BlockStar:
        comment_ = c == '/' ? Comment::None : (c == '*' ? Comment::BlockStar : Comment::Block);
        return false;
    case Comment::Slash:
        if (c == '*' || c == '/') {
            comment_ = c == '*' ? Comment::Block : Comment::Line;
            return false;
        }
        comment_ = Comment::None;
        hopeless_ = true; // a lone slash is no JSON
        return false;
    case Comment::None:
        break;
    }
    if (inString_) {
        if (escape_)
            escape_ = false;
        else if (c == '\\')
            escape_ = true;
        else if (c == '"')
            inString_ = false;
        return false;
    }
    if (IsBlankByte(c))
        return false;
    blanksAfter_ = false;
    switch (c) {
    case '/':
        comment_ = Comment::Slash;
        return false;
    case '"':
        inString_ = true;
        break;
    case '{':
    case '[':
        started_ = true;
        ++depth_;
        return false;
    case '}':
    case ']':
        if (depth_ == 0) {
            hopeless_ = true;
            return false;
        }
        return --depth_ == 0;
    default:
        break;
    }
    // A string or a scalar outside every object: only an object or array is taken
    // without a line feed.
    if (depth_ == 0 && !started_)
        hopeless_ = true;
    return false;
}

bool MessageFramer::EndsAtValue(size_t start) const
{
    return !hopeless_ && valueEnd_ > start && blanksAfter_ && depth_ == 0 && !inString_ &&
           comment_ == Comment::None;
}

void MessageFramer::Feed(const char* data, size_t size, std::vector<Frame>& out)
{
    buffer_.append(data, size);
    size_t start = 0; // first byte of the message being collected
    size_t i = scanned_;
    while (i < buffer_.size()) {
        if (discarding_ || hopeless_) {
            // Nothing to track until the line feed.
            const void* lf = std::memchr(buffer_.data() + i, '\n', buffer_.size() - i);
            if (lf == nullptr) {
                i = buffer_.size();
                break;
            }
            i = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data());
        }
        const char c = buffer_[i];
        if (c == '\n') {
            if (discarding_) {
                discarding_ = false;
            } else if (i - start > kMaxMessage) {
                Frame frame;
                frame.overlong = true;
                out.push_back(std::move(frame));
            } else if (!IsBlank(buffer_.data() + start, i - start)) {
                Frame frame;
                frame.text.assign(buffer_, start, i - start);
                out.push_back(std::move(frame));
            }
            ++i;
            start = i;
            ResetScan();
            continue;
        }
        if (Scan(c)) {
            valueEnd_ = i + 1;
            blanksAfter_ = true;
        }
        ++i;
    }

    if (discarding_) {
        buffer_.clear();
        scanned_ = 0;
        return;
    }
    // A read that ends where the message's outermost value closes: a peer that sends no
    // line feed. The message is parsed once; if it does not parse, it waits for its line
    // feed (or for the owner's quiet time-out).
    if (EndsAtValue(start)) {
        Json::Value ignored;
        if (Handler::Parse(buffer_.substr(start), ignored)) {
            Frame frame;
            frame.text.assign(buffer_, start, std::string::npos);
            out.push_back(std::move(frame));
            start = buffer_.size();
            ResetScan();
        } else {
            hopeless_ = true;
        }
    }
    if (buffer_.size() - start > kMaxMessage) {
        Frame frame;
        frame.overlong = true;
        out.push_back(std::move(frame));
        buffer_.clear();
        scanned_ = 0;
        ResetScan();
        discarding_ = true;
        return;
    }
    if (start > 0) {
        buffer_.erase(0, start);
        if (valueEnd_ >= start)
            valueEnd_ -= start;
        else
            valueEnd_ = 0;
    }
    scanned_ = buffer_.size();
}

bool MessageFramer::TakeUnfinished(Frame& out)
{
    if (discarding_ || IsBlank(buffer_.data(), buffer_.size()))
        return false;
    out = Frame();
    out.text.swap(buffer_);
    buffer_.clear();
    scanned_ = 0;
    ResetScan();
    return true;
}

} // namespace Rpc
} // namespace Json
