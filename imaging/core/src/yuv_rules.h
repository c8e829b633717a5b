// The fixed-point colour rules between RGB and YUV 4:2:2 that the conversions, their tables and the chroma key
// share.
#pragma once

#include <cstdint>

namespace krt {

inline uint8_t clampByte(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The chroma products of one pixel pair, formed once and used for both pixels (units of 1/1024).
struct Chroma {
    int32_t r, g, b;
    Chroma(uint8_t u, uint8_t v)
    {
        const int32_t cu = int32_t(u) - 128, cv = int32_t(v) - 128;
        r = 1436 * cv;
        g = -731 * cv - 352 * cu;
        b = 1815 * cu;
    }
};

// Red, green, blue of luminance y with a pair's chroma; >> rounds toward minus infinity.
inline void yuvToRgb(uint8_t y, const Chroma& c, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const int32_t l = int32_t(y) * 1024;
    r = clampByte((l + c.r) >> 10);
    g = clampByte((l + c.g) >> 10);
    b = clampByte((l + c.b) >> 10);
}

struct Yuv {
    uint8_t y, u, v;
};

// Luminance and chroma of red, green, blue (the rule the chroma key and the conversion to YUV 4:2:2 share).
inline Yuv rgbToYuv(int32_t r, int32_t g, int32_t b)
{
    return {clampByte((306 * r + 601 * g + 117 * b) >> 10), clampByte(((512 * b - 339 * g - 173 * r) >> 10) + 128),
            clampByte(((512 * r - 429 * g - 83 * b) >> 10) + 128)};
}

// 15- and 16-bit packings of red, green, blue.
inline uint16_t packRgb15(uint8_t r, uint8_t g, uint8_t b)
{
    return uint16_t((uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | uint32_t(b >> 3));
}
inline uint16_t packRgb16(uint8_t r, uint8_t g, uint8_t b)
{
    return uint16_t((uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | uint32_t(b >> 3));
}

} // namespace krt
