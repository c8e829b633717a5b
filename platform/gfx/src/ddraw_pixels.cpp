// Pixels of the DirectDraw-like surfaces: reading any surface format as BGRX and writing BGRX into one.
#include "ddraw_pixels.h"
#include "pixel_masks.h"

#include <algorithm>

namespace vhgfx {

namespace {

// One channel of a pixel value scaled to 8 bits (the field's high bits repeated into the low ones).
uint32_t expand(uint32_t value, uint32_t mask)
{
    // Without this exit an empty mask would keep the loop below running for ever, since its step
    // is the bit count.
    const int bits = bitCount(mask);
    if (bits == 0)
        return 0;
    uint32_t v = (value & mask) >> lowBit(mask);
    if (bits >= 8)
        return v >> (bits - 8);
    uint32_t out = 0;
    // Copies of the field are laid side by side from the top bit down. Five bits give shifts 3 and
    // -2, so 16 becomes 128 | 4 = 132 and 31 becomes 255.
    for (int shift = 8 - bits; shift > -bits; shift -= bits)
        out |= shift >= 0 ? v << shift : v >> -shift;
    return out & 0xFF;
}

// Keeps the channel's high bits, the reverse of expand: 132 in a five-bit field is 132 >> 3 = 16,
// so a field of up to eight bits survives expanding and packing unchanged.
uint32_t pack(uint32_t channel, uint32_t mask)
{
    const int bits = bitCount(mask);
    if (bits == 0)
        return 0;
    const uint32_t v = bits >= 8 ? channel << (bits - 8) : channel >> (8 - bits);
    return (v << lowBit(mask)) & mask;
}

uint8_t clamp(int v)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}

} // namespace

int PixelBytes(const DDPIXELFORMAT& f)
{
    if (f.dwFlags & DDPF_FOURCC)
        return 2;
    return static_cast<int>((f.dwRGBBitCount + 7) / 8);
}

bool SupportedFormat(const DDPIXELFORMAT& f)
{
    if (f.dwFlags & DDPF_FOURCC)
        return f.dwFourCC == kFourCcYuy2;
    if (f.dwFlags & DDPF_LUMINANCE)
        return f.dwRGBBitCount == 8 && f.dwRBitMask != 0;
    // Tested before plain RGB because a palette screen's format carries both flags and has no
    // colour masks to pass the RGB test.
    if (f.dwFlags & DDPF_PALETTEINDEXED8)
        return f.dwRGBBitCount == 8;
    if (f.dwFlags & DDPF_RGB)
        return (f.dwRGBBitCount == 16 || f.dwRGBBitCount == 24 || f.dwRGBBitCount == 32) && f.dwRBitMask &&
               f.dwGBitMask && f.dwBBitMask;
    return false;
}

bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    // Just the flags that tell how pixels are stored are compared, so other flag bits do not make
    // two formats differ.
    const DWORD kinds = DDPF_FOURCC | DDPF_RGB | DDPF_LUMINANCE | DDPF_PALETTEINDEXED8;
    if ((a.dwFlags & kinds) != (b.dwFlags & kinds))
        return false;
    if (a.dwFlags & DDPF_FOURCC)
        return a.dwFourCC == b.dwFourCC;
    return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
           a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask;
}

uint32_t LoadRaw(const uint8_t* line, int x, int bytes)
{
    const uint8_t* p = line + static_cast<size_t>(x) * bytes;
    uint32_t v = 0;
    // Starts at the last byte so that the first ends up lowest: bytes 34 12 (hex) load as 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void StoreRaw(uint8_t* line, int x, int bytes, uint32_t value)
{
    uint8_t* p = line + static_cast<size_t>(x) * bytes;
    // Bits above the pixel's size are dropped.
    for (int i = 0; i < bytes; ++i, value >>= 8)
        p[i] = static_cast<uint8_t>(value);
}

uint32_t ToBgrx(const DDPIXELFORMAT& f, const uint8_t* line, int x)
{
    if (f.dwFlags & DDPF_FOURCC) {
        // Two neighbouring pixels share one u and one v. Pixel 5 lies in the pair at byte 8 and
        // takes its y from byte 2 of that pair.
        const uint8_t* pair = line + static_cast<size_t>(x / 2) * 4;
        const int y = pair[(x & 1) * 2], u = pair[1] - 128, v = pair[3] - 128;
        // Full range (the JPEG rule): a grey level stays itself.
        const uint8_t r = clamp(y + ((91881 * v + 32768) >> 16));
        const uint8_t g = clamp(y - ((22554 * u + 46802 * v + 32768) >> 16));
        const uint8_t b = clamp(y + ((116130 * u + 32768) >> 16));
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
    const uint32_t raw = LoadRaw(line, x, PixelBytes(f));
    if (f.dwFlags & DDPF_LUMINANCE) {
        const uint32_t l = expand(raw, f.dwRBitMask);
        return (l << 16) | (l << 8) | l;
    }
    if (f.dwFlags & DDPF_PALETTEINDEXED8)
        return (raw << 16) | (raw << 8) | raw;
    return (expand(raw, f.dwRBitMask) << 16) | (expand(raw, f.dwGBitMask) << 8) | expand(raw, f.dwBBitMask);
}

uint32_t FromBgrx(const DDPIXELFORMAT& f, uint32_t bgrx)
{
    const uint32_t r = (bgrx >> 16) & 0xFF, g = (bgrx >> 8) & 0xFF, b = bgrx & 0xFF;
    if (f.dwFlags & (DDPF_LUMINANCE | DDPF_PALETTEINDEXED8)) {
        // The weights add up to 256, so a grey pixel keeps its level: 200 gives (51200 + 128) >> 8
        // = 200.
        const uint32_t l = (r * 77 + g * 150 + b * 29 + 128) >> 8;
        return (f.dwFlags & DDPF_LUMINANCE) ? pack(l, f.dwRBitMask) : l;
    }
    return pack(r, f.dwRBitMask) | pack(g, f.dwGBitMask) | pack(b, f.dwBBitMask);
}

} // namespace vhgfx
