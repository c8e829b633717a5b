// GDI-like drawing: window and memory device contexts, DIB sections, solid brushes, blits.
//
// A window device context draws into the window's client area on the X server; a memory
// context draws into the 32-bit top-down DIB section selected into it. Objects are held by
// shared pointers: releasing a context or deleting an object is dropping the pointer.
#pragma once

#include "vhgfx/shared_pixels.h"
#include "vhgfx/win_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vhgfx {

using COLORREF = uint32_t; // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<uint32_t>(b) << 16); }

struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // negative: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

// A header and a full 8-bit palette (unused for 32-bit bitmaps).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 1064, "bitmap description layout");

constexpr uint32_t BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

class VHGFX_EXPORT Brush {
public:
    explicit Brush(COLORREF colour) : colour_(colour) {}
    COLORREF colour() const { return colour_; }
    // The brush's colour as a BGRX pixel.
    uint32_t pixel() const;

private:
    COLORREF colour_;
};

class VHGFX_EXPORT DibSection {
public:
    DibSection(int width, int height) : pixels_(width, height) {}
    SharedPixels& pixels() { return pixels_; }
    const SharedPixels& pixels() const { return pixels_; }

private:
    SharedPixels pixels_;
};

class VHGFX_EXPORT DeviceContext {
public:
    explicit DeviceContext(HWND window) : window_(window) {}
    HWND window() const { return window_; } // 0 for a memory context
    std::shared_ptr<DibSection> selected;
    int stretchMode = BLACKONWHITE;
    std::unique_ptr<SharedPixels> scratch; // stretch results on their way to a window
    // Window contexts: the logical point shown at the client's top-left (SetWindowOrgEx) and the clip
    // rectangle in client coordinates (IntersectClipRect). FillRect honours both; the blits do not.
    POINT windowOrigin;
    bool clipped = false;
    RECT clip;

private:
    HWND window_;
};

using HDC = std::shared_ptr<DeviceContext>;
using HBITMAP = std::shared_ptr<DibSection>;
using HBRUSH = std::shared_ptr<Brush>;

// A context of the window's client area; nullptr when the window is gone.
VHGFX_EXPORT HDC GetDC(HWND hwnd);
VHGFX_EXPORT bool ReleaseDC(HWND hwnd, HDC& dc);
VHGFX_EXPORT HDC CreateCompatibleDC(const HDC& dc);
VHGFX_EXPORT bool DeleteDC(HDC& dc);
// Only 32-bit top-down sections (negative height) with BI_RGB; bits receives the first pixel.
VHGFX_EXPORT HBITMAP CreateDIBSection(const HDC& dc, const BITMAPINFO& info, UINT usage, void** bits);
// Selects a bitmap into a memory context; the one selected before.
VHGFX_EXPORT HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap);
VHGFX_EXPORT HBRUSH CreateSolidBrush(COLORREF colour);

constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
// Moves a window context's origin: logical (x, y) is drawn at the client's top-left. previous may be null.
VHGFX_EXPORT bool SetWindowOrgEx(const HDC& dc, int x, int y, POINT* previous);
// Narrows a window context's clip rectangle to the logical rectangle; NULLREGION when nothing is left,
// 0 for a memory context.
VHGFX_EXPORT int IntersectClipRect(const HDC& dc, int left, int top, int right, int bottom);

VHGFX_EXPORT bool FillRect(const HDC& dc, const RECT& rect, const HBRUSH& brush);
VHGFX_EXPORT int SetStretchBltMode(const HDC& dc, int mode);
// Copies between contexts (the source a memory context); cut to both surfaces.
VHGFX_EXPORT bool BitBlt(const HDC& dst, int x, int y, int w, int h, const HDC& src, int sx, int sy, uint32_t rop);
// Nearest-neighbour by pixel centres: destination pixel i takes source sx + ((2i+1)·sw − 1) / (2·dw).
VHGFX_EXPORT bool StretchBlt(const HDC& dst, int dx, int dy, int dw, int dh, const HDC& src, int sx, int sy, int sw,
                             int sh, uint32_t rop);
// Stretches 8-bit paletted, 24-bit or 32-bit pixels from the caller's memory, lines lineBytes apart
// (top-down for a negative height). Returns the number of source lines used, 0 on failure.
VHGFX_EXPORT int StretchDIBits(const HDC& dst, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                               const void* bits, size_t lineBytes, const BITMAPINFO& info, UINT usage, uint32_t rop);

// ---- Device capabilities and device-dependent bitmaps ----

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int RASTERCAPS = 38;
constexpr int COLORRES = 108;
constexpr int RC_PALETTE = 0x0100;
constexpr uint32_t CBM_INIT = 4;

// The X screen's size, bits per pixel (of its pixmap format), one plane, colour resolution (bits of the
// three channels); raster capabilities without RC_PALETTE. 0 for other indices or without a display.
VHGFX_EXPORT int GetDeviceCaps(const HDC& dc, int index);
// The whole window (the window manager's frame lies outside it) in screen coordinates.
VHGFX_EXPORT bool GetWindowRect(HWND hwnd, RECT& rect);

// Device-dependent bitmaps: held as BGRX pixels, their bits read and written in the screen's pixel format
// (lines of width x bytes per pixel, rounded up to two bytes). A compatible bitmap starts black.
VHGFX_EXPORT HBITMAP CreateCompatibleBitmap(const HDC& dc, int width, int height);
// A device bitmap of a 24- or 32-bit DIB (bottom-up for a positive height); initialised with CBM_INIT.
VHGFX_EXPORT HBITMAP CreateDIBitmap(const HDC& dc, const BITMAPINFOHEADER& header, uint32_t init,
                                    const void* bits, const BITMAPINFO& info, UINT usage);
// Bytes copied: at most count, from the bitmap's first line on.
VHGFX_EXPORT long GetBitmapBits(const HBITMAP& bitmap, long count, void* bits);
VHGFX_EXPORT long SetBitmapBits(const HBITMAP& bitmap, uint32_t count, const void* bits);

// Draws part of a DIB unscaled: (sx, sy) counted from the DIB's lower-left corner for a bottom-up DIB, as
// the device does; startScan and lines say which DIB lines the bits hold. Returns the lines drawn, 0 on
// failure.
VHGFX_EXPORT int SetDIBitsToDevice(const HDC& dst, int dx, int dy, int w, int h, int sx, int sy,
                                   UINT startScan, UINT lines, const void* bits, const BITMAPINFO& info,
                                   UINT usage);

// The bytes of one line of an 8-, 24- or 32-bit DIB: rounded up to four bytes.
inline size_t DibLineBytes(const BITMAPINFOHEADER& h)
{
    return ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
}

struct PAINTSTRUCT {
    HDC hdc;
    RECT rcPaint;
};
// A paint cycle with a context of the client area; nullptr when the window is gone.
VHGFX_EXPORT HDC BeginPaint(HWND hwnd, PAINTSTRUCT& ps);
VHGFX_EXPORT bool EndPaint(HWND hwnd, PAINTSTRUCT& ps);

// The nearest-neighbour source index table of a stretch (shared with the software Direct3D device).
VHGFX_EXPORT std::vector<int32_t> StretchIndices(int sourceStart, int sourceSize, int destSize);

} // namespace vhgfx
