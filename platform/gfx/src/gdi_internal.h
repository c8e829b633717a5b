// What the GDI-like drawing files share inside the stand-in.
#pragma once

#include "vhgfx/gdi.h"

namespace vhgfx {

// Nearest-neighbour stretch of 24- or 32-bit pixels from memory onto a context (its bitmap or its window).
bool StretchSourceOnto(const HDC& dst, int dx, int dy, int dw, int dh, const uint8_t* base, size_t stride,
                       int width, int height, int bytesPerPixel, bool bottomUp, int sx, int sy, int sw,
                       int sh);

} // namespace vhgfx
