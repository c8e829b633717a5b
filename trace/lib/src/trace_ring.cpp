// Ring of trace lines: slot storage, oldest-first text and dropping of saved lines.
#include "trace_ring.h"

#include <algorithm>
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

void TraceRing::appendTextPieces(std::vector<std::string>& pieces, size_t pieceSize) const
{
    uint32_t index = oldestIndex();
    for (uint32_t i = 0; i < count_; ++i) {
        const char* line = slot(index);
        const size_t size = std::strlen(line) + 2;
        if (pieces.empty() || pieces.back().size() + size > pieceSize) {
            pieces.emplace_back();
            pieces.back().reserve(std::max(pieceSize, size));
        }
        pieces.back().append(line, size - 2);
        pieces.back().append("\r\n", 2);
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
