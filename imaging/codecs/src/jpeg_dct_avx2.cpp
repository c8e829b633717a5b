// AVX2 forms of the codec's forward and inverse DCTs: one 8x8 block in eight registers of eight 32-bit lanes,
// each 8-point pass run on all eight rows or columns at once. The arithmetic is the scalar one step for step
// (same constants, same shifts), so the results are the same bit for bit.
#include "jpeg_dct_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KRT_AVX2 __attribute__((target("avx2")))

namespace krtjpeg::simd {

namespace {

constexpr int32_t k0298 = 2446, k0390 = 3196, k0541 = 4433, k0765 = 6270, k0899 = 7373, k1175 = 9633,
                  k1501 = 12299, k1847 = 15137, k1961 = 16069, k2053 = 16819, k2562 = 20995, k3072 = 25172;

// Largest magnitude that the inverse pass accepts in its inputs: they must fit 16 bits for the pairwise
// products, and every sum inside the pass stays within 32 bits: the largest is a signed combination of the
// eight inputs whose weights add up to 61214 in magnitude, and the rounding adds at most 2^17, so inputs up
// to (2^31 - 1 - 2^17) / 61214 = 35079 would be safe.
constexpr int32_t kInverseLimit = 32767;

KRT_AVX2 inline __m256i load(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KRT_AVX2 inline __m256i add(__m256i a, __m256i b)
{
    return _mm256_add_epi32(a, b);
}
KRT_AVX2 inline __m256i sub(__m256i a, __m256i b)
{
    return _mm256_sub_epi32(a, b);
}
KRT_AVX2 inline __m256i mul(__m256i a, int32_t k)
{
    return _mm256_mullo_epi32(a, _mm256_set1_epi32(k));
}

// Rows become columns: register j holds element j of every input register.
KRT_AVX2 inline void transpose(__m256i* r)
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The scalar forward pass on eight lanes; EvenShift < 0 shifts outputs 0 and 4 right.
template <int EvenShift, int OddShift> KRT_AVX2 inline void forward(__m256i* d)
{
    const __m256i tmp0 = add(d[0], d[7]), tmp7 = sub(d[0], d[7]);
    const __m256i tmp1 = add(d[1], d[6]), tmp6 = sub(d[1], d[6]);
    const __m256i tmp2 = add(d[2], d[5]), tmp5 = sub(d[2], d[5]);
    const __m256i tmp3 = add(d[3], d[4]), tmp4 = sub(d[3], d[4]);
    const __m256i tmp10 = add(tmp0, tmp3), tmp13 = sub(tmp0, tmp3), tmp11 = add(tmp1, tmp2),
                  tmp12 = sub(tmp1, tmp2);
    if constexpr (EvenShift >= 0) {
        d[0] = _mm256_slli_epi32(add(tmp10, tmp11), EvenShift);
        d[4] = _mm256_slli_epi32(sub(tmp10, tmp11), EvenShift);
    } else {
        d[0] = _mm256_srai_epi32(add(tmp10, tmp11), -EvenShift);
        d[4] = _mm256_srai_epi32(sub(tmp10, tmp11), -EvenShift);
    }
    const __m256i z1 = mul(add(tmp12, tmp13), k0541);
    d[2] = _mm256_srai_epi32(add(z1, mul(tmp13, k0765)), OddShift);
    d[6] = _mm256_srai_epi32(sub(z1, mul(tmp12, k1847)), OddShift);
    __m256i a1 = add(tmp4, tmp7), a2 = add(tmp5, tmp6), a3 = add(tmp4, tmp6), a4 = add(tmp5, tmp7);
    const __m256i z5 = mul(add(a3, a4), k1175);
    const __m256i t4 = mul(tmp4, k0298), t5 = mul(tmp5, k2053), t6 = mul(tmp6, k3072), t7 = mul(tmp7, k1501);
    a1 = mul(a1, -k0899);
    a2 = mul(a2, -k2562);
    a3 = add(mul(a3, -k1961), z5);
    a4 = add(mul(a4, -k0390), z5);
    d[7] = _mm256_srai_epi32(add(add(t4, a1), a3), OddShift);
    d[5] = _mm256_srai_epi32(add(add(t5, a2), a4), OddShift);
    d[3] = _mm256_srai_epi32(add(add(t6, a2), a3), OddShift);
    d[1] = _mm256_srai_epi32(add(add(t7, a1), a4), OddShift);
}

// Eight 16-bit values a and eight b as the pairs (a[i], b[i]), i = 0..7, that _mm256_madd_epi16 weighs.
KRT_AVX2 inline __m256i pairs(__m128i a, __m128i b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)), _mm_unpackhi_epi16(a, b),
                                   1);
}

KRT_AVX2 inline __m256i weigh(__m256i pairs, int32_t first, int32_t second)
{
    return _mm256_madd_epi16(pairs,
                             _mm256_set1_epi32(int32_t(uint32_t(uint16_t(first)) | uint32_t(second) << 16)));
}

// Eight 32-bit lanes, each within 16 bits, as eight 16-bit values.
KRT_AVX2 inline __m128i narrow(__m256i v)
{
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The scalar inverse pass on eight lanes of 16-bit inputs (within kInverseLimit), into c as 32-bit lanes.
// Every output is the same linear combination of the inputs as in the scalar pass, with the products of each
// input gathered into one weight, so pairs of inputs are weighed at once; all weights fit 16 bits, and no
// partial sum exceeds the bound of the final sums (see kInverseLimit), so the values are the same exactly.
template <int Shift> KRT_AVX2 inline void inverse(const __m128i* in, __m256i* c)
{
    const __m256i p04 = pairs(in[0], in[4]), p26 = pairs(in[2], in[6]);
    const __m256i p71 = pairs(in[7], in[1]), p35 = pairs(in[3], in[5]);
    const __m256i half = _mm256_set1_epi32(1 << (Shift - 1));
    const __m256i tmp0 = add(weigh(p04, 8192, 8192), half), tmp1 = add(weigh(p04, 8192, -8192), half);
    const __m256i tmp3 = weigh(p26, k0541 + k0765, k0541), tmp2 = weigh(p26, k0541, k0541 - k1847);
    const __m256i tmp10 = add(tmp0, tmp3), tmp13 = sub(tmp0, tmp3), tmp11 = add(tmp1, tmp2),
                  tmp12 = sub(tmp1, tmp2);
    // The odd part: t0 from c7, t1 from c5, t2 from c3 and t3 from c1, each with the z terms that join it.
    const __m256i t0 =
        add(weigh(p71, k0298 - k0899 - k1961 + k1175, k1175 - k0899), weigh(p35, k1175 - k1961, k1175));
    const __m256i t1 =
        add(weigh(p71, k1175, k1175 - k0390), weigh(p35, k1175 - k2562, k2053 - k2562 - k0390 + k1175));
    const __m256i t2 =
        add(weigh(p71, k1175 - k1961, k1175), weigh(p35, k3072 - k2562 - k1961 + k1175, k1175 - k2562));
    const __m256i t3 =
        add(weigh(p71, k1175 - k0899, k1501 - k0899 - k0390 + k1175), weigh(p35, k1175, k1175 - k0390));
    c[0] = _mm256_srai_epi32(add(tmp10, t3), Shift);
    c[7] = _mm256_srai_epi32(sub(tmp10, t3), Shift);
    c[1] = _mm256_srai_epi32(add(tmp11, t2), Shift);
    c[6] = _mm256_srai_epi32(sub(tmp11, t2), Shift);
    c[2] = _mm256_srai_epi32(add(tmp12, t1), Shift);
    c[5] = _mm256_srai_epi32(sub(tmp12, t1), Shift);
    c[3] = _mm256_srai_epi32(add(tmp13, t0), Shift);
    c[4] = _mm256_srai_epi32(sub(tmp13, t0), Shift);
}

// True when every lane of the eight registers is within limit in magnitude (the magnitude of INT32_MIN
// compares as 2^31, unsigned).
KRT_AVX2 inline bool within(const __m256i* v, int32_t limit)
{
    __m256i m = _mm256_abs_epi32(v[0]);
    for (int i = 1; i < 8; ++i)
        m = _mm256_max_epu32(m, _mm256_abs_epi32(v[i]));
    const __m256i l = _mm256_set1_epi32(limit);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(m, l), l)) == -1;
}

} // namespace

KRT_AVX2 void fdct8x8Avx2(const int32_t* in, int32_t* out)
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
    transpose(r);
    forward<2, 11>(r);
    transpose(r);
    forward<-5, 18>(r);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), r[i]);
}

namespace {

// The two passes of the inverse DCT of one block into r: output column k of every row in r[k] (lane = row),
// not yet clamped. Returns 0 when done, 1 for a block with only its DC (its one sample in dc, clamped), -1
// when a value lies outside the lanes' range.
KRT_AVX2 inline int inverseBlock(const int32_t* coefficients, const uint16_t* table, __m256i* r, int32_t& dc)
{
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 8 * i));
    // A block with only its DC gives one sample everywhere: both passes reduce to one product, formed in
    // 64 bits as the scalar form does.
    __m256i ac = _mm256_blend_epi32(r[0], _mm256_setzero_si256(), 1);
    for (int i = 1; i < 8; ++i)
        ac = _mm256_or_si256(ac, r[i]);
    if (_mm256_testz_si256(ac, ac)) {
        const int64_t v = (int64_t(coefficients[0]) * table[0] * 4 * 8192 + (int64_t(1) << 17)) >> 18;
        dc = int32_t(v < -128 ? -128 : (v > 127 ? 127 : v));
        return 1;
    }
    // Coefficients within 16 bits keep their products with 16-bit table entries within 32 bits.
    if (!within(r, 32767))
        return -1;
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_mullo_epi32(
            r[i], _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i))));
    if (!within(r, kInverseLimit))
        return -1;
    __m128i narrowed[8];
    for (int i = 0; i < 8; ++i)
        narrowed[i] = narrow(r[i]);
    inverse<11>(narrowed, r);
    if (!within(r, kInverseLimit))
        return -1;
    transpose(r);
    for (int i = 0; i < 8; ++i)
        narrowed[i] = narrow(r[i]);
    inverse<18>(narrowed, r);
    return 0;
}

} // namespace

KRT_AVX2 bool idct8x8Avx2(const int32_t* coefficients, const uint16_t* table, int32_t* out)
{
    __m256i r[8];
    int32_t dc = 0; // set by inverseBlock for a flat block only
    const int done = inverseBlock(coefficients, table, r, dc);
    if (done < 0)
        return false;
    if (done == 1) {
        for (int i = 0; i < 8; ++i)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), _mm256_set1_epi32(dc));
        return true;
    }
    const __m256i lo = _mm256_set1_epi32(-128), hi = _mm256_set1_epi32(127);
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_min_epi32(_mm256_max_epi32(r[i], lo), hi);
    transpose(r);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), r[i]);
    return true;
}

KRT_AVX2 bool idct8x8BytesAvx2(const int32_t* coefficients, const uint16_t* table, uint8_t* out)
{
    __m256i r[8];
    int32_t dc = 0; // set by inverseBlock for a flat block only
    const int done = inverseBlock(coefficients, table, r, dc);
    if (done < 0)
        return false;
    __m256i rows[2];
    if (done == 1) {
        rows[0] = rows[1] = _mm256_set1_epi8(char(dc));
    } else {
        // Saturating packs clamp to -128..127. In each 128-bit half, column k of four rows lies at bytes
        // 4k..4k+3 (first half rows 0-3, second rows 4-7; the first pack columns 0-3, the second 4-7).
        const __m256i left =
            _mm256_packs_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
        const __m256i right =
            _mm256_packs_epi16(_mm256_packs_epi32(r[4], r[5]), _mm256_packs_epi32(r[6], r[7]));
        const __m256i byRow = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m256i l = _mm256_shuffle_epi8(left, byRow), rr = _mm256_shuffle_epi8(right, byRow);
        // Rows 0, 1 | 4, 5 and rows 2, 3 | 6, 7, each of its eight columns.
        const __m256i first = _mm256_unpacklo_epi32(l, rr), second = _mm256_unpackhi_epi32(l, rr);
        rows[0] = _mm256_permute2x128_si256(first, second, 0x20);
        rows[1] = _mm256_permute2x128_si256(first, second, 0x31);
    }
    const __m256i shift = _mm256_set1_epi8(char(0x80)); // adds 128
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(rows[0], shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_xor_si256(rows[1], shift));
    return true;
}

KRT_AVX2 uint64_t quantiseAvx2(const int32_t* coefficients, const int32_t* table, const int32_t* reciprocal,
                               int16_t* out)
{
    const __m256i cap = _mm256_set1_epi32(1023);
    __m256i packed[4];
    for (int i = 0; i < 4; ++i) {
        __m256i v[2];
        for (int h = 0; h < 2; ++h) {
            const int k = 16 * i + 8 * h;
            const __m256i c = load(coefficients + k);
            const __m256i a = _mm256_abs_epi32(c);
            // |c| <= 18047 and the reciprocal <= 65536: the product stays below 2^31.
            __m256i q =
                _mm256_min_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(a, load(reciprocal + k)), 16), cap);
            q = _mm256_andnot_si256(_mm256_cmpgt_epi32(load(table + k), a), q);
            v[h] = _mm256_sign_epi32(q, c);
        }
        // Packing keeps the order within each 128-bit half; the permute restores the order of the halves.
        packed[i] = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * i), packed[i]);
    }
    // One byte per coefficient (saturation keeps non-zero values non-zero), compared with zero.
    uint64_t zero = 0;
    for (int i = 0; i < 2; ++i) {
        const __m256i bytes =
            _mm256_permute4x64_epi64(_mm256_packs_epi16(packed[2 * i], packed[2 * i + 1]), 0xD8);
        zero |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()))))
                << (32 * i);
    }
    return ~zero;
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace krtjpeg::simd

#else

namespace krtjpeg::simd {

void fdct8x8Avx2(const int32_t*, int32_t*) {}
bool idct8x8Avx2(const int32_t*, const uint16_t*, int32_t*)
{
    return false;
}
bool idct8x8BytesAvx2(const int32_t*, const uint16_t*, uint8_t*)
{
    return false;
}
uint64_t quantiseAvx2(const int32_t*, const int32_t*, const int32_t*, int16_t*)
{
    return 0;
}
bool hasAvx2()
{
    return false;
}

} // namespace krtjpeg::simd

#endif
