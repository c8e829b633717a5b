// Text over the video: the built-in bitmap fonts drawn into a 32-bit surface or onto a window, with the
// display object's alignment, background and style flags.
#pragma once

#include <vhgfx/gdi.h>
#include <vhgfx/shared_pixels.h>

#include <cstdint>

namespace krt {

struct SurfaceTextLook {
    int32_t size = 0;      // character height asked for; 0 or less takes the system font's
    uint32_t weightId = 0; // 2 bold
    uint32_t flags = 0;    // the text flags of the display object's style
    uint32_t text = 0;     // 0x00BBGGRR
    uint32_t background = 0xFFFFFF;
};

// The built-in font a character height maps to: the largest not higher than the size, font 1 (the system
// font's height) for no size.
uint32_t surfaceFontFor(int32_t size);

// Draws text at (x, y) of the surface, placed by the alignment flags; pixels outside are not written.
void drawSurfaceText(vhgfx::SharedPixels& pixels, int x, int y, const char* text,
                     const SurfaceTextLook& look);

// The same text drawn onto a window context, through its origin and clip rectangle.
void drawWindowText(const vhgfx::HDC& dc, int x, int y, const char* text, const SurfaceTextLook& look);

} // namespace krt
