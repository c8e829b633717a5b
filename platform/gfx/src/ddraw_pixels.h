// Pixels of the DirectDraw-like surfaces: reading any surface format as BGRX and writing BGRX into one.
#pragma once

#include "vhgfx/ddraw.h"

#include <cstdint>

namespace vhgfx {

// Bytes one pixel takes (2 for YUY2, whose pixels come in pairs of four bytes).
int PixelBytes(const DDPIXELFORMAT& f);
// Whether a surface can be made in the format: 8-bit luminance or palette indices, 16-, 24- or 32-bit RGB,
// YUY2.
bool SupportedFormat(const DDPIXELFORMAT& f);
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
// The stored value of pixel x of a line (as many bytes as the format's pixel, little-endian).
uint32_t LoadRaw(const uint8_t* line, int x, int bytes);
void StoreRaw(uint8_t* line, int x, int bytes, uint32_t value);
// Pixel x of a line as 0x00RRGGBB (palette indices as grey; YUY2 by the full-range rule).
uint32_t ToBgrx(const DDPIXELFORMAT& f, const uint8_t* line, int x);
// 0x00RRGGBB as a pixel value of an RGB, luminance or palette format (grey levels for the last two).
uint32_t FromBgrx(const DDPIXELFORMAT& f, uint32_t bgrx);

} // namespace vhgfx
