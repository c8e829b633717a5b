// Ring of trace lines: fixed slots allocated once, the newest line overwriting the oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vhtrace {

class TraceRing {
public:
    // A ring of maxCount slots of maxLength + 1 bytes; nullptr when the memory cannot be had.
    static std::unique_ptr<TraceRing> create(uint32_t maxLength, uint32_t maxCount);

    // Copies a line into the slot at the cursor, cut to the maximum length.
    void store(const char* line, size_t length);

    uint32_t count() const { return count_; }
    uint32_t maxCount() const { return maxCount_; }

    // The stored lines, oldest first, each followed by CR LF, appended to `pieces` in pieces of at
    // most pieceSize bytes (whole lines; a longer line makes a piece of its own): the largest ring
    // needs no one block of its text's size, which a 32-bit process may not find. Raises
    // std::bad_alloc; the pieces then hold a part.
    void appendTextPieces(std::vector<std::string>& pieces, size_t pieceSize) const;
    // Forgets the n oldest lines (all of them when n is at least the count).
    void dropOldest(uint32_t n);

private:
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<char[], FreeDeleter>;
    struct Token {
        explicit Token() = default;
    };

public:
    TraceRing(Token, Buffer buffer, size_t slotSize, uint32_t maxCount)
        : buffer_(std::move(buffer)), slotSize_(slotSize), maxCount_(maxCount)
    {
    }

private:
    const char* slot(uint32_t index) const { return buffer_.get() + index * slotSize_; }
    uint32_t oldestIndex() const;

    std::unique_ptr<char[], FreeDeleter> buffer_;
    size_t slotSize_;
    uint32_t maxCount_;
    uint32_t cursor_ = 0; // slot that the next line goes into
    uint32_t count_ = 0;  // lines stored, at most maxCount_
};

} // namespace vhtrace
