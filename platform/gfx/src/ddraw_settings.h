// What the DirectDraw-like device offers, from the settings beside the graphics stand-in's.
#pragma once

#include "vhgfx/ddraw.h"

namespace vhgfx {

constexpr DWORD kOverlayYuy2 = 1;  // OverlayFormats bit: YUY2 overlays
constexpr DWORD kOverlayRgb32 = 2; // OverlayFormats bit: overlays in the 32-bit screen format

struct DirectDrawSettings {
    bool overlay = false; // only on a 32-bit BGRX screen
    DWORD overlayFormats = kOverlayYuy2;
    bool overlayKey = true;
    bool overlayStretch = true;
    bool bob = false;
    bool bltKey = true;
    bool bltStretch = true;
    DWORD alignBoundarySrc = 0, alignSizeSrc = 0, alignBoundaryDest = 0, alignSizeDest = 0;
    DWORD refreshRate = 60;
};

// Read at each use: a changed setting holds for the next call, as a changed driver would.
DirectDrawSettings ReadDirectDrawSettings();

// The screen's pixel format; false without an X display.
bool ScreenPixelFormat(DDPIXELFORMAT& format, DWORD& width, DWORD& height);

// The generation of surfaces: a test hook's mode change makes every older surface lost.
uint32_t SurfaceGeneration();

} // namespace vhgfx
