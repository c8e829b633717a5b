// The DCTs as the codec calls them (vector forms where the processor has them) against their plain forms:
// random blocks at every magnitude, blocks at the edges of the vector form's 32-bit range and damaged-stream
// extremes, which must all give the same values bit for bit; the vector quantiser and colour stage against
// the encoder's rules.
#include "jpeg_dct.h"
#include "jpeg_dct_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using krtjpeg::fdct8x8;
using krtjpeg::fdct8x8Scalar;
using krtjpeg::idct8x8;
using krtjpeg::idct8x8Scalar;

void expectSameInverse(const int32_t* c, const uint16_t* q, const char* what)
{
    int32_t a[64], b[64];
    idct8x8(c, q, a);
    idct8x8Scalar(c, q, b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << what;
    uint8_t bytes[64];
    krtjpeg::idct8x8Bytes(c, q, bytes);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b[i] + 128, bytes[i]) << what << ", byte " << i;
}

TEST(JpegDct, ForwardMatchesThePlainFormOnEverySampleRange)
{
    std::mt19937 rng(7);
    for (int spread : {0, 1, 16, 128}) {
        std::uniform_int_distribution<int32_t> sample(-std::min(spread, 128), std::min(spread, 127));
        for (int n = 0; n < 2000; ++n) {
            int32_t in[64], a[64], b[64];
            for (auto& v : in)
                v = sample(rng);
            if (n == 0)
                for (int i = 0; i < 64; ++i)
                    in[i] = (i + i / 8) % 2 ? 127 : -128; // the largest coefficients a block can have
            fdct8x8(in, a);
            fdct8x8Scalar(in, b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "spread " << spread << " block " << n;
        }
    }
}

TEST(JpegDct, InverseMatchesThePlainFormAtEveryMagnitude)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> quant(1, 255), slot(0, 63);
    // Magnitudes from real pictures up to those past the 32-bit lanes' reach, dense and sparse blocks.
    for (int32_t magnitude : {1, 64, 1024, 4096, 32767, 40000, 1 << 20, INT32_MAX}) {
        std::uniform_int_distribution<int32_t> value(-magnitude, magnitude);
        for (int n = 0; n < 1500; ++n) {
            int32_t c[64] = {};
            uint16_t q[64];
            for (auto& v : q)
                v = uint16_t(n % 3 == 0 ? 1 : quant(rng));
            const int filled = n % 2 ? 64 : 1 + n % 6;
            for (int k = 0; k < filled; ++k)
                c[filled == 64 ? k : slot(rng)] = value(rng);
            expectSameInverse(c, q, ("magnitude " + std::to_string(magnitude)).c_str());
        }
    }
}

TEST(JpegDct, InverseAtTheEdgesOfTheVectorRange)
{
    struct Case {
        const char* what;
        int32_t value;
        uint16_t table;
    };
    const Case cases[] = {
        {"largest accepted product", 32767, 1}, {"first refused product", 32768, 1},
        {"negative product edge", -32767, 1},   {"product of two large factors", 32767, 255},
        {"16-bit table entry", 200, 65535},     {"smallest int", INT32_MIN, 1},
        {"largest int", INT32_MAX, 255},        {"pass-one output past the limit", 3000, 12},
    };
    for (const Case& k : cases)
        for (int pattern = 0; pattern < 4; ++pattern) {
            int32_t c[64] = {};
            uint16_t q[64];
            for (auto& v : q)
                v = k.table;
            // One coefficient, a row, a column or every coefficient at the value, alternating in sign.
            for (int i = 0; i < 64; ++i) {
                const bool on = pattern == 0   ? i == 0
                                : pattern == 1 ? i < 8
                                : pattern == 2 ? i % 8 == 0
                                               : true;
                if (on)
                    c[i] = (i % 3 == 1 && k.value != INT32_MIN) ? -k.value : k.value;
            }
            expectSameInverse(c, q, (std::string(k.what) + " pattern " + std::to_string(pattern)).c_str());
        }
}

TEST(JpegDct, VectorInverseRefusesWhatItsLanesCannotHold)
{
    if (!krtjpeg::simd::hasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    int32_t c[64] = {}, out[64];
    uint16_t q[64];
    for (auto& v : q)
        v = 1;
    c[1] = 1;    // not a DC-only block, which needs no lanes
    c[0] = 8191; // the first pass gives four times the DC: 32764
    EXPECT_TRUE(krtjpeg::simd::idct8x8Avx2(c, q, out));
    c[0] = 8192;
    EXPECT_FALSE(krtjpeg::simd::idct8x8Avx2(c, q, out));
    c[0] = 32768;
    EXPECT_FALSE(krtjpeg::simd::idct8x8Avx2(c, q, out));
    c[0] = INT32_MIN;
    EXPECT_FALSE(krtjpeg::simd::idct8x8Avx2(c, q, out));
}

TEST(JpegDct, VectorQuantiserKeepsTheDeadZoneRule)
{
    if (!krtjpeg::simd::hasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(5);
    // Tables of every kind the encoder meets: real steps, the finest step, all zero (no reciprocal).
    for (int kind = 0; kind < 3; ++kind) {
        int32_t q[64], reciprocal[64];
        std::uniform_int_distribution<int32_t> step(1, 255);
        for (int k = 0; k < 64; ++k) {
            q[k] = kind == 0 ? step(rng) : (kind == 1 ? 1 : 0);
            reciprocal[k] = q[k] ? (q[k] / 2 + 65536) / q[k] : 0;
        }
        for (int32_t magnitude : {0, 3, 300, 18047}) {
            std::uniform_int_distribution<int32_t> value(-magnitude, magnitude);
            for (int n = 0; n < 200; ++n) {
                int32_t c[64];
                for (auto& v : c)
                    v = n == 0 ? magnitude : (n == 1 ? -magnitude : value(rng));
                int16_t got[64];
                const uint64_t mask = krtjpeg::simd::quantiseAvx2(c, q, reciprocal, got);
                uint64_t expectedMask = 0;
                for (int k = 0; k < 64; ++k) {
                    const int32_t x = c[k], a = x < 0 ? -x : x;
                    int32_t v = a < q[k] ? 0 : int32_t((int64_t(a) * reciprocal[k]) >> 16);
                    v = v > 1023 ? 1023 : v;
                    v = x < 0 ? -v : v;
                    ASSERT_EQ(v, got[k]) << "kind " << kind << " coefficient " << x << " at " << k;
                    expectedMask |= uint64_t(v != 0) << k;
                }
                ASSERT_EQ(expectedMask, mask) << "kind " << kind << " magnitude " << magnitude;
            }
        }
    }
}

TEST(JpegDct, VectorColourStageGivesTheFourTwoTwoSamples)
{
    if (!krtjpeg::simd::hasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255), extreme(0, 1);
    for (int bytesPerPixel : {3, 4})
        for (int n = 0; n < 300; ++n) {
            // The MCU ends the buffer, so that a read past its last pixel would leave the allocation.
            const size_t stride = size_t(16 * bytesPerPixel + n % 5);
            std::vector<uint8_t> pixels(stride * 7 + size_t(16 * bytesPerPixel));
            for (auto& p : pixels)
                p = uint8_t(n % 3 == 0 ? 255 * extreme(rng) : byte(rng));
            int32_t blocks[4][64];
            krtjpeg::simd::colourMcuAvx2(pixels.data(), stride, bytesPerPixel, blocks[0]);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; x += 2) {
                    const uint8_t* p = pixels.data() + size_t(y) * stride + size_t(x) * bytesPerPixel;
                    const uint8_t* q = p + bytesPerPixel;
                    const int b = p[0] + q[0], g = p[1] + q[1], r = p[2] + q[2];
                    const int32_t* luma = blocks[x / 8] + 8 * y + x % 8;
                    ASSERT_EQ(((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10) - 128, luma[0]);
                    ASSERT_EQ(((306 * q[2] + 601 * q[1] + 117 * q[0]) >> 10) - 128, luma[1]);
                    ASSERT_EQ((512 * b - 339 * g - 173 * r) >> 11, blocks[2][8 * y + x / 2]);
                    ASSERT_EQ((512 * r - 429 * g - 83 * b) >> 11, blocks[3][8 * y + x / 2]);
                }
        }
}

} // namespace
