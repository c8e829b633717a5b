// The forward and inverse 8x8 DCTs of the JPEG codec: the entry points, which take the vector forms where the
// processor has them, and the plain forms those match bit for bit.
#pragma once

#include <cstdint>

namespace krtjpeg {

// Forward DCT of one 8x8 block of level-shifted samples (row-major) into true DCT coefficients.
void fdct8x8(const int32_t* in, int32_t* out);
// Inverse DCT with dequantisation: coefficients and table in natural order, samples -128..127 out.
void idct8x8(const int32_t* coefficients, const uint16_t* table, int32_t* out);
// The same with 128 added to the samples, as bytes.
void idct8x8Bytes(const int32_t* coefficients, const uint16_t* table, uint8_t* out);

void fdct8x8Scalar(const int32_t* in, int32_t* out);
void idct8x8Scalar(const int32_t* coefficients, const uint16_t* table, int32_t* out);

} // namespace krtjpeg
