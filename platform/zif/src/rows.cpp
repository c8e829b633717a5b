// Line-wise unpacking, decoding and encoding of pixels.
#include "rows.h"

#include "simd.h"

#include <algorithm>
#include <cstring>

namespace zif {
namespace {

// Copying through memcpy keeps the load valid at any address: a sample need not sit on a 2-byte
// boundary, and a cast pointer would break the alignment and aliasing rules.
inline uint32_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads exactly `n` bytes, at most 8, into the low end of a zeroed 64-bit value. The 10- and
// 14-bit loops take 5 and 7 bytes this way, so a full 8-byte load never runs past the end of the
// group.
inline uint64_t loadBytes(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    std::memcpy(&v, p, n); // little-endian host
    return v;
}

// One sample of a continuous bit stream, reading no byte at or beyond `limit`.
inline uint32_t bitSample(const uint8_t* line, uint64_t limit, uint64_t index, unsigned bits)
{
    // The sample starts `shift` bits into byte `byte` and spans `need` bytes, at most 3 for 14
    // bits. With 10 bits, index 3 starts at bit 30: byte 3, shift 6, 2 bytes needed, so bytes 3
    // and 4 are joined, shifted down by 6 and masked to 10 bits. Bytes cut off by `limit` count as
    // zero bits.
    const uint64_t bit = index * bits;
    const uint64_t byte = bit >> 3;
    const unsigned shift = unsigned(bit & 7);
    const unsigned need = (shift + bits + 7) / 8;
    uint32_t v = 0;
    for (unsigned k = 0; k < need && byte + k < limit; ++k)
        v |= uint32_t(line[byte + k]) << (8 * k);
    return (v >> shift) & ((1u << bits) - 1);
}

void unpack(const uint8_t* line, uint64_t lineBytes, unsigned bits, uint32_t offset, uint32_t width,
            uint16_t* out)
{
    uint32_t done = 0;
    // The group loops assume that the first pixel starts on a byte boundary at the head of a
    // group. With an offset inside a group their fixed shifts would pick the wrong bits, so that
    // case goes sample by sample below.
    if (offset == 0) {
        if (bits == 12) {
            // The kernel returns a multiple of 8 pixels, possibly 0, so the advance of 3 bytes per
            // 2 pixels is exact. The plain loop then takes over pairs, and an odd last pixel falls
            // through to bitSample.
            done = simd::unpack12(line, lineBytes, width, out);
            line += uint64_t(done) * 3 / 2;
            for (; done + 2 <= width; done += 2, line += 3) {
                const uint32_t b0 = line[0], b1 = line[1], b2 = line[2];
                out[done] = uint16_t(b0 | ((b1 & 0x0F) << 8));
                out[done + 1] = uint16_t((b1 >> 4) | (b2 << 4));
            }
        } else if (bits == 10) {
            for (; done + 4 <= width; done += 4, line += 5) {
                // Four 10-bit samples fill 40 bits, the first one lowest. In 14-bit data the same
                // scheme packs four samples into 56 bits, which is why both loops gather into a
                // 64-bit value.
                const uint64_t v = loadBytes(line, 5);
                out[done] = uint16_t(v & 0x3FF);
                out[done + 1] = uint16_t((v >> 10) & 0x3FF);
                out[done + 2] = uint16_t((v >> 20) & 0x3FF);
                out[done + 3] = uint16_t((v >> 30) & 0x3FF);
            }
        } else if (bits == 14) {
            for (; done + 4 <= width; done += 4, line += 7) {
                const uint64_t v = loadBytes(line, 7);
                out[done] = uint16_t(v & 0x3FFF);
                out[done + 1] = uint16_t((v >> 14) & 0x3FFF);
                out[done + 2] = uint16_t((v >> 28) & 0x3FFF);
                out[done + 3] = uint16_t((v >> 42) & 0x3FFF);
            }
        }
        // The fast loops advanced `line` by whole groups; the rest is read from the group boundary.
        const uint64_t consumed = uint64_t(done) * bits / 8;
        // `line` now points at the first unread group, so both the index and the byte limit are
        // counted from there. For 10-bit data and 7 pixels, `done` is 4 and `consumed` is 5, and
        // the last 3 samples are read as indices 0 to 2.
        for (uint32_t i = done; i < width; ++i)
            out[i] = uint16_t(bitSample(line, lineBytes - consumed, i - done, bits));
        return;
    }
    for (uint32_t i = 0; i < width; ++i)
        out[i] = uint16_t(bitSample(line, lineBytes, uint64_t(offset) + i, bits));
}

inline uint16_t clampTo(uint32_t v, uint32_t max)
{
    return uint16_t(v > max ? max : v);
}

} // namespace

void readSamples8(const uint8_t* line, uint32_t width, uint8_t* out)
{
    std::memcpy(out, line, width);
}

void readSamples(const Format& f, const uint8_t* line, uint64_t lineBytes, uint32_t offset, uint32_t width,
                 uint16_t* out)
{
    // Packed formats leave first because their `sampleBytes` stays at its default of 1, so the
    // next test would otherwise take them for plain bytes. `offset` and `lineBytes` matter only on
    // this path.
    if (f.packed()) {
        unpack(line, lineBytes, f.bits, offset, width, out);
        return;
    }
    if (f.sampleBytes == 1) {
        for (uint32_t i = 0; i < width; ++i)
            out[i] = line[i];
        return;
    }
    const uint32_t max = (1u << f.bits) - 1;
    // Each 16-bit value is in range when all 16 bits count, so the line is copied whole. Narrower
    // formats are clamped: a stray 0x0FFF in a 10-bit format becomes 1023, where to16 would
    // otherwise shift it beyond 16 bits and the cut to 16 bits would garble it.
    if (f.bits >= 16) {
        std::memcpy(out, line, size_t(width) * 2);
        return;
    }
    for (uint32_t i = 0; i < width; ++i)
        out[i] = clampTo(load16(line + 2 * size_t(i)), max);
}

void decodeLine(const Format& f, const uint8_t* line, uint64_t lineBytes, uint32_t offset, uint32_t width,
                uint16_t* rgba, uint16_t* scratch)
{
    switch (f.kind) {
    case Kind::Mono:
    case Kind::MonoPacked: {
        // A 32-bit sample does not fit the 16-bit scratch line, so it skips readSamples and keeps
        // its upper half: 0x12345678 becomes 0x1234.
        if (f.sampleBytes == 4 && !f.packed()) {
            for (uint32_t i = 0; i < width; ++i) {
                const uint16_t v = uint16_t(load32(line + 4 * size_t(i)) >> 16);
                rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
                rgba[4 * i + 3] = 0xFFFF;
            }
            return;
        }
        // `scratch` must hold `width` samples here. Grey is then copied to all three colours with
        // opaque alpha, so an encoder sees the same four values per pixel whatever the source kind
        // was.
        readSamples(f, line, lineBytes, offset, width, scratch);
        for (uint32_t i = 0; i < width; ++i) {
            const uint16_t v = uint16_t(to16(scratch[i], f.bits));
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
            rgba[4 * i + 3] = 0xFFFF;
        }
        return;
    }
    case Kind::Interleaved: {
        const size_t step = size_t(f.channels) * f.sampleBytes;
        const uint32_t max = (1u << f.bits) - 1;
        // The indices are in RGBA order, so `c` counts output channels while `idx[c]` finds the
        // sample in memory. A negative index marks an absent alpha and yields 0xFFFF. Multiplying
        // a byte by 257 repeats it in both halves: 0x80 becomes 0x8080.
        const int8_t idx[4] = {f.red, f.green, f.blue, f.alpha};
        for (uint32_t i = 0; i < width; ++i) {
            const uint8_t* px = line + step * i;
            for (int c = 0; c < 4; ++c) {
                uint32_t v;
                if (idx[c] < 0)
                    v = 0xFFFF;
                else if (f.sampleBytes == 1)
                    v = uint32_t(px[idx[c]]) * 257;
                else
                    v = to16(clampTo(load16(px + 2 * idx[c]), max), f.bits);
                rgba[4 * i + c] = uint16_t(v);
            }
        }
        return;
    }
    case Kind::Word: {
        const int8_t shift[3] = {f.red, f.green, f.blue};
        const uint8_t bits[3] = {f.redBits, f.greenBits, f.blueBits};
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t w =
                f.sampleBytes == 2 ? load16(line + 2 * size_t(i)) : load32(line + 4 * size_t(i));
            for (int c = 0; c < 3; ++c) {
                // In RGB565 the word 0xF800 gives red (0xF800 >> 11) & 31 = 31, which widens to
                // (31 << 3) | (31 >> 2) = 255 and then to 0xFFFF. Fields of 10 or 12 bits go to
                // to16 directly.
                uint32_t v = (w >> shift[c]) & ((1u << bits[c]) - 1);
                // Short fields are widened to 8 bits by repeating their top bits, then to 16.
                if (bits[c] < 8)
                    v = (v << (8 - bits[c])) | (v >> (2 * bits[c] - 8));
                rgba[4 * i + c] = uint16_t(to16(v, bits[c] < 8 ? 8 : bits[c]));
            }
            rgba[4 * i + 3] = 0xFFFF;
        }
        return;
    }
    case Kind::Yuv422: {
        const Format* rgb8 = findFormat(0xC0022612u);
        // The scratch line doubles as a byte buffer of 3 bytes per pixel, so it must hold at least
        // 3 * `width` bytes. Going through RGB8 gives this path the same rounding and clamping as
        // the direct YUV conversion.
        auto* bytes = reinterpret_cast<uint8_t*>(scratch);
        yuvToInterleaved8(*rgb8, line, width, bytes);
        for (uint32_t i = 0; i < width; ++i) {
            rgba[4 * i] = uint16_t(bytes[3 * i] * 257);
            rgba[4 * i + 1] = uint16_t(bytes[3 * i + 1] * 257);
            rgba[4 * i + 2] = uint16_t(bytes[3 * i + 2] * 257);
            rgba[4 * i + 3] = 0xFFFF;
        }
        return;
    }
    default:
        return; // mosaics are demosaiced, never decoded line by line
    }
}

void encodeLine(const Format& f, const uint16_t* rgba, uint32_t width, uint8_t* out)
{
    if (f.kind == Kind::Mono) {
        const unsigned down = 16 - f.bits;
        for (uint32_t i = 0; i < width; ++i) {
            // The weights add up to 1024, so full white stays 65535 after the shift, and the
            // largest sum, 65535 * 1024, still fits in 32 bits.
            const uint32_t y = (306u * rgba[4 * i] + 601u * rgba[4 * i + 1] + 117u * rgba[4 * i + 2]) >> 10;
            if (f.sampleBytes == 1) {
                out[i] = uint8_t(y >> 8);
            } else {
                const uint16_t v = uint16_t(y >> down);
                std::memcpy(out + 2 * size_t(i), &v, 2);
            }
        }
        return;
    }
    // Interleaved: every channel that is not red, green or blue carries alpha.
    const unsigned down = 16 - f.bits;
    // `source` maps each memory position to an index into the RGBA pixel, and 3 is alpha. For
    // XBGR8, with red at 3, green at 2 and blue at 1, it becomes {3, 2, 1, 0}, so byte 0 receives
    // alpha. Three-channel formats never read the fourth entry.
    int8_t source[4] = {3, 3, 3, 3};
    source[f.red] = 0;
    source[f.green] = 1;
    source[f.blue] = 2;
    for (uint32_t i = 0; i < width; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            const uint16_t v = uint16_t(rgba[4 * i + source[c]] >> down);
            if (f.sampleBytes == 1)
                out[size_t(f.channels) * i + c] = uint8_t(v);
            else
                std::memcpy(out + 2 * (size_t(f.channels) * i + c), &v, 2);
        }
    }
}

bool vectorLayout(const Format& f, simd::Out& layout)
{
    // The kernels write bytes: a wider interleaved format of the same order is none of theirs.
    if (f.kind != Kind::Interleaved || f.sampleBytes != 1)
        return false;
    // Three-channel formats differ only in which end blue is on. With four channels both red and
    // blue are checked, so XRGB8 and XBGR8, whose spare byte comes first, are refused and take the
    // plain loops.
    if (f.channels == 3)
        layout = f.blue == 0 ? simd::Out::Bgr : simd::Out::Rgb;
    else if (f.blue == 0 && f.red == 2)
        layout = simd::Out::Bgrx;
    else if (f.red == 0 && f.blue == 2)
        layout = simd::Out::Rgbx;
    else
        return false;
    return true;
}

void pack8(const Format& f, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t width,
           uint8_t* out)
{
    simd::Out layout;
    if (vectorLayout(f, layout)) {
        // The kernel converts a leading run of pixels and returns its length, which may be 0.
        // Moving all four pointers and shrinking `width` by that count lets the loops below finish
        // the line without knowing whether a kernel ran.
        const uint32_t done = simd::pack(layout, r, g, b, width, out);
        r += done;
        g += done;
        b += done;
        out += size_t(done) * f.channels;
        width -= done;
    }
    if (f.channels == 3 && f.blue == 0) { // BGR8
        for (uint32_t i = 0; i < width; ++i) {
            out[3 * i] = b[i];
            out[3 * i + 1] = g[i];
            out[3 * i + 2] = r[i];
        }
        return;
    }
    if (f.channels == 4 && f.blue == 0 && f.red == 2) { // BGRX8
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t v = uint32_t(b[i]) | uint32_t(g[i]) << 8 | uint32_t(r[i]) << 16 | 0xFF000000u;
            std::memcpy(out + 4 * size_t(i), &v, 4);
        }
        return;
    }
    // Filling all four bytes first sets the spare byte wherever it lies; the three colour writes
    // then overwrite the rest.
    const size_t n = f.channels;
    for (uint32_t i = 0; i < width; ++i) {
        uint8_t* px = out + n * i;
        if (n == 4)
            std::memset(px, 0xFF, 4);
        px[f.red] = r[i];
        px[f.green] = g[i];
        px[f.blue] = b[i];
    }
}

namespace {

inline uint8_t clamp8(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The template arguments are the bytes per pixel and the byte positions of red, green and blue.
// Positions 0 to 3 add up to 6, so 6 - R - G - B is the spare byte: <4, 3, 2, 1> puts 0xFF at byte
// 0. Both pixels of a pair share U and V. With Y = 100 and V = 228, red is (102400 + 143600) >> 10
// = 240.
template <int N, int R, int G, int B> void yuvLine(const uint8_t* line, uint32_t width, uint8_t* out)
{
    for (uint32_t p = 0; p + 1 < width; p += 2) {
        const uint8_t* q = line + 2 * size_t(p);
        const int u = int(q[1]) - 128, v = int(q[3]) - 128;
        const int dr = 1436 * v, dg = -731 * v - 352 * u, db = 1815 * u;
        for (int k = 0; k < 2; ++k) {
            const int y = int(q[2 * k]) << 10;
            uint8_t* px = out + N * size_t(p + k);
            px[R] = clamp8((y + dr) >> 10);
            px[G] = clamp8((y + dg) >> 10);
            px[B] = clamp8((y + db) >> 10);
            if (N == 4)
                px[6 - R - G - B] = 0xFF;
        }
    }
}

} // namespace

void yuvToInterleaved8(const Format& f, const uint8_t* line, uint32_t width, uint8_t* out)
{
    simd::Out layout;
    if (vectorLayout(f, layout)) {
        const uint32_t done = simd::yuv(layout, line, width, out); // whole pairs
        line += 2 * size_t(done);
        out += size_t(done) * f.channels;
        width -= done;
    }
    // The kernel has taken whole pairs, so the remainder still starts on a Y0 U Y1 V group. The
    // order of tests matters: once red at 2 and red at 0 are ruled out, red at 1 means XRGB8 and
    // what remains is XBGR8.
    if (f.channels == 3 && f.red == 0)
        yuvLine<3, 0, 1, 2>(line, width, out);
    else if (f.channels == 3)
        yuvLine<3, 2, 1, 0>(line, width, out);
    else if (f.red == 2 && f.blue == 0)
        yuvLine<4, 2, 1, 0>(line, width, out);
    else if (f.red == 0)
        yuvLine<4, 0, 1, 2>(line, width, out);
    else if (f.red == 1)
        yuvLine<4, 1, 2, 3>(line, width, out);
    else
        yuvLine<4, 3, 2, 1>(line, width, out);
}

void interleaved8(const Format& src, const Format& dst, const uint8_t* line, uint32_t width, uint8_t* out)
{
    // Only red and blue at bytes 0 and 2 can pass either test with a three-channel source, so the
    // spare byte is the last one, as the kernel expects. RGB8 to BGRX8 counts as swapped; BGR8 to
    // XBGR8 matches neither and takes the general loop.
    const bool sameOrder = src.red == dst.red && src.blue == dst.blue;
    const bool swapped = src.red == dst.blue && src.blue == dst.red && src.green == dst.green;
    if (src.channels == 3 && dst.channels == 4 && (sameOrder || swapped)) {
        // BGR8 to BGRX8 and RGB8 to RGBX8, the display's common case, and RGB8 to BGRX8 (its format).
        const uint32_t done = simd::threeToFour(line, width, out, swapped);
        line += 3 * size_t(done);
        out += 4 * size_t(done);
        width -= done;
        const size_t first = swapped ? 2 : 0, third = swapped ? 0 : 2;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t v = uint32_t(line[3 * i + first]) | uint32_t(line[3 * i + 1]) << 8 |
                               uint32_t(line[3 * i + third]) << 16 | 0xFF000000u;
            std::memcpy(out + 4 * size_t(i), &v, 4);
        }
        return;
    }
    const size_t ns = src.channels, nd = dst.channels;
    int fourth = -1; // the destination's non-colour channel
    // The four positions add up to 6, so subtracting the colours leaves the spare one: for XRGB8,
    // 6 - 1 - 2 - 3 = 0. With three channels `fourth` stays -1 and the source's alpha is dropped.
    if (nd == 4)
        fourth = 6 - dst.red - dst.green - dst.blue;
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t* s = line + ns * i;
        uint8_t* d = out + nd * i;
        const uint8_t r = s[src.red], g = s[src.green], b = s[src.blue];
        const uint8_t a = src.alpha >= 0 ? s[src.alpha] : 0xFF;
        d[dst.red] = r;
        d[dst.green] = g;
        d[dst.blue] = b;
        if (fourth >= 0)
            d[fourth] = a;
    }
}

} // namespace zif
