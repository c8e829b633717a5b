// Clock, 128-bit multiply-divide, time-out test and packed-version order.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <vector>

#include "vhl.h"

namespace {

// Checks the arithmetic, clock and version helpers against fixed cases, the compiler's 128-bit
// integers and the system's monotonic clock. All ones is what the multiply-divide returns for a
// quotient that does not fit and for a zero divisor. The tick conversion must not pass such a
// result on: it returns a status and leaves the caller's value alone. The time-out cases work from
// one clock reading and shifted start times, so nothing has to sleep.
constexpr uint64_t kAllOnes = ~0ull;

TEST(VhlMulDiv64, KnownValues)
{
    // The expected value is a * b / c rounded down: 10 * 3 / 4 = 7.5 gives 7. The product may
    // exceed 64 bits as long as the quotient fits: 2^32 * 2^32 / 2 gives 2^63.
    struct Case {
        uint64_t a, b, c, expected;
    } cases[] = {
        {1000000000ull, 1ull << 63, 1, kAllOnes},
        {10, 3, 4, 7},
        {0, kAllOnes, 3, 0},
        {kAllOnes, kAllOnes, kAllOnes, kAllOnes},         // exact, but all ones reads as overflow
        {kAllOnes, kAllOnes - 1, kAllOnes, kAllOnes - 1}, // largest quotient below all ones
        {1ull << 32, 1ull << 32, 1ull << 1, 1ull << 63},
        {3000000000000ull, 1000000000ull, 10000000ull, 300000000000000ull},
        {kAllOnes, 2, 1, kAllOnes},
        {5, 7, 0, kAllOnes}, // no division by zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, VHL_MulDiv64(c.a, c.b, c.c)) << c.a << " * " << c.b << " / " << c.c;
}

#ifdef __SIZEOF_INT128__
uint64_t reference(uint64_t a, uint64_t b, uint64_t c)
{
    // Two 64-bit factors always fit in 128 bits, so the product is exact. The divisor must not be
    // 0, which the caller sees to.
    unsigned __int128 q = static_cast<unsigned __int128>(a) * b / c;
    return (q >> 64) != 0 ? kAllOnes : static_cast<uint64_t>(q);
}

// The long division on 32-bit digits against the compiler's own 128-bit arithmetic:
// divisors around digit boundaries are where quotient-digit corrections go wrong.
TEST(VhlMulDiv64, AgreesWithNative128BitArithmetic)
{
    // The fixed seed repeats the same sequence on each run, so a failing triple can be reproduced.
    std::mt19937_64 random(20261213);
    std::vector<uint64_t> edges = {1,
                                   2,
                                   3,
                                   0xFFFFFFFFull,
                                   0x100000000ull,
                                   0x100000001ull,
                                   0x7FFFFFFFFFFFFFFFull,
                                   0x8000000000000000ull,
                                   0x8000000000000001ull,
                                   0xFFFFFFFF00000000ull,
                                   0xFFFFFFFF00000001ull,
                                   kAllOnes - 1,
                                   kAllOnes,
                                   1000000000ull,
                                   3579545ull};
    auto pick = [&](int kind) -> uint64_t {
        switch (kind % 4) {
        case 0:
            return edges[random() % edges.size()];
        case 1:
            return random();
        case 2:
            // A shift of 0 to 63 bits gives numbers of all lengths; unshifted random values are
            // nearly all close to 64 bits long.
            return random() >> (random() % 64);
        default:
            // Moves an edge value by -2 to +2. The arithmetic is unsigned and wraps, so 1 - 2
            // becomes all ones and 1 - 1 gives 0.
            return edges[random() % edges.size()] + (random() % 5) - 2;
        }
    };
    for (int i = 0; i < 200000; ++i) {
        // Within 64 rounds the three kinds run through all 64 combinations: i = 27 picks kind 3
        // for a, 2 for b (27 / 4 = 6) and 1 for c (27 / 16 = 1).
        uint64_t a = pick(i), b = pick(i / 4), c = pick(i / 16);
        // reference() would divide by zero here; a zero divisor has its own entry among the known
        // values.
        if (c == 0)
            continue;
        ASSERT_EQ(reference(a, b, c), VHL_MulDiv64(a, b, c)) << a << " * " << b << " / " << c;
    }
}
#endif

TEST(VhlClock, TicksToNs)
{
    uint64_t ns = 12345;
    EXPECT_EQ(ZNX_STATUS_NULL_POINTER, VHL_TicksToNs(1, 1, nullptr));
    // The second argument is the number of ticks per second, so seven times that many ticks make 7
    // s.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_TicksToNs(3579545ull * 7, 3579545ull, &ns));
    EXPECT_EQ(7000000000ull, ns);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_TicksToNs(1, 3, &ns));
    EXPECT_EQ(333333333ull, ns); // truncated

    ns = 42;
    // All ones * 10^9 / 1000 is a million times too large for 64 bits, which gives the warning.
    EXPECT_EQ(ZNX_STATUS_WARNING, VHL_TicksToNs(kAllOnes, 1000, &ns));
    EXPECT_EQ(42u, ns); // left as it was
    EXPECT_EQ(ZNX_STATUS_BAD_ARGUMENT, VHL_TicksToNs(5, 0, &ns));
    EXPECT_EQ(42u, ns);
}

TEST(VhlClock, MonotonicNanosecondsOnTheSystemClock)
{
    EXPECT_EQ(ZNX_STATUS_NULL_POINTER, VHL_TimeNsGet(nullptr));
    timespec before{}, after{};
    uint64_t ns = 0, later = 0;
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_EQ(ZNX_STATUS_OK, VHL_TimeNsGet(&ns));
    clock_gettime(CLOCK_MONOTONIC, &after);
    // Readings of the same clock before and after the call bracket its result, so the check needs
    // no tolerance.
    uint64_t low = uint64_t(before.tv_sec) * 1000000000ull + uint64_t(before.tv_nsec);
    uint64_t high = uint64_t(after.tv_sec) * 1000000000ull + uint64_t(after.tv_nsec);
    EXPECT_LE(low, ns);
    EXPECT_GE(high, ns);
    ASSERT_EQ(ZNX_STATUS_OK, VHL_TimeNsGet(&later));
    EXPECT_GE(later, ns);
}

TEST(VhlClock, TimeoutExpired)
{
    uint64_t now = 0;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_TimeNsGet(&now));
    const uint64_t hour = 3600ull * 1000000000ull;
    EXPECT_FALSE(VHL_TimeoutExpired(now, hour));
    // The start lies two hours back against a time-out of one, so the little time that passes
    // during the test cannot change the answer.
    EXPECT_TRUE(VHL_TimeoutExpired(now - 2 * hour, hour));
    EXPECT_TRUE(VHL_TimeoutExpired(now, 0)); // elapsed time counts at least 8 ns
    // A start in the future: expired only once it lies further ahead than the time-out.
    EXPECT_FALSE(VHL_TimeoutExpired(now + hour, 2 * hour));
    EXPECT_TRUE(VHL_TimeoutExpired(now + 2 * hour, hour));
}

TEST(VhlVersion, PackedVersionOrder)
{
    // The patch takes bits 0-7, the minor number bits 8-15 and the major number starts at bit 16:
    // v(2, 14, 0) is 0x020E00.
    auto v = [](uint32_t major, uint32_t minor, uint32_t patch) {
        return (major << 16) | (minor << 8) | patch;
    };
    // Fields compare as numbers from the major one down, so 16.0.0 is at least 9.0.0, and 3.0.0
    // beats 2.99.99. A version of 0.0.0 on either side gives false, even where the other is
    // larger, but 0.5.5 compares normally.
    struct Case {
        uint32_t a, b;
        bool atLeast;
    } cases[] = {
        {v(2, 0, 0), v(12, 0, 0), true},  {v(12, 0, 0), v(2, 0, 0), false},
        {v(0, 0, 0), v(12, 0, 0), false}, {v(12, 0, 0), v(0, 0, 0), false},
        {v(13, 0, 0), v(12, 9, 9), true}, {v(3, 0, 0), v(2, 99, 99), true},
        {v(2, 14, 0), v(2, 14, 0), true}, {v(2, 13, 9), v(2, 14, 0), false},
        {v(2, 14, 1), v(2, 14, 0), true}, {v(2, 14, 0), v(2, 14, 1), false},
        {v(16, 0, 0), v(9, 0, 0), true},  {v(1, 0, 0), v(0, 5, 5), true},
        {0xF0021400u, 0x00021400u, true}, {0x00021400u, 0xA0021400u, true}, // bits 28-31 are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.atLeast, VHL_VersionAtLeast(c.a, c.b) != 0) << std::hex << c.a << " >= " << c.b;
}

} // namespace
