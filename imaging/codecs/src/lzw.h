// LZW coding of TIFF (9- to 12-bit codes, most significant bit first, early change) between memory and files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace krt {

// Encoder state: one open code stream written to a file. The dictionary is one hashed slot per string,
// without probing (a colliding string replaces the slot), which keeps encoding to one look-up per byte.
class LzwEncoder {
public:
    // Starts a code stream on the file with a clear code.
    explicit LzwEncoder(FILE* file);
    // Adds n bytes to the stream. Returns false when the file refuses bytes.
    bool encode(const uint8_t* data, size_t n);
    // Ends the stream (current string, end code, last bits); false when the file refused bytes.
    bool close();
    // Bytes of the code stream written so far.
    uint32_t bytesWritten() const { return written_; }

private:
    struct Slot {
        int32_t code;
        int32_t prefix;
        uint8_t character;
    };
    void putCode(uint32_t code);
    void resetTable();
    bool flush();

    FILE* file_;
    uint32_t bitBuffer_ = 0;
    uint32_t bitCount_ = 0;
    int32_t current_ = -1; // string matched so far; -1 before the first byte
    uint32_t width_ = 9;
    int32_t next_ = 258;
    uint32_t written_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> out_;
    Slot table_[4096];
};

// Decoder state: fills an area of lines (line length bytes each, stride bytes apart), strip after strip.
class LzwDecoder {
public:
    LzwDecoder(uint8_t* destination, uint32_t lineLength, uint32_t stride, uint32_t lines);
    // Where the next decoded byte goes: the start of the given line.
    void seekLine(uint32_t line);
    // Decodes one strip's code stream. Returns false for a stream that breaks the code rules (a code above
    // the next free code, a string code right after a clear); bytes beyond the area are dropped.
    bool decode(const uint8_t* data, size_t size);
    // Bytes stored so far, padding steps included.
    uint64_t outputCount() const { return output_; }

private:
    void writeString(uint32_t code);
    void writeByte(uint8_t byte);

    uint8_t* destination_;
    uint32_t lineLength_;
    uint32_t stride_;
    uint64_t capacity_;
    uint64_t output_ = 0; // offset of the next byte from the start of the area
    uint32_t bytesInLine_ = 0;
    uint16_t prefix_[4096];
    uint8_t suffix_[4096];
    uint8_t first_[4096];
    uint16_t length_[4096];
};

} // namespace krt
