// Vector forms of the codec's block kernels (the DCTs, the quantiser), used when the processor has them
// (hasAvx2); the scalar forms stay the reference and the fallback.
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

// The dead-zone quantiser of the encoder on one block: coefficients from fdct8x8 (within 18047 in magnitude)
// taken in the given order (64 natural indices), table and reciprocal in that order; the results, within
// 1023 in magnitude, in that order, and a bit set for every non-zero result.
uint64_t quantiseAvx2(const int32_t* coefficients, const int32_t* order, const int32_t* table,
                      const int32_t* reciprocal, int16_t* out);

} // namespace krtjpeg::simd
