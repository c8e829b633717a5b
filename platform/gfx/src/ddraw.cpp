// The DirectDraw-like object: device capabilities from the settings, cooperative level, surface and
// clipper creation, the scan line from the refresh clock, lost surfaces, and client-to-screen mapping.
#include "ddraw_pixels.h"
#include "ddraw_settings.h"
#include "vhgfx/window.h"
#include "window_system.h"

#include <vh_registry.h>

#include <atomic>
#include <chrono>

namespace vhgfx {

namespace {

// Answers capability, surface and scan line requests from registry settings and the window
// system's connection, keeping little state of its own. Settings and screen format are fetched
// again on each call, so GetCaps, CreateSurface and GetScanLine follow a change at once.
// SetCooperativeLevel has to succeed on an object before its CreateSurface will work. New surfaces
// are stamped with the shared counter below, and raising it makes the older stamps stale.
std::atomic<uint32_t> g_generation{1};

// A missing key, a missing value or a failed read gives the fallback; a stored number other than
// zero counts as true.
bool setting(const std::optional<vhreg::Key>& key, const char* name, bool fallback)
{
    uint32_t value;
    if (key && key->getDword(name, value) == vhreg::Status::Ok)
        return value != 0;
    return fallback;
}

DWORD number(const std::optional<vhreg::Key>& key, const char* name, DWORD fallback)
{
    uint32_t value;
    if (key && key->getDword(name, value) == vhreg::Status::Ok)
        return value;
    return fallback;
}

} // namespace

DirectDrawSettings ReadDirectDrawSettings()
{
    DirectDrawSettings s;
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    auto conn = WindowSystem::instance().connection();
    // The overlay is drawn into windows as BGRX pixels read back from the server.
    s.overlay = setting(key, "Overlay", false) && conn && conn->bgrxScreen();
    s.overlayFormats = number(key, "OverlayFormats", kOverlayYuy2);
    s.overlayKey = setting(key, "OverlayKey", true);
    s.overlayStretch = setting(key, "OverlayStretch", true);
    s.bob = setting(key, "Bob", false);
    s.bltKey = setting(key, "BltKey", true);
    s.bltStretch = setting(key, "BltStretch", true);
    s.alignBoundarySrc = number(key, "AlignBoundarySrc", 0);
    s.alignSizeSrc = number(key, "AlignSizeSrc", 0);
    s.alignBoundaryDest = number(key, "AlignBoundaryDest", 0);
    s.alignSizeDest = number(key, "AlignSizeDest", 0);
    s.refreshRate = number(key, "RefreshRate", 60);
    // GetScanLine divides by this rate, so zero must not get through; 0 and 1001 both turn into
    // 60.
    if (s.refreshRate == 0 || s.refreshRate > 1000)
        s.refreshRate = 60;
    return s;
}

bool ScreenPixelFormat(DDPIXELFORMAT& f, DWORD& width, DWORD& height)
{
    auto conn = WindowSystem::instance().connection();
    // The outputs stay untouched here, so callers must test the result before using them.
    if (!conn)
        return false;
    // Clearing first drops masks left in the caller's structure, because the palette branch below
    // sets none.
    f = DDPIXELFORMAT{};
    width = conn->screenWidth();
    height = conn->screenHeight();
    f.dwRGBBitCount = conn->bitsPerPixel();
    if (conn->trueColour()) {
        f.dwFlags = DDPF_RGB;
        f.dwRBitMask = conn->redMask();
        f.dwGBitMask = conn->greenMask();
        f.dwBBitMask = conn->blueMask();
    } else {
        f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    }
    return true;
}

uint32_t SurfaceGeneration()
{
    return g_generation.load();
}

void LoseAllSurfacesForTesting()
{
    // Surfaces compare their own stamp with this number for equality, so one step makes the
    // existing ones lost until Restore stamps them again.
    ++g_generation;
}

// Adds the window's corner to the point, which is unchanged on failure: (10, 20) in a window at
// (300, 200) becomes (310, 220).
bool ClientToScreen(HWND hwnd, POINT& point)
{
    RECT r;
    if (!GetWindowRect(hwnd, r))
        return false;
    // The client area begins at the window's corner: the window manager's frame lies outside the window.
    point.x += r.left;
    point.y += r.top;
    return true;
}

HRESULT IDirectDrawClipper::SetHWnd(DWORD, HWND window)
{
    // Zero is accepted and detaches the window; blits to the screen through this clipper then fail
    // with DDERR_NOCLIPPERATTACHED.
    if (window != 0 && !IsWindow(window))
        return DDERR_INVALIDPARAMS;
    window_ = window;
    return DD_OK;
}

HRESULT DirectDrawCreate(std::shared_ptr<IDirectDraw>& object)
{
    // Cleared before the check, so a failed call leaves the caller with null and not with an
    // earlier object.
    object.reset();
    if (!WindowSystem::instance().connection())
        return DDERR_NODIRECTDRAWHW;
    object = std::make_shared<IDirectDraw>();
    return DD_OK;
}

HRESULT IDirectDraw::GetCaps(DDCAPS* driver, DDCAPS* emulation) const
{
    if (!driver && !emulation)
        return DDERR_INVALIDPARAMS;
    const DirectDrawSettings s = ReadDirectDrawSettings();
    DDCAPS caps;
    // The stretch bit follows the same setting that makes Blt refuse rectangles of different
    // sizes, so report and behaviour agree.
    caps.dwCaps = DDCAPS_BLT | DDCAPS_COLORKEY | (s.bltStretch ? DDCAPS_BLTSTRETCH : 0);
    caps.dwCKeyCaps = s.bltKey ? DDCKEYCAPS_SRCBLT : 0;
    if (s.overlay) {
        caps.dwCaps |= DDCAPS_OVERLAY | (s.overlayStretch ? DDCAPS_OVERLAYSTRETCH : 0);
        caps.dwCaps2 = s.bob ? DDCAPS2_CANFLIPODDEVEN : 0;
        caps.dwCKeyCaps |= s.overlayKey ? DDCKEYCAPS_DESTOVERLAY : 0;
        caps.dwAlignBoundarySrc = s.alignBoundarySrc;
        caps.dwAlignSizeSrc = s.alignSizeSrc;
        caps.dwAlignBoundaryDest = s.alignBoundaryDest;
        caps.dwAlignSizeDest = s.alignSizeDest;
        caps.dwMaxVisibleOverlays = 1;
    }
    if (driver)
        *driver = caps;
    if (emulation)
        *emulation = DDCAPS{};
    return DD_OK;
}

HRESULT IDirectDraw::SetCooperativeLevel(HWND window, DWORD flags)
{
    // DDSCL_NORMAL is required, other flags beside it are ignored, and a zero window is allowed.
    if (!(flags & DDSCL_NORMAL) || (window != 0 && !IsWindow(window)))
        return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return DD_OK;
}

HRESULT IDirectDraw::CreateClipper(DWORD, std::shared_ptr<IDirectDrawClipper>& clipper)
{
    clipper = std::make_shared<IDirectDrawClipper>();
    return DD_OK;
}

HRESULT IDirectDraw::CreateSurface(const DDSURFACEDESC& request, std::shared_ptr<IDirectDrawSurface>& surface)
{
    surface.reset();
    if (!cooperative_)
        return static_cast<HRESULT>(0x887600D4); // DDERR_NOCOOPERATIVELEVELSET
    DDSURFACEDESC desc = request;
    // A request without DDSD_CAPS is treated as a plain offscreen surface; the choice is written
    // back into the description further down.
    const DWORD caps = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
    DDPIXELFORMAT screen;
    DWORD sw, sh;
    if (!ScreenPixelFormat(screen, sw, sh))
        return DDERR_NODIRECTDRAWHW;
    // The primary surface takes its size and format from the screen, whatever the request says,
    // and gets no pixel memory.
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        desc = DDSURFACEDESC{};
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = sw;
        desc.dwHeight = sh;
        desc.ddpfPixelFormat = screen;
        desc.ddsCaps.dwCaps = caps;
        surface = std::make_shared<IDirectDrawSurface>(desc, true, SurfaceGeneration());
        return DD_OK;
    }
    // The limit keeps the size arithmetic small: 16384 pixels of 4 bytes make a 65536-byte line,
    // and 16384 such lines make 1 GiB per buffer.
    if (!(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT) || desc.dwWidth == 0 ||
        desc.dwHeight == 0 || desc.dwWidth > 16384 || desc.dwHeight > 16384)
        return DDERR_INVALIDPARAMS;
    if (!(desc.dwFlags & DDSD_PIXELFORMAT))
        desc.ddpfPixelFormat = screen;
    if (!SupportedFormat(desc.ddpfPixelFormat))
        return DDERR_INVALIDPIXELFORMAT;
    if (caps & DDSCAPS_OVERLAY) {
        const DirectDrawSettings s = ReadDirectDrawSettings();
        if (!s.overlay)
            return DDERR_NOOVERLAYHW;
        const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
        const bool yuy2 = (f.dwFlags & DDPF_FOURCC) && f.dwFourCC == kFourCcYuy2;
        const bool rgb32 = SameFormat(f, screen) && screen.dwRGBBitCount == 32;
        if (!((yuy2 && (s.overlayFormats & kOverlayYuy2)) || (rgb32 && (s.overlayFormats & kOverlayRgb32))))
            return DDERR_INVALIDPIXELFORMAT;
    }
    // One to three back buffers are accepted, so a flipping surface holds two to four buffers in
    // all.
    if ((caps & DDSCAPS_FLIP) &&
        (!(desc.dwFlags & DDSD_BACKBUFFERCOUNT) || desc.dwBackBufferCount == 0 || desc.dwBackBufferCount > 3))
        return DDERR_INVALIDCAPS;
    // Caller memory is a single block, so it cannot serve flipping or overlay surfaces. The pitch
    // must hold a full line: 100 pixels of 16 bits need at least 200 bytes.
    if ((desc.dwFlags & DDSD_LPSURFACE) &&
        (!desc.lpSurface || !(desc.dwFlags & DDSD_PITCH) || (caps & (DDSCAPS_FLIP | DDSCAPS_OVERLAY)) ||
         desc.lPitch < static_cast<int32_t>(desc.dwWidth) * PixelBytes(desc.ddpfPixelFormat)))
        return DDERR_INVALIDPARAMS;
    desc.ddsCaps.dwCaps = caps;
    desc.dwFlags |= DDSD_CAPS | DDSD_PIXELFORMAT;
    surface = std::make_shared<IDirectDrawSurface>(desc, false, SurfaceGeneration());
    DDSURFACEDESC made;
    // Lock hands out the buffer's address, so this trial lock shows whether pixel memory was
    // really obtained.
    if (surface->Lock(nullptr, made, 0) != DD_OK || !made.lpSurface) {
        surface.reset();
        return DDERR_OUTOFMEMORY;
    }
    surface->Unlock();
    return DD_OK;
}

HRESULT IDirectDraw::GetScanLine(DWORD& line) const
{
    DDPIXELFORMAT f;
    DWORD width, height;
    if (!ScreenPixelFormat(f, width, height))
        return DDERR_GENERIC;
    // Nanoseconds per frame; a rate of 60 gives 16666666.
    const uint64_t period = 1000000000ull / ReadDirectDrawSettings().refreshRate;
    const uint64_t total = height + height / 20 + 1; // lines of the frame with the vertical blank
    const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
    const uint64_t at = (now % period) * total / period;
    line = static_cast<DWORD>(at);
    return at < height ? DD_OK : DDERR_VERTICALBLANKINPROGRESS;
}

} // namespace vhgfx
