// The nanosecond clock, exact 128-bit multiply-divide, time-out tests and packed versions.
#include <ctime>

#include "vhl_os.h"

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint64_t kAllOnes = ~0ull;
constexpr uint64_t kDigit = 1ull << 32;

// Full 64 x 64 -> 128-bit product from 32-bit halves (the 32-bit builds have no
// 128-bit integer type).
void multiply(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low)
{
    uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

int leadingZeros(uint64_t v)
{
    return __builtin_clzll(v); // v is never 0 here
}

// (high:low) / divisor for high < divisor: long division on two 32-bit quotient digits
// over the normalised divisor, each digit estimated from the divisor's top half and
// corrected downwards.
uint64_t divide(uint64_t high, uint64_t low, uint64_t divisor)
{
    int shift = leadingZeros(divisor);
    divisor <<= shift;
    uint64_t vHigh = divisor >> 32, vLow = divisor & 0xFFFFFFFFu;
    uint64_t top = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
    uint64_t bottom = low << shift;
    uint64_t uHigh = bottom >> 32, uLow = bottom & 0xFFFFFFFFu;

    uint64_t q1 = top / vHigh;
    uint64_t rest = top - q1 * vHigh;
    while (q1 >= kDigit || q1 * vLow > ((rest << 32) | uHigh)) {
        --q1;
        rest += vHigh;
        if (rest >= kDigit)
            break;
    }
    uint64_t middle = (top << 32) + uHigh - q1 * divisor;

    uint64_t q0 = middle / vHigh;
    rest = middle - q0 * vHigh;
    while (q0 >= kDigit || q0 * vLow > ((rest << 32) | uLow)) {
        --q0;
        rest += vHigh;
        if (rest >= kDigit)
            break;
    }
    return (q1 << 32) | q0;
}

// 0: fits; 1: the quotient needs more than 64 bits.
bool mulDiv(uint64_t a, uint64_t b, uint64_t c, uint64_t& result)
{
    if (c == 0)
        return false;
    uint64_t high, low;
    multiply(a, b, high, low);
    if (high >= c)
        return false;
    result = high == 0 ? low / c : divide(high, low, c);
    return true;
}

unsigned major(uint32_t v)
{
    return (v >> 16) & 0xFFFu;
}

bool lowRankMajor(unsigned m)
{
    return m >= 10 && m <= 15;
}

} // namespace

extern "C" {

uint64_t VHL_MulDiv64(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t result = 0;
    return mulDiv(a, b, c, result) ? result : kAllOnes;
}

ZnxStatus VHL_TicksToNs(uint64_t ullTicks, uint64_t ullFrequency, uint64_t* pullNs)
{
    if (pullNs == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (ullFrequency == 0)
        return ZNX_STATUS_BAD_ARGUMENT;
    uint64_t ns = 0;
    if (!mulDiv(ullTicks, kNsPerSecond, ullFrequency, ns) || ns == kAllOnes)
        return ZNX_STATUS_WARNING;
    *pullNs = ns;
    return ZNX_STATUS_OK;
}

// The monotonic clock already counts nanoseconds (the virtual board stamps its events
// from the same clock), so the counter needs no frequency conversion.
ZnxStatus VHL_TimeNsGet(uint64_t* pullNs)
{
    if (pullNs == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        *pullNs = 0;
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    uint64_t seconds = static_cast<uint64_t>(now.tv_sec);
    uint64_t fraction = static_cast<uint64_t>(now.tv_nsec);
    constexpr uint64_t kMaxSeconds = kAllOnes / kNsPerSecond; // compared, not divided: this is a hot path
    if (seconds > kMaxSeconds ||
        (seconds == kMaxSeconds && fraction > kAllOnes - kMaxSeconds * kNsPerSecond)) {
        *pullNs = 0;
        return ZNX_STATUS_WARNING;
    }
    *pullNs = seconds * kNsPerSecond + fraction;
    return ZNX_STATUS_OK;
}

uint32_t VHL_TimeoutExpired(uint64_t ullStartNs, uint64_t ullTimeoutNs)
{
    uint64_t now = 0;
    if (VHL_TimeNsGet(&now) != ZNX_STATUS_OK)
        return 1;
    if (ullStartNs <= now)
        return (now - ullStartNs + 8) > ullTimeoutNs ? 1 : 0;
    return (ullStartNs - now) > ullTimeoutNs ? 1 : 0;
}

uint32_t VHL_VersionAtLeast(uint32_t ulA, uint32_t ulB)
{
    unsigned majorA = major(ulA), majorB = major(ulB);
    if (majorA != majorB) {
        bool lowA = lowRankMajor(majorA), lowB = lowRankMajor(majorB);
        if (lowA == lowB)
            return majorA >= majorB ? 1 : 0;
        if (lowA)
            return 0;
        return majorA != 0 ? 1 : 0;
    }
    unsigned minorA = (ulA >> 8) & 0xFFu, minorB = (ulB >> 8) & 0xFFu;
    if (minorA != minorB)
        return minorA >= minorB ? 1 : 0;
    return (ulA & 0xFFu) >= (ulB & 0xFFu) ? 1 : 0;
}

} // extern "C"
