// Zeroed memory for pixels, asked for without an exception: memory that cannot be had is no
// memory, as a device answers a bitmap it cannot make. Plain calloc, so that it fails alike in
// every build (a sanitizer's allocator ends the program on a failed operator new instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vhgfx {

class ZeroedBytes {
public:
    // `count` zero bytes in place of what was held; false, holding nothing, when they cannot be had.
    bool assign(uint64_t count)
    {
        bytes_.reset();
        size_ = 0;
        if (count == 0 || count > SIZE_MAX)
            return count == 0;
        bytes_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1)));
        if (bytes_)
            size_ = static_cast<size_t>(count);
        return bytes_ != nullptr;
    }
    void clear() { assign(0); }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_ = 0;
};

} // namespace vhgfx
