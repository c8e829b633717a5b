// The DCTs as the codec calls them (vector forms where the processor has them) against their plain forms:
// random blocks at every magnitude, blocks at the edges of the vector form's 32-bit range and damaged-stream
// extremes, which must all give the same values bit for bit.
#include "jpeg_dct.h"
#include "jpeg_dct_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>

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

} // namespace
