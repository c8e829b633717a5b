// Line-feed framing of JSON-RPC messages on a byte stream.
#include "json_rpc_framer.h"

#include "json_rpc_handler.h"

#include <cctype>

namespace Json {
namespace Rpc {

namespace {

bool IsBlank(const std::string& text)
{
    for (unsigned char c : text)
        if (!std::isspace(c))
            return false;
    return true;
}

// A peer that ends its message with no line feed is recognised once the buffer ends
// an object or array that parses; anything else waits for more bytes.
bool IsCompleteValue(const std::string& text)
{
    auto last = text.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || (text[last] != '}' && text[last] != ']'))
        return false;
    Json::Value ignored;
    return Handler::Parse(text, ignored);
}

} // namespace

void MessageFramer::Feed(const char* data, size_t size, std::vector<Frame>& out)
{
    buffer_.append(data, size);
    for (;;) {
        const size_t lf = buffer_.find('\n');
        if (discarding_) {
            if (lf == std::string::npos) {
                buffer_.clear();
                return;
            }
            buffer_.erase(0, lf + 1);
            discarding_ = false;
            continue;
        }
        if (lf != std::string::npos) {
            Frame frame;
            if (lf > kMaxMessage)
                frame.overlong = true;
            else
                frame.text.assign(buffer_, 0, lf);
            buffer_.erase(0, lf + 1);
            if (frame.overlong || !IsBlank(frame.text))
                out.push_back(std::move(frame));
            continue;
        }
        if (buffer_.size() > kMaxMessage) {
            Frame frame;
            frame.overlong = true;
            out.push_back(std::move(frame));
            buffer_.clear();
            discarding_ = true;
            return;
        }
        if (IsCompleteValue(buffer_)) {
            Frame frame;
            frame.text.swap(buffer_);
            buffer_.clear();
            out.push_back(std::move(frame));
        }
        return;
    }
}

} // namespace Rpc
} // namespace Json
