// The overlay display object: a video surface shown by the display's overlay or blitted to the window at
// each update, an optional graphics surface for drawing over the video, the window subclassed to keep the
// overlay placed and to stop with the window, and machine-wide overrides of what the device offers.
#include "vhl_display.h"

#include "display_text.h"
#include "krt_internal.h"

#include <vh_registry.h>
#include <vhgfx/ddraw.h>
#include <vhgfx/window.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vhgfx;

// The buffers record keeps its 32-bit layout where pointers have 32 bits.
static_assert(sizeof(void*) != 4 || sizeof(tVHL_DisplayBuffers) == 40, "tVHL_DisplayBuffers layout");

namespace {

constexpr uint32_t kMagic = 0x0D1591A1;
// The bitwise complement of kMagic. Destroy sets it under the object's lock, so a window call that
// was waiting for that lock finds the object dead.
constexpr uint32_t kDeadMagic = 0xF2EA6E5E;
// Name of the window property that holds the object's pointer. windowProc looks it up, and the
// give-back must use the same name.
constexpr const char* kAtom = "VarnholtDisplayAtom";
constexpr const char* kOverrideKey = "Software\\Varnholt\\PANELW32";
constexpr uint32_t kUnusableMode = 0x40031801;

} // namespace

// One object per window. Create fills in the device, primary surface and clipper, which last until
// destroy; start makes the video and graphics surfaces and stop drops them. Fields are changed
// under lock, except the two atomics.
struct tVHL_Display {
    // Read without the object's lock (the window's thread, validity checks) while a destroy sets it.
    std::atomic<uint32_t> magic{kMagic};
    // Recursive because entry points call each other with it held: destroy and the window messages
    // call stop, and drawing text gets and releases a context.
    std::recursive_mutex lock;
    int32_t videoWidth = 0, videoHeight = 0;
    uint32_t bufferCount = 1;
    uint32_t formatCount = 0;
    // The caller's array, not a copy: it is read again whenever start makes a surface, so it must
    // outlive the object. For overlays its order is the order of preference.
    const tVHL_DisplayFormat* formats = nullptr;
    // Part of the video surface to show, right and bottom exclusive. Making a video surface resets
    // it to one whole buffer.
    RECT roi{};
    uint32_t flags = 0;
    // Laid out as a GDI colour, with red in the low byte, then green, then blue; keyPixel turns it
    // into a pixel of the screen's format.
    uint32_t colourKey = 0;
    uint32_t formatIndex = 0;
    HWND window = 0;
    // Where the video goes, in client coordinates of the window; it may be empty or reach past the
    // screen.
    RECT display{};
    std::shared_ptr<IDirectDraw> dd;
    // The video surface holds its buffers either stacked one below the other or as a flip chain;
    // flipping tells which.
    std::shared_ptr<IDirectDrawSurface> primary, video, graphics;
    std::shared_ptr<IDirectDrawClipper> clipper;
    bool overlaySupported = false;
    // Filled only when the device itself reports an overlay; 0 means no alignment.
    DWORD alignBoundarySrc = 0, alignSizeSrc = 0, alignBoundaryDest = 0, alignSizeDest = 0;
    // What can be used, after the machine's overrides; flags above holds what is asked for.
    bool overlayKey = false, bltKey = false, bob = false, overlayStretch = false, bltStretch = false;
    // usingOverlay and flipping describe the surface made last and keep their values after a stop,
    // until start makes the next one.
    bool started = false, usingOverlay = false, overlayShown = false, flipping = false;
    // Buffer named by the last update; computeRects uses it to find the rows of a stacked buffer.
    uint32_t current = 0;
    // Made when the key is first painted and dropped when the key changes.
    HBRUSH keyBrush;
    // The window is this object's from the claim until its procedure is given back; the property
    // and the procedure are taken over, and given back, together (the program's procedure is kept
    // by the window layer meanwhile).
    bool windowClaimed = false;
    bool windowTaken = false;
    // The text style last asked for: the font's four values and the colours (GDI's black on white at first).
    uint32_t weightId = 0, textFlags = 0;
    int32_t textSize = 0;
    uint32_t textColour = 0, backColour = 0xFFFFFF;
    std::vector<HDC> windowDcs;      // window contexts VHL_DisplayGetDC handed out, until they are released
    std::atomic<int> windowCalls{0}; // window procedure calls inside the object
};

namespace {

// Objects alive: a pointer is checked against this set before its magic is read, so a destroyed or
// foreign pointer is refused instead of read.
std::mutex g_liveLock;
std::set<const tVHL_Display*> g_live;

bool valid(const tVHL_Display* d)
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    return d && g_live.count(d) && d->magic == kMagic;
}

// Right and bottom are exclusive, so equal edges are empty, and so are reversed ones.
bool emptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give all zeros rather than reversed edges.
    if (emptyRect(r))
        r = RECT{};
    return r;
}

// True only when the value was read. A missing key or value is the normal case and leaves the
// choice to the caller.
bool readOverride(const char* name, uint32_t& out)
{
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kOverrideKey);
    return key && key->getDword(name, out) == vhreg::Status::Ok;
}

// A stored 0 switches a feature off even where the device has it, and another value switches it on
// where it does not.
bool flagOverride(const char* name, bool fallback)
{
    uint32_t v;
    return readOverride(name, v) ? v != 0 : fallback;
}

// The colour key as a pixel value of the primary surface: the GDI colour the window is painted with, so
// that the overlay shows where the key is painted whatever the screen's channel order.
DWORD keyPixel(const tVHL_Display& d)
{
    DDPIXELFORMAT f;
    // Without an RGB format there are no channel masks to pack into, so the colour is used as it
    // stands.
    if (!d.primary || d.primary->GetPixelFormat(f) != DD_OK || !(f.dwFlags & DDPF_RGB))
        return d.colourKey;
    // Scales an 8-bit channel to the width of its mask and moves it there. On a 5-6-5 screen the
    // key 0x614361 becomes 0x6000 for red, 0x0200 for green and 0x000C for blue, together 0x620C.
    auto pack = [](uint32_t v, uint32_t mask) {
        // An empty mask has no lowest bit, and the search below would not end.
        if (!mask)
            return 0u;
        int low = 0, bits = 0;
        while (!((mask >> low) & 1))
            ++low;
        while ((mask >> (low + bits)) & 1)
            ++bits;
        const uint32_t c = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
        return (c << low) & mask;
    };
    return pack(d.colourKey & 0xFF, f.dwRBitMask) | pack((d.colourKey >> 8) & 0xFF, f.dwGBitMask) |
           pack((d.colourKey >> 16) & 0xFF, f.dwBBitMask);
}

DDPIXELFORMAT formatOf(const tVHL_DisplayFormat& e)
{
    DDPIXELFORMAT f;
    f.dwRGBBitCount = e.uiBitsPerPixel;
    if (e.uiFourCC) {
        f.dwFlags = DDPF_FOURCC;
        f.dwFourCC = e.uiFourCC;
    } else if (e.uiBitsPerPixel > 8) {
        f.dwFlags = DDPF_RGB;
    } else {
        // At 8 bits or fewer the first mask decides: set means luminance, 0 means palette indices.
        f.dwFlags = e.uiMask1 ? DDPF_LUMINANCE : DDPF_RGB | DDPF_PALETTEINDEXED8;
    }
    f.dwRBitMask = e.uiMask1;
    f.dwGBitMask = e.uiMask2;
    f.dwBBitMask = e.uiMask3;
    return f;
}

bool clientToScreen(HWND window, RECT& r)
{
    POINT o;
    if (!ClientToScreen(window, o))
        return false;
    // Both corners move by the same offset, so the size is kept; on failure the rectangle is
    // unchanged.
    r.left += o.x, r.right += o.x, r.top += o.y, r.bottom += o.y;
    return true;
}

// Destination D (screen) and source R (video surface) of the visible part; false when nothing shows.
bool computeRects(tVHL_Display& d, RECT& dst, RECT& src)
{
    // Cleared first, so an early return leaves two empty rectangles.
    dst = src = RECT{};
    const int64_t dispW = d.display.right - d.display.left, dispH = d.display.bottom - d.display.top;
    DDSURFACEDESC screen;
    RECT s = d.display;
    if (dispW <= 0 || dispH <= 0 || !d.window || !d.primary || d.primary->GetSurfaceDesc(screen) != DD_OK ||
        !clientToScreen(d.window, s))
        return false;
    // Only the part on the screen is shown; what is cut off here is cut from the source below in
    // proportion.
    const RECT D = intersect(s, RECT{0, 0, int32_t(screen.dwWidth), int32_t(screen.dwHeight)});
    if (emptyRect(D))
        return false;
    // Every edge of the visible part is mapped into the ROI by the same scale.
    const int64_t roiW = d.roi.right - d.roi.left, roiH = d.roi.bottom - d.roi.top;
    // Distances of the visible edges from the whole rectangle's corner. Left and top round down
    // and right and bottom round up, so a source pixel that shows in part is kept. For a 320-wide
    // ROI shown 640 wide, visible columns 101 to 501 map to 50 to 251.
    const int64_t tl = D.left - s.left, tt = D.top - s.top, tr = D.right - s.left, tb = D.bottom - s.top;
    RECT R{int32_t(d.roi.left + tl * roiW / dispW), int32_t(d.roi.top + tt * roiH / dispH),
           int32_t(d.roi.left + (tr * roiW + dispW - 1) / dispW),
           int32_t(d.roi.top + (tb * roiH + dispH - 1) / dispH)};
    R = intersect(R, d.roi);
    dst = D;
    // Stacked buffers: buffer 1 of a 288-line video starts at row 288. A flip chain has one buffer
    // per surface and needs no offset, and a ROI that already reaches past the first buffer is
    // taken as it is.
    if (d.bufferCount >= 2 && !d.flipping && d.roi.bottom <= d.videoHeight) {
        R.top += d.videoHeight * int32_t(d.current);
        R.bottom += d.videoHeight * int32_t(d.current);
        // Buffer 0 is shown one screen line lower than buffer 1. At the bottom of the screen the
        // destination cannot grow, so the source gives up its last line instead.
        if ((d.flags & VHL_DISPLAY_VIDEO_BOB) && d.bufferCount == 2 && d.current == 0 &&
            dispH > d.videoHeight) {
            ++dst.top;
            if (dst.bottom < int32_t(screen.dwHeight))
                ++dst.bottom;
            else
                --R.bottom;
        }
    }
    if (d.usingOverlay) {
        // Rounds down to a multiple of a by clearing low bits, so a must be a power of two: with
        // 8, 325 becomes 320.
        auto align = [](int32_t& v, DWORD a) {
            if (a)
                v = int32_t(uint32_t(v) & ~(a - 1));
        };
        align(R.left, d.alignBoundarySrc);
        align(R.right, d.alignSizeSrc);
        align(dst.left, d.alignBoundaryDest);
        align(dst.right, d.alignSizeDest);
    }
    src = R;
    // Tested again because alignment can close a narrow rectangle.
    return !emptyRect(src) && !emptyRect(dst);
}

// Places the overlay, or hides it when asked to or when nothing of it is visible. True means the
// overlay accepted the call, so a covered or off-screen overlay still counts as shown and later
// updates bring it back.
bool updateOverlay(tVHL_Display& d, bool show)
{
    if (!d.usingOverlay || !d.video || d.video->IsLost() != DD_OK)
        return false;
    RECT dst, src;
    if (show && computeRects(d, dst, src)) {
        DWORD flags = DDOVER_SHOW | (d.overlayKey ? DDOVER_KEYDEST : 0);
        // The overlay bobs by itself only with a flip chain; stacked buffers get their line shift
        // in computeRects.
        if (d.flipping && d.bob && (d.flags & VHL_DISPLAY_VIDEO_BOB))
            flags |= DDOVER_BOB;
        return d.video->UpdateOverlay(&src, d.primary, &dst, flags) == DD_OK;
    }
    return d.video->UpdateOverlay(nullptr, d.primary, nullptr, DDOVER_HIDE) == DD_OK;
}

// What the window's erase does for the object: the display rectangle (and the graphics surface) in the key.
void paintKey(tVHL_Display& d)
{
    if (!d.window || !IsWindow(d.window) || emptyRect(d.display))
        return;
    // This also wipes whatever the program has drawn on the graphics surface.
    if (d.graphics) {
        DDBLTFX fx;
        fx.dwFillColor = keyPixel(d);
        d.graphics->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    if (!d.keyBrush)
        d.keyBrush = CreateSolidBrush(d.colourKey);
    HDC dc = vhgfx::GetDC(d.window);
    vhgfx::FillRect(dc, d.display, d.keyBrush);
    vhgfx::ReleaseDC(d.window, dc);
}

void invalidate(tVHL_Display& d)
{
    if (d.window && InvalidateRect(d.window, &d.display, true))
        paintKey(d); // the window layer does not erase: the object paints its key itself
}

// Copies the current buffer to the screen with the graphics surface laid over it. Does nothing
// when no part of the rectangle is visible.
void blitToWindow(tVHL_Display& d)
{
    RECT dst, src;
    if (!d.video || !computeRects(d, dst, src))
        return;
    RECT g = dst;
    if (d.graphics) {
        if (d.graphics->IsLost() != DD_OK)
            d.graphics->Restore();
        RECT corner = d.display;
        clientToScreen(d.window, corner);
        // The graphics surface starts at the display rectangle's corner, so the visible part is
        // moved from screen coordinates to that corner.
        g = RECT{dst.left - corner.left, dst.top - corner.top, dst.right - corner.left,
                 dst.bottom - corner.top};
        // The drawing is first laid into the video buffer, leaving out key-coloured pixels, so the
        // screen gets both in one copy. The buffer keeps that drawing until the program writes new
        // video there.
        d.video->Blt(&src, d.graphics, &g, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
    }
    d.primary->Blt(&dst, d.video, &src, DDBLT_WAIT, nullptr);
    // When the video is stretched, the drawing merged into it was scaled twice; laying it over the
    // screen again at its own size restores its detail.
    if (d.graphics &&
        (dst.right - dst.left != src.right - src.left || dst.bottom - dst.top != src.bottom - src.top)) {
        DDBLTFX fx;
        fx.dwDDFX = DDBLTFX_NOTEARING;
        d.primary->Blt(&dst, d.graphics, &g, DDBLT_KEYSRC | DDBLT_DDFX | DDBLT_WAIT, &fx);
    }
}

// Tries the caller's formats in order and keeps the first one the device accepts for an overlay.
// When none is accepted, start falls back to copying.
HRESULT createOverlaySurface(tVHL_Display& d)
{
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = DWORD(d.videoWidth);
    // A chain needs exactly two buffers: the surface shown and one back buffer, each one video
    // high. Otherwise a single surface is made as high as all buffers together.
    const bool chain = d.bufferCount == 2 && (d.flags & VHL_DISPLAY_BUFFER_CHAINS);
    if (chain) {
        desc.dwHeight = DWORD(d.videoHeight);
        desc.dwBackBufferCount = 1;
        desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    } else {
        desc.dwHeight = DWORD(d.videoHeight) * d.bufferCount;
    }
    for (uint32_t i = 0; i < d.formatCount; ++i) {
        desc.ddpfPixelFormat = formatOf(d.formats[i]);
        if (d.dd->CreateSurface(desc, d.video) != DD_OK)
            continue;
        d.roi = RECT{0, 0, int32_t(desc.dwWidth), d.videoHeight};
        d.formatIndex = i;
        d.flipping = chain;
        if (d.overlayKey) {
            // The key is set on the primary because the overlay shows where the screen beneath it
            // has this colour.
            const DDCOLORKEY key{keyPixel(d), keyPixel(d)};
            d.primary->SetColorKey(DDCKEY_DESTOVERLAY, &key);
        }
        return DD_OK;
    }
    return DDERR_INVALIDPIXELFORMAT;
}

// Makes the off-screen surface for copying. It takes the screen's own pixel format, so the
// caller's list must contain exactly that one; formatIndex tells the program which entry it was.
HRESULT createVideoSurface(tVHL_Display& d)
{
    DDPIXELFORMAT p;
    d.primary->GetPixelFormat(p);
    for (uint32_t i = 0; i < d.formatCount; ++i) {
        const tVHL_DisplayFormat& e = d.formats[i];
        // Each kind of format is compared by what identifies it: the code for FourCC, all three
        // masks for RGB, an empty first mask for palettes, and the first mask alone for the rest.
        bool match;
        if (p.dwFlags & DDPF_FOURCC)
            match = e.uiFourCC == p.dwFourCC;
        else if ((p.dwFlags & DDPF_RGB) && !(p.dwFlags & DDPF_PALETTEINDEXED8))
            match = e.uiFourCC == 0 && e.uiBitsPerPixel == p.dwRGBBitCount && e.uiMask1 == p.dwRBitMask &&
                    e.uiMask2 == p.dwGBitMask && e.uiMask3 == p.dwBBitMask;
        else if (p.dwFlags & DDPF_RGB)
            match = e.uiFourCC == 0 && e.uiBitsPerPixel == p.dwRGBBitCount && e.uiMask1 == 0;
        else
            match = e.uiFourCC == 0 && e.uiBitsPerPixel == p.dwRGBBitCount && e.uiMask1 == p.dwRBitMask;
        if (!match)
            continue;
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = DWORD(d.videoWidth);
        desc.dwHeight = DWORD(d.videoHeight) * d.bufferCount;
        desc.ddpfPixelFormat = p;
        // Other entries could only match the same screen format, so a failure here ends the
        // search.
        if (HRESULT hr = d.dd->CreateSurface(desc, d.video); hr != DD_OK)
            return hr;
        d.roi = RECT{0, 0, d.videoWidth, d.videoHeight};
        d.formatIndex = i;
        d.flipping = false;
        return DD_OK;
    }
    return DDERR_INVALIDPIXELFORMAT;
}

// Makes the drawing surface in the size the display rectangle has now, in the screen's format.
HRESULT createGraphicsSurface(tVHL_Display& d)
{
    DDPIXELFORMAT p;
    d.primary->GetPixelFormat(p);
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    // At least one pixel each way, since the display rectangle may be empty.
    desc.dwWidth = DWORD(std::max(1, d.display.right - d.display.left));
    desc.dwHeight = DWORD(std::max(1, d.display.bottom - d.display.top));
    desc.ddpfPixelFormat = p;
    if (HRESULT hr = d.dd->CreateSurface(desc, d.graphics); hr != DD_OK)
        return hr;
    const DDCOLORKEY key{keyPixel(d), keyPixel(d)};
    if (!d.usingOverlay)
        d.graphics->SetColorKey(DDCKEY_SRCBLT, &key);
    // Filled with the key, so it is transparent until the program draws on it.
    DDBLTFX fx;
    fx.dwFillColor = keyPixel(d);
    return d.graphics->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void unsubclass(tVHL_Display& d);

// The object's part of a window message, under its lock; true when the message is answered here.
bool handleMessage(tVHL_Display* d, UINT message, LRESULT& result)
{
    std::lock_guard<std::recursive_mutex> guard(d->lock);
    if (d->magic != kMagic) // destroyed while this call waited for the lock
        return false;
    switch (message) {
    // The window is going away but the object is not: it stops and lets go of the window, and
    // still has to be destroyed by the program.
    case WM_DESTROY:
        VHL_DisplayStop(d);
        unsubclass(*d);
        break;
    case WM_ERASEBKGND:
        paintKey(*d);
        break;
    case WM_PAINT:
        // The window layer does not erase, and the stand-in's overlay is no hardware: what the server
        // exposed gets the key painted and the overlay drawn into it again.
        if (d->overlayShown) {
            paintKey(*d);
            d->overlayShown = updateOverlay(*d, true);
        }
        break;
    // Repaints the current buffer in copy mode. The message is answered here even when there is
    // nothing to repaint, so the program's procedure does not see it.
    case VHL_WM_DISPLAY_REFRESH:
        if (d->started && !d->usingOverlay)
            blitToWindow(*d);
        result = 0;
        return true;
    default:
        break;
    }
    return false;
}

// Runs on the window's thread. From the object's takeover to its give-back the window layer keeps
// the program's procedure: a message the object does not answer alone goes on to it, even while
// the object is being made or destroyed.
LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs with neither the object's lock nor its call count held, so the program's procedure can
    // call the display functions without blocking another thread's destroy.
    auto handOn = [&] {
        const WNDPROC saved = SavedWindowProc(hwnd);
        return saved ? saved(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
    };
    auto* d = reinterpret_cast<tVHL_Display*>(GetProp(hwnd, kAtom));
    {
        // The window's thread may run this while another thread destroys the object: the call is
        // counted, and destroy frees the memory only when no call is inside.
        std::lock_guard<std::mutex> guard(g_liveLock);
        // Destroy removes the object under this same lock, so a call is either counted before the
        // removal or finds no object; in both cases the memory outlives the call.
        if (!d || !g_live.count(d) || d->magic != kMagic)
            d = nullptr;
        else
            ++d->windowCalls;
    }
    if (!d)
        return handOn();
    LRESULT result = 0;
    const bool answered = handleMessage(d, message, result);
    --d->windowCalls; // the object is not touched after this
    return answered ? result : handOn();
}

// The window the object subclassed, taken from it under its lock and given back outside it.
struct Subclass {
    // 0 when there is nothing to give back.
    HWND window = 0;
    // Set once the procedure and property are in the window. A create that failed earlier has only
    // the claim, which is released another way.
    bool taken = false;
    bool claimed = false;
};

// Empties the object's fields as it reads them, so a window is given back once even when its own
// destruction comes before the object's.
Subclass takeSubclass(tVHL_Display& d)
{
    const Subclass taken{d.window, d.windowTaken, d.windowClaimed};
    d.window = 0;
    d.windowTaken = false;
    d.windowClaimed = false;
    return taken;
}

// Putting the procedure back waits for a call in progress on another thread, and that call may be
// waiting for the object's lock: a destroy gives the window back only after letting the lock go.
void restoreSubclass(const Subclass& s)
{
    if (!s.window)
        return;
    // The claim is released only once the program's procedure is back: an object that takes the
    // window next saves that one, never ours.
    if (s.taken)
        GiveBackWindowProc(s.window, kAtom);
    else if (s.claimed)
        ReleaseWindowProc(s.window);
}

void unsubclass(tVHL_Display& d)
{
    restoreSubclass(takeSubclass(d));
}

} // namespace

extern "C" {

// Checks the arguments, claims the window, then sets up the device. Surfaces for the video are
// left to start. The result pointer is null on failure, except when that pointer itself is
// missing.
KRT_API uint32_t VHL_DisplayCreate(uintptr_t hWnd, uint32_t uiVideoWidth, uint32_t uiVideoHeight,
                                   uint32_t uiBufferCount, uint32_t uiFormatCount,
                                   const tVHL_DisplayFormat* psFormats, tVHL_Display** ppDisplay)
{
    if (!ppDisplay)
        return 0x4000EE01;
    *ppDisplay = nullptr;
    if (!psFormats)
        return 0x4000F301;
    if (uiFormatCount == 0)
        return 0x4000F601;
    if (uiVideoWidth == 0 || uiVideoWidth > 32767)
        return 0x4000F901;
    if (uiVideoHeight == 0 || uiVideoHeight > 32767)
        return 0x4000FC01;
    if (uiBufferCount != 1 && uiBufferCount != 2)
        return 0x4000FF01;
    if (!IsWindow(hWnd))
        return 0x40010201;
    // Decided before anything is made or the window touched: the object that shows in the window
    // keeps it whole, and a refused create leaves the caller's window as it was.
    if (!ClaimWindowProc(hWnd))
        return krt::fail("VHL_DisplayCreate", 0x40010301,
                         "The window already shows a display object: one display object per window.");
    auto owned = std::make_unique<tVHL_Display>();
    tVHL_Display& d = *owned;
    // From here a failure must give the claim back, which the destroy in failed does.
    d.windowClaimed = true;
    d.bufferCount = uiBufferCount;
    d.formats = psFormats;
    d.formatCount = uiFormatCount;
    d.window = hWnd;
    d.videoWidth = int32_t(uiVideoWidth);
    d.videoHeight = int32_t(uiVideoHeight);
    d.roi = d.display = RECT{0, 0, d.videoWidth, d.videoHeight};
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        // Entered before the device is touched because failed goes through VHL_DisplayDestroy,
        // which refuses objects that are not in this set.
        g_live.insert(owned.get());
    }
    tVHL_Display* object = owned.release(); // held by the caller until VHL_DisplayDestroy
    auto failed = [object](uint32_t status) {
        VHL_DisplayDestroy(object);
        return status;
    };
    if (DirectDrawCreate(d.dd) != DD_OK)
        return failed(0x40012A02);
    DDCAPS caps;
    if (d.dd->GetCaps(&caps, nullptr) != DD_OK)
        return failed(0x40013402);
    const bool hwOverlay = caps.dwCaps & DDCAPS_OVERLAY;
    // An overlay switched on by override alone keeps alignments of 0 and is placed unaligned.
    if (hwOverlay) {
        d.alignBoundarySrc = caps.dwAlignBoundarySrc;
        d.alignSizeSrc = caps.dwAlignSizeSrc;
        d.alignBoundaryDest = caps.dwAlignBoundaryDest;
        d.alignSizeDest = caps.dwAlignSizeDest;
    }
    d.overlaySupported = flagOverride("Overlay", hwOverlay);
    d.overlayKey = flagOverride("OverlayKey", caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY);
    d.overlayStretch = flagOverride("OverlayStretch", caps.dwCaps & DDCAPS_OVERLAYSTRETCH);
    d.bob = flagOverride("Bob", caps.dwCaps2 & DDCAPS2_CANFLIPODDEVEN);
    d.bltKey = flagOverride("BltKey", caps.dwCKeyCaps & DDCKEYCAPS_SRCBLT);
    d.bltStretch = flagOverride("BltStretch", caps.dwCaps & DDCAPS_BLTSTRETCH);
    // The starting flags follow what was found; VHL_DisplaySetFlag may change them later.
    if (d.overlaySupported)
        d.flags |= VHL_DISPLAY_OVERLAY;
    if (flagOverride("BufferChains", d.overlaySupported && d.bob))
        d.flags |= VHL_DISPLAY_BUFFER_CHAINS;
    if (flagOverride("VideoBob", true))
        d.flags |= VHL_DISPLAY_VIDEO_BOB;
    if (d.dd->SetCooperativeLevel(0, DDSCL_NORMAL) != DD_OK)
        return failed(0x40019802);
    DDSURFACEDESC primary;
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (d.dd->CreateSurface(primary, d.primary) != DD_OK)
        return failed(0x4001A402);
    if (d.dd->CreateClipper(0, d.clipper) != DD_OK)
        return failed(0x4001AC02);
    // Ties copies to the primary to the window's visible area, so they do not paint over other
    // windows.
    if (d.clipper->SetHWnd(0, hWnd) != DD_OK)
        return failed(0x4001B402);
    if (d.primary->SetClipper(d.clipper) != DD_OK)
        return failed(0x4001BC02);
    // Comes after the last step that can fail, so a refused create has not put its procedure into
    // the window.
    d.windowTaken = TakeWindowProc(hWnd, windowProc, kAtom, reinterpret_cast<uintptr_t>(object));
    if (d.overlayKey || d.bltKey) {
        DDPIXELFORMAT f;
        d.primary->GetPixelFormat(f);
        // The default key depends on the screen's depth, and the override replaces either default.
        // With neither kind of keying the key stays 0 and the override is not read.
        d.colourKey =
            ((f.dwFlags & DDPF_RGB) && (f.dwRGBBitCount == 24 || f.dwRGBBitCount == 32)) ? 0x614361 : 0;
        uint32_t key;
        if (readOverride("ColourKey", key))
            d.colourKey = key;
    }
    *ppDisplay = object;
    return 0;
}

// Releases the object in a fixed order: stop, empty, mark dead, let the lock go, give the window
// back, leave the live set, wait, free. The program must have no other call on the object under
// way.
KRT_API uint32_t VHL_DisplayDestroy(tVHL_Display* psDisplay)
{
    if (!valid(psDisplay))
        return 0x4001FE01;
    Subclass subclass;
    {
        std::lock_guard<std::recursive_mutex> guard(psDisplay->lock);
        // Has to come before the magic changes, since stop checks the object too.
        VHL_DisplayStop(psDisplay);
        subclass = takeSubclass(*psDisplay);
        psDisplay->keyBrush.reset();
        psDisplay->graphics.reset();
        psDisplay->video.reset();
        psDisplay->clipper.reset();
        psDisplay->primary.reset();
        psDisplay->dd.reset();
        psDisplay->magic = kDeadMagic;
    }
    restoreSubclass(subclass);
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        g_live.erase(psDisplay);
    }
    // No new window call can enter once the object has left the set; this waits for those already
    // counted, which may still be about to take its lock.
    while (psDisplay->windowCalls.load() != 0)
        std::this_thread::yield();
    std::unique_ptr<tVHL_Display> gone(psDisplay);
    return 0;
}

// Stopping drops the surfaces, so the new size takes effect when start makes the next ones. The
// ROI goes back to the whole picture.
KRT_API uint32_t VHL_DisplaySetVideoSize(tVHL_Display* psDisplay, uint32_t uiWidth, uint32_t uiHeight)
{
    if (!valid(psDisplay))
        return 0x40025C01;
    std::lock_guard<std::recursive_mutex> guard(psDisplay->lock);
    VHL_DisplayStop(psDisplay);
    psDisplay->videoWidth = int32_t(uiWidth);
    psDisplay->videoHeight = int32_t(uiHeight);
    psDisplay->roi = RECT{0, 0, int32_t(uiWidth), int32_t(uiHeight)};
    return 0;
}

// Chooses the part of the video to show from the next placement on. Set it after start, because
// making a surface resets it.
KRT_API uint32_t VHL_DisplaySetVideoRoi(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop, int32_t iRight,
                                        int32_t iBottom)
{
    if (!valid(psDisplay))
        return 0x40027D01;
    tVHL_Display& d = *psDisplay;
    if (iLeft < 0 || iTop < 0 || iRight < iLeft || iBottom < iTop)
        return 0x40028001;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // The limit covers all buffers: with two of 288 lines the bottom may be 576.
    if (iRight > d.videoWidth || int64_t(iBottom) > int64_t(d.videoHeight) * d.bufferCount)
        return 0x40028301;
    DDSURFACEDESC s;
    // An existing surface sets its own limit. A flip chain is only one video high, so the stacked
    // range is refused there.
    if (d.video && d.video->GetSurfaceDesc(s) == DD_OK &&
        (iBottom > int32_t(s.dwHeight) || iRight > int32_t(s.dwWidth)))
        return 0x40029001;
    d.roi = RECT{iLeft, iTop, iRight, iBottom};
    return 0;
}

KRT_API uint32_t VHL_DisplayGetVideoRoi(tVHL_Display* psDisplay, int32_t* piLeft, int32_t* piTop,
                                        int32_t* piRight, int32_t* piBottom)
{
    if (!valid(psDisplay))
        return 0x4002AB01;
    if (!piLeft || !piTop || !piRight || !piBottom)
        return 0x4002AE01;
    std::lock_guard<std::recursive_mutex> guard(psDisplay->lock);
    *piLeft = psDisplay->roi.left, *piTop = psDisplay->roi.top;
    *piRight = psDisplay->roi.right, *piBottom = psDisplay->roi.bottom;
    return 0;
}

// Moves the video within the window; a rectangle of no size is accepted. The overlay follows at
// once, while in copy mode the video reappears with the next update or refresh message.
KRT_API uint32_t VHL_DisplaySetDisplayRect(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop,
                                           int32_t iRight, int32_t iBottom)
{
    if (!valid(psDisplay))
        return 0x4002C801;
    if (iRight < iLeft || iBottom < iTop)
        return 0x4002CB01;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    d.display = RECT{iLeft, iTop, iRight, iBottom};
    invalidate(d);
    if (d.overlayShown)
        d.overlayShown = updateOverlay(d, true);
    return 0;
}

KRT_API uint32_t VHL_DisplayGetDisplayRect(tVHL_Display* psDisplay, int32_t* piLeft, int32_t* piTop,
                                           int32_t* piRight, int32_t* piBottom)
{
    if (!valid(psDisplay))
        return 0x4002F301;
    if (!piLeft || !piTop || !piRight || !piBottom)
        return 0x4002F601;
    std::lock_guard<std::recursive_mutex> guard(psDisplay->lock);
    *piLeft = psDisplay->display.left, *piTop = psDisplay->display.top;
    *piRight = psDisplay->display.right, *piBottom = psDisplay->display.bottom;
    return 0;
}

// Stores a wish. The overlay, graphics and chain flags act when start makes surfaces, while bob is
// read at each placement and update.
KRT_API uint32_t VHL_DisplaySetFlag(tVHL_Display* psDisplay, uint32_t uiFlag, uint32_t uiOn)
{
    if (!valid(psDisplay))
        return 0x40030E01;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const bool on = uiOn != 0;
    switch (uiFlag) {
    case VHL_DISPLAY_OVERLAY:
        if (on && !d.overlaySupported)
            return kUnusableMode;
        break;
    case VHL_DISPLAY_GRAPHICS:
        // Drawing over the video depends on the colour key of the mode now asked for, so choose
        // the overlay flag before this one.
        if (on && !((d.flags & VHL_DISPLAY_OVERLAY) ? d.overlayKey : d.bltKey))
            return 0x40032101;
        break;
    case VHL_DISPLAY_BUFFER_CHAINS:
    case VHL_DISPLAY_VIDEO_BOB:
        break;
    // These two report what the device can do and cannot be set.
    case VHL_DISPLAY_KEY:
    case VHL_DISPLAY_STRETCH:
        return 0x40032801;
    default:
        return 0x40032B01;
    }
    d.flags = on ? d.flags | uiFlag : d.flags & ~uiFlag;
    return 0;
}

// Answers 0 or 1, but a bad object or flag gives a status code, so compare with 1 rather than
// testing for non-zero.
KRT_API uint32_t VHL_DisplayGetFlag(tVHL_Display* psDisplay, uint32_t uiFlag)
{
    if (!valid(psDisplay))
        return 0x40034501;
    const tVHL_Display& d = *psDisplay;
    const bool overlay = d.flags & VHL_DISPLAY_OVERLAY;
    switch (uiFlag) {
    case VHL_DISPLAY_OVERLAY:
        // Tells whether the surface made last is an overlay, not merely whether one was asked for.
        return overlay && d.usingOverlay ? 1 : 0;
    case VHL_DISPLAY_KEY:
        return (overlay ? d.overlayKey : d.bltKey) ? 1 : 0;
    case VHL_DISPLAY_GRAPHICS:
    case VHL_DISPLAY_BUFFER_CHAINS:
        return (d.flags & uiFlag) ? 1 : 0;
    case VHL_DISPLAY_STRETCH:
        return (overlay ? d.overlayStretch : d.bltStretch) ? 1 : 0;
    case VHL_DISPLAY_VIDEO_BOB:
        // An overlay in a flip chain needs the device's own bob; stacked buffers do without. Copy
        // mode needs two buffers to alternate.
        if (d.usingOverlay)
            return d.flipping && !d.bob ? 0 : (d.flags & uiFlag) ? 1 : 0;
        return (d.flags & uiFlag) && d.bufferCount == 2 ? 1 : 0;
    default:
        return 0x40036901;
    }
}

KRT_API uint32_t VHL_DisplaySetColourKey(tVHL_Display* psDisplay, uint8_t ucRed, uint8_t ucGreen,
                                         uint8_t ucBlue)
{
    if (!valid(psDisplay))
        return 0x4006E901;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    d.colourKey = ucRed | (uint32_t(ucGreen) << 8) | (uint32_t(ucBlue) << 16);
    // The next paintKey makes a brush in the new colour.
    d.keyBrush.reset();
    const DDCOLORKEY key{keyPixel(d), keyPixel(d)};
    // The key lives on a different surface in each mode: the primary for the overlay, the graphics
    // surface for copying.
    if (d.overlayKey && d.usingOverlay && d.primary->SetColorKey(DDCKEY_DESTOVERLAY, &key) != DD_OK)
        return 0x40070403;
    if (d.bltKey && !d.usingOverlay && d.graphics) {
        if (d.graphics->SetColorKey(DDCKEY_SRCBLT, &key) != DD_OK)
            return 0x40071703;
        // The background must take the new key to stay transparent; this erases the program's
        // drawing, which has to be redone.
        DDBLTFX fx;
        fx.dwFillColor = key.dwColorSpaceLowValue;
        d.graphics->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    return 0;
}

KRT_API uint32_t VHL_DisplayGetColourKey(tVHL_Display* psDisplay, uint8_t* pucRed, uint8_t* pucGreen,
                                         uint8_t* pucBlue)
{
    if (!valid(psDisplay))
        return 0x40073501;
    if (!pucRed || !pucGreen || !pucBlue)
        return 0x40073801;
    std::lock_guard<std::recursive_mutex> guard(psDisplay->lock);
    *pucRed = uint8_t(psDisplay->colourKey);
    *pucGreen = uint8_t(psDisplay->colourKey >> 8);
    *pucBlue = uint8_t(psDisplay->colourKey >> 16);
    return 0;
}

// Makes whatever surfaces are absent and tells the program where to write its video. Calling it
// again while started keeps the existing surfaces and describes them anew.
KRT_API uint32_t VHL_DisplayStart(tVHL_Display* psDisplay, tVHL_DisplayBuffers* psBuffers)
{
    if (!valid(psDisplay))
        return 0x40037D01;
    if (!psBuffers)
        return 0x40038001;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // A lost surface is replaced here, which makes a new start the way out when update reports a
    // loss.
    if (d.video && d.video->IsLost() != DD_OK)
        d.video.reset();
    if (!d.video) {
        d.usingOverlay = false;
        // An overlay that cannot be had is no error: copying is tried next, and only its failure
        // ends the call.
        if (d.overlaySupported && (d.flags & VHL_DISPLAY_OVERLAY) && createOverlaySurface(d) == DD_OK)
            d.usingOverlay = true;
        if (!d.usingOverlay && createVideoSurface(d) != DD_OK)
            return 0x4003A501;
    }
    if (!d.graphics && !d.usingOverlay && (d.flags & VHL_DISPLAY_GRAPHICS) &&
        createGraphicsSurface(d) != DD_OK) {
        d.graphics.reset();
        return 0x4003B301;
    }
    DDSURFACEDESC s;
    // Locked only to learn the address and pitch. The addresses are good as long as the surface,
    // so not past a stop.
    if (d.video->Lock(nullptr, s, DDLOCK_WAIT) != DD_OK)
        return 0x4003C301;
    d.video->Unlock();
    *psBuffers = tVHL_DisplayBuffers{};
    psBuffers->uiFormatIndex = d.formatIndex;
    psBuffers->uiBufferCount = 1;
    psBuffers->pBuffer[0] = s.lpSurface;
    psBuffers->uiPitch = uint32_t(s.lPitch);
    psBuffers->uiVideoWidth = uint32_t(d.videoWidth);
    psBuffers->uiVideoHeight = uint32_t(d.videoHeight);
    // Each flip brings another buffer of the chain to the front to be locked, so its address can
    // be noted too.
    if (d.flipping) {
        for (DWORD i = 0; i < s.dwBackBufferCount && psBuffers->uiBufferCount < 3; ++i) {
            DDSURFACEDESC b;
            if (d.video->Flip(nullptr, 0) != DD_OK || d.video->Lock(nullptr, b, DDLOCK_WAIT) != DD_OK)
                return 0x4003F201;
            d.video->Unlock();
            psBuffers->pBuffer[psBuffers->uiBufferCount++] = b.lpSurface;
        }
    }
    if (d.usingOverlay) {
        // Painted before the overlay is placed, because a keyed overlay shows only over this
        // colour.
        paintKey(d);
        d.overlayShown = updateOverlay(d, true);
    }
    d.started = true;
    // The object counts as started even when the overlay could not be shown, so a later update can
    // try again.
    return d.usingOverlay && !d.overlayShown ? 0x40040403 : 0;
}

// Hides the video and drops its surfaces; the device and the window stay with the object for
// another start. Stopping twice does no harm.
KRT_API uint32_t VHL_DisplayStop(tVHL_Display* psDisplay)
{
    if (!valid(psDisplay))
        return 0x40041501;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (d.overlayShown) {
        // The overlay is hidden while its surface still exists.
        if (d.usingOverlay && d.video && d.video->IsLost() == DD_OK)
            updateOverlay(d, false);
        d.overlayShown = false;
    }
    d.graphics.reset();
    d.video.reset();
    if (d.started) {
        d.started = false;
        // Paints the key over the last picture.
        invalidate(d);
    }
    return 0;
}

// Shows the given buffer. A copy is made at once, a chain is flipped, and a stacked overlay is
// moved to the buffer's rows.
KRT_API uint32_t VHL_DisplayUpdate(tVHL_Display* psDisplay, uint32_t uiBuffer)
{
    if (!valid(psDisplay))
        return 0x40044301;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!d.started || !d.primary || !d.video)
        return 0x40044602;
    if (uiBuffer >= d.bufferCount)
        return 0x40044901;
    d.current = uiBuffer;
    if (d.video->IsLost() != DD_OK)
        return 0x40045203;
    if (!d.usingOverlay)
        blitToWindow(d);
    if (d.flipping) {
        DWORD flags = DDFLIP_WAIT;
        // Buffer 0 is shown as the odd field and buffer 1 as the even one.
        if (d.usingOverlay && d.bob && (d.flags & VHL_DISPLAY_VIDEO_BOB))
            flags |= uiBuffer == 0 ? DDFLIP_ODD : DDFLIP_EVEN;
        d.video->Flip(nullptr, flags);
    }
    // Placed again on each update, so the overlay follows a window that has moved.
    if (d.usingOverlay)
        d.overlayShown = updateOverlay(d, true);
    return 0;
}

// Gives a context whose origin is the display rectangle's corner, in both modes. Null means there
// is nothing to draw on; anything else must go back through VHL_DisplayReleaseDC.
KRT_API void* VHL_DisplayGetDC(tVHL_Display* psDisplay)
{
    if (!valid(psDisplay))
        return nullptr;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    HDC dc;
    if (d.graphics) {
        // Blit mode: drawing goes into the graphics surface, which each update keys over the video.
        if (d.graphics->GetDC(dc) != DD_OK)
            return nullptr;
        return dc.get();
    }
    // With the overlay, drawing goes onto the window itself (the video shows only through the key), with
    // the display rectangle's corner as the origin and its size as the clip.
    if (!d.usingOverlay || !(d.flags & VHL_DISPLAY_GRAPHICS) || !d.window || !IsWindow(d.window))
        return nullptr;
    dc = vhgfx::GetDC(d.window);
    if (!dc)
        return nullptr;
    // Logical point 0, 0 lands on the display rectangle's corner; with a left edge of 100, x = 20
    // is drawn at client column 120.
    SetWindowOrgEx(dc, -d.display.left, -d.display.top, nullptr);
    IntersectClipRect(dc, 0, 0, d.display.right - d.display.left, d.display.bottom - d.display.top);
    // The caller gets a bare pointer, so this reference keeps the context alive until it is
    // released.
    d.windowDcs.push_back(dc);
    return dc.get();
}

KRT_API uint32_t VHL_DisplayReleaseDC(tVHL_Display* psDisplay, void* hDC)
{
    if (!valid(psDisplay))
        return 0x40078501;
    if (!hDC)
        return 0x40078801;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!d.graphics) {
        // Only a context handed out here and not yet released is accepted.
        const auto found = std::find_if(d.windowDcs.begin(), d.windowDcs.end(),
                                        [hDC](const HDC& dc) { return dc.get() == hDC; });
        if (found == d.windowDcs.end())
            return 0x40000003;
        // Copied before the list entry goes, so the context lives through its release.
        HDC dc = *found;
        d.windowDcs.erase(found);
        return vhgfx::ReleaseDC(d.window, dc) ? 0 : 0x40000003;
    }
    HDC dc(HDC(), static_cast<DeviceContext*>(hDC)); // the caller's copy of the surface's context
    return d.graphics->ReleaseDC(dc) == DD_OK ? 0 : 0x40000003;
}

// Takes client coordinates, like the display rectangle, and fills only the part inside it.
KRT_API uint32_t VHL_DisplayFillRect(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop, int32_t iRight,
                                     int32_t iBottom, uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue)
{
    if (!valid(psDisplay))
        return 0x4007DB01;
    if (iLeft < 0 || iTop < 0 || iRight < iLeft || iBottom < iTop)
        return 0x4007DE01;
    tVHL_Display& d = *psDisplay;
    const RECT r = intersect(RECT{iLeft, iTop, iRight, iBottom}, d.display);
    // Nothing to fill counts as success, even when there is no surface to draw on.
    if (emptyRect(r))
        return 0;
    void* raw = VHL_DisplayGetDC(psDisplay);
    if (!raw)
        return 0x4007ED02;
    HBRUSH brush = CreateSolidBrush(RGB(ucRed, ucGreen, ucBlue));
    if (!brush)
        return 0x4007F302;
    HDC dc(HDC(), static_cast<DeviceContext*>(raw));
    // Moved to the context's origin: with a display left of 100, a left of 120 becomes 20.
    FillRect(dc,
             RECT{r.left - d.display.left, r.top - d.display.top, r.right - d.display.left,
                  r.bottom - d.display.top},
             brush);
    VHL_DisplayReleaseDC(psDisplay, raw);
    return 0;
}

// Draws text at a position measured from the display rectangle's corner.
KRT_API uint32_t VHL_DisplayText(tVHL_Display* psDisplay, const char* pszText, int32_t iX, int32_t iY,
                                 const tVHL_DisplayTextStyle* psStyle)
{
    if (!valid(psDisplay))
        return 0x40081001;
    if (!pszText)
        return 0x40081301;
    tVHL_Display& d = *psDisplay;
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // The style is remembered, so a call without one repeats the last.
    if (psStyle) {
        d.textSize = psStyle->iSize;
        d.weightId = psStyle->uiWeightId;
        d.textFlags = psStyle->uiTextFlags;
        d.textColour = RGB(psStyle->ucTextRed, psStyle->ucTextGreen, psStyle->ucTextBlue);
        d.backColour = RGB(psStyle->ucBackRed, psStyle->ucBackGreen, psStyle->ucBackBlue);
    }
    void* raw = VHL_DisplayGetDC(psDisplay);
    if (!raw)
        return 0; // nothing to draw on, as with a context that cannot be had
    auto* dc = static_cast<DeviceContext*>(raw);
    krt::SurfaceTextLook look;
    look.size = d.textSize;
    look.weightId = d.weightId;
    look.flags = d.textFlags;
    look.text = d.textColour;
    look.background = d.backColour;
    // A context with a selected surface is drawn straight into its pixels; a window's context goes
    // through the window layer.
    if (dc->selected)
        krt::drawSurfaceText(dc->selected->pixels(), iX, iY, pszText, look);
    else if (dc->window())
        krt::drawWindowText(HDC(HDC(), dc), iX, iY, pszText, look);
    VHL_DisplayReleaseDC(psDisplay, raw);
    return 0;
}

KRT_API uint32_t VHL_DisplayGetScanLine(tVHL_Display* psDisplay, uint32_t* puiLine)
{
    if (!valid(psDisplay))
        return 0x4000D001;
    // Stays 0 when the device supplies no line; the caller may also pass no place for it.
    DWORD line = 0;
    psDisplay->dd->GetScanLine(line);
    if (puiLine)
        *puiLine = line;
    return 0;
}

} // extern "C"
