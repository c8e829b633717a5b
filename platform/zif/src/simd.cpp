// SSE4.1 kernels of the hot line loops, selected at run time.
#include "simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <atomic>
#include <cstddef>

namespace zif::simd {

namespace {

// Cleared only by the tests that hold every kernel against the plain loops.
std::atomic<bool> g_vectorKernels{true};

} // namespace

// Both capability checks read this flag on each call, so clearing it makes the kernels report no
// pixels done and callers fall back to their plain loops. Relaxed order is enough because no other
// data is published through the flag.
void useVectorKernels(bool use)
{
    g_vectorKernels.store(use, std::memory_order_relaxed);
}

#if defined(__x86_64__)

// Lets single functions use these instructions while the rest of the program is built for the
// baseline processor. Such a function may run only after available() has returned true, or the
// processor faults on an unknown instruction.
#define ZIF_SIMD __attribute__((target("sse4.1,ssse3")))

namespace {

// Byte masks that gather channel c of output register k of three interleaved planes.
struct ThreeMasks {
    alignas(16) std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{};
    constexpr ThreeMasks()
    {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < 16; ++j) {
                    // Output byte n belongs to plane n % 3 and pixel n / 3. For k = 1 and j = 0, n
                    // is 16, so the byte comes from plane 1, pixel 5. In the other two masks that
                    // position holds -128, whose set top bit makes the shuffle write zero.
                    const int n = 16 * k + j;
                    m[k][c][j] = n % 3 == c ? int8_t(n / 3) : int8_t(-128);
                }
    }
};
constexpr ThreeMasks kThree;

ZIF_SIMD inline __m128i mask(int k, int c)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kThree.m[k][c].data()));
}

// 16 pixels of three planes (first, second, third byte of each pixel) into 48 bytes.
ZIF_SIMD inline void store3(uint8_t* out, __m128i p0, __m128i p1, __m128i p2)
{
    // Each output byte is non-zero in at most one of the three shuffled registers, so OR merges
    // them without disturbing a neighbour. All 48 bytes are written, so `out` needs room for 16
    // full pixels.
    for (int k = 0; k < 3; ++k) {
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, mask(k, 0)), _mm_shuffle_epi8(p1, mask(k, 1))),
                         _mm_shuffle_epi8(p2, mask(k, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
    }
}

// 16 pixels of three planes into 64 bytes, fourth byte 0xFF.
ZIF_SIMD inline void store4(uint8_t* out, __m128i p0, __m128i p1, __m128i p2)
{
    // Interleaving bytes first gives the pairs (p0, p1) and (p2, 0xFF); interleaving those as
    // 16-bit units gives whole pixels. The low halves carry pixels 0 to 7 and the high halves
    // pixels 8 to 15, so the four stores run in pixel order.
    const __m128i ff = _mm_set1_epi8(-1);
    const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
    const __m128i lo2f = _mm_unpacklo_epi8(p2, ff), hi2f = _mm_unpackhi_epi8(p2, ff);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo01, lo2f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(lo01, lo2f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(hi01, hi2f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(hi01, hi2f));
}

// Turns colours into memory order: the store functions know only first, second and third byte, so
// blue-first layouts just pass their planes the other way round.
ZIF_SIMD inline void storeLayout(Out layout, uint8_t* out, __m128i r, __m128i g, __m128i b)
{
    switch (layout) {
    case Out::Bgr:
        store3(out, b, g, r);
        break;
    case Out::Rgb:
        store3(out, r, g, b);
        break;
    case Out::Bgrx:
        store4(out, b, g, r);
        break;
    case Out::Rgbx:
        store4(out, r, g, b);
        break;
    }
}

inline unsigned bytesPerPixel(Out layout)
{
    return layout == Out::Bgr || layout == Out::Rgb ? 3 : 4;
}

// The unaligned form is required: the demosaicing kernels load at x - 1, x and x + 1, and at most
// one of these can be 16-byte aligned.
ZIF_SIMD inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// (a + b + c + d + 2) >> 2 of 16 bytes, exact.
ZIF_SIMD inline __m128i avg4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    // Sums are formed in 16 bits, where the largest, 4 * 255 + 2 = 1022, fits. Nesting the byte
    // averages would round up twice: for 0, 0, 0, 1 it gives 1, while the exact result is (1 + 2)
    // >> 2 = 0.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    return _mm_packus_epi16(lo, hi);
}

ZIF_SIMD uint32_t threeToFourImpl(const uint8_t* in, uint32_t width, uint8_t* out, bool swap)
{
    // Spreads four 3-byte pixels over four dwords, reversing each triple when `swap` is set. The
    // -128 entries leave the fourth byte zero, so the OR with `alpha` can set it to 0xFF.
    const __m128i spread = swap ? _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128)
                                : _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // The last of the four loads starts 36 bytes into the block and ends at byte 52. Seventeen
    // remaining pixels supply only 51 bytes, eighteen supply 54, hence the bound of 18 for a step
    // of 16.
    uint32_t x = 0;
    // Each load reads 16 bytes of which 12 are used: stop while 4 more bytes remain readable.
    for (; x + 18 <= width; x += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_shuffle_epi8(load(in + 3 * (x + 4 * k)), spread);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (x + 4 * k)), _mm_or_si128(v, alpha));
        }
    }
    return x;
}

ZIF_SIMD uint32_t packImpl(Out layout, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t width,
                           uint8_t* out)
{
    const unsigned n = bytesPerPixel(layout);
    uint32_t x = 0;
    // Each plane is read for exactly the 16 pixels that are written, so no margin is needed and
    // the result is a multiple of 16.
    for (; x + 16 <= width; x += 16)
        storeLayout(layout, out + n * x, load(r + x), load(g + x), load(b + x));
    return x;
}

// One delta per pixel pair ((u, v) . k >> 10), repeated in both pixels' 16-bit lanes.
ZIF_SIMD inline __m128i pairDelta(__m128i uv, __m128i k)
{
    // The multiply-add takes signed 16-bit u and v with the two halves of `k` and sums them in 32
    // bits. Shifting before Y is added gives the same result as the plain loop, because there Y is
    // a multiple of 1024 and does not affect the rounding. Deltas stay within -227 to 225, so the
    // low 16 bits hold them and can be copied into the upper lane.
    const __m128i d = _mm_srai_epi32(_mm_madd_epi16(uv, k), 10);
    return _mm_or_si128(_mm_and_si128(d, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(d, 16));
}

// Eight pixels (16 bytes Y0 U Y1 V ...) into 16-bit red, green and blue before clamping.
ZIF_SIMD inline void yuvHalf(__m128i v, __m128i& r, __m128i& g, __m128i& b)
{
    // In each dword u is the lower half and v the upper, so the factor for v is shifted up by 16.
    // For green, both factors go through uint16_t first: a sign-extended -352 would overwrite the
    // upper half that holds -731.
    const __m128i kr = _mm_set1_epi32(1436 << 16); // (u, v) . (0, 1436)
    const __m128i kg = _mm_set1_epi32(int((uint32_t(uint16_t(-731)) << 16) | uint16_t(-352)));
    const __m128i kb = _mm_set1_epi32(1815); // (u, v) . (1815, 0)
    // Seen as little-endian 16-bit lanes, the input has Y in the low byte and U or V in the high
    // byte. Masking isolates eight Y values; shifting gives U and V in turn, which become signed
    // after 128 is subtracted.
    const __m128i y = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(128));
    r = _mm_add_epi16(y, pairDelta(uv, kr));
    g = _mm_add_epi16(y, pairDelta(uv, kg));
    b = _mm_add_epi16(y, pairDelta(uv, kb));
}

ZIF_SIMD uint32_t yuvImpl(Out layout, const uint8_t* in, uint32_t width, uint8_t* out)
{
    const unsigned n = bytesPerPixel(layout);
    uint32_t x = 0;
    // Sixteen pixels are exactly 32 input bytes, taken in two halves, so nothing is read past the
    // block. The count returned is a multiple of 16 and never splits a pair that shares U and V.
    for (; x + 16 <= width; x += 16) {
        __m128i r0, g0, b0, r1, g1, b1;
        yuvHalf(load(in + 2 * x), r0, g0, b0);
        yuvHalf(load(in + 2 * x + 16), r1, g1, b1);
        // packus clamps to 0..255, as the plain loop does.
        storeLayout(layout, out + n * x, _mm_packus_epi16(r0, r1), _mm_packus_epi16(g0, g1),
                    _mm_packus_epi16(b0, b1));
    }
    return x;
}

// `c` is the current row, `u` the one above and `d` the one below. `a` receives the colour this
// row shares with green, `g` green, and `o` the colour found only in the neighbouring rows.
// Columns x - 1 to x + 16 are read, so each row needs one readable byte before column 0 and one
// after the last block.
ZIF_SIMD uint32_t bilinear8Impl(const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t width,
                                int nonGreenParity, uint8_t* a, uint8_t* g, uint8_t* o)
{
    // Byte lanes of the non-green columns: even lanes for parity 0, odd for 1 (blocks start even).
    const __m128i nonGreen = nonGreenParity == 0 ? _mm_set1_epi16(0x00FF) : _mm_set1_epi16(int16_t(0xFF00));
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        // The mask chooses between two estimates per column. A non-green column keeps its own
        // sample, takes green from the four direct neighbours and the other colour from the four
        // diagonals. A green column keeps green, takes the row's own colour from left and right,
        // and the other from above and below.
        const __m128i cl = load(c + x - 1), cc = load(c + x), cr = load(c + x + 1);
        const __m128i ul = load(u + x - 1), uc = load(u + x), ur = load(u + x + 1);
        const __m128i dl = load(d + x - 1), dc = load(d + x), dr = load(d + x + 1);
        const __m128i horizontal = _mm_avg_epu8(cl, cr); // (a + b + 1) >> 1
        const __m128i vertical = _mm_avg_epu8(uc, dc);
        const __m128i cross = avg4(cl, cr, uc, dc);
        const __m128i diagonal = avg4(ul, ur, dl, dr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), _mm_blendv_epi8(horizontal, cc, nonGreen));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm_blendv_epi8(cc, cross, nonGreen));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_blendv_epi8(vertical, diagonal, nonGreen));
    }
    return x;
}

ZIF_SIMD uint32_t unpack12Impl(const uint8_t* line, uint64_t lineBytes, uint32_t width, uint16_t* out)
{
    // Repeating the middle byte of each triple gives every sample its own 16-bit lane. Bytes 0x21
    // 0x43 0x65 become lanes 0x4321 and 0x6543: masking the even lane gives 0x321, shifting the
    // odd one gives 0x654.
    const __m128i spread = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i low12 = _mm_set1_epi32(0x0FFF);
    // `x` stays a multiple of 8, so x * 3 / 2 is exact. A line of 16 pixels has 24 bytes: the
    // second block would load bytes 12 to 27, so the loop stops after 8 pixels and the caller
    // unpacks the rest.
    uint32_t x = 0;
    // 8 pixels from 12 bytes; the 16-byte load must stay inside the line.
    for (; x + 8 <= width && uint64_t(x) * 3 / 2 + 16 <= lineBytes; x += 8) {
        const __m128i v = _mm_shuffle_epi8(load(line + uint64_t(x) * 3 / 2), spread);
        const __m128i even = _mm_and_si128(v, low12);
        const __m128i odd = _mm_srli_epi16(v, 4);
        // The 0xAA selector takes lanes 1, 3, 5 and 7 from `odd`. The 32-bit mask has cleared
        // those lanes in `even`, which does no harm because the blend drops them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_blend_epi16(even, odd, 0xAA));
    }
    return x;
}

// These functions need their own check, hasAvx2(), because available() tests only for the narrower
// instruction sets.
#define ZIF_AVX2 __attribute__((target("avx2")))

// Loads 32 bytes, not 32 bits as the function of the same name in the line code does.
ZIF_AVX2 inline __m256i load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZIF_AVX2 inline void store32(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32 pixels of three planes into 128 bytes in pixel order, fourth byte 0xFF.
ZIF_AVX2 inline void store4x(uint8_t* o, __m256i p0, __m256i p1, __m256i p2)
{
    // The unpack instructions work inside each 128-bit lane, so `q0` holds pixels 0 to 3 and 16 to
    // 19, `q1` 4 to 7 and 20 to 23, and so on. Selector 0x20 joins the two low lanes and 0x31 the
    // two high ones; storing `q0` to `q3` directly would scramble the pixel order.
    const __m256i ff = _mm256_set1_epi8(-1);
    const __m256i lo01 = _mm256_unpacklo_epi8(p0, p1), hi01 = _mm256_unpackhi_epi8(p0, p1);
    const __m256i lo2f = _mm256_unpacklo_epi8(p2, ff), hi2f = _mm256_unpackhi_epi8(p2, ff);
    const __m256i q0 = _mm256_unpacklo_epi16(lo01, lo2f), q1 = _mm256_unpackhi_epi16(lo01, lo2f);
    const __m256i q2 = _mm256_unpacklo_epi16(hi01, hi2f), q3 = _mm256_unpackhi_epi16(hi01, hi2f);
    store32(o, _mm256_permute2x128_si256(q0, q1, 0x20));
    store32(o + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
    store32(o + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
    store32(o + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
}

ZIF_AVX2 inline __m256i avg4x(__m256i a, __m256i b, __m256i c, __m256i d)
{
    // Same exact rounding as avg4, so a line gives equal bytes whichever kernel handles it.
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    __m256i lo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero)));
    __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero)));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, two), 2);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2);
    return _mm256_packus_epi16(lo, hi); // lane-wise, so the byte order comes back unchanged
}

ZIF_AVX2 uint32_t bilinear8Avx2(const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t width,
                                int nonGreenParity, uint8_t* a, uint8_t* g, uint8_t* o)
{
    const __m256i nonGreen =
        nonGreenParity == 0 ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(int16_t(0xFF00));
    uint32_t x = 0;
    // Same estimates as the narrow kernel, with the same need for one readable byte on either
    // side. Steps of 32 keep blocks starting on even columns, which the parity mask relies on. Up
    // to 31 pixels are left to the caller.
    for (; x + 32 <= width; x += 32) {
        const __m256i cl = load32(c + x - 1), cc = load32(c + x), cr = load32(c + x + 1);
        const __m256i ul = load32(u + x - 1), uc = load32(u + x), ur = load32(u + x + 1);
        const __m256i dl = load32(d + x - 1), dc = load32(d + x), dr = load32(d + x + 1);
        const __m256i horizontal = _mm256_avg_epu8(cl, cr);
        const __m256i vertical = _mm256_avg_epu8(uc, dc);
        const __m256i cross = avg4x(cl, cr, uc, dc);
        const __m256i diagonal = avg4x(ul, ur, dl, dr);
        store32(a + x, _mm256_blendv_epi8(horizontal, cc, nonGreen));
        store32(g + x, _mm256_blendv_epi8(cc, cross, nonGreen));
        store32(o + x, _mm256_blendv_epi8(vertical, diagonal, nonGreen));
    }
    return x;
}

// 32 pixels of three planes into 128 bytes, fourth byte 0xFF.
ZIF_AVX2 uint32_t pack4Avx2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t width,
                            uint8_t* out)
{
    // The planes come in memory order, so the caller chooses between blue first and red first by
    // the order of its arguments.
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32)
        store4x(out + 4 * size_t(x), load32(p0 + x), load32(p1 + x), load32(p2 + x));
    return x;
}

// Bilinear estimates of 32 pixels written straight into the output layout.
ZIF_AVX2 uint32_t bilinearLineAvx2(Out layout, const uint8_t* u, const uint8_t* c, const uint8_t* d,
                                   uint32_t x, uint32_t end, int nonGreenParity, bool hasRed, uint8_t* out)
{
    // The mask counts lanes from `x`, so `nonGreenParity` matches the column parity only if the
    // starting `x` is even. Steps of 32 then preserve it.
    const __m256i nonGreen =
        nonGreenParity == 0 ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(int16_t(0xFF00));
    const bool four = layout == Out::Bgrx || layout == Out::Rgbx;
    const bool blueFirst = layout == Out::Bgr || layout == Out::Bgrx;
    for (; x + 32 <= end; x += 32) {
        const __m256i cl = load32(c + x - 1), cc = load32(c + x), cr = load32(c + x + 1);
        const __m256i ul = load32(u + x - 1), uc = load32(u + x), ur = load32(u + x + 1);
        const __m256i dl = load32(d + x - 1), dc = load32(d + x), dr = load32(d + x + 1);
        // `own` is the colour that shares this row with green, `other` the one from the rows above
        // and below. `hasRed` says which of them is red: in a red row written as Bgr, `first` is
        // `other` and `third` is `own`.
        const __m256i own = _mm256_blendv_epi8(_mm256_avg_epu8(cl, cr), cc, nonGreen);
        const __m256i green = _mm256_blendv_epi8(cc, avg4x(cl, cr, uc, dc), nonGreen);
        const __m256i other = _mm256_blendv_epi8(_mm256_avg_epu8(uc, dc), avg4x(ul, ur, dl, dr), nonGreen);
        const __m256i red = hasRed ? own : other, blue = hasRed ? other : own;
        const __m256i first = blueFirst ? blue : red, third = blueFirst ? red : blue;
        if (four) {
            store4x(out + 4 * size_t(x), first, green, third);
        } else {
            // Three-byte output has no 32-pixel store, so each register is split into halves of 16
            // pixels, each filling 48 bytes. The address counts from column 0, so `out` is the
            // start of the line even when work begins further in.
            uint8_t* o = out + 3 * size_t(x);
            store3(o, _mm256_castsi256_si128(first), _mm256_castsi256_si128(green),
                   _mm256_castsi256_si128(third));
            store3(o + 48, _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(green, 1),
                   _mm256_extracti128_si256(third, 1));
        }
    }
    return x;
}

// Eight pixels of one 32-byte load: the dwords `which` names into the two lanes, spread to four
// bytes a pixel, fourth byte 0xFF.
ZIF_AVX2 inline void threeToFourBlock(const uint8_t* in, __m256i which, __m256i spread, uint8_t* out)
{
    // The byte shuffle cannot move data between the 128-bit lanes, so whole dwords are moved
    // across first, and each lane then holds four complete pixels in its first 12 bytes.
    const __m256i v = _mm256_permutevar8x32_epi32(load32(in), which);
    store32(out, _mm256_or_si256(_mm256_shuffle_epi8(v, spread), _mm256_set1_epi32(int(0xFF000000u))));
}

// Eight pixels a register: dwords 0-2 of a load (pixels 0-3) go to the low lane and dwords 3-5
// (pixels 4-7) to the high lane, where the same byte spread as the narrow kernel applies.
ZIF_AVX2 uint32_t threeToFourAvx2(const uint8_t* in, uint32_t width, uint8_t* out, bool swap)
{
    // The fourth and eighth indices are fillers: `spread` never selects bytes 12 to 15 of a lane.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i spread =
        swap ? _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128, 2, 1, 0, -128,
                                5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128)
             : _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2, -128,
                                3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    // In the 32-pixel loop the last load starts at byte 72 of the block and ends at byte 104,
    // which takes 35 pixels to cover. In the 8-pixel loop one 32-byte load takes 11 pixels, or 33
    // bytes.
    uint32_t x = 0;
    // Each load reads 32 bytes of which 24 are used: stop while 8 more bytes remain readable.
    for (; x + 35 <= width; x += 32)
        for (int k = 0; k < 4; ++k)
            threeToFourBlock(in + 3 * (x + 8 * k), lanes, spread, out + 4 * (x + 8 * k));
    for (; x + 11 <= width; x += 8)
        threeToFourBlock(in + 3 * x, lanes, spread, out + 4 * x);
    // The last pixels: one block ending with the line, its load ending there too (pixels in dwords
    // 2 to 7), overlapping pixels already done with the same values. It covers 8 pixels: 9 or 10
    // left are the caller's to finish.
    if (x < width && width >= 11 && width - x <= 8) {
        // With a width of 43 the loops stop at x = 40. This load starts at byte 97, its dwords 2
        // to 7 start at byte 105, which is pixel 35, and pixels 35 to 42 are written. A width of
        // at least 11 keeps the start of the load inside the line. The input of the repeated
        // pixels must still be intact.
        threeToFourBlock(in + 3 * size_t(width) - 32, _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0), spread,
                         out + 4 * size_t(width - 8));
        x = width;
    }
    return x;
}

bool hasAvx2()
{
    // The processor is asked once and the answer kept, while the switch is read on each call, so
    // it takes effect from the next line onwards.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && g_vectorKernels.load(std::memory_order_relaxed);
}

} // namespace

bool available()
{
    // Both sets are required because the kernels mix them: the byte shuffle belongs to SSSE3, the
    // variable blend to SSE4.1.
    static const bool yes = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    return yes && g_vectorKernels.load(std::memory_order_relaxed);
}

uint32_t threeToFour(const uint8_t* in, uint32_t width, uint8_t* out, bool swapFirstAndThird)
{
    if (!available())
        return 0;
    // The narrow kernel continues where the wide one stopped, and the two counts are added. With a
    // width of 42 the wide kernel stops at 32, since 10 pixels are too many for its closing block;
    // the narrow one needs 18 and adds 0, so the caller finishes 10 pixels.
    const uint32_t wide = hasAvx2() ? threeToFourAvx2(in, width, out, swapFirstAndThird) : 0;
    return wide +
           threeToFourImpl(in + 3 * size_t(wide), width - wide, out + 4 * size_t(wide), swapFirstAndThird);
}
uint32_t pack(Out layout, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t width, uint8_t* out)
{
    // Only four-byte layouts have a wide version. The narrow kernel does not follow it here, so up
    // to 31 pixels can be left over; Bgr and Rgb go to the 16-pixel kernel and leave at most 15.
    if (layout == Out::Bgrx && hasAvx2())
        return pack4Avx2(b, g, r, width, out);
    if (layout == Out::Rgbx && hasAvx2())
        return pack4Avx2(r, g, b, width, out);
    return available() ? packImpl(layout, r, g, b, width, out) : 0;
}
uint32_t yuv(Out layout, const uint8_t* in, uint32_t width, uint8_t* out)
{
    return available() ? yuvImpl(layout, in, width, out) : 0;
}
uint32_t bilinear8(const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t width, int nonGreenParity,
                   uint8_t* a, uint8_t* g, uint8_t* o)
{
    // One kernel or the other handles the line, never both, so the caller's loop must resume at
    // the returned column, whatever the step was.
    if (hasAvx2())
        return bilinear8Avx2(u, c, d, width, nonGreenParity, a, g, o);
    return available() ? bilinear8Impl(u, c, d, width, nonGreenParity, a, g, o) : 0;
}
uint32_t unpack12(const uint8_t* line, uint64_t lineBytes, uint32_t width, uint16_t* out)
{
    return available() ? unpack12Impl(line, lineBytes, width, out) : 0;
}

// Tells a caller whether bilinearLine can do any work, as that function has no narrow version.
bool lineKernels()
{
    return hasAvx2();
}

uint32_t bilinearLine(Out layout, const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t begin,
                      uint32_t end, int nonGreenParity, bool hasRed, uint8_t* out)
{
    // The result is the next column to process, not a count, so doing nothing means returning
    // `begin`.
    return hasAvx2() ? bilinearLineAvx2(layout, u, c, d, begin, end, nonGreenParity, hasRed, out) : begin;
}

#else

// Without x86-64 the entry points keep the same contract and report no progress, so callers run
// their plain loops over the whole line.
bool lineKernels()
{
    return false;
}
uint32_t bilinearLine(Out, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t begin, uint32_t, int,
                      bool, uint8_t*)
{
    // Returning 0 here would send a caller that started further in back to column 0.
    return begin;
}

// Constant here, so useVectorKernels() has no effect on this platform.
bool available()
{
    return false;
}
uint32_t threeToFour(const uint8_t*, uint32_t, uint8_t*)
{
    return 0;
}
uint32_t pack(Out, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint8_t*)
{
    return 0;
}
uint32_t yuv(Out, const uint8_t*, uint32_t, uint8_t*)
{
    return 0;
}
uint32_t bilinear8(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int, uint8_t*, uint8_t*,
                   uint8_t*)
{
    return 0;
}
uint32_t unpack12(const uint8_t*, uint64_t, uint32_t, uint16_t*)
{
    return 0;
}

#endif

} // namespace zif::simd
