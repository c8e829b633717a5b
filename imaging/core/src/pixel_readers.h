// Readers of one input pixel as red, green, blue, shared by the conversions that take several input types.
#pragma once

#include <cstdint>

namespace krt {
namespace readers {


struct ReadGrey8 {
    static constexpr int bpp = 1;
    static void read(const uint8_t* p, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b) { r = g = b = p[0]; }
};
// Low bits of an expanded channel carry the top bits of the next lower field (no mask).
struct ReadRgb15 {
    static constexpr int bpp = 2;
    static void read(const uint8_t* p, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        b = uint8_t(v << 3);
        g = uint8_t(v >> 2);
        r = uint8_t(v >> 7);
    }
};
struct ReadRgb16 {
    static constexpr int bpp = 2;
    static void read(const uint8_t* p, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        b = uint8_t(v << 3);
        g = uint8_t(v >> 3);
        r = uint8_t(v >> 8);
    }
};
template <int Bpp, int R, int G, int B> struct ReadBytes {
    static constexpr int bpp = Bpp;
    static void read(const uint8_t* p, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        r = p[R];
        g = p[G];
        b = p[B];
    }
};
using ReadRgb24 = ReadBytes<3, 0, 1, 2>;
using ReadBgr24 = ReadBytes<3, 2, 1, 0>;
using ReadRgbx32 = ReadBytes<4, 0, 1, 2>;
using ReadBgrx32 = ReadBytes<4, 2, 1, 0>;
using ReadXbgr32 = ReadBytes<4, 3, 2, 1>;
// param is the shift of the scaled grey; 8 gives the high byte.
struct ReadGrey16 {
    static constexpr int bpp = 2;
    static void read(const uint8_t* p, uint32_t shift, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        r = g = b = uint8_t(v >> shift);
    }
};

} // namespace readers
} // namespace krt
