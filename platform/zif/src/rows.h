// Line-wise pixel work shared by the conversions: unpacking, decoding into 16-bit RGBA and encoding.
#pragma once

#include "formats.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>

namespace zif {

// Full-scale 16-bit value of a sample of `bits` significant bits (8 to 16); the top bits are
// repeated into the bottom ones so that the largest sample maps to 0xFFFF.
inline uint32_t to16(uint32_t v, unsigned bits)
{
    return bits >= 16 ? v : (v << (16 - bits)) | (v >> (2 * bits - 16));
}

// Reads `width` samples of a line of a one-sample-per-pixel format (mono or mosaic, packed or not),
// pixel `offset` of the packing group first. Samples above the format's range are clamped to it.
// `lineBytes` bounds the bytes of the line that may be read.
void readSamples(const Format& f, const uint8_t* line, uint64_t lineBytes, uint32_t offset, uint32_t width,
                 uint16_t* out);
void readSamples8(const uint8_t* line, uint32_t width, uint8_t* out);

// Decodes a line of a non-mosaic format into 4 x 16-bit RGBA per pixel; alpha is 0xFFFF where the
// format has none.
void decodeLine(const Format& f, const uint8_t* line, uint64_t lineBytes, uint32_t offset, uint32_t width,
                uint16_t* rgba, uint16_t* scratch);

// Encodes 4 x 16-bit RGBA per pixel into a line of a mono or interleaved format. Mono takes the
// luminance (306 R + 601 G + 117 B) / 1024; a fourth channel that is not colour receives alpha.
void encodeLine(const Format& f, const uint16_t* rgba, uint32_t width, uint8_t* out);

// The vector kernels' name of an interleaved 8-bit format, when they write it.
bool vectorLayout(const Format& f, simd::Out& layout);

// Writes planar 8-bit red, green and blue into an interleaved 8-bit format (fourth channel 0xFF).
void pack8(const Format& f, const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t width,
           uint8_t* out);

// YUV 4:2:2 (Y0 U Y1 V) into an interleaved 8-bit format, full-range fixed point:
// R = Y + 1436 v / 1024, G = Y - (731 v + 352 u) / 1024, B = Y + 1815 u / 1024 (u = U - 128, v = V - 128),
// shifts rounding toward minus infinity, clamped to 0..255. The width is even.
void yuvToInterleaved8(const Format& f, const uint8_t* line, uint32_t width, uint8_t* out);

// Between interleaved 8-bit formats: reorders bytes; a fourth channel that is not colour gets the
// source's alpha or 0xFF.
void interleaved8(const Format& src, const Format& dst, const uint8_t* line, uint32_t width, uint8_t* out);

} // namespace zif
