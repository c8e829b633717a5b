// Vector kernels of the hottest line loops (x86-64 with SSE4.1, chosen at run time). Each handles
// the leading whole blocks of a line and returns how many pixels it did; the caller finishes the
// rest with the plain loops, which also serve machines without the instructions.
#pragma once

#include <cstdint>

namespace zif::simd {

// Interleaved 8-bit layouts the kernels write.
enum class Out { Bgr, Rgb, Bgrx, Rgbx };

// The kernels are used where the machine has them; the tests switch them off to compare each with
// the plain loops (not for other callers: the switch is process-wide).
void useVectorKernels(bool use);

bool available();
// Whether bilinearLine has a vector kernel on this machine.
bool lineKernels();

// Three bytes per pixel into four, fourth byte 0xFF: same order, or the first and third swapped
// (RGB8 into BGRX8).
uint32_t threeToFour(const uint8_t* in, uint32_t width, uint8_t* out, bool swapFirstAndThird = false);
// Planar 8-bit red, green and blue into the layout.
uint32_t pack(Out layout, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t width, uint8_t* out);
// YUV 4:2:2 into the layout, the same arithmetic as the plain loop.
uint32_t yuv(Out layout, const uint8_t* in, uint32_t width, uint8_t* out);
// Bilinear estimates of one mosaic line (padded lines u, c, d: x - 1 and x + 1 are readable for
// every x of the line); see the plain loop in bayer.cpp for the roles of a, g and o.
uint32_t bilinear8(const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t width, int nonGreenParity,
                   uint8_t* a, uint8_t* g, uint8_t* o);
// Bilinear demosaicing of one 8-bit mosaic line straight into the layout, from pixel `begin` (even)
// in blocks of 32 while they end by `end`; reads u, c and d from x - 1 to x + 32. Returns the first
// pixel not done.
uint32_t bilinearLine(Out layout, const uint8_t* u, const uint8_t* c, const uint8_t* d, uint32_t begin,
                      uint32_t end, int nonGreenParity, bool hasRed, uint8_t* out);
// Mono12p (offset 0) into 16-bit samples; reads no byte at or beyond lineBytes.
uint32_t unpack12(const uint8_t* line, uint64_t lineBytes, uint32_t width, uint16_t* out);

} // namespace zif::simd
