// Accurate integer forward and inverse DCTs of the JPEG codec (13-bit constants, plain arithmetic shifts).
#include "jpeg_dct.h"
#include "jpeg_dct_simd.h"

namespace krtjpeg {

namespace {

// Each constant is its cosine factor times 8192 (2^13), the digits in its name being the factor in
// thousandths: 0.541 * 8192 gives 4433. The AVX2 forms hold the same numbers and must change
// together with these, or the two forms stop matching.
constexpr int32_t k0298 = 2446, k0390 = 3196, k0541 = 4433, k0765 = 6270, k0899 = 7373, k1175 = 9633,
                  k1501 = 12299, k1847 = 15137, k1961 = 16069, k2053 = 16819, k2562 = 20995, k3072 = 25172;

// One 8-point forward pass; outputs 0 and 4 shifted by evenShift (left when positive), the others right by
// oddShift.
inline void forward(const int32_t* d, int stride, int32_t* o, int ostride, int evenShift, int oddShift)
{
    // Mirrored inputs are folded: the sums feed the even outputs, the differences the odd ones.
    const int32_t tmp0 = d[0] + d[7 * stride], tmp7 = d[0] - d[7 * stride];
    const int32_t tmp1 = d[stride] + d[6 * stride], tmp6 = d[stride] - d[6 * stride];
    const int32_t tmp2 = d[2 * stride] + d[5 * stride], tmp5 = d[2 * stride] - d[5 * stride];
    const int32_t tmp3 = d[3 * stride] + d[4 * stride], tmp4 = d[3 * stride] - d[4 * stride];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    if (evenShift >= 0) {
        // A multiplication because the sum can be negative, where a left shift is not defined in
        // every C++ standard.
        o[0] = (tmp10 + tmp11) * (1 << evenShift);
        o[4 * ostride] = (tmp10 - tmp11) * (1 << evenShift);
    } else {
        o[0] = (tmp10 + tmp11) >> -evenShift;
        o[4 * ostride] = (tmp10 - tmp11) >> -evenShift;
    }
    const int32_t z1 = (tmp12 + tmp13) * k0541;
    o[2 * ostride] = (z1 + tmp13 * k0765) >> oddShift;
    o[6 * ostride] = (z1 - tmp12 * k1847) >> oddShift;
    int32_t a1 = tmp4 + tmp7, a2 = tmp5 + tmp6, a3 = tmp4 + tmp6, a4 = tmp5 + tmp7;
    // z5 is shared by a3 and a4, so each odd output is one product of its own plus two shared
    // terms.
    const int32_t z5 = (a3 + a4) * k1175;
    const int32_t t4 = tmp4 * k0298, t5 = tmp5 * k2053, t6 = tmp6 * k3072, t7 = tmp7 * k1501;
    a1 *= -k0899;
    a2 *= -k2562;
    a3 = a3 * -k1961 + z5;
    a4 = a4 * -k0390 + z5;
    o[7 * ostride] = (t4 + a1 + a3) >> oddShift;
    o[5 * ostride] = (t5 + a2 + a4) >> oddShift;
    o[3 * ostride] = (t6 + a2 + a3) >> oddShift;
    o[1 * ostride] = (t7 + a1 + a4) >> oddShift;
}

// One 8-point inverse pass from eight inputs into eight outputs right-shifted by shift (64-bit: damaged
// streams can carry coefficients far outside the range of real images).
inline void inverse(int64_t c0, int64_t c1, int64_t c2, int64_t c3, int64_t c4, int64_t c5, int64_t c6,
                    int64_t c7, int64_t* o, int stride, int shift)
{
    int64_t z1 = (c2 + c6) * k0541;
    const int64_t tmp2 = z1 - c6 * k1847;
    const int64_t tmp3 = z1 + c2 * k0765;
    // The descale rounds (half added to the even part, which every output carries).
    const int64_t half = int64_t(1) << (shift - 1);
    // c0 and c4 have no constant of their own, so 8192 brings them to the scale of the other
    // products.
    const int64_t tmp0 = (c0 + c4) * 8192 + half;
    const int64_t tmp1 = (c0 - c4) * 8192 + half;
    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // The odd inputs are taken in reverse order, c7 first, so t0 ends up paired with tmp13 and t3
    // with tmp10.
    int64_t t0 = c7, t1 = c5, t2 = c3, t3 = c1;
    z1 = t0 + t3;
    int64_t z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
    const int64_t z5 = (z3 + z4) * k1175;
    t0 *= k0298;
    t1 *= k2053;
    t2 *= k3072;
    t3 *= k1501;
    z1 *= -k0899;
    z2 *= -k2562;
    z3 = z3 * -k1961 + z5;
    z4 = z4 * -k0390 + z5;
    t0 += z1 + z3;
    t1 += z2 + z4;
    t2 += z2 + z3;
    t3 += z1 + z4;
    o[0] = (tmp10 + t3) >> shift;
    o[7 * stride] = (tmp10 - t3) >> shift;
    o[1 * stride] = (tmp11 + t2) >> shift;
    o[6 * stride] = (tmp11 - t2) >> shift;
    o[2 * stride] = (tmp12 + t1) >> shift;
    o[5 * stride] = (tmp12 - t1) >> shift;
    o[3 * stride] = (tmp13 + t0) >> shift;
    o[4 * stride] = (tmp13 - t0) >> shift;
}

// Asked once during static initialisation; a call made before that reads false and takes the
// scalar form, with the same result.
const bool kVector = simd::hasAvx2();

} // namespace

void fdct8x8(const int32_t* in, int32_t* out)
{
    if (kVector) {
        simd::fdct8x8Avx2(in, out);
        return;
    }
    fdct8x8Scalar(in, out);
}

void idct8x8(const int32_t* c, const uint16_t* q, int32_t* out)
{
    // The vector form returns false, with out untouched, when a value leaves its 16-bit range; the
    // 64-bit scalar form then does the block.
    if (!kVector || !simd::idct8x8Avx2(c, q, out))
        idct8x8Scalar(c, q, out);
}

void idct8x8Bytes(const int32_t* c, const uint16_t* q, uint8_t* out)
{
    if (kVector && simd::idct8x8BytesAvx2(c, q, out))
        return;
    int32_t samples[64];
    idct8x8Scalar(c, q, samples);
    // The samples are already clamped to -128..127, so the sum fits a byte.
    for (int i = 0; i < 64; ++i)
        out[i] = uint8_t(samples[i] + 128);
}

void fdct8x8Scalar(const int32_t* in, int32_t* out)
{
    int32_t ws[64];
    // The row pass keeps two extra bits (13 - 2 = 11); the column pass drops them and a factor of
    // 8 (2 + 3 = 5, 13 + 5 = 18). A flat block of 100 gives 800 * 4 = 3200 per row, then 8 * 3200
    // >> 5 = 800. All input is read before out is written, so both may be the same block.
    for (int r = 0; r < 8; ++r)
        forward(in + 8 * r, 1, ws + 8 * r, 1, 2, 11);
    for (int c = 0; c < 8; ++c)
        forward(ws + c, 8, out + c, 8, -5, 18);
}

void idct8x8Scalar(const int32_t* c, const uint16_t* q, int32_t* out)
{
    int64_t ws[64];
    for (int col = 0; col < 8; ++col) {
        const int32_t* in = c + col;
        const uint16_t* qt = q + col;
        // With only its first coefficient set, a column is constant: the full pass would give (dc
        // * 8192 + 1024) >> 11, which is exactly dc * 4.
        if (!in[8] && !in[16] && !in[24] && !in[32] && !in[40] && !in[48] && !in[56]) {
            const int64_t dc = int64_t(in[0]) * qt[0] * 4;
            for (int r = 0; r < 8; ++r)
                ws[8 * r + col] = dc;
            continue;
        }
        inverse(int64_t(in[0]) * qt[0], int64_t(in[8]) * qt[8], int64_t(in[16]) * qt[16],
                int64_t(in[24]) * qt[24], int64_t(in[32]) * qt[32], int64_t(in[40]) * qt[40],
                int64_t(in[48]) * qt[48], int64_t(in[56]) * qt[56], ws + col, 8, 11);
    }
    for (int r = 0; r < 8; ++r) {
        const int64_t* w = ws + 8 * r;
        int64_t o[8];
        // 18 removes the 13 constant bits, the two extra bits and the factor of 8: a lone
        // dequantised DC of 32 is 128 here, and (128 * 8192 + 131072) >> 18 = 4.
        inverse(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], o, 1, 18);
        // Clamped while still 64 bits wide, since narrowing first could wrap a huge value into
        // range.
        for (int k = 0; k < 8; ++k)
            out[8 * r + k] = int32_t(o[k] < -128 ? -128 : (o[k] > 127 ? 127 : o[k]));
    }
}

} // namespace krtjpeg
