// SSSE3 rows of the busiest conversions (byte shuffles, weighted grey, 5-6-5 packing, YUV 4:2:2 to 24 and
// 32-bit), chosen at run time.
// Each row converts what whole vectors cover inside the line and leaves the rest of the line to the scalar
// rule, so no byte outside the line's pixels is read or written.
#include "convert_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KRT_SIMD 1
#endif

namespace krt {

#ifdef KRT_SIMD
namespace {

#define KRT_SSSE3 __attribute__((target("ssse3")))

// Four groups of 12 bytes (at the start of each register) joined into 48 contiguous bytes.
KRT_SSSE3 inline void storeJoined(uint8_t* out, __m128i s0, __m128i s1, __m128i s2, __m128i s3)
{
    __m128i* q = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(q, _mm_or_si128(s0, _mm_slli_si128(s1, 12)));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8)));
    _mm_storeu_si128(q + 2, _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4)));
}

// Three-byte pixels, channels swapped (RGB24 <-> BGR24): sixteen pixels per step from three loads, then four
// at a time from overlapping loads.
KRT_SSSE3 uint32_t swap24(const uint8_t* in, uint8_t* out, uint32_t width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 3 * x);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
        storeJoined(
            out + 3 * x, _mm_shuffle_epi8(a, order), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order),
            _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order), _mm_shuffle_epi8(_mm_srli_si128(c, 4), order));
    }
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
    }
    return x;
}

// Three-byte pixels to four-byte pixels at the given channel places; the fourth byte keeps its value.
// Sixteen pixels per step from three loads, then four at a time from overlapping loads.
KRT_SSSE3 inline void storeWidened(uint8_t* out, __m128i pixels, __m128i order, __m128i keep)
{
    const __m128i v = _mm_shuffle_epi8(pixels, order);
    __m128i* q = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), _mm_andnot_si128(keep, v)));
}

KRT_SSSE3 uint32_t widen24to32(const uint8_t* in, uint8_t* out, uint32_t width, __m128i order, __m128i keep)
{
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 3 * x);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
        uint8_t* q = out + 4 * x;
        storeWidened(q, a, order, keep);
        storeWidened(q + 16, _mm_alignr_epi8(b, a, 12), order, keep);
        storeWidened(q + 32, _mm_alignr_epi8(c, b, 8), order, keep);
        storeWidened(q + 48, _mm_srli_si128(c, 4), order, keep);
    }
    for (; x + 6 <= width; x += 4)
        storeWidened(out + 4 * x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)), order, keep);
    return x;
}

// Four-byte pixels to three-byte pixels: sixteen pixels per step, then four at a time (12 bytes of each
// 16-byte store kept).
KRT_SSSE3 uint32_t narrow32to24(const uint8_t* in, uint8_t* out, uint32_t width, __m128i order)
{
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 4 * x);
        storeJoined(out + 3 * x, _mm_shuffle_epi8(_mm_loadu_si128(p), order),
                    _mm_shuffle_epi8(_mm_loadu_si128(p + 1), order),
                    _mm_shuffle_epi8(_mm_loadu_si128(p + 2), order),
                    _mm_shuffle_epi8(_mm_loadu_si128(p + 3), order));
    }
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
    }
    return x;
}

// Grey bytes replicated into three-byte pixels: 16 pixels, 48 bytes per step.
KRT_SSSE3 uint32_t grey8to24(const uint8_t* in, uint8_t* out, uint32_t width)
{
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i* q = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_storeu_si128(q, _mm_shuffle_epi8(g, m0));
        _mm_storeu_si128(q + 1, _mm_shuffle_epi8(g, m1));
        _mm_storeu_si128(q + 2, _mm_shuffle_epi8(g, m2));
    }
    return x;
}

// Eight RGB24 pixels as three vectors of 16-bit red, green and blue values.
struct Planes {
    __m128i r, g, b;
};

// One channel c of pixels 0..3 (from lo) and 4..7 (from hi, where they start at byte 4) as 16-bit values.
KRT_SSSE3 inline __m128i channel8(__m128i lo, __m128i hi, int c)
{
    const __m128i mlo = _mm_setr_epi8(char(c), -1, char(c + 3), -1, char(c + 6), -1, char(c + 9), -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1);
    const __m128i mhi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, char(c + 4), -1, char(c + 7), -1,
                                      char(c + 10), -1, char(c + 13), -1);
    return _mm_or_si128(_mm_shuffle_epi8(lo, mlo), _mm_shuffle_epi8(hi, mhi));
}

// Eight pixels from lo (bytes 0..15 of the group) and hi (bytes 8..23).
KRT_SSSE3 inline Planes planes8(__m128i lo, __m128i hi, int ri, int gi, int bi)
{
    return {channel8(lo, hi, ri), channel8(lo, hi, gi), channel8(lo, hi, bi)};
}

// Converts eight pixels per call of Eight; sixteen pixels per step come from three loads.
template <class Eight> KRT_SSSE3 inline uint32_t rgb24Groups(const uint8_t* in, uint32_t width, Eight eight)
{
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 3 * x);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
        eight(x, a, _mm_alignr_epi8(b, a, 8));
        eight(x + 8, _mm_alignr_epi8(c, b, 8), c);
    }
    for (; x + 8 <= width; x += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 3 * x);
        eight(x, _mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x + 8)));
    }
    return x;
}

// (green x 150 + red x 77 + blue x 29) >> 8, formed in 16 bits.
KRT_SSSE3 uint32_t rgb24toGrey(const uint8_t* in, uint8_t* out, uint32_t width, int ri, int bi)
{
    const __m128i wr = _mm_set1_epi16(77), wg = _mm_set1_epi16(150), wb = _mm_set1_epi16(29);
    return rgb24Groups(in, width, [&](uint32_t x, __m128i lo, __m128i hi) KRT_SSSE3 {
        const Planes c = planes8(lo, hi, ri, 1, bi);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c.g, wg), _mm_mullo_epi16(c.r, wr)),
                                          _mm_mullo_epi16(c.b, wb));
        const __m128i grey = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(grey, grey));
    });
}

// (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3), little-endian words. Each 16-bit lane is gathered as blue and
// green (blue low) and as red in the high byte, so that masks and shifts place the fields.
KRT_SSSE3 uint32_t rgb24to565(const uint8_t* in, uint8_t* out, uint32_t width, int ri, int bi)
{
    const char r = char(ri), b = char(bi);
    const __m128i gbLo =
        _mm_setr_epi8(b, 1, char(b + 3), 4, char(b + 6), 7, char(b + 9), 10, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i gbHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, char(b + 4), 5, char(b + 7), 8,
                                       char(b + 10), 11, char(b + 13), 14);
    const __m128i rLo = _mm_setr_epi8(-1, r, -1, char(r + 3), -1, char(r + 6), -1, char(r + 9), -1, -1, -1,
                                      -1, -1, -1, -1, -1);
    const __m128i rHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, char(r + 4), -1, char(r + 7), -1,
                                      char(r + 10), -1, char(r + 13));
    const __m128i maskR = _mm_set1_epi16(short(0xF800)), maskG = _mm_set1_epi16(0x07E0),
                  maskB = _mm_set1_epi16(0x1F);
    return rgb24Groups(in, width, [&](uint32_t x, __m128i lo, __m128i hi) KRT_SSSE3 {
        const __m128i gb = _mm_or_si128(_mm_shuffle_epi8(lo, gbLo), _mm_shuffle_epi8(hi, gbHi));
        const __m128i red = _mm_or_si128(_mm_shuffle_epi8(lo, rLo), _mm_shuffle_epi8(hi, rHi));
        const __m128i v = _mm_or_si128(_mm_and_si128(red, maskR),
                                       _mm_or_si128(_mm_and_si128(_mm_srli_epi16(gb, 5), maskG),
                                                    _mm_and_si128(_mm_srli_epi16(gb, 3), maskB)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), v);
    });
}

// YUV 4:2:2 to three-byte pixels by the fixed-point rule: (1024 y + k c) >> 10 is y + ((k c) >> 10), the
// chroma products formed per pair in 32-bit lanes, shifted, narrowed and spread over both pixels of the pair;
// the sums clamp as they pack to bytes. Sixteen pixels per step.
KRT_SSSE3 inline __m128i chromaOfPairs(__m128i uv, short ku, short kv)
{
    const __m128i c = _mm_srai_epi32(_mm_madd_epi16(uv, _mm_setr_epi16(ku, kv, ku, kv, ku, kv, ku, kv)), 10);
    const __m128i narrow = _mm_packs_epi32(c, c);
    return _mm_unpacklo_epi16(narrow, narrow);
}

struct Rgb16 {
    __m128i r, g, b;
};

// Red, green and blue of eight pixels (four pairs) in 16-bit lanes, not yet clamped.
KRT_SSSE3 inline Rgb16 yuvPixels8(__m128i v)
{
    const __m128i y = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(128));
    return {_mm_adds_epi16(y, chromaOfPairs(uv, 0, 1436)), _mm_adds_epi16(y, chromaOfPairs(uv, -352, -731)),
            _mm_adds_epi16(y, chromaOfPairs(uv, 1815, 0))};
}

// Sixteen pixels of YUV 4:2:2 as four registers of four pixels, each four bytes: blue (red when not bgr),
// green, red (blue), zero.
KRT_SSSE3 inline void yuvQuads(const uint8_t* in, bool bgr, __m128i* quads)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i* p = reinterpret_cast<const __m128i*>(in);
    const Rgb16 a = yuvPixels8(_mm_loadu_si128(p)), b = yuvPixels8(_mm_loadu_si128(p + 1));
    const __m128i red = _mm_packus_epi16(a.r, b.r), green = _mm_packus_epi16(a.g, b.g),
                  blue = _mm_packus_epi16(a.b, b.b);
    const __m128i first = bgr ? blue : red, third = bgr ? red : blue;
    const __m128i fsLo = _mm_unpacklo_epi8(first, green), fsHi = _mm_unpackhi_epi8(first, green);
    const __m128i tLo = _mm_unpacklo_epi8(third, zero), tHi = _mm_unpackhi_epi8(third, zero);
    quads[0] = _mm_unpacklo_epi16(fsLo, tLo);
    quads[1] = _mm_unpackhi_epi16(fsLo, tLo);
    quads[2] = _mm_unpacklo_epi16(fsHi, tHi);
    quads[3] = _mm_unpackhi_epi16(fsHi, tHi);
}

KRT_SSSE3 uint32_t yuv422to24(const uint8_t* in, uint8_t* out, uint32_t width, bool bgr)
{
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i q[4];
        yuvQuads(in + 2 * x, bgr, q);
        storeJoined(out + 3 * x, _mm_shuffle_epi8(q[0], squeeze), _mm_shuffle_epi8(q[1], squeeze),
                    _mm_shuffle_epi8(q[2], squeeze), _mm_shuffle_epi8(q[3], squeeze));
    }
    return x;
}

// YUV 4:2:2 to four-byte blue, green, red pixels; the fourth byte of each pixel keeps its value.
KRT_SSSE3 uint32_t yuv422toBgrx32(const uint8_t* in, uint8_t* out, uint32_t width)
{
    const __m128i keep = _mm_set1_epi32(int(0xFF000000));
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i pixels[4];
        yuvQuads(in + 2 * x, true, pixels);
        __m128i* q = reinterpret_cast<__m128i*>(out + 4 * x);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(q + i, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q + i), keep), pixels[i]));
    }
    return x;
}

bool hasSsse3()
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

} // namespace

uint32_t simdRow(SimdRow kind, const uint8_t* in, uint8_t* out, uint32_t width)
{
    if (!hasSsse3())
        return 0;
    switch (kind) {
    case SimdRow::Swap24:
        return swap24(in, out, width);
    case SimdRow::Rgb24ToBgrx32:
        return widen24to32(
            in, out, width, _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1),
            _mm_setr_epi32(int(0xFF000000), int(0xFF000000), int(0xFF000000), int(0xFF000000)));
    case SimdRow::Rgb24ToRgbx32:
        return widen24to32(
            in, out, width, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1),
            _mm_setr_epi32(int(0xFF000000), int(0xFF000000), int(0xFF000000), int(0xFF000000)));
    case SimdRow::Bgrx32ToRgb24:
        return narrow32to24(in, out, width,
                            _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    case SimdRow::Rgbx32ToRgb24:
        return narrow32to24(in, out, width,
                            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    case SimdRow::Grey8To24:
        return grey8to24(in, out, width);
    case SimdRow::Rgb24ToGrey:
        return rgb24toGrey(in, out, width, 0, 2);
    case SimdRow::Bgr24ToGrey:
        return rgb24toGrey(in, out, width, 2, 0);
    case SimdRow::Rgb24To565:
        return rgb24to565(in, out, width, 0, 2);
    case SimdRow::Bgr24To565:
        return rgb24to565(in, out, width, 2, 0);
    case SimdRow::Yuv422ToRgb24:
        return yuv422to24(in, out, width, false);
    case SimdRow::Yuv422ToBgr24:
        return yuv422to24(in, out, width, true);
    case SimdRow::Yuv422ToBgrx32:
        return yuv422toBgrx32(in, out, width);
    }
    return 0;
}

#else

uint32_t simdRow(SimdRow, const uint8_t*, uint8_t*, uint32_t)
{
    return 0;
}

#endif

} // namespace krt
