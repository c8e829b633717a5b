// StreamRedirect: points a stream at another buffer and restores the old one when it goes.
#pragma once

#include <ostream>

namespace regkey {

class StreamRedirect {
public:
    StreamRedirect(std::ostream& stream, std::streambuf* buffer) : stream_(stream), old_(stream.rdbuf(buffer))
    {
    }
    ~StreamRedirect() { stream_.rdbuf(old_); }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* old_;
};

} // namespace regkey
