// DirectDraw-like surfaces: memory and client-memory buffers, locks, blits (copy, nearest stretch, colour
// fill, source key) onto surfaces and onto the screen through a clipper's window, flips, colour keys and
// the overlay drawn into the destination key of the clipper's window.
#include "ddraw_pixels.h"
#include "ddraw_settings.h"
#include "vhgfx/window.h"
#include "window_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vhgfx {

// Holds surface pixels in memory and copies them between surfaces or into the window of the
// primary surface's clipper. Blt maps destination pixels back to source pixels through index
// tables and converts formats by way of BGRX. A primary surface has no memory: drawing to it goes
// straight to the window. An overlay remembers its placement and last drawn pixels, so Blt, Flip
// and UpdateOverlay can all redraw it through showOverlay. Lost surfaces refuse drawing and
// locking until Restore.
struct IDirectDrawSurface::Buffer {
    // Points into the section, the heap vector or the caller's memory, and owns nothing itself.
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    std::shared_ptr<DibSection> dib; // 32-bit RGB surfaces: device contexts draw into it
    // Stays empty when the pixels live in a section or in the caller's memory; SetSurfaceDesc
    // relies on that to tell them apart.
    std::vector<uint8_t> heap;
};

// Where an overlay is shown, plus a record of its last drawing that lets a later one recognise its
// own pixels in the window.
struct IDirectDrawSurface::Placement {
    RECT source;
    RECT dest; // screen coordinates
    DWORD flags = 0;
    // Weak, so a shown overlay does not keep the primary surface alive; showOverlay fails once it
    // is gone.
    std::weak_ptr<IDirectDrawSurface> primary;
    // What the last showing drew into the window (client coordinates) and where the key showed.
    RECT drawn{};
    // The whole drawn rectangle row by row, including window pixels that were left alone.
    std::vector<uint32_t> pixels;
    // One entry per element of pixels: 1 where video was drawn, 0 where the window's own pixel
    // stayed.
    std::vector<uint8_t> keyed;
};

namespace {

bool emptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Empty rectangles are refused too, so an accepted one has at least one pixel to address.
bool inside(const RECT& r, DWORD width, DWORD height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= static_cast<int32_t>(width) &&
           r.bottom <= static_cast<int32_t>(height) && !emptyRect(r);
}

RECT whole(const DDSURFACEDESC& d)
{
    return RECT{0, 0, int32_t(d.dwWidth), int32_t(d.dwHeight)};
}

// The layout that gets a DibSection, and so the one that GetDC can serve.
bool plainBgrx(const DDPIXELFORMAT& f)
{
    return (f.dwFlags & DDPF_RGB) && !(f.dwFlags & DDPF_PALETTEINDEXED8) && f.dwRGBBitCount == 32 &&
           f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF;
}

// The part of a client-coordinate rectangle inside the window's client area.
bool clipToClient(HWND window, RECT& r)
{
    RECT client;
    if (!GetClientRect(window, client))
        return false;
    // The rectangle is narrowed in place even when nothing remains, so it has no use after a false
    // result.
    r.left = std::max(r.left, client.left);
    r.top = std::max(r.top, client.top);
    r.right = std::min(r.right, client.right);
    r.bottom = std::min(r.bottom, client.bottom);
    return !emptyRect(r);
}

// The window's pixels in r (client coordinates, inside the client area) as BGRX; false when unreadable.
bool readWindow(HWND window, const RECT& r, std::vector<uint32_t>& out)
{
    auto conn = WindowSystem::instance().connection();
    if (!conn || !conn->bgrxScreen())
        return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        conn->get(),
        xcb_get_image(conn->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window),
                      int16_t(r.left), int16_t(r.top), uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    // No reply means the server refused the request, for instance because the rectangle reaches
    // outside the window.
    if (!reply)
        return false;
    // A reply with fewer than four bytes per pixel would make the copy below read past its end.
    const bool whole = xcb_get_image_data_length(reply) >= w * h * 4;
    if (whole) {
        out.resize(size_t(w) * h);
        std::memcpy(out.data(), xcb_get_image_data(reply), out.size() * 4);
        // The unused top byte may hold anything; clearing it lets pixels be compared directly with
        // keys and remembered values.
        for (uint32_t& p : out)
            p &= 0xFFFFFF;
    }
    // The reply belongs to the caller of xcb_get_image_reply and is released with free on both
    // outcomes.
    free(reply);
    return whole;
}

struct Window {
    HWND hwnd = 0;
    POINT origin; // the client origin on the screen
};

HRESULT windowOf(const std::shared_ptr<IDirectDrawClipper>& clipper, Window& w)
{
    if (!clipper || !clipper->window())
        return DDERR_NOCLIPPERATTACHED;
    w.hwnd = clipper->window();
    // ClientToScreen adds to the point, so it has to start at zero to yield the client origin.
    w.origin = POINT{};
    return ClientToScreen(w.hwnd, w.origin) ? DD_OK : DDERR_INVALIDOBJECT;
}

// Both ends of the range match, and the stored value is compared as one number, not channel by
// channel.
bool keyedValue(bool hasKey, const DDCOLORKEY& key, uint32_t raw)
{
    return hasKey && raw >= key.dwColorSpaceLowValue && raw <= key.dwColorSpaceHighValue;
}

} // namespace

// Builds one buffer, or one plus the back buffer count for a flipping surface. Each takes its
// memory from the caller, a DibSection or the heap, in that order of preference.
IDirectDrawSurface::IDirectDrawSurface(const DDSURFACEDESC& desc, bool primary, uint32_t generation)
    : desc_(desc), primary_(primary), generation_(generation)
{
    if (primary)
        return;
    const size_t count = 1 + ((desc.ddsCaps.dwCaps & DDSCAPS_FLIP) ? desc.dwBackBufferCount : 0);
    const int bytes = PixelBytes(desc.ddpfPixelFormat);
    for (size_t i = 0; i < count; ++i) {
        auto b = std::make_unique<Buffer>();
        // The memory is used in place, so the caller must keep it valid for as long as the surface
        // uses it.
        if (desc.dwFlags & DDSD_LPSURFACE) {
            b->data = static_cast<uint8_t*>(desc.lpSurface);
            b->pitch = desc.lPitch;
        } else if (plainBgrx(desc.ddpfPixelFormat) && desc.dwWidth <= 32767 && desc.dwHeight <= 32767) {
            b->dib = std::make_shared<DibSection>(int(desc.dwWidth), int(desc.dwHeight));
            // A section without valid pixels leaves null here, which CreateSurface finds with its
            // trial lock.
            b->data = b->dib->pixels().valid() ? b->dib->pixels().data() : nullptr;
            b->pitch = int32_t(b->dib->pixels().stride());
        } else {
            // Lines are rounded up to four bytes: 5 pixels of 3 bytes take 15 and get 16. An odd
            // YUY2 width also gains room for its last whole pair, 5 pixels going from 10 to 12.
            b->pitch = int32_t((size_t(desc.dwWidth) * bytes + 3) & ~size_t(3));
            b->heap.assign(size_t(b->pitch) * desc.dwHeight, 0);
            b->data = b->heap.data();
        }
        buffers_.push_back(std::move(b));
    }
    // The stored description keeps no address; Lock fills it in from the current front buffer,
    // which Flip or SetSurfaceDesc may have changed.
    desc_.dwFlags &= ~DDSD_LPSURFACE;
    desc_.lpSurface = nullptr;
}

IDirectDrawSurface::~IDirectDrawSurface() = default;

HRESULT IDirectDrawSurface::IsLost() const
{
    return generation_ == SurfaceGeneration() ? DD_OK : DDERR_SURFACELOST;
}

// A primary surface takes on the screen's present size and format. Other surfaces keep their
// buffers as they are and just receive the current stamp.
HRESULT IDirectDrawSurface::Restore()
{
    if (primary_) {
        DDPIXELFORMAT f;
        DWORD w, h;
        if (!ScreenPixelFormat(f, w, h))
            return DDERR_GENERIC;
        desc_.ddpfPixelFormat = f;
        desc_.dwWidth = w;
        desc_.dwHeight = h;
    }
    generation_ = SurfaceGeneration();
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC& desc) const
{
    desc = desc_;
    if (!buffers_.empty())
        desc.lPitch = buffers_[front_]->pitch;
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetPixelFormat(DDPIXELFORMAT& format) const
{
    format = desc_.ddpfPixelFormat;
    return DD_OK;
}

// Swaps the memory under a surface, with its size, pitch and, if given, format. All checks come
// before the first assignment, so a refused call changes nothing.
HRESULT IDirectDrawSurface::SetSurfaceDesc(const DDSURFACEDESC& desc, DWORD)
{
    // Only surfaces over the caller's memory take new memory.
    if (primary_ || buffers_.size() != 1 || buffers_[0]->dib || !buffers_[0]->heap.empty())
        return DDERR_INVALIDOBJECT;
    if (!(desc.dwFlags & DDSD_LPSURFACE) || !desc.lpSurface || !(desc.dwFlags & DDSD_PITCH) ||
        !(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT) || desc.dwWidth == 0 ||
        desc.dwHeight == 0)
        return DDERR_INVALIDPARAMS;
    const DDPIXELFORMAT f = (desc.dwFlags & DDSD_PIXELFORMAT) ? desc.ddpfPixelFormat : desc_.ddpfPixelFormat;
    if (!SupportedFormat(f))
        return DDERR_INVALIDPIXELFORMAT;
    // A line must fit within the pitch, or neighbouring lines would overlap.
    if (desc.lPitch < static_cast<int32_t>(desc.dwWidth) * PixelBytes(f))
        return DDERR_INVALIDPARAMS;
    desc_.dwWidth = desc.dwWidth;
    desc_.dwHeight = desc.dwHeight;
    desc_.ddpfPixelFormat = f;
    buffers_[0]->data = static_cast<uint8_t*>(desc.lpSurface);
    buffers_[0]->pitch = desc.lPitch;
    return DD_OK;
}

// The clipper is shared, and its window is looked up at each drawing, so a later SetHWnd takes
// effect without setting it again.
HRESULT IDirectDrawSurface::SetClipper(const std::shared_ptr<IDirectDrawClipper>& clipper)
{
    if (!primary_ && clipper)
        return DDERR_INVALIDPARAMS; // clippers cut blits to the screen only here
    clipper_ = clipper;
    return DD_OK;
}

// A null key removes the stored one. Source keys are tested before overlay keys, so a call with
// both flags sets just the source key. The overlay key lives on the primary surface, where
// showOverlay looks for it.
HRESULT IDirectDrawSurface::SetColorKey(DWORD flags, const DDCOLORKEY* key)
{
    if (flags & DDCKEY_SRCBLT) {
        hasSrcKey_ = key != nullptr;
        if (key)
            srcKey_ = *key;
        return DD_OK;
    }
    if (flags & DDCKEY_DESTOVERLAY) {
        if (!primary_)
            return DDERR_INVALIDPARAMS;
        hasDestOverlayKey_ = key != nullptr;
        if (key)
            destOverlayKey_ = *key;
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

// Gives direct access to the whole front buffer. Partial rectangles are refused, and so is the
// primary surface, which has no memory to point to.
HRESULT IDirectDrawSurface::Lock(const RECT* rect, DDSURFACEDESC& desc, DWORD)
{
    if (rect || primary_ || buffers_.empty())
        return DDERR_INVALIDPARAMS;
    if (IsLost() != DD_OK)
        return DDERR_SURFACELOST;
    GetSurfaceDesc(desc);
    desc.lpSurface = buffers_[front_]->data;
    desc.dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
    return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock()
{
    return primary_ ? DDERR_INVALIDPARAMS : DD_OK;
}

// Copies or fills a rectangle, to the clipper's window for a primary surface and to the front
// buffer otherwise. On the primary, the destination is in screen coordinates and gets clipped;
// elsewhere it must lie inside the surface.
HRESULT IDirectDrawSurface::Blt(const RECT* dest, const std::shared_ptr<IDirectDrawSurface>& source,
                                const RECT* sourceRect, DWORD flags, const DDBLTFX* fx)
{
    if (IsLost() != DD_OK || (source && source->IsLost() != DD_OK))
        return DDERR_SURFACELOST;
    const RECT d = dest ? *dest : whole(desc_);
    if (emptyRect(d))
        return DDERR_INVALIDRECT;
    const DirectDrawSettings settings = ReadDirectDrawSettings();
    const bool fill = (flags & DDBLT_COLORFILL) != 0;
    RECT s{};
    if (fill) {
        if (!fx)
            return DDERR_INVALIDPARAMS;
    } else {
        // A primary surface has no buffer, so it cannot be read from.
        if (!source || source->primary_)
            return DDERR_INVALIDPARAMS;
        s = sourceRect ? *sourceRect : whole(source->desc_);
        // Source lines are read straight from memory, so the rectangle is checked here instead of
        // being clipped.
        if (!inside(s, source->desc_.dwWidth, source->desc_.dwHeight))
            return DDERR_INVALIDRECT;
        if ((s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) &&
            !settings.bltStretch)
            return DDERR_NOSTRETCHHW;
        if ((flags & DDBLT_KEYSRC) && !settings.bltKey)
            return DDERR_NOCOLORKEYHW;
    }
    // DDBLT_KEYSRC on a source without a key gives a plain copy, not an error.
    const bool keyed = !fill && (flags & DDBLT_KEYSRC) && source->hasSrcKey_;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // The tables give a source column and row for each destination pixel. They cover the full
    // destination before clipping, so a partly hidden window does not change the scale.
    const std::vector<int32_t> cols =
        fill ? std::vector<int32_t>() : StretchIndices(s.left, s.right - s.left, dw);
    const std::vector<int32_t> rows =
        fill ? std::vector<int32_t>() : StretchIndices(s.top, s.bottom - s.top, dh);
    // A fill may come without a source, so the surface's own format stands in and source is not
    // touched.
    const DDPIXELFORMAT& sf = fill ? desc_.ddpfPixelFormat : source->desc_.ddpfPixelFormat;
    const int sBytes = PixelBytes(sf);
    const Buffer* from = fill ? nullptr : source->buffers_[source->front_].get();
    auto sourceLine = [&](int j) { return from->data + size_t(from->pitch) * size_t(rows[j]); };

    if (primary_) {
        Window w;
        if (HRESULT hr = windowOf(clipper_, w); hr != DD_OK)
            return hr;
        auto conn = WindowSystem::instance().connection();
        if (!conn || !conn->bgrxScreen())
            return DDERR_UNSUPPORTED; // the stand-in draws BGRX pixels only
        // Moves the rectangle from screen to client coordinates: a left edge of 350 with the
        // client origin at 300 becomes 50.
        RECT c{d.left - w.origin.x, d.top - w.origin.y, d.right - w.origin.x, d.bottom - w.origin.y};
        if (!clipToClient(w.hwnd, c))
            return DD_OK; // clipped away
        const int cw = c.right - c.left, ch = c.bottom - c.top;
        std::vector<uint32_t> out(size_t(cw) * ch, fill ? fx->dwFillColor & 0xFFFFFF : 0);
        if (!fill) {
            // Pixels that match the key are skipped below, so the window's present content has to
            // be there first. Other copies overwrite every pixel and save the read.
            if (keyed && !readWindow(w.hwnd, c, out))
                return DDERR_GENERIC;
            for (int y = 0; y < ch; ++y) {
                // First visible row within the unclipped destination: with d.top 150 and the
                // client origin at 200, c.top is 0 and j is 50, so the 50 rows above the window
                // are passed over.
                const int j = c.top + w.origin.y - d.top;
                const uint8_t* line = sourceLine(j + y - 0);
                for (int x = 0; x < cw; ++x) {
                    const int i = c.left + w.origin.x - d.left + x;
                    // The key is compared with the stored source value, before any conversion to
                    // BGRX.
                    if (keyed && keyedValue(true, source->srcKey_, LoadRaw(line, cols[i], sBytes)))
                        continue;
                    out[size_t(y) * cw + x] = ToBgrx(sf, line, cols[i]);
                }
            }
        }
        PresentPixels(w.hwnd, c.left, c.top, cw, ch, reinterpret_cast<const uint8_t*>(out.data()),
                      size_t(cw) * 4);
        return DD_OK;
    }

    if (!inside(d, desc_.dwWidth, desc_.dwHeight))
        return DDERR_INVALIDRECT;
    const DDPIXELFORMAT& df = desc_.ddpfPixelFormat;
    if ((df.dwFlags & DDPF_FOURCC) && !fill && !SameFormat(df, sf))
        return DDERR_UNSUPPORTED; // YUY2 surfaces are written by their owners, not converted into
    const int dBytes = PixelBytes(df);
    Buffer& to = *buffers_[front_];
    // Equal formats are copied as stored values, which avoids conversion loss and is the way YUY2
    // reaches YUY2.
    const bool same = !fill && SameFormat(df, sf);
    for (int y = 0; y < dh; ++y) {
        uint8_t* out = to.data + size_t(to.pitch) * size_t(d.top + y);
        if (fill) {
            // Here the fill colour is a raw value in this surface's format, while on the primary
            // surface it is taken as BGRX.
            for (int x = d.left; x < d.right; ++x)
                StoreRaw(out, x, dBytes, fx->dwFillColor);
            continue;
        }
        const uint8_t* line = sourceLine(y);
        for (int x = 0; x < dw; ++x) {
            const uint32_t raw = LoadRaw(line, cols[x], sBytes);
            if (keyed && keyedValue(true, source->srcKey_, raw))
                continue;
            StoreRaw(out, d.left + x, dBytes, same ? raw : FromBgrx(df, ToBgrx(sf, line, cols[x])));
        }
    }
    // New pixels in a shown overlay must also reach the window. The result is ignored because the
    // blit itself has already succeeded.
    if (this != source.get() && overlay_ && (overlay_->flags & DDOVER_SHOW))
        showOverlay();
    return DD_OK;
}

// Moves the front to the next buffer in a ring without copying pixels; with three buffers, index 2
// is followed by 0. Both arguments are ignored.
HRESULT IDirectDrawSurface::Flip(const std::shared_ptr<IDirectDrawSurface>&, DWORD)
{
    if (buffers_.size() < 2)
        return DDERR_NOTFLIPPABLE;
    if (IsLost() != DD_OK)
        return DDERR_SURFACELOST;
    front_ = (front_ + 1) % buffers_.size();
    if (overlay_ && (overlay_->flags & DDOVER_SHOW))
        showOverlay();
    return DD_OK;
}

// Hides the overlay, or records a new placement and draws it at once. The source must lie inside
// this surface, while the destination may reach beyond the window and is clipped when drawn.
HRESULT IDirectDrawSurface::UpdateOverlay(const RECT* sourceRect,
                                          const std::shared_ptr<IDirectDrawSurface>& dest,
                                          const RECT* destRect, DWORD flags)
{
    if (!(desc_.ddsCaps.dwCaps & DDSCAPS_OVERLAY))
        return DDERR_INVALIDPARAMS;
    if (IsLost() != DD_OK)
        return DDERR_SURFACELOST;
    if (flags & DDOVER_HIDE) {
        // The key shows again where the video was drawn.
        if (overlay_) {
            auto primary = overlay_->primary.lock();
            Window w;
            // Painting the key back needs a key, a usable window and a remembered drawing; if one
            // is missing, the overlay is just forgotten.
            if (primary && primary->hasDestOverlayKey_ && windowOf(primary->clipper_, w) == DD_OK &&
                !overlay_->pixels.empty()) {
                std::vector<uint32_t> now;
                RECT r = overlay_->drawn;
                if (readWindow(w.hwnd, r, now) && now.size() == overlay_->pixels.size()) {
                    // A pixel goes back to the key only if video was put there and it still shows
                    // the same value, so whatever was painted over it since then stays.
                    for (size_t i = 0; i < now.size(); ++i)
                        if (overlay_->keyed[i] && now[i] == overlay_->pixels[i])
                            now[i] = primary->destOverlayKey_.dwColorSpaceLowValue & 0xFFFFFF;
                    PresentPixels(w.hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  reinterpret_cast<const uint8_t*>(now.data()), size_t(r.right - r.left) * 4);
                }
            }
            // The placement goes even if the window could not be read, so later blits and flips
            // draw no overlay.
            overlay_.reset();
        }
        return DD_OK;
    }
    if (!(flags & DDOVER_SHOW) || !dest || !dest->primary_)
        return DDERR_INVALIDPARAMS;
    const RECT s = sourceRect ? *sourceRect : whole(desc_);
    const RECT d = destRect ? *destRect : whole(dest->desc_);
    if (!inside(s, desc_.dwWidth, desc_.dwHeight) || emptyRect(d))
        return DDERR_INVALIDRECT;
    const DirectDrawSettings settings = ReadDirectDrawSettings();
    if ((s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) &&
        !settings.overlayStretch)
        return DDERR_NOSTRETCHHW;
    if ((flags & DDOVER_KEYDEST) && (!settings.overlayKey || !dest->hasDestOverlayKey_))
        return DDERR_NOCOLORKEYHW;
    // An existing placement is reused to keep its record of drawn pixels. Without it, a second
    // call would find video where the key was and leave it untouched.
    if (!overlay_)
        overlay_ = std::make_unique<Placement>();
    overlay_->source = s;
    overlay_->dest = d;
    overlay_->flags = flags;
    overlay_->primary = dest;
    return showOverlay();
}

// Reads the window, replaces the pixels that may show video, puts the result back and remembers
// it. Needs overlay_ to be set, which its callers ensure.
HRESULT IDirectDrawSurface::showOverlay()
{
    Placement& p = *overlay_;
    auto primary = p.primary.lock();
    if (!primary)
        return DDERR_INVALIDOBJECT;
    Window w;
    if (HRESULT hr = windowOf(primary->clipper_, w); hr != DD_OK)
        return hr;
    RECT c{p.dest.left - w.origin.x, p.dest.top - w.origin.y, p.dest.right - w.origin.x,
           p.dest.bottom - w.origin.y};
    // With nothing visible, the record of the last drawing stays as it was.
    if (!clipToClient(w.hwnd, c))
        return DD_OK;
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    std::vector<uint32_t> window;
    if (!readWindow(w.hwnd, c, window))
        return DDERR_GENERIC;
    const int dw = p.dest.right - p.dest.left, dh = p.dest.bottom - p.dest.top;
    const std::vector<int32_t> cols = StretchIndices(p.source.left, p.source.right - p.source.left, dw);
    const std::vector<int32_t> rows = StretchIndices(p.source.top, p.source.bottom - p.source.top, dh);
    const bool keyDest = (p.flags & DDOVER_KEYDEST) != 0;
    const uint32_t key = primary->destOverlayKey_.dwColorSpaceLowValue & 0xFFFFFF;
    // Remembered pixels are indexed by position within the clipped rectangle, so they can be
    // compared only while that rectangle is the same.
    const bool sameArea = p.drawn.left == c.left && p.drawn.top == c.top && p.drawn.right == c.right &&
                          p.drawn.bottom == c.bottom && p.pixels.size() == window.size();
    // Starts at 1 because without a destination key the video covers every pixel.
    std::vector<uint8_t> keyed(window.size(), 1);
    const Buffer& b = *buffers_[front_];
    for (int y = 0; y < ch; ++y) {
        // The offset skips rows cut off above the window, as in Blt, so clipped video is not
        // shifted.
        const uint8_t* line = b.data + size_t(b.pitch) * size_t(rows[c.top + w.origin.y - p.dest.top + y]);
        for (int x = 0; x < cw; ++x) {
            const size_t at = size_t(y) * cw + x;
            if (keyDest) {
                // The key shows where it is painted, and where the video drawn there last is still shown.
                const bool shows =
                    window[at] == key || (sameArea && p.keyed[at] && window[at] == p.pixels[at]);
                // Suppose a key pixel was drawn as 0x123456. On the next frame it no longer equals
                // the key but matches the record, so it is drawn again. If the window painted
                // 0xFFFFFF there, it gets 0 and stays out until the key returns.
                keyed[at] = shows;
                if (!shows)
                    continue;
            }
            window[at] = ToBgrx(desc_.ddpfPixelFormat, line, cols[c.left + w.origin.x - p.dest.left + x]);
        }
    }
    PresentPixels(w.hwnd, c.left, c.top, cw, ch, reinterpret_cast<const uint8_t*>(window.data()),
                  size_t(cw) * 4);
    // Recorded after drawing, as the next frame and the hide branch compare the window with
    // exactly these values.
    p.drawn = c;
    p.pixels = std::move(window);
    p.keyed = std::move(keyed);
    return DD_OK;
}

// Lends a device context that draws directly into the front buffer's section. Surfaces without a
// section are refused, as is a second context before the first is released.
HRESULT IDirectDrawSurface::GetDC(HDC& dc)
{
    // Cleared first, so a failed call does not leave an old context in the caller's hands.
    dc.reset();
    if (IsLost() != DD_OK)
        return DDERR_SURFACELOST;
    if (primary_ || buffers_.empty() || !buffers_[front_]->dib || dc_)
        return DDERR_UNSUPPORTED;
    dc_ = std::make_shared<DeviceContext>(0);
    dc_->selected = buffers_[front_]->dib;
    dc = dc_;
    return DD_OK;
}

HRESULT IDirectDrawSurface::ReleaseDC(HDC& dc)
{
    // The handle must be the one GetDC lent; dropping the surface's own reference below allows the
    // next GetDC.
    if (!dc || dc != dc_)
        return DDERR_INVALIDPARAMS;
    dc.reset();
    dc_.reset();
    return DD_OK;
}

} // namespace vhgfx
