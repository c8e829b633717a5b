// Tap-reordering kernels: SSE2 deinterleaving of 8- and 16-bit taps, SSSE3 byte shuffles for
// 24-bit and quadrant taps (scalar where the processor lacks them), the in-place line mirror, the geometry
// check and the plain per-pixel reference.
#include "sxn_tap_kernels.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <emmintrin.h>
#include <tmmintrin.h>

namespace {

// ---- scalar building blocks --------------------------------------------------------------

inline void copyUnit(uint8_t* d, const uint8_t* s, unsigned u)
{
    switch (u) {
    case 1:
        *d = *s;
        break;
    case 2:
        std::memcpy(d, s, 2);
        break;
    case 3:
        std::memcpy(d, s, 3);
        break;
    default:
        std::memcpy(d, s, u);
        break;
    }
}

// Units [first, count) of each tap: unit k of tap t is received unit k × T + t. A tap written
// backwards has its end pointer in dst[t].
void deintScalar(const uint8_t* src, size_t first, size_t count, unsigned taps, unsigned u,
                 uint8_t* const* dst, const bool* rev)
{
    for (size_t k = first; k < count; ++k)
        for (unsigned t = 0; t < taps; ++t) {
            const uint8_t* s = src + (k * taps + t) * u;
            uint8_t* d = rev[t] ? dst[t] - (k + 1) * u : dst[t] + k * u;
            copyUnit(d, s, u);
        }
}

// ---- SSE2: 8- and 16-bit units -----------------------------------------------------------

inline void split8(__m128i a, __m128i b, __m128i& even, __m128i& odd)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

inline void split16(__m128i a, __m128i b, __m128i& even, __m128i& odd)
{
    // Sign-extended halves pack back exactly: the saturation never triggers.
    even =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

template <unsigned U> inline void split(__m128i a, __m128i b, __m128i& even, __m128i& odd)
{
    if constexpr (U == 1)
        split8(a, b, even, odd);
    else
        split16(a, b, even, odd);
}

// T received vectors (T interleaved taps) into one vector per tap.
template <unsigned T, unsigned U> inline void deintStep(const __m128i* in, __m128i* out)
{
    if constexpr (T == 2) {
        split<U>(in[0], in[1], out[0], out[1]);
    } else if constexpr (T == 4) {
        __m128i e0, o0, e1, o1;
        split<U>(in[0], in[1], e0, o0);
        split<U>(in[2], in[3], e1, o1);
        split<U>(e0, e1, out[0], out[2]);
        split<U>(o0, o1, out[1], out[3]);
    } else {
        static_assert(T == 8, "two, four or eight taps");
        __m128i e[4], o[4], t[4];
        for (unsigned i = 0; i < 4; ++i)
            split<U>(in[2 * i], in[2 * i + 1], e[i], o[i]);
        deintStep<4, U>(e, t); // taps 0, 2, 4, 6
        out[0] = t[0];
        out[2] = t[1];
        out[4] = t[2];
        out[6] = t[3];
        deintStep<4, U>(o, t); // taps 1, 3, 5, 7
        out[1] = t[0];
        out[3] = t[1];
        out[5] = t[2];
        out[7] = t[3];
    }
}

template <unsigned U> inline __m128i reverseUnits(__m128i x)
{
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    if constexpr (U == 1)
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return x;
}

// `count` units per tap from one received line into the taps' places.
template <unsigned T, unsigned U>
void deintLine(const uint8_t* src, size_t count, uint8_t* const* dst, const bool* rev)
{
    constexpr size_t kPerStep = 16 / U; // units of one tap per step
    const size_t steps = count / kPerStep;
    for (size_t s = 0; s < steps; ++s) {
        __m128i in[T], out[T];
        for (unsigned i = 0; i < T; ++i)
            in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (s * T + i) * 16));
        deintStep<T, U>(in, out);
        for (unsigned t = 0; t < T; ++t) {
            if (rev[t])
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[t] - (s + 1) * 16), reverseUnits<U>(out[t]));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[t] + s * 16), out[t]);
        }
    }
    deintScalar(src, steps * kPerStep, count, T, U, dst, rev);
}

// ---- SSSE3: 24-bit units (two taps) ------------------------------------------------------

// One step: 32 received units (6 vectors) into 16 units (3 vectors) per tap. Output vector j of
// tap t gathers from three consecutive input vectors (first[t][r][j] on); the masks say which
// byte goes where, 0x80 clearing the lanes another vector fills.
struct Shuffle24 {
    alignas(16) uint8_t mask[2][2][3][3][16]; // tap, reversed, output vector, input vector
    unsigned first[2][2][3];

    Shuffle24()
    {
        std::memset(mask, 0x80, sizeof mask);
        for (unsigned t = 0; t < 2; ++t)
            for (unsigned r = 0; r < 2; ++r)
                for (unsigned j = 0; j < 3; ++j) {
                    unsigned lo = 5;
                    unsigned source[16];
                    for (unsigned lane = 0; lane < 16; ++lane) {
                        const unsigned ob = j * 16 + lane;
                        const unsigned k = r ? 15 - ob / 3 : ob / 3;
                        source[lane] = (2 * k + t) * 3 + ob % 3;
                        lo = std::min(lo, source[lane] / 16);
                    }
                    // 16 output bytes come from about 32 input bytes: three vectors from the first.
                    const unsigned f = std::min(lo, 3u);
                    first[t][r][j] = f;
                    for (unsigned lane = 0; lane < 16; ++lane)
                        mask[t][r][j][source[lane] / 16 - f][lane] = static_cast<uint8_t>(source[lane] % 16);
                }
    }
};

__attribute__((target("ssse3"))) void deintLine24(const uint8_t* src, size_t count, uint8_t* const* dst,
                                                  const bool* rev)
{
    static const Shuffle24 table;
    __m128i masks[2][3][3];
    unsigned first[2][3];
    for (unsigned t = 0; t < 2; ++t)
        for (unsigned j = 0; j < 3; ++j) {
            first[t][j] = table.first[t][rev[t]][j];
            for (unsigned i = 0; i < 3; ++i)
                masks[t][j][i] =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(table.mask[t][rev[t]][j][i]));
        }
    const size_t steps = count / 16;
    for (size_t s = 0; s < steps; ++s) {
        __m128i in[6];
        for (unsigned i = 0; i < 6; ++i)
            in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s * 96 + i * 16));
        for (unsigned t = 0; t < 2; ++t) {
            uint8_t* base = rev[t] ? dst[t] - (s + 1) * 48 : dst[t] + s * 48;
            for (unsigned j = 0; j < 3; ++j) {
                const unsigned f = first[t][j];
                const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[f], masks[t][j][0]),
                                                            _mm_shuffle_epi8(in[f + 1], masks[t][j][1])),
                                               _mm_shuffle_epi8(in[f + 2], masks[t][j][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(base + j * 16), v);
            }
        }
    }
    deintScalar(src, steps * 16, count, 2, 3, dst, rev);
}

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

// ---- SSSE3: four quadrant taps, the second and fourth reversed -------------------------------

// One byte shuffle per received vector gathers each tap's units into one 32-bit lane (lane t for
// tap t), the reversed taps' units in reverse order within their lane.
template <unsigned U> struct QuadMask {
    alignas(16) uint8_t mask[16];

    QuadMask()
    {
        constexpr unsigned perLane = 4 / U;
        for (unsigned t = 0; t < 4; ++t)
            for (unsigned b = 0; b < 4; ++b) {
                const unsigned q = b / U;
                const unsigned k = t % 2 ? perLane - 1 - q : q;
                mask[t * 4 + b] = static_cast<uint8_t>((k * 4 + t) * U + b % U);
            }
    }
};

// `count` units per tap from one received line: after the shuffles, a 4 x 4 transpose of the lanes
// of four received vectors gives one vector per tap; the reversed taps then reverse their lanes.
// Half the instructions of the pack-based split for the same bytes.
template <unsigned U>
__attribute__((target("ssse3"))) void quadLine(const uint8_t* src, size_t count, uint8_t* const* dst)
{
    static const QuadMask<U> table;
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(table.mask));
    constexpr size_t kPerStep = 16 / U;
    const size_t steps = count / kPerStep;
    for (size_t s = 0; s < steps; ++s) {
        __m128i v[4];
        for (unsigned i = 0; i < 4; ++i)
            v[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s * 64 + i * 16)),
                                    mask);
        const __m128i lo01 = _mm_unpacklo_epi32(v[0], v[1]), lo23 = _mm_unpacklo_epi32(v[2], v[3]);
        const __m128i hi01 = _mm_unpackhi_epi32(v[0], v[1]), hi23 = _mm_unpackhi_epi32(v[2], v[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + s * 16), _mm_unpacklo_epi64(lo01, lo23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] - (s + 1) * 16),
                         _mm_shuffle_epi32(_mm_unpackhi_epi64(lo01, lo23), _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + s * 16), _mm_unpacklo_epi64(hi01, hi23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] - (s + 1) * 16),
                         _mm_shuffle_epi32(_mm_unpackhi_epi64(hi01, hi23), _MM_SHUFFLE(0, 1, 2, 3)));
    }
    const bool rev[4] = {false, true, false, true};
    deintScalar(src, steps * kPerStep, count, 4, U, dst, rev);
}

template <unsigned T, unsigned U>
void deint(const uint8_t* src, size_t count, uint8_t* const* dst, const bool* rev)
{
    if constexpr (U == 3) {
        static_assert(T == 2, "24-bit units come in two taps");
        if (haveSsse3())
            deintLine24(src, count, dst, rev);
        else
            deintScalar(src, 0, count, T, U, dst, rev);
    } else {
        deintLine<T, U>(src, count, dst, rev);
    }
}

// ---- kernel bodies -----------------------------------------------------------------------

// Copies n lines of the work buffer back over the image (in one piece when the pitches agree).
void copyBlock(uint8_t* buf, uint64_t sr, const uint8_t* work, uint64_t so, uint64_t n)
{
    if (sr == so) {
        std::memcpy(buf, work, n * sr);
        return;
    }
    for (uint64_t y = 0; y < n; ++y)
        std::memcpy(buf + y * sr, work + y * so, std::min(sr, so));
}

// Lines per block of a kernel whose every line stays on its own line: the block is reordered into
// the start of the work buffer and copied back while it is still in cache, so each byte crosses
// memory about once each way.
uint64_t linesPerBlock(uint64_t stride)
{
    constexpr uint64_t kBlockBytes = 128 * 1024;
    return stride >= kBlockBytes ? 1 : kBlockBytes / stride;
}

template <unsigned U>
void converge2(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
               uint64_t lastByte)
{
    const bool rev[2] = {false, true};
    const uint64_t block = linesPerBlock(so);
    for (uint64_t y0 = 0; y0 < h; y0 += block) {
        const uint64_t n = std::min<uint64_t>(block, h - y0);
        for (uint64_t y = 0; y < n; ++y) {
            uint8_t* line = work + y * so;
            uint8_t* dst[2] = {line, line + lastByte + 1};
            deint<2, U>(buf + (y0 + y) * sr, w / 2, dst, rev);
        }
        copyBlock(buf + y0 * sr, sr, work, so, n);
    }
}

// Copy-back of the kernels whose received line r holds image lines 2r and 2r + 1 and fills image
// line r (top) and one bottom line: first - r (down) or first + r (up). After R received lines the
// image lines below 2R have been read and may be overwritten. The top lines of a block are made in
// the first lines of the work buffer (free: the bottom lines lie in its second half) and copied
// back while still in cache; a bottom line waits at its own place and is copied back as soon as
// the lines it overwrites have been read (for the quadrants: at once in the last third of the
// image, later, from memory, for the lines made first).
class PairCopyBack {
public:
    PairCopyBack(uint8_t* buf, uint64_t sr, const uint8_t* work, uint64_t so, uint64_t first, bool down,
                 uint64_t lines)
        : buf_(buf), sr_(sr), work_(work), so_(so), first_(first), down_(down), lines_(lines)
    {
    }

    // Whether the bottom lines stay clear of the lines the top lines of a block are made in.
    static bool fits(uint64_t first, bool down, uint64_t lines)
    {
        const uint64_t m = lines / 2;
        return lines % 2 == 0 && m > 0 && (down ? first == lines - 1 : first == m);
    }

    // Copies back the top lines made in the work buffer's first lines since the last call, and
    // what the bottom lines of the first `r` received lines may now be written over with.
    void after(uint64_t r)
    {
        copyBlock(buf_ + top_ * sr_, sr_, work_, so_, r - top_);
        top_ = r;
        const uint64_t free = std::min(lines_, 2 * r);
        const uint64_t lo = down_ ? first_ + 1 - r : first_;
        const uint64_t hi = std::min(down_ ? first_ + 1 : first_ + r, free);
        if (lo >= hi)
            return;
        if (bottomLo_ == bottomHi_) {
            copy(lo, hi);
        } else { // both ends only grow
            copy(lo, bottomLo_);
            copy(bottomHi_, hi);
        }
        bottomLo_ = lo;
        bottomHi_ = hi;
    }

private:
    void copy(uint64_t from, uint64_t to)
    {
        if (from < to)
            copyBlock(buf_ + from * sr_, sr_, work_ + from * so_, so_, to - from);
    }

    uint8_t* buf_;
    uint64_t sr_;
    const uint8_t* work_;
    uint64_t so_;
    uint64_t first_;
    bool down_;
    uint64_t lines_;
    uint64_t top_ = 0;
    uint64_t bottomLo_ = 0, bottomHi_ = 0;
};

template <unsigned U>
void split2(uint8_t* buf, uint8_t* work, uint32_t n, uint32_t m, uint64_t sr, uint64_t so, uint64_t ob,
            uint32_t f)
{
    const bool rev[2] = {false, false};
    auto line = [&](uint64_t r, uint8_t* a, uint8_t* b) {
        uint8_t* dst[2] = {a, b};
        deint<2, U>(buf + r * sr, n / 2, dst, rev);
    };
    if (f == 0 && so == sr && ob + uint64_t(n / 2) * U <= so) {
        // Both taps stay in the received line's own place: reorder and copy back block by block.
        const uint64_t block = linesPerBlock(so);
        for (uint64_t r0 = 0; r0 < m; r0 += block) {
            const uint64_t count = std::min<uint64_t>(block, m - r0);
            for (uint64_t r = r0; r < r0 + count; ++r)
                line(r, work + (r - r0) * so, work + (r - r0) * so + ob);
            copyBlock(buf + r0 * sr, sr, work, so, count);
        }
        return;
    }
    const bool down = f != 0;
    if (so != 0 && sr == 2 * so && ob % so == 0 && PairCopyBack::fits(ob / so, down, 2 * uint64_t(m))) {
        // Two image lines per received line: tap A on top, tap B on a bottom line.
        PairCopyBack back(buf, so, work, so, ob / so, down, 2 * uint64_t(m));
        const uint64_t block = std::max<uint64_t>(1, linesPerBlock(so) / 2);
        for (uint64_t r0 = 0; r0 < m; r0 += block) {
            const uint64_t count = std::min<uint64_t>(block, m - r0);
            for (uint64_t r = r0; r < r0 + count; ++r)
                line(r, work + (r - r0) * so, work + (down ? ob - r * so : ob + r * so));
            back.after(r0 + count);
        }
        return;
    }
    for (uint64_t r = 0; r < m; ++r)
        line(r, work + r * so, work + (f ? ob - r * so : ob + r * so));
    std::memcpy(buf, work, m * sr);
}

template <unsigned U>
void quad(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so, uint64_t lastByte,
          uint64_t lastLine)
{
    const bool rev[4] = {false, true, false, true};
    const bool ssse3 = haveSsse3();
    const uint64_t m = h / 2;
    auto line = [&](uint64_t r, uint64_t topRow) {
        uint8_t* top = work + topRow * so;
        uint8_t* bottom = work + lastLine - r * so;
        uint8_t* dst[4] = {top, top + lastByte + 1, bottom, bottom + lastByte + 1};
        if (ssse3)
            quadLine<U>(buf + r * 2 * sr, w / 2, dst);
        else
            deint<4, U>(buf + r * 2 * sr, w / 2, dst, rev);
    };
    if (m == 0)
        return;
    if (so == 0 || lastLine % so != 0 || !PairCopyBack::fits(lastLine / so, true, 2 * m)) {
        // Not the image's own last line: reorder, then copy back whole.
        for (uint64_t r = 0; r < m; ++r)
            line(r, r);
        copyBlock(buf, sr, work, so, 2 * m);
        return;
    }
    PairCopyBack back(buf, sr, work, so, 2 * m - 1, true, 2 * m);
    const uint64_t block = std::max<uint64_t>(1, linesPerBlock(so) / 2); // two image lines each
    for (uint64_t r0 = 0; r0 < m; r0 += block) {
        const uint64_t n = std::min<uint64_t>(block, m - r0);
        for (uint64_t r = r0; r < r0 + n; ++r)
            line(r, r - r0);
        back.after(r0 + n);
    }
}

template <unsigned Z, unsigned U>
void zones(uint8_t* buf, uint8_t* work, uint32_t h, uint64_t sr, uint64_t so, uint64_t zoneBytes)
{
    bool rev[Z] = {};
    const uint64_t block = linesPerBlock(so);
    for (uint64_t y0 = 0; y0 < h; y0 += block) {
        const uint64_t n = std::min<uint64_t>(block, h - y0);
        for (uint64_t y = 0; y < n; ++y) {
            uint8_t* dst[Z];
            for (unsigned z = 0; z < Z; ++z)
                dst[z] = work + y * so + z * zoneBytes;
            deint<Z, U>(buf + (y0 + y) * sr, zoneBytes / U, dst, rev);
        }
        copyBlock(buf + y0 * sr, sr, work, so, n);
    }
}

namespace {

// ---- SSSE3: two-ended swap of 48-byte blocks (24-bit pixels, packed 12-bit pairs) -----------
//
// 48 bytes are 16 units of 3 in three vectors: a block from each end is loaded whole, reversed
// in units of 3 and stored at the other end, so loads and stores never overlap (no store
// forwarding stalls) and nothing outside the two blocks is touched.

// m[rot][j][r]: output vector j from source vector r, byte k of each unit taking byte
// (k + rot) % 3 of its mirrored source unit; 0x80 clears the lanes another vector fills.
struct Block48Masks {
    __m128i m[3][3][3];
    Block48Masks()
    {
        for (unsigned rot = 0; rot < 3; ++rot)
            for (unsigned j = 0; j < 3; ++j)
                for (unsigned r = 0; r < 3; ++r) {
                    alignas(16) int8_t lanes[16];
                    for (unsigned l = 0; l < 16; ++l) {
                        const unsigned o = 16 * j + l;
                        const unsigned src = 3 * (15 - o / 3) + (o % 3 + rot) % 3;
                        lanes[l] = static_cast<int8_t>(src / 16 == r ? src % 16 : 0x80);
                    }
                    m[rot][j][r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
                }
    }
};

// Output vector j of a reversed block: vector 0 draws on source vectors 1-2, 1 on 0-2, 2 on 0-1.
template <unsigned J>
__attribute__((target("ssse3"))) inline __m128i gather48(const __m128i* src, const __m128i (&m)[3][3])
{
    if constexpr (J == 0)
        return _mm_or_si128(_mm_shuffle_epi8(src[1], m[0][1]), _mm_shuffle_epi8(src[2], m[0][2]));
    else if constexpr (J == 1)
        return _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(src[0], m[1][0]), _mm_shuffle_epi8(src[1], m[1][1])),
            _mm_shuffle_epi8(src[2], m[1][2]));
    else
        return _mm_or_si128(_mm_shuffle_epi8(src[0], m[2][0]), _mm_shuffle_epi8(src[1], m[2][1]));
}

// A packed 12-bit pair p0, p1 in bytes g0 g1 g2 swapped is g'k = (g[k+1] >> 4) | (g[k+2] << 4),
// indices modulo 3: two gathers and a nibble shift each.
template <bool Pair12, unsigned J>
__attribute__((target("ssse3"))) inline __m128i out48(const __m128i* src, const Block48Masks& bm)
{
    if constexpr (Pair12) {
        const __m128i lo = _mm_and_si128(_mm_srli_epi16(gather48<J>(src, bm.m[1]), 4), _mm_set1_epi8(0x0F));
        const __m128i hi = _mm_and_si128(_mm_slli_epi16(gather48<J>(src, bm.m[2]), 4), _mm_set1_epi8(-16));
        return _mm_or_si128(lo, hi);
    } else {
        return gather48<J>(src, bm.m[0]);
    }
}

template <bool Pair12>
__attribute__((target("ssse3"))) void store48(uint8_t* d, const __m128i* src, const Block48Masks& bm)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out48<Pair12, 0>(src, bm));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), out48<Pair12, 1>(src, bm));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), out48<Pair12, 2>(src, bm));
}

// Swaps blocks from both ends while two whole blocks lie between them; returns the bytes done at
// each end (the caller's scalar loop finishes the middle).
template <bool Pair12> __attribute__((target("ssse3"))) uint64_t mirrorChunks(uint8_t* a, uint8_t* b)
{
    static const Block48Masks bm;
    uint64_t done = 0;
    while (b - a >= 96) {
        b -= 48;
        __m128i x[3], y[3];
        for (unsigned v = 0; v < 3; ++v) {
            x[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * v));
            y[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * v));
        }
        store48<Pair12>(a, y, bm);
        store48<Pair12>(b, x, bm);
        a += 48;
        done += 48;
    }
    return done;
}

} // namespace

// ---- the mirror --------------------------------------------------------------------------

template <unsigned U> void mirrorLine(uint8_t* line, uint32_t w)
{
    uint8_t* a = line;
    uint8_t* b = line + uint64_t(w) * U;
    if constexpr (U == 1 || U == 2) {
        while (b - a >= 32) {
            b -= 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a), reverseUnits<U>(y));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b), reverseUnits<U>(x));
            a += 16;
        }
    } else if constexpr (U == 4) {
        while (b - a >= 32) {
            b -= 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_shuffle_epi32(y, _MM_SHUFFLE(0, 1, 2, 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3)));
            a += 16;
        }
    } else if constexpr (U == 3) {
        if (haveSsse3()) {
            const uint64_t done = mirrorChunks<false>(a, b);
            a += done;
            b -= done;
        }
    }
    while (b - a >= 2 * static_cast<ptrdiff_t>(U)) {
        b -= U;
        uint8_t t[4];
        std::memcpy(t, a, U);
        std::memcpy(a, b, U);
        std::memcpy(b, t, U);
        a += U;
    }
}

// Two packed 12-bit pixels of a group exchanged.
inline void swapPair12(uint8_t* g)
{
    const unsigned p0 = g[0] | ((g[1] & 0x0Fu) << 8);
    const unsigned p1 = (g[1] >> 4) | (unsigned(g[2]) << 4);
    g[0] = static_cast<uint8_t>(p1);
    g[1] = static_cast<uint8_t>((p1 >> 8) | ((p0 & 0x0Fu) << 4));
    g[2] = static_cast<uint8_t>(p0 >> 4);
}

inline unsigned get12(const uint8_t* line, uint64_t x)
{
    const uint8_t* g = line + (x / 2) * 3;
    return (x & 1) ? (g[1] >> 4) | (unsigned(g[2]) << 4) : g[0] | ((g[1] & 0x0Fu) << 8);
}

inline void put12(uint8_t* line, uint64_t x, unsigned v)
{
    uint8_t* g = line + (x / 2) * 3;
    if (x & 1) {
        g[1] = static_cast<uint8_t>((g[1] & 0x0F) | ((v & 0x0F) << 4));
        g[2] = static_cast<uint8_t>(v >> 4);
    } else {
        g[0] = static_cast<uint8_t>(v);
        g[1] = static_cast<uint8_t>((g[1] & 0xF0) | ((v >> 8) & 0x0F));
    }
}

void mirrorLine12(uint8_t* line, uint32_t w, std::vector<uint16_t>& scratch)
{
    if (w % 2 == 0) {
        uint8_t* a = line;
        uint8_t* b = line + uint64_t(w / 2) * 3;
        if (haveSsse3()) {
            const uint64_t done = mirrorChunks<true>(a, b);
            a += done;
            b -= done;
        }
        while (b - a >= 6) {
            b -= 3;
            uint8_t t[3];
            std::memcpy(t, a, 3);
            std::memcpy(a, b, 3);
            std::memcpy(b, t, 3);
            swapPair12(a);
            swapPair12(b);
            a += 3;
        }
        if (a < b) // the middle group
            swapPair12(a);
        return;
    }
    // An odd count shifts every pixel by half a group: unpack, reverse, pack.
    scratch.resize(w);
    for (uint32_t x = 0; x < w; ++x)
        scratch[x] = static_cast<uint16_t>(get12(line, x));
    for (uint32_t x = 0; x < w; ++x)
        put12(line, x, scratch[w - 1 - x]);
}

// ---- modes -------------------------------------------------------------------------------

// Bytes of one pixel unit for the modes whose depth is fixed.
unsigned modeBytes(uint32_t mode)
{
    switch (mode) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 15:
        return 2;
    case 13:
        return 3;
    default:
        return 1;
    }
}

uint64_t lineBytes(uint32_t mode, const SxnTapGeometry& g)
{
    if (mode == 17)
        return g.ulBitsPerPixel == 12 ? (uint64_t(g.ulWidth) * 12 + 7) / 8
                                      : uint64_t(g.ulWidth) * (g.ulBitsPerPixel / 8);
    return uint64_t(g.ulWidth) * modeBytes(mode);
}

// Pixels of a line that must split evenly into taps (and groups), and whether lines pair up.
unsigned widthMultiple(uint32_t mode)
{
    switch (mode) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
        return 2;
    case 14:
    case 15:
    case 18:
        return 4;
    case 16:
    case 19:
        return 8;
    default:
        return 1;
    }
}

bool pairsLines(uint32_t mode)
{
    return (mode >= 1 && mode <= 4) || (mode >= 7 && mode <= 10);
}

void setMessage(std::string* message, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setMessage(std::string* message, const char* format, ...)
{
    if (message == nullptr)
        return;
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *message = text;
}

} // namespace

void SXN_TapSplit2x8(uint8_t* buf, uint8_t* work, uint32_t n, uint32_t m, uint64_t sr, uint64_t so,
                     uint64_t ob, uint32_t f)
{
    split2<1>(buf, work, n, m, sr, so, ob, f);
}

void SXN_TapSplit2x16(uint8_t* buf, uint8_t* work, uint32_t n, uint32_t m, uint64_t sr, uint64_t so,
                      uint64_t ob, uint32_t f)
{
    split2<2>(buf, work, n, m, sr, so, ob, f);
}

void SXN_TapConverge2x8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t lastByte)
{
    converge2<1>(buf, work, w, h, sr, so, lastByte);
}

void SXN_TapConverge2x16(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                         uint64_t lastByte)
{
    converge2<2>(buf, work, w, h, sr, so, lastByte);
}

void SXN_TapConverge2x24(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                         uint64_t lastByte)
{
    converge2<3>(buf, work, w, h, sr, so, lastByte);
}

void SXN_TapQuad8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                  uint64_t lastByte, uint64_t lastLine)
{
    quad<1>(buf, work, w, h, sr, so, lastByte, lastLine);
}

void SXN_TapQuad16(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                   uint64_t lastByte, uint64_t lastLine)
{
    quad<2>(buf, work, w, h, sr, so, lastByte, lastLine);
}

void SXN_TapSplit4x8(uint8_t* buf, uint8_t* work, uint32_t, uint32_t h, uint64_t sr, uint64_t so,
                     uint64_t zoneBytes)
{
    zones<4, 1>(buf, work, h, sr, so, zoneBytes);
}

void SXN_TapSplit4x16(uint8_t* buf, uint8_t* work, uint32_t, uint32_t h, uint64_t sr, uint64_t so,
                      uint64_t zoneBytes)
{
    zones<4, 2>(buf, work, h, sr, so, zoneBytes);
}

void SXN_TapSplit8x8(uint8_t* buf, uint8_t* work, uint32_t, uint32_t h, uint64_t sr, uint64_t so,
                     uint64_t zoneBytes)
{
    zones<8, 1>(buf, work, h, sr, so, zoneBytes);
}

// Pairs of adjacent 8-bit pixels travel as one 16-bit unit.
void SXN_TapSplit2Pair8(uint8_t* buf, uint8_t* work, uint32_t, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t zoneBytes)
{
    zones<2, 2>(buf, work, h, sr, so, zoneBytes);
}

void SXN_TapSplit4Pair8(uint8_t* buf, uint8_t* work, uint32_t, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t zoneBytes)
{
    zones<4, 2>(buf, work, h, sr, so, zoneBytes);
}

void SXN_LineMirror(uint8_t* buf, uint32_t w, uint32_t h, uint64_t s, uint32_t bitsPerPixel)
{
    if (w < 2)
        return;
    std::vector<uint16_t> scratch;
    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* line = buf + y * s;
        switch (bitsPerPixel) {
        case 8:
            mirrorLine<1>(line, w);
            break;
        case 12:
            mirrorLine12(line, w, scratch);
            break;
        case 16:
            mirrorLine<2>(line, w);
            break;
        case 24:
            mirrorLine<3>(line, w);
            break;
        case 32:
            mirrorLine<4>(line, w);
            break;
        default:
            return;
        }
    }
}

uint32_t SXN_TapGeometryCheck(uint32_t mode, const SxnTapGeometry& g, std::string* message)
{
    constexpr uint32_t kBad = 8;
    if (mode >= kSxnTapModeCount) {
        setMessage(message, "Invalid Channel Buffer Processing setting (0x%08x)", mode);
        return kBad;
    }
    if (mode == 0)
        return 0;
    // The depth is the pixel size the buffer holds: the mirror serves five, every other mode
    // moves pixels of its own size only.
    const uint32_t bpp = g.ulBitsPerPixel;
    if ((mode == 17 && bpp != 8 && bpp != 12 && bpp != 16 && bpp != 24 && bpp != 32) ||
        (mode != 17 && bpp != 8 * modeBytes(mode))) {
        setMessage(message, "Unsupported number of bits per pixel (%d)", static_cast<int>(bpp));
        return kBad;
    }
    if (g.ullStride < lineBytes(mode, g)) {
        setMessage(message, "Line pitch of %llu bytes is shorter than a line of %u pixels",
                   static_cast<unsigned long long>(g.ullStride), g.ulWidth);
        return kBad;
    }
    if (g.ulWidth % widthMultiple(mode) != 0) {
        setMessage(message, "Image width %u does not split into the taps of processing mode %u", g.ulWidth,
                   mode);
        return kBad;
    }
    if (pairsLines(mode) && g.ulHeight % 2 != 0) {
        setMessage(message, "Image height %u does not split into the taps of processing mode %u", g.ulHeight,
                   mode);
        return kBad;
    }
    return 0;
}

uint64_t SXN_TapWorkSize(uint32_t mode, const SxnTapGeometry& g)
{
    if (mode == 0 || mode == 17 || mode >= kSxnTapModeCount)
        return 0;
    return uint64_t(g.ulHeight) * g.ullStride;
}

void SXN_TapRun(uint32_t mode, const SxnTapGeometry& g, uint8_t* buf, uint8_t* work)
{
    const uint32_t w = g.ulWidth;
    const uint32_t h = g.ulHeight;
    const uint64_t s = g.ullStride;
    if (w == 0 || h == 0)
        return;
    switch (mode) {
    case 1:
        return SXN_TapSplit2x8(buf, work, 2 * w, h / 2, 2 * s, s, uint64_t(h - 1) * s, 1);
    case 2:
        return SXN_TapSplit2x16(buf, work, 2 * w, h / 2, 2 * s, s, uint64_t(h - 1) * s, 1);
    case 3:
        return SXN_TapQuad8(buf, work, w, h, s, s, w - 1, uint64_t(h - 1) * s);
    case 4:
        return SXN_TapQuad16(buf, work, w, h, s, s, 2 * uint64_t(w) - 1, uint64_t(h - 1) * s);
    case 5:
        return SXN_TapSplit2x8(buf, work, w, h, s, s, w / 2, 0);
    case 6:
        return SXN_TapSplit2x16(buf, work, w, h, s, s, w, 0);
    case 7:
        return SXN_TapSplit2x8(buf, work, 2 * w, h / 2, 2 * s, 2 * s, s, 0);
    case 8:
        return SXN_TapSplit2x16(buf, work, 2 * w, h / 2, 2 * s, 2 * s, s, 0);
    case 9:
        return SXN_TapSplit2x8(buf, work, 2 * w, h / 2, 2 * s, s, s * (h / 2), 0);
    case 10:
        return SXN_TapSplit2x16(buf, work, 2 * w, h / 2, 2 * s, s, s * (h / 2), 0);
    case 11:
        return SXN_TapConverge2x8(buf, work, w, h, s, s, w - 1);
    case 12:
        return SXN_TapConverge2x16(buf, work, w, h, s, s, 2 * uint64_t(w) - 1);
    case 13:
        return SXN_TapConverge2x24(buf, work, w, h, s, s, 3 * uint64_t(w) - 1);
    case 14:
        return SXN_TapSplit4x8(buf, work, w, h, s, s, w / 4);
    case 15:
        return SXN_TapSplit4x16(buf, work, w, h, s, s, w / 2);
    case 16:
        return SXN_TapSplit8x8(buf, work, w, h, s, s, w / 8);
    case 17:
        return SXN_LineMirror(buf, w, h, s, g.ulBitsPerPixel);
    case 18:
        return SXN_TapSplit2Pair8(buf, work, w, h, s, s, w / 2);
    case 19:
        return SXN_TapSplit4Pair8(buf, work, w, h, s, s, w / 4);
    default:
        return;
    }
}

void SXN_TapReference(uint32_t mode, const SxnTapGeometry& g, const uint8_t* in, uint8_t* out)
{
    const uint64_t w = g.ulWidth;
    const uint64_t h = g.ulHeight;
    const uint64_t s = g.ullStride;
    if (mode == 17) {
        for (uint64_t y = 0; y < h; ++y) {
            const uint8_t* src = in + y * s;
            uint8_t* dst = out + y * s;
            if (g.ulBitsPerPixel == 12) {
                for (uint64_t x = 0; x < w; ++x)
                    put12(dst, w - 1 - x, get12(src, x));
            } else {
                const unsigned u = g.ulBitsPerPixel / 8;
                for (uint64_t x = 0; x < w; ++x)
                    std::memcpy(dst + (w - 1 - x) * u, src + x * u, u);
            }
        }
        return;
    }
    const unsigned u = modeBytes(mode);
    // rcv(r, i): pixel i of received line r; put(y, x) <- that pixel.
    const uint64_t rs = pairsLines(mode) ? 2 * s : s;
    auto move = [&](uint64_t y, uint64_t x, uint64_t r, uint64_t i) {
        std::memcpy(out + y * s + x * u, in + r * rs + i * u, u);
    };
    switch (mode) {
    case 7:
    case 8:
        for (uint64_t r = 0; r < h / 2; ++r)
            for (uint64_t x = 0; x < w; ++x) {
                move(2 * r, x, r, 2 * x);
                move(2 * r + 1, x, r, 2 * x + 1);
            }
        break;
    case 9:
    case 10:
        for (uint64_t r = 0; r < h / 2; ++r)
            for (uint64_t x = 0; x < w; ++x) {
                move(r, x, r, 2 * x);
                move(h / 2 + r, x, r, 2 * x + 1);
            }
        break;
    case 1:
    case 2:
        for (uint64_t r = 0; r < h / 2; ++r)
            for (uint64_t x = 0; x < w; ++x) {
                move(r, x, r, 2 * x);
                move(h - 1 - r, x, r, 2 * x + 1);
            }
        break;
    case 3:
    case 4:
        for (uint64_t r = 0; r < h / 2; ++r)
            for (uint64_t k = 0; k < w / 2; ++k) {
                move(r, k, r, 4 * k);
                move(r, w - 1 - k, r, 4 * k + 1);
                move(h - 1 - r, k, r, 4 * k + 2);
                move(h - 1 - r, w - 1 - k, r, 4 * k + 3);
            }
        break;
    case 11:
    case 12:
    case 13:
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t k = 0; k < w / 2; ++k) {
                move(y, k, y, 2 * k);
                move(y, w - 1 - k, y, 2 * k + 1);
            }
        break;
    default: {
        unsigned zonesCount = 0, group = 1;
        switch (mode) {
        case 5:
        case 6:
            zonesCount = 2;
            break;
        case 14:
        case 15:
            zonesCount = 4;
            break;
        case 16:
            zonesCount = 8;
            break;
        case 18:
            zonesCount = 2;
            group = 2;
            break;
        case 19:
            zonesCount = 4;
            group = 2;
            break;
        default:
            return;
        }
        const uint64_t zoneWidth = w / zonesCount;
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t i = 0; i < (w / (zonesCount * group)) * zonesCount * group; ++i) {
                const uint64_t gIndex = i / group, gPix = i % group;
                const uint64_t z = gIndex % zonesCount, j = gIndex / zonesCount;
                move(y, z * zoneWidth + j * group + gPix, y, i);
            }
        break;
    }
    }
}
