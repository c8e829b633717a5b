// DirectDraw-like drawing: the primary surface of the X screen, clippers, off-screen, client-memory and
// overlay surfaces, blits, colour keys, lost surfaces and the scan line.
//
// The primary surface is the screen: blits to it land in the window of its clipper, clipped to that
// window's client area. X has no hardware overlay; when the settings offer one, an overlay surface is
// drawn, scaled, into the destination rectangle of the clipper's window wherever the window shows the
// destination colour key, at each UpdateOverlay and Flip. Objects are held by shared pointers in place of
// reference counts; the interfaces a caller would query (IDirectDraw4, IDirectDrawSurface2 and 4) are the
// same objects. Results are DirectDraw's codes.
#pragma once

#include "vhgfx/d3d9.h"
#include "vhgfx/gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vhgfx {

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DDERR_INVALIDCAPS = static_cast<HRESULT>(0x88760064);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096);
constexpr HRESULT DDERR_NOCOLORKEYHW = static_cast<HRESULT>(0x887600DC);
constexpr HRESULT DDERR_NOOVERLAYHW = static_cast<HRESULT>(0x887600FA);
constexpr HRESULT DDERR_NOSTRETCHHW = static_cast<HRESULT>(0x88760136);
constexpr HRESULT DDERR_NOTFLIPPABLE = static_cast<HRESULT>(0x8876014C);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2);
constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x88760233);
constexpr HRESULT DDERR_NOCLIPPERATTACHED = static_cast<HRESULT>(0x88760238);
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = static_cast<HRESULT>(0x8876037B);

// Surface description fields.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
constexpr DWORD DDSD_LPSURFACE = 0x800;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
// Surface capabilities.
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_FLIP = 0x10;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_OVERLAY = 0x80;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
// Pixel format flags.
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD kFourCcYuy2 = 0x32595559; // "YUY2"
// Driver capabilities.
constexpr DWORD DDCAPS_BLT = 0x40;
constexpr DWORD DDCAPS_BLTSTRETCH = 0x200;
constexpr DWORD DDCAPS_OVERLAY = 0x800;
constexpr DWORD DDCAPS_OVERLAYSTRETCH = 0x4000;
constexpr DWORD DDCAPS_COLORKEY = 0x400000;
constexpr DWORD DDCAPS2_CANFLIPODDEVEN = 0x2000;
constexpr DWORD DDCKEYCAPS_DESTOVERLAY = 0x10;
constexpr DWORD DDCKEYCAPS_SRCBLT = 0x200;
// Colour keys, blits, flips, overlays, locks and cooperative levels.
constexpr DWORD DDCKEY_DESTOVERLAY = 0x4;
constexpr DWORD DDCKEY_SRCBLT = 0x8;
constexpr DWORD DDBLT_COLORFILL = 0x400;
constexpr DWORD DDBLT_DDFX = 0x800;
constexpr DWORD DDBLT_KEYSRC = 0x8000;
constexpr DWORD DDBLT_WAIT = 0x01000000;
constexpr DWORD DDBLTFX_NOTEARING = 0x8;
constexpr DWORD DDFLIP_WAIT = 0x1;
constexpr DWORD DDFLIP_EVEN = 0x2;
constexpr DWORD DDFLIP_ODD = 0x4;
constexpr DWORD DDOVER_BOB = 0x200000;
constexpr DWORD DDOVER_HIDE = 0x200;
constexpr DWORD DDOVER_KEYDEST = 0x400;
constexpr DWORD DDOVER_SHOW = 0x4000;
constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x4;
constexpr DWORD DDSCL_NORMAL = 0x8;

struct DDPIXELFORMAT {
    DWORD dwSize = 32;
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0; // also the luminance and YUV bit count
    DWORD dwRBitMask = 0;    // also the luminance mask
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;
    DWORD dwColorSpaceHighValue = 0;
};

struct DDSCAPS {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC {
    DWORD dwSize = sizeof(DDSURFACEDESC);
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    int32_t lPitch = 0;
    DWORD dwBackBufferCount = 0;
    void* lpSurface = nullptr;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDCAPS {
    DWORD dwSize = sizeof(DDCAPS);
    DWORD dwCaps = 0;
    DWORD dwCaps2 = 0;
    DWORD dwCKeyCaps = 0;
    DWORD dwAlignBoundarySrc = 0;
    DWORD dwAlignSizeSrc = 0;
    DWORD dwAlignBoundaryDest = 0;
    DWORD dwAlignSizeDest = 0;
    DWORD dwMaxVisibleOverlays = 0;
};

struct DDBLTFX {
    DWORD dwSize = sizeof(DDBLTFX);
    DWORD dwDDFX = 0;
    DWORD dwFillColor = 0; // a pixel value of the destination's format
};

class VHGFX_EXPORT IDirectDrawClipper {
public:
    HRESULT SetHWnd(DWORD flags, HWND window);
    HWND window() const { return window_; }

private:
    HWND window_ = 0;
};

class IDirectDraw;

class VHGFX_EXPORT IDirectDrawSurface {
public:
    struct Buffer; // the pixel memory of one buffer
    IDirectDrawSurface(const DDSURFACEDESC& desc, bool primary, uint32_t generation);
    ~IDirectDrawSurface();

    HRESULT IsLost() const;
    HRESULT Restore();
    HRESULT GetSurfaceDesc(DDSURFACEDESC& desc) const;
    HRESULT GetPixelFormat(DDPIXELFORMAT& format) const;
    // A client-memory surface takes a new description and memory (DDSD_LPSURFACE with the pitch).
    HRESULT SetSurfaceDesc(const DDSURFACEDESC& desc, DWORD flags);
    HRESULT SetClipper(const std::shared_ptr<IDirectDrawClipper>& clipper);
    HRESULT SetColorKey(DWORD flags, const DDCOLORKEY* key);
    // Whole surfaces only (rect null); desc receives the memory and pitch of the front buffer.
    HRESULT Lock(const RECT* rect, DDSURFACEDESC& desc, DWORD flags);
    HRESULT Unlock();
    HRESULT PageLock(DWORD) { return DD_OK; }
    HRESULT PageUnlock(DWORD) { return DD_OK; }
    // Copy, nearest-neighbour stretch (with BltStretch), colour fill, source colour key (with BltKey).
    HRESULT Blt(const RECT* dest, const std::shared_ptr<IDirectDrawSurface>& source, const RECT* sourceRect,
                DWORD flags, const DDBLTFX* fx);
    HRESULT Flip(const std::shared_ptr<IDirectDrawSurface>& target, DWORD flags);
    HRESULT UpdateOverlay(const RECT* sourceRect, const std::shared_ptr<IDirectDrawSurface>& dest,
                          const RECT* destRect, DWORD flags);
    // A memory device context over a 32-bit RGB surface (changes land in the surface at ReleaseDC).
    HRESULT GetDC(HDC& dc);
    HRESULT ReleaseDC(HDC& dc);

private:
    friend class IDirectDraw;
    DDSURFACEDESC desc_;
    bool primary_;
    uint32_t generation_;
    std::vector<std::unique_ptr<Buffer>> buffers_; // front first; a flipping chain has more
    size_t front_ = 0;
    std::shared_ptr<IDirectDrawClipper> clipper_;
    bool hasSrcKey_ = false, hasDestOverlayKey_ = false;
    DDCOLORKEY srcKey_, destOverlayKey_;
    HDC dc_;
    // The overlay placement shown (only for overlay surfaces).
    struct Placement;
    std::unique_ptr<Placement> overlay_;
    HRESULT showOverlay();
};

class VHGFX_EXPORT IDirectDraw {
public:
    HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) const;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    HRESULT CreateSurface(const DDSURFACEDESC& desc, std::shared_ptr<IDirectDrawSurface>& surface);
    HRESULT CreateClipper(DWORD flags, std::shared_ptr<IDirectDrawClipper>& clipper);
    // The line the refresh clock says the screen is drawing; DDERR_VERTICALBLANKINPROGRESS in the blank.
    HRESULT GetScanLine(DWORD& line) const;

private:
    bool cooperative_ = false;
};

// Fails with DDERR_NODIRECTDRAWHW without an X display.
VHGFX_EXPORT HRESULT DirectDrawCreate(std::shared_ptr<IDirectDraw>& object);

// Test hook: every surface made so far is lost, as a display-mode change would lose it.
VHGFX_EXPORT void LoseAllSurfacesForTesting();

// The window's client origin in screen coordinates.
VHGFX_EXPORT bool ClientToScreen(HWND hwnd, POINT& point);

} // namespace vhgfx
