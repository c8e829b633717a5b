// Vector forms of the codec's block kernels (the DCTs, the quantiser, the encoder's colour stage), used when
// the processor has them (hasAvx2); the scalar forms stay the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krtjpeg::simd {

// True when the processor runs AVX2.
bool hasAvx2();
// The forward DCT of fdct8x8, bit for bit.
void fdct8x8Avx2(const int32_t* in, int32_t* out);
// The inverse DCT of idct8x8, bit for bit; false (nothing written) when a coefficient or an intermediate
// value lies outside the range its 32-bit lanes hold, which only damaged streams reach.
bool idct8x8Avx2(const int32_t* coefficients, const uint16_t* table, int32_t* out);
// The same as bytes with 128 added (idct8x8Bytes).
bool idct8x8BytesAvx2(const int32_t* coefficients, const uint16_t* table, uint8_t* out);

// The dead-zone quantiser of the encoder on one block in natural order: coefficients from fdct8x8 (within
// 18047 in magnitude), table and reciprocal in natural order; the results, within 1023 in magnitude, and a
// bit set for every non-zero result.
uint64_t quantiseAvx2(const int32_t* coefficients, const int32_t* table, const int32_t* reciprocal,
                      int16_t* out);

// One MCU of 16 x 8 BGR24 or BGRX32 pixels (bytesPerPixel 3 or 4) as its four level-shifted blocks of 64
// samples: the left and right luminance blocks, then Cb and Cr of the pixel pairs.
void colourMcuAvx2(const uint8_t* pixels, size_t stride, int bytesPerPixel, int32_t* blocks);

} // namespace krtjpeg::simd
