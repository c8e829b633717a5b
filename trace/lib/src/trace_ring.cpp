// Ring of trace lines: slot storage, oldest-first text and dropping of saved lines.
#include "trace_ring.h"

#include <cstring>

namespace vhtrace {

std::unique_ptr<TraceRing> TraceRing::create(uint32_t maxLength, uint32_t maxCount)
{
    if (maxLength == 0 || maxCount == 0)
        return nullptr;
    // In 64 bits: with 32-bit pointers the slot size alone may not fit a size_t.
    const uint64_t slotSize = uint64_t{maxLength} + 1;
    if (slotSize * maxCount > SIZE_MAX)
        return nullptr;
    // malloc rather than a zero-filled array: the pages of a large ring are touched only when used.
    Buffer buffer(static_cast<char*>(std::malloc(static_cast<size_t>(slotSize * maxCount))));
    if (!buffer)
        return nullptr;
    return std::make_unique<TraceRing>(Token{}, std::move(buffer), static_cast<size_t>(slotSize), maxCount);
}

void TraceRing::store(const char* line, size_t length)
{
    if (length > slotSize_ - 1)
        length = slotSize_ - 1;
    char* target = buffer_.get() + cursor_ * slotSize_;
    std::memcpy(target, line, length);
    target[length] = '\0';
    if (++cursor_ == maxCount_)
        cursor_ = 0;
    if (count_ < maxCount_)
        ++count_;
}

uint32_t TraceRing::oldestIndex() const
{
    return cursor_ >= count_ ? cursor_ - count_ : cursor_ + maxCount_ - count_;
}

size_t TraceRing::textSize() const
{
    size_t size = 0;
    uint32_t index = oldestIndex();
    for (uint32_t i = 0; i < count_; ++i) {
        size += std::strlen(slot(index)) + 2;
        if (++index == maxCount_)
            index = 0;
    }
    return size;
}

void TraceRing::appendText(std::string& out) const
{
    uint32_t index = oldestIndex();
    for (uint32_t i = 0; i < count_; ++i) {
        out.append(slot(index));
        out.append("\r\n", 2);
        if (++index == maxCount_)
            index = 0;
    }
}

void TraceRing::dropOldest(uint32_t n)
{
    count_ = n >= count_ ? 0 : count_ - n;
    if (count_ == 0)
        cursor_ = 0;
}

} // namespace vhtrace
