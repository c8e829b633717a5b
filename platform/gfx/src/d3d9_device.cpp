// Software Direct3D 9 device: surfaces, textures, vertex buffers, drawing and presentation.
#include "vhgfx/d3d9.h"

#include "triangle_raster.h"
#include "vhgfx/gdi.h"
#include "vhgfx/window.h"
#include "window_system.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vhgfx {

namespace {

// A rectangle cut to a surface of width x height; false when nothing is left.
bool cutTo(RECT& r, int width, int height)
{
    // A rectangle wholly outside comes out inverted, not empty: columns 10 to 20 cut to a width of
    // 8 become 10 to 8, which the last test turns into false.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r.left < r.right && r.top < r.bottom;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// More rectangles than a dirty region sensibly holds: refused rather than read.
constexpr DWORD kMaxDirtyRects = 4096;

// The rectangles of a dirty region; false for a region of another kind.
bool readRegion(const RGNDATA& region, std::vector<RECT>& rects)
{
    // The count is tested before the resize, so a wild number neither allocates nor reads. Only
    // nCount says how many rectangles are copied, so the caller must really have that many behind
    // the header.
    if (region.rdh.dwSize != sizeof(RGNDATAHEADER) || region.rdh.iType != RDH_RECTANGLES ||
        region.rdh.nCount > kMaxDirtyRects)
        return false;
    rects.resize(region.rdh.nCount);
    // The rectangles follow the header, past the declared one-byte buffer. An empty region has
    // none, and no memory to copy them to.
    if (!rects.empty())
        std::memcpy(rects.data(), region.Buffer, rects.size() * sizeof(RECT));
    return true;
}

// The limits are those stored in the device's caps when it was made; a later change of the
// settings does not reach an existing device.
bool validSize(UINT width, UINT height, const D3DCAPS9& caps)
{
    return width > 0 && height > 0 && width <= caps.MaxTextureWidth && height <= caps.MaxTextureHeight;
}

} // namespace

// A presentable surface lives in shared pixels that can be queued to a window; the others use
// zeroed heap memory at 4 bytes a pixel. When the shared pixels cannot be had, bits_ is null, and
// the creator must test for that before drawing.
IDirect3DSurface9::IDirect3DSurface9(int width, int height, D3DPOOL pool, bool presentable)
    : width_(width), height_(height), pool_(pool)
{
    if (presentable) {
        shared_ = std::make_unique<SharedPixels>(width, height);
        bits_ = shared_->valid() ? shared_->data() : nullptr;
    } else {
        // The cast makes the product a size_t: 32767 x 32767 x 4 does not fit an int.
        heap_.assign(static_cast<size_t>(width) * height * 4, 0);
        bits_ = heap_.data();
    }
}

// LockRect, UpdateSurface, DrawPrimitive and ColorFill call this before pixels are written,
// because a presentation already queued may still be reading them. New code that writes to bits()
// must do the same, or a queued picture could show later drawing. For a heap surface it returns at
// once.
void IDirect3DSurface9::waitUntilPresented()
{
    if (shared_)
        shared_->waitUntilRead();
}

// One lock at a time is allowed, even for rectangles that do not overlap. A rectangle that is
// empty or reaches outside the surface is refused, not cut. The wait comes before the mutex is
// taken, so UnlockRect is not held up by it.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    waitUntilPresented(); // the caller writes through the pointer
    std::lock_guard<std::mutex> lock(lockMutex_);
    if (locked_)
        return D3DERR_INVALIDCALL;
    RECT r{0, 0, width_, height_};
    if (rect) {
        r = *rect;
        if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_ || r.left >= r.right ||
            r.top >= r.bottom)
            return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    locked->Pitch = static_cast<int32_t>(pitch());
    // The pointer goes straight into the surface, and the pitch is that of the whole surface, not
    // of the rectangle. With a pitch of 400, a rectangle at left 3, top 2 starts 2 * 400 + 3 * 4 =
    // 812 bytes in.
    locked->pBits = bits_ + pitch() * r.top + static_cast<size_t>(r.left) * 4;
    return D3D_OK;
}

// Nothing is copied back, since the caller wrote into the surface itself; this only allows the
// next lock.
HRESULT IDirect3DSurface9::UnlockRect()
{
    std::lock_guard<std::mutex> lock(lockMutex_);
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

IDirect3DTexture9::IDirect3DTexture9(int width, int height, DWORD usage)
    : level0_(std::make_shared<IDirect3DSurface9>(width, height, D3DPOOL_DEFAULT, false)), usage_(usage)
{
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, std::shared_ptr<IDirect3DSurface9>& surface)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    surface = level0_;
    return D3D_OK;
}

// A size of 0 means everything from the offset to the end. An offset equal to the buffer's size is
// accepted and yields no bytes.
HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD)
{
    if (!data || locked_ || offset > data_.size())
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = static_cast<UINT>(data_.size() - offset);
    // Compared by subtraction because the sum could wrap: offset 100 plus size 0xFFFFFFF0 is 84 in
    // 32 bits and would pass. The offset was tested above, so the difference cannot go below zero.
    if (size > data_.size() - offset)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// The period is in whole nanoseconds, 16666666 for 60 Hz. The back buffer is the one surface this
// device makes as presentable, and the scissor rectangle starts out covering all of it.
IDirect3DDevice9Ex::IDirect3DDevice9Ex(const D3DPRESENT_PARAMETERS& params, const D3DCAPS9& caps, UINT refreshRate)
    : params_(params), caps_(caps), refreshPeriod_(std::chrono::nanoseconds(1000000000LL / std::max(refreshRate, 1u)))
{
    backBuffer_ = std::make_shared<IDirect3DSurface9>(static_cast<int>(params.BackBufferWidth),
                                                      static_cast<int>(params.BackBufferHeight), D3DPOOL_DEFAULT, true);
    scissor_ = RECT{0, 0, backBuffer_->width(), backBuffer_->height()};
}

HRESULT IDirect3DDevice9Ex::GetDeviceCaps(D3DCAPS9* caps) const
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, std::shared_ptr<IDirect3DTexture9>& texture, void*)
{
    texture.reset();
    // Levels 0 and 1 both give the single level there is; a request for more fails instead of
    // getting fewer than asked for.
    if (!validSize(width, height, caps_) || levels > 1 || format != D3DFMT_X8R8G8B8 ||
        ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    auto made = std::make_shared<IDirect3DTexture9>(static_cast<int>(width), static_cast<int>(height), usage);
    if (!made->level0()->valid())
        return D3DERR_OUTOFVIDEOMEMORY;
    texture = std::move(made);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        std::shared_ptr<IDirect3DSurface9>& surface, void*)
{
    surface.reset();
    if (!validSize(width, height, caps_) || format != D3DFMT_X8R8G8B8 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    auto made = std::make_shared<IDirect3DSurface9>(static_cast<int>(width), static_cast<int>(height), pool, false);
    if (!made->valid())
        return D3DERR_OUTOFVIDEOMEMORY;
    surface = std::move(made);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL,
                                               std::shared_ptr<IDirect3DVertexBuffer9>& buffer, void*)
{
    buffer.reset();
    // At most 64 MiB.
    if (length == 0 || length > (64u << 20))
        return D3DERR_INVALIDCALL;
    buffer = std::make_shared<IDirect3DVertexBuffer9>(length, fvf);
    return D3D_OK;
}

// Copies from system memory to the default pool without scaling. With no destination point the
// pixels land at the position they have in the source, so a source rectangle at 10,20 goes to
// 10,20.
HRESULT IDirect3DDevice9Ex::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const POINT* destPoint)
{
    if (!source || !dest || source->pool() != D3DPOOL_SYSTEMMEM || dest->pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, source->width(), source->height()};
    const POINT d = destPoint ? *destPoint : POINT{s.left, s.top};
    if (s.left < 0 || s.top < 0 || s.right > source->width() || s.bottom > source->height() || s.left >= s.right ||
        s.top >= s.bottom)
        return D3DERR_INVALIDCALL;
    const int w = s.right - s.left, h = s.bottom - s.top;
    if (d.x < 0 || d.y < 0 || d.x + w > dest->width() || d.y + h > dest->height())
        return D3DERR_INVALIDCALL;
    dest->waitUntilPresented();
    // Row by row, since the two surfaces can have different pitches.
    for (int r = 0; r < h; ++r)
        std::memcpy(dest->bits() + dest->pitch() * (d.y + r) + d.x * 4,
                    source->bits() + source->pitch() * (s.top + r) + s.left * 4, static_cast<size_t>(w) * 4);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetStreamSource(UINT stream, std::shared_ptr<IDirect3DVertexBuffer9> buffer, UINT offset,
                                            UINT stride)
{
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    // The device shares ownership, so a bound buffer outlives the caller's pointer. Offset and
    // stride are taken as given; DrawPrimitive tests them against the buffer when they are used.
    stream_ = std::move(buffer);
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetFVF(DWORD fvf)
{
    // Any format is accepted here; DrawPrimitive refuses all but transformed positions with one
    // texture coordinate set.
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetTexture(DWORD stage, std::shared_ptr<IDirect3DTexture9> texture)
{
    if (stage != 0)
        return D3DERR_INVALIDCALL;
    texture_ = std::move(texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state != D3DRS_SCISSORTESTENABLE)
        return D3DERR_INVALIDCALL;
    scissorTest_ = value != 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetScissorRect(const RECT* rect)
{
    // The rectangle must lie inside the back buffer, because drawing uses it as the clip without
    // cutting it again. One with no area is accepted, and Clear then fills nothing.
    if (!rect || rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom ||
        rect->right > backBuffer_->width() || rect->bottom > backBuffer_->height())
        return D3DERR_INVALIDCALL;
    scissor_ = *rect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetScissorRect(RECT* rect) const
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

// The clip for drawing and clearing. The scissor rectangle is kept while the test is off and
// applies again when it is turned on.
RECT IDirect3DDevice9Ex::drawableRect() const
{
    return scissorTest_ ? scissor_ : RECT{0, 0, backBuffer_->width(), backBuffer_->height()};
}

HRESULT IDirect3DDevice9Ex::BeginScene()
{
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// All state set earlier is judged here: an open scene, a bound stream, the one supported vertex
// format and a stride that holds a whole vertex. Everything is tested before the first pixel
// changes, so a refused call leaves the picture as it was.
HRESULT IDirect3DDevice9Ex::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (!inScene_ || !stream_ || fvf_ != (D3DFVF_XYZRHW | D3DFVF_TEX1) || streamStride_ < sizeof(TexturedVertex) ||
        primitiveCount == 0)
        return D3DERR_INVALIDCALL;
    // Two triangles need 4 vertices as a strip and 6 as a list; 0 marks a type that is not
    // supported. The count is 64-bit because three times a large primitiveCount would wrap in a
    // UINT.
    const uint64_t vertices = type == D3DPT_TRIANGLESTRIP  ? uint64_t(primitiveCount) + 2
                              : type == D3DPT_TRIANGLELIST ? uint64_t(primitiveCount) * 3
                                                           : 0;
    const auto& data = stream_->data();
    // Every vertex read must lie inside the buffer.
    if (vertices == 0 ||
        streamOffset_ + (uint64_t(startVertex) + vertices - 1) * streamStride_ + sizeof(TexturedVertex) > data.size())
        return D3DERR_INVALIDCALL;
    // Copied out because the caller's offset and stride need not leave a vertex aligned for direct
    // access.
    auto vertex = [&](uint64_t i) {
        TexturedVertex v;
        std::memcpy(&v, data.data() + streamOffset_ + (startVertex + i) * streamStride_, sizeof v);
        return v;
    };
    // With no texture bound, the rasterizer is handed a null source of size 0.
    TextureSource tex{nullptr, 0, 0, 0};
    if (texture_) {
        const auto& level = texture_->level0();
        tex = TextureSource{level->bits(), level->pitch(), level->width(), level->height()};
    }
    const RECT clip = drawableRect();
    const PixelTarget target{backBuffer_->bits(),
                             backBuffer_->pitch(),
                             backBuffer_->width(),
                             backBuffer_->height(),
                             clip.left,
                             clip.top,
                             clip.right,
                             clip.bottom};
    backBuffer_->waitUntilPresented();
    for (UINT p = 0; p < primitiveCount; ++p) {
        if (type == D3DPT_TRIANGLELIST) {
            drawTriangle(target, vertex(3 * p), vertex(3 * p + 1), vertex(3 * p + 2), tex);
        } else if (p % 2 == 0) {
            // With vertices 0 to 3, triangle 0 takes 0, 1, 2 and triangle 1 takes 2, 1, 3. A list
            // would take 0, 1, 2 and then 3, 4, 5.
            drawTriangle(target, vertex(p), vertex(p + 1), vertex(p + 2), tex);
        } else {
            // Odd triangles of a strip run the other way round, keeping the winding of the first.
            drawTriangle(target, vertex(p + 1), vertex(p), vertex(p + 2), tex);
        }
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                          std::shared_ptr<IDirect3DSurface9>& surface)
{
    surface.reset();
    if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    // The caller gets a share of the device's own surface, not a copy: what it writes there is
    // what Present shows.
    surface = backBuffer_;
    return D3D_OK;
}

// Works outside a scene and ignores the scissor rectangle. A given rectangle must lie inside the
// surface; one with no area succeeds and fills nothing.
HRESULT IDirect3DDevice9Ex::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour)
{
    if (!surface || surface->pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, surface->width(), surface->height()};
    if (rect && (r.left < 0 || r.top < 0 || r.right > surface->width() || r.bottom > surface->height()))
        return D3DERR_INVALIDCALL;
    if (!cutTo(r, surface->width(), surface->height()))
        return D3D_OK;
    surface->waitUntilPresented();
    // The top byte is stored as 0 whatever the colour's alpha: 0xFF102030 becomes 0x00102030.
    const uint32_t pixel = colour & 0xFFFFFF;
    for (int y = r.top; y < r.bottom; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(surface->bits() + surface->pitch() * y);
        std::fill(out + r.left, out + r.right, pixel);
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD)
{
    // Count and pointer go together: both set for a list, neither for the whole target.
    if ((count > 0) != (rects != nullptr))
        return D3DERR_INVALIDCALL;
    if (!(flags & D3DCLEAR_TARGET))
        return D3D_OK;
    // Each rectangle (or the whole target) cut to the scissor rectangle when the test is on.
    const RECT clip = drawableRect();
    const RECT whole{0, 0, backBuffer_->width(), backBuffer_->height()};
    // With no list the loop still runs once, for the whole target.
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        RECT r = count ? rects[i] : whole;
        // Unlike ColorFill, this takes rectangles that reach outside the back buffer. They are cut
        // first, so ColorFill's strict bounds test passes and its result need not be looked at.
        r.left = std::max(r.left, clip.left);
        r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right);
        r.bottom = std::min(r.bottom, clip.bottom);
        if (cutTo(r, backBuffer_->width(), backBuffer_->height()))
            ColorFill(backBuffer_.get(), &r, colour);
    }
    return D3D_OK;
}

void IDirect3DDevice9Ex::waitForRefresh()
{
    // No retrace here: the next tick of a monotonic clock running at the refresh rate.
    using clock = std::chrono::steady_clock;
    const auto now = clock::now().time_since_epoch();
    // Rounds down to the last tick and adds one. At 60 Hz and a clock of 40 ms, 40000000 /
    // 16666666 is 2, so the sleep ends at tick 3, 49999998 ns. A call made exactly on a tick waits
    // a full period.
    const auto ticks = now / refreshPeriod_ + 1;
    std::this_thread::sleep_until(clock::time_point(std::chrono::duration_cast<clock::duration>(ticks * refreshPeriod_)));
}

// Equal source and destination sizes are queued straight from the back buffer, in whole or only
// the dirty parts; other sizes go through a scaled copy. presented_ records the last successful
// whole one-to-one presentation and decides whether dirty parts alone are enough.
HRESULT IDirect3DDevice9Ex::Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                                    const RGNDATA* dirtyRegion)
{
    const HWND window = overrideWindow ? overrideWindow : params_.hDeviceWindow;
    RECT client;
    if (!GetClientRect(window, client))
        return D3DERR_DEVICELOST; // the window is gone: nothing to show, nothing to crash on
    RECT src = sourceRect ? *sourceRect : RECT{0, 0, backBuffer_->width(), backBuffer_->height()};
    RECT dst = destRect ? *destRect : client;
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return D3DERR_INVALIDCALL;
    std::vector<RECT> dirty;
    // A dirty region is accepted only with the copy swap effect; with another effect, or when it
    // cannot be read, the call fails before it waits or shows anything.
    if (dirtyRegion && (params_.SwapEffect != D3DSWAPEFFECT_COPY || !readRegion(*dirtyRegion, dirty)))
        return D3DERR_INVALIDCALL;
    // Any interval but the immediate one waits for a single tick, on the calling thread and before
    // pixels are queued.
    if (params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
        waitForRefresh();
    SharedPixels* shared = backBuffer_->shared();
    if (sw == dw && sh == dh) {
        // Read before the put: an exposure after it is seen at the next presentation. One the
        // server made before it (the window just shown) may still be on its way to the event
        // thread: the mark tells the two apart, the last presentation's pixels are on the window.
        WindowSystem& system = WindowSystem::instance();
        const uint64_t exposures = system.exposures(window);
        const auto conn = system.connection();
        const Presented whole{window, exposures, conn ? conn->mark() : 0u, src, dst, true};
        // Dirty parts suffice only if the rest of the window still holds the last picture: same
        // window, same rectangles and no exposure since. Otherwise the region is ignored and
        // everything is sent. presented_ is left as it is on this path, so exposures go on being
        // counted from the last whole presentation.
        if (dirtyRegion && presented_.valid && presented_.window == whole.window &&
            !system.exposedSince(window, presented_.exposures, presented_.mark) && sameRect(presented_.source, src) &&
            sameRect(presented_.dest, dst)) {
            // Dirty rectangles are in back buffer coordinates. Each is cut to the source and moved
            // along with it: with the source at left 10 and the destination at left 50, a part at
            // left 30 lands at 70. An empty region queues nothing and succeeds.
            for (RECT r : dirty) {
                r.left = std::max(r.left, src.left);
                r.top = std::max(r.top, src.top);
                r.right = std::min(r.right, src.right);
                r.bottom = std::min(r.bottom, src.bottom);
                if (r.left < r.right && r.top < r.bottom &&
                    !shared->presentQueued(window, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                           dst.left + r.left - src.left, dst.top + r.top - src.top))
                    return D3DERR_DEVICELOST;
            }
            return D3D_OK;
        }
        // One to one; the part of the source outside the back buffer shows nothing.
        presented_ = Presented{};
        // The record is cleared before the put and set again only after it succeeds, so a failed
        // presentation is followed by a whole one.
        if (!shared->presentQueued(window, src.left, src.top, sw, sh, dst.left, dst.top))
            return D3DERR_DEVICELOST;
        presented_ = whole;
        return D3D_OK;
    }
    // A scaled picture replaces what the record describes, so the next one-to-one presentation
    // must be whole. A dirty region has no effect from here on: the full destination is drawn
    // again.
    presented_ = Presented{};
    // The scaled copy is kept between calls of the same size. The last presentation may still be
    // reading it, so it must be waited for before it is overwritten; a new one has no reader yet.
    if (!scaled_ || scaled_->width() != dw || scaled_->height() != dh)
        scaled_ = std::make_unique<SharedPixels>(dw, dh);
    else
        scaled_->waitUntilRead();
    // One source column for each destination column, and likewise for rows, worked out once
    // instead of for each pixel.
    const std::vector<int32_t> cols = StretchIndices(src.left, sw, dw);
    const std::vector<int32_t> rows = StretchIndices(src.top, sh, dh);
    for (int j = 0; j < dh; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(scaled_->data() + scaled_->stride() * j);
        const int r = rows[j];
        for (int i = 0; i < dw; ++i) {
            const int c = cols[i];
            // The source rectangle may reach outside the back buffer, and so may these indices;
            // such pixels become 0 instead of being read.
            out[i] = (r >= 0 && r < backBuffer_->height() && c >= 0 && c < backBuffer_->width())
                         ? reinterpret_cast<const uint32_t*>(backBuffer_->bits() + backBuffer_->pitch() * r)[c]
                         : 0u;
        }
    }
    return scaled_->presentQueued(window, 0, 0, dw, dh, dst.left, dst.top) ? D3D_OK : D3DERR_DEVICELOST;
}

} // namespace vhgfx
