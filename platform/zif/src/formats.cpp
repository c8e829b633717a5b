// The table of bus-format layouts.
//
// Channel order follows the byte order of the names (BGRX8 is blue, green, red, then the fourth
// byte); 16- and 32-bit word formats name their fields from the most significant bits down (RGB565
// has red in bits 11 to 15; BGR101210 has blue in bits 22 to 31, green in bits 10 to 21 and red in
// bits 0 to 9). Codes without a known layout (0xC0022604, the planar RGB and the 2Y12 and Y12B
// line formats) are absent, and conversions refuse them.
#include "formats.h"

#include <array>

namespace zif {
namespace {

constexpr uint32_t kBase = 0xC0022600u;

Format mono(uint32_t low, uint8_t bits, uint8_t bytes)
{
    Format f;
    f.code = kBase + low;
    f.kind = Kind::Mono;
    f.bits = bits;
    f.sampleBytes = bytes;
    return f;
}

Format monoPacked(uint32_t low, uint8_t bits)
{
    Format f;
    f.code = kBase + low;
    f.kind = Kind::MonoPacked;
    f.bits = bits;
    f.groupPixels = bits == 12 ? 2 : 4;
    return f;
}

Format interleaved(uint32_t low, uint8_t bits, uint8_t channels, int8_t r, int8_t g, int8_t b, int8_t a = -1)
{
    Format f;
    f.code = kBase + low;
    f.kind = Kind::Interleaved;
    f.bits = bits;
    f.sampleBytes = bits > 8 ? 2 : 1;
    f.channels = channels;
    f.red = r;
    f.green = g;
    f.blue = b;
    f.alpha = a;
    return f;
}

Format word(uint32_t low, uint8_t bytes, int8_t rs, uint8_t rb, int8_t gs, uint8_t gb, int8_t bs, uint8_t bb)
{
    Format f;
    f.code = kBase + low;
    f.kind = Kind::Word;
    f.sampleBytes = bytes;
    f.red = rs;
    f.redBits = rb;
    f.green = gs;
    f.greenBits = gb;
    f.blue = bs;
    f.blueBits = bb;
    return f;
}

Format mosaic(uint32_t low, uint8_t bits, bool packed, int arrangement)
{
    Format f;
    f.code = kBase + low;
    f.kind = packed ? Kind::MosaicPacked : Kind::Mosaic;
    f.bits = bits;
    f.sampleBytes = bits > 8 ? 2 : 1;
    f.groupPixels = packed ? (bits == 12 ? 2 : 4) : 1;
    if (arrangement >= 0) {
        // Groups of four codes run GR, RG, GB, BG.
        static constexpr Arrangement kOrder[4] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
        f.hasArrangement = true;
        f.arrangement = kOrder[arrangement];
    }
    return f;
}

struct Table {
    std::array<Format, 0x4D> byLow{};
    std::array<bool, 0x4D> known{};

    void add(const Format& f)
    {
        byLow[f.code - kBase] = f;
        known[f.code - kBase] = true;
    }

    Table()
    {
        add(mono(0x01, 8, 1));
        add(mono(0x02, 16, 2));
        add(mono(0x03, 32, 4));
        add(word(0x05, 2, 0, 5, 5, 5, 10, 5));     // BGR5
        add(word(0x06, 2, 0, 5, 5, 6, 11, 5));     // BGR565
        add(interleaved(0x07, 8, 4, 3, 2, 1));     // XBGR8
        add(interleaved(0x08, 8, 4, 2, 1, 0, 3));  // BGRX8, shared with BGRa8: the fourth byte is alpha
        add(interleaved(0x09, 16, 3, 2, 1, 0));    // BGR16
        add(word(0x0A, 2, 10, 5, 5, 5, 0, 5));     // RGB5
        add(word(0x0B, 2, 11, 5, 5, 6, 0, 5));     // RGB565
        add(interleaved(0x0C, 8, 4, 1, 2, 3));     // XRGB8
        add(interleaved(0x0D, 8, 4, 0, 1, 2));     // RGBX8
        add(interleaved(0x0E, 16, 3, 0, 1, 2));    // RGB16
        add(word(0x0F, 4, 0, 10, 10, 12, 22, 10)); // BGR101210
        add(word(0x10, 4, 22, 10, 10, 12, 0, 10)); // RGB101210
        add(interleaved(0x11, 8, 3, 2, 1, 0));     // BGR8
        add(interleaved(0x12, 8, 3, 0, 1, 2));     // RGB8
        add(mono(0x13, 10, 2));
        add(mono(0x14, 12, 2));
        add(mono(0x15, 14, 2));
        // Mosaics of the destination formats BAY8 to BAY16 carry no arrangement of their own.
        add(mosaic(0x16, 8, false, -1));
        add(mosaic(0x17, 10, false, -1));
        add(mosaic(0x18, 12, false, -1));
        add(mosaic(0x19, 14, false, -1));
        add(mosaic(0x1A, 16, false, -1));
        add(interleaved(0x1C, 12, 3, 2, 1, 0)); // BGR12
        add(interleaved(0x1D, 12, 3, 0, 1, 2)); // RGB12
        {
            Format f;
            f.code = kBase + 0x1E;
            f.kind = Kind::Yuv422;
            f.sampleBytes = 1;
            f.channels = 2;
            add(f);
        }
        add(monoPacked(0x21, 10));
        add(monoPacked(0x22, 14));
        add(interleaved(0x23, 8, 4, 0, 1, 2, 3)); // RGBA8
        add(interleaved(0x24, 10, 4, 0, 1, 2, 3));
        add(interleaved(0x25, 12, 4, 0, 1, 2, 3));
        add(interleaved(0x26, 14, 4, 0, 1, 2, 3));
        add(interleaved(0x27, 16, 4, 0, 1, 2, 3));
        static constexpr uint8_t kDepths[5] = {8, 10, 12, 14, 16};
        for (uint32_t k = 0; k < 5; ++k)
            for (int a = 0; a < 4; ++a)
                add(mosaic(0x28 + 4 * k + a, kDepths[k], false, a));
        add(interleaved(0x3C, 10, 3, 2, 1, 0)); // BGR10
        add(interleaved(0x3D, 10, 3, 0, 1, 2)); // RGB10
        add(interleaved(0x3E, 14, 3, 2, 1, 0)); // BGR14
        add(interleaved(0x3F, 14, 3, 0, 1, 2)); // RGB14
        add(monoPacked(0x40, 12));
        for (uint32_t k = 0; k < 3; ++k)
            for (int a = 0; a < 4; ++a)
                add(mosaic(0x41 + 4 * k + a, kDepths[k + 1], true, a));
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

} // namespace

uint64_t Format::lineBytes(uint32_t width, uint32_t offset) const
{
    switch (kind) {
    case Kind::MonoPacked:
    case Kind::MosaicPacked:
        return ((uint64_t(width) + offset) * bits + 7) / 8;
    case Kind::Word:
        return uint64_t(width) * sampleBytes;
    case Kind::Yuv422:
        return uint64_t(width) * 2;
    default:
        return uint64_t(width) * channels * sampleBytes;
    }
}

const Format* findFormat(uint32_t code)
{
    if (code < kBase || code - kBase >= 0x4D)
        return nullptr;
    const Table& t = table();
    return t.known[code - kBase] ? &t.byLow[code - kBase] : nullptr;
}

bool arrangementFromCode(uint32_t code, Arrangement& out)
{
    switch (code) {
    case 0x10A: // RG
        out = {0, 0};
        return true;
    case 0x20A: // GR
        out = {1, 0};
        return true;
    case 0x30A: // GB
        out = {0, 1};
        return true;
    case 0x40A: // BG
        out = {1, 1};
        return true;
    default:
        return false;
    }
}

} // namespace zif
