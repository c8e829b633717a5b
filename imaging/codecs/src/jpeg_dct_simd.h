// Vector forms of the codec's DCTs, used when the processor has them (hasAvx2); the scalar forms stay the
// reference and the fallback.
#pragma once

#include <cstdint>

namespace krtjpeg::simd {

// True when the processor runs AVX2.
bool hasAvx2();
// The forward DCT of fdct8x8, bit for bit.
void fdct8x8Avx2(const int32_t* in, int32_t* out);
// The inverse DCT of idct8x8, bit for bit; false (nothing written) when a coefficient or an intermediate
// value lies outside the range its 32-bit lanes hold, which only damaged streams reach.
bool idct8x8Avx2(const int32_t* coefficients, const uint16_t* table, int32_t* out);

} // namespace krtjpeg::simd
