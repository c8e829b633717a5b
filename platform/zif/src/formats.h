// Memory layouts of the bus-format codes that the conversions read and write.
#pragma once

#include <cstdint>

namespace zif {

enum class Kind : uint8_t {
    Mono,       // one sample per pixel, 1, 2 or 4 bytes
    MonoPacked, // continuous little-endian bit stream of samples
    Mosaic,     // one Bayer sample per pixel, 1 or 2 bytes
    MosaicPacked,
    Interleaved, // 3 or 4 samples per pixel, 1 or 2 bytes each
    Word,        // red, green and blue as bit fields of one 16- or 32-bit word
    Yuv422,      // pairs Y0 U Y1 V
};

// Bayer arrangement as the place of red in the 2x2 cell; blue sits diagonally opposite.
struct Arrangement {
    uint8_t redX = 0;
    uint8_t redY = 0;
};

struct Format {
    uint32_t code = 0;
    Kind kind = Kind::Mono;
    uint8_t bits = 8;        // significant bits per sample
    uint8_t sampleBytes = 1; // container of one sample (unpacked kinds), of the word (Word)
    uint8_t channels = 1;    // samples per pixel in memory
    int8_t red = 0, green = 0, blue = 0, alpha = -1;  // sample index (Interleaved) or bit shift (Word)
    uint8_t redBits = 0, greenBits = 0, blueBits = 0; // Word only
    bool hasArrangement = false;
    Arrangement arrangement{};
    uint8_t groupPixels = 1; // packed kinds: pixels per packing group

    bool packed() const { return kind == Kind::MonoPacked || kind == Kind::MosaicPacked; }
    bool mosaic() const { return kind == Kind::Mosaic || kind == Kind::MosaicPacked; }
    bool grey() const { return kind == Kind::Mono || kind == Kind::MonoPacked; }
    // Bytes that pixels [offset, offset + width) of a line occupy.
    uint64_t lineBytes(uint32_t width, uint32_t offset = 0) const;
};

// The layout of a code, or null when the code has no layout the library knows.
const Format* findFormat(uint32_t code);

// Bayer arrangement of a ZBF_BUFF_BAYCOL value; false for any other value.
bool arrangementFromCode(uint32_t code, Arrangement& out);

} // namespace zif
