// GDI-like drawing: window and memory device contexts, DIB sections, solid brushes, blits.
#include "vhgfx/gdi.h"

#include "gdi_internal.h"
#include "vhgfx/window.h"
#include "window_system.h"

#include <algorithm>
#include <cstring>

namespace vhgfx {

namespace {

// A rectangle of BGRX pixels drawn into.
struct Target {
    uint8_t* base;
    // The stride is in bytes, because rows are found as base + stride * y before the cast to
    // 32-bit pixels.
    size_t stride;
    int width;
    int height;
};

// A block of source pixels: 8-bit through a palette, 24-bit or 32-bit.
struct Source {
    const uint8_t* base;
    size_t stride;
    int width;
    int height;
    // stretch reads 4 and 3 as direct colour and treats any other value as palette indices, so
    // palette may be null only for those two.
    int bytesPerPixel;
    const uint32_t* palette; // for 8-bit
    bool bottomUp;
    const uint8_t* row(int y) const { return base + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y); }
};

// Nearest-neighbour stretch of the source rectangle onto (dx, dy, dw, dh) of the target, cut to
// the target; destination pixels whose source lies outside the source block become black.
void stretch(const Target& t, int dx, int dy, int dw, int dh, const Source& s, int sx, int sy, int sw, int sh)
{
    // These bounds are offsets within the destination rectangle, not target columns. With dx = -5,
    // dw = 20 and a target 10 wide, x0 is 5 and x1 is min(20, 15) = 15, which covers columns 0 to
    // 9.
    const int x0 = std::max(0, -dx), x1 = std::min(dw, t.width - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(dh, t.height - dy);
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::vector<int32_t> cols = StretchIndices(sx, sw, dw);
    const std::vector<int32_t> rows = StretchIndices(sy, sh, dh);
    // Columns inside the source, as a contiguous run: the indices grow with i.
    int in0 = x0, in1 = x1;
    // Trimming both ends once here lets the row loops below index the source line without a check
    // per pixel. If the source lies wholly to one side, the run ends up empty and each row is
    // filled with black.
    while (in0 < in1 && cols[in0] < 0)
        ++in0;
    while (in1 > in0 && cols[in1 - 1] >= s.width)
        --in1;
    for (int j = y0; j < y1; ++j) {
        // After the shift by dx, out[i] is target column dx + i, so i serves as index for both out
        // and cols.
        auto* out = reinterpret_cast<uint32_t*>(t.base + t.stride * static_cast<size_t>(dy + j)) + dx;
        const int sr = rows[j];
        if (sr < 0 || sr >= s.height || in0 >= in1) {
            std::fill(out + x0, out + x1, 0u);
            continue;
        }
        std::fill(out + x0, out + in0, 0u);
        std::fill(out + in1, out + x1, 0u);
        const uint8_t* line = s.row(sr);
        if (s.bytesPerPixel == 4) {
            const auto* in = reinterpret_cast<const uint32_t*>(line);
            for (int i = in0; i < in1; ++i)
                out[i] = in[cols[i]];
        } else if (s.bytesPerPixel == 3) {
            for (int i = in0; i < in1; ++i) {
                const uint8_t* p = line + 3 * static_cast<size_t>(cols[i]);
                // The bytes lie in memory as blue, green, red: 0x10, 0x20, 0x30 become the pixel
                // 0x302010 with a zero top byte.
                out[i] = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            }
        } else {
            // An index byte can be anything from 0 to 255, so the palette must have 256 entries.
            for (int i = in0; i < in1; ++i)
                out[i] = s.palette[line[cols[i]]];
        }
    }
}

// Stretches onto a context: into its bitmap, or through its scratch image into the window.
bool stretchOnto(const HDC& dst, int dx, int dy, int dw, int dh, const Source& s, int sx, int sy, int sw, int sh)
{
    // Zero and negative sizes are refused here, so StretchIndices never divides by zero and
    // mirrored stretches are not drawn.
    if (!dst || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return false;
    if (dst->window()) {
        // The scratch image stays with the context and is reused while the size is the same. Old
        // content does not show through, since stretch writes each pixel of the dw by dh target,
        // black where there is no source.
        if (!dst->scratch || dst->scratch->width() != dw || dst->scratch->height() != dh)
            dst->scratch = std::make_unique<SharedPixels>(dw, dh);
        SharedPixels& img = *dst->scratch;
        stretch(Target{img.data(), img.stride(), dw, dh}, 0, 0, dw, dh, s, sx, sy, sw, sh);
        // The destination position is applied only here; the scratch image itself is filled from
        // its own corner.
        return img.present(dst->window(), 0, 0, dw, dh, dx, dy);
    }
    if (!dst->selected)
        return false;
    SharedPixels& px = dst->selected->pixels();
    stretch(Target{px.data(), px.stride(), px.width(), px.height()}, dx, dy, dw, dh, s, sx, sy, sw, sh);
    return true;
}

} // namespace

bool StretchSourceOnto(const HDC& dst, int dx, int dy, int dw, int dh, const uint8_t* base, size_t stride, int width,
                       int height, int bytesPerPixel, bool bottomUp, int sx, int sy, int sw, int sh)
{
    // No palette is passed, so callers must keep to 3 or 4 bytes per pixel.
    return stretchOnto(dst, dx, dy, dw, dh, Source{base, stride, width, height, bytesPerPixel, nullptr, bottomUp}, sx,
                       sy, sw, sh);
}

namespace {

// The caller must have checked that src and its selected bitmap are not null. The result only
// points into that bitmap's pixels, so the bitmap has to outlive it.
Source sourceOf(const HDC& src)
{
    const SharedPixels& px = src->selected->pixels();
    return Source{px.data(), px.stride(), px.width(), px.height(), 4, nullptr, false};
}

} // namespace

uint32_t Brush::pixel() const
{
    // Swaps the red and blue bytes: a COLORREF of 0x332211 (red 0x11 in the low byte) becomes the
    // pixel 0x112233.
    return ((colour_ & 0xFF) << 16) | (colour_ & 0xFF00) | ((colour_ >> 16) & 0xFF);
}

std::vector<int32_t> StretchIndices(int sourceStart, int sourceSize, int destSize)
{
    std::vector<int32_t> index(static_cast<size_t>(std::max(destSize, 0)));
    const int64_t sw = sourceSize, dw = destSize;
    // Samples at the centre of each destination pixel, and the -1 sends a centre that falls
    // exactly on a boundary to the lower source pixel. Shrinking 4 to 2 gives 0 and 2, growing 2
    // to 4 gives 0, 0, 1, 1, and equal sizes map one to one. The products are 64-bit so that large
    // sizes do not overflow.
    for (int64_t i = 0; i < dw; ++i)
        index[i] = static_cast<int32_t>(sourceStart + ((2 * i + 1) * sw - 1) / (2 * dw));
    return index;
}

HDC GetDC(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    // Each call makes a new context, so an origin or clip set on one context for a window does not
    // carry over to the next.
    return std::make_shared<DeviceContext>(hwnd);
}

bool ReleaseDC(HWND, HDC& dc)
{
    const bool had = dc != nullptr;
    // Only the caller's reference is dropped; the context lives on while another copy of the
    // handle exists.
    dc.reset();
    return had;
}

// Window 0 marks a memory context: the drawing functions then go to the selected bitmap, and fail
// while none is selected.
HDC CreateCompatibleDC(const HDC&) { return std::make_shared<DeviceContext>(0); }

bool DeleteDC(HDC& dc)
{
    const bool had = dc != nullptr;
    dc.reset();
    return had;
}

HBITMAP CreateDIBSection(const HDC&, const BITMAPINFO& info, UINT usage, void** bits)
{
    const BITMAPINFOHEADER& h = info.bmiHeader;
    // Cleared before the checks, so a caller sees null bits after a failure.
    if (bits)
        *bits = nullptr;
    // Only top-down 32-bit sections are made, hence the demand for a negative height. The limits
    // also keep the negation below from overflowing.
    if (usage != DIB_RGB_COLORS || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight >= 0 || h.biWidth > 32767 || h.biHeight < -32767)
        return nullptr;
    auto dib = std::make_shared<DibSection>(h.biWidth, -h.biHeight);
    if (!dib->pixels().valid())
        return nullptr;
    // The pointer reaches into the bitmap's own pixels and does not keep them alive, so the caller
    // has to hold on to the bitmap handle.
    if (bits)
        *bits = dib->pixels().data();
    return dib;
}

HBITMAP SelectObject(const HDC& dc, const HBITMAP& bitmap)
{
    // Null is returned for a refused call and also when no bitmap was selected before, so the
    // result alone does not tell the two apart.
    if (!dc || dc->window())
        return nullptr;
    HBITMAP old = dc->selected;
    dc->selected = bitmap;
    return old;
}

HBRUSH CreateSolidBrush(COLORREF colour) { return std::make_shared<Brush>(colour); }

bool SetWindowOrgEx(const HDC& dc, int x, int y, POINT* previous)
{
    if (!dc || !dc->window())
        return false;
    if (previous)
        *previous = dc->windowOrigin;
    // The origin is subtracted from logical coordinates later on: with an origin of (10, 20),
    // logical (10, 20) is the client corner (0, 0).
    dc->windowOrigin = POINT{x, y};
    return true;
}

int IntersectClipRect(const HDC& dc, int left, int top, int right, int bottom)
{
    if (!dc || !dc->window())
        return 0;
    // The clip is kept in client coordinates, so a later change of origin does not move it. Once a
    // clip is set, further calls can only shrink it.
    const int dx = -dc->windowOrigin.x, dy = -dc->windowOrigin.y;
    RECT r{left + dx, top + dy, right + dx, bottom + dy};
    if (dc->clipped)
        r = RECT{std::max(r.left, dc->clip.left), std::max(r.top, dc->clip.top),
                 std::min(r.right, dc->clip.right), std::min(r.bottom, dc->clip.bottom)};
    // Disjoint rectangles would give a negative size: 0..10 cut with 20..30 leaves left 20 and
    // right 10. Raising right to 20 makes it a plain empty rectangle.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    dc->clip = r;
    dc->clipped = true;
    return r.right > r.left && r.bottom > r.top ? SIMPLEREGION : NULLREGION;
}

bool FillRect(const HDC& dc, const RECT& rect, const HBRUSH& brush)
{
    if (!dc || !brush)
        return false;
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (dc->window()) {
        // Logical to client coordinates, then cut to the clip rectangle.
        x -= dc->windowOrigin.x, y -= dc->windowOrigin.y;
        if (dc->clipped) {
            // The far edges are taken before x and y move, since w and h are still relative to the
            // old corner. For x = 5, w = 20 and a clip of 10..15 the result is x = 10, w = 5.
            const int x1 = std::min(x + w, int(dc->clip.right)), y1 = std::min(y + h, int(dc->clip.bottom));
            x = std::max(x, int(dc->clip.left)), y = std::max(y, int(dc->clip.top));
            w = x1 - x, h = y1 - y;
            // Having nothing left to paint counts as success as long as the window still exists.
            if (w <= 0 || h <= 0)
                return IsWindow(dc->window());
        }
        int sx = 0, sy = 0;
        if (!ClipToClient(dc->window(), x, y, w, h, sx, sy))
            return IsWindow(dc->window());
        auto conn = WindowSystem::instance().connection();
        if (!conn)
            return false;
        conn->fillRect(static_cast<xcb_window_t>(dc->window()), x, y, w, h, brush->pixel());
        conn->sync();
        return true;
    }
    if (!dc->selected)
        return false;
    SharedPixels& px = dc->selected->pixels();
    const int x0 = std::max(x, 0), x1 = std::min(rect.right, px.width());
    const int y0 = std::max(y, 0), y1 = std::min(rect.bottom, px.height());
    for (int row = y0; row < y1; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(px.data() + px.stride() * row);
        // For a rectangle wholly beside the bitmap x1 is less than x0; the max turns that into an
        // empty fill instead of a reversed range.
        std::fill(out + x0, out + std::max(x0, x1), brush->pixel());
    }
    return true;
}

int SetStretchBltMode(const HDC& dc, int mode)
{
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    const int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

bool BitBlt(const HDC& dst, int x, int y, int w, int h, const HDC& src, int sx, int sy, uint32_t rop)
{
    if (!dst || !src || !src->selected || rop != SRCCOPY || w <= 0 || h <= 0)
        return false;
    const SharedPixels& from = src->selected->pixels();
    if (dst->window())
        return from.present(dst->window(), sx, sy, w, h, x, y);
    if (!dst->selected)
        return false;
    // Memory to memory: one-to-one, cut to both bitmaps.
    SharedPixels& to = dst->selected->pixels();
    // Each of these four cuts moves source and destination together, so pixels keep their
    // partners: sx = -3, x = 10, w = 20 becomes sx = 0, x = 13, w = 17.
    if (sx < 0) {
        x -= sx, w += sx, sx = 0;
    }
    if (sy < 0) {
        y -= sy, h += sy, sy = 0;
    }
    if (x < 0) {
        sx -= x, w += x, x = 0;
    }
    if (y < 0) {
        sy -= y, h += y, y = 0;
    }
    // This has to follow the cuts above, because the room left in each bitmap is measured from the
    // final corners. The result may be zero or negative, in which case nothing is copied and the
    // call still succeeds.
    w = std::min({w, from.width() - sx, to.width() - x});
    h = std::min({h, from.height() - sy, to.height() - y});
    for (int r = 0; r < h; ++r)
        std::memmove(to.data() + to.stride() * (y + r) + x * 4, from.data() + from.stride() * (sy + r) + sx * 4,
                     static_cast<size_t>(std::max(w, 0)) * 4);
    return true;
}

bool StretchBlt(const HDC& dst, int dx, int dy, int dw, int dh, const HDC& src, int sx, int sy, int sw, int sh,
                uint32_t rop)
{
    if (!src || !src->selected || rop != SRCCOPY)
        return false;
    return stretchOnto(dst, dx, dy, dw, dh, sourceOf(src), sx, sy, sw, sh);
}

int StretchDIBits(const HDC& dst, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const void* bits,
                  size_t lineBytes, const BITMAPINFO& info, UINT usage, uint32_t rop)
{
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (!bits || rop != SRCCOPY || usage != DIB_RGB_COLORS || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32))
        return 0;
    const int bpp = h.biBitCount / 8;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (lineBytes < static_cast<size_t>(h.biWidth) * bpp)
        return 0; // lines shorter than the width would read into the next line and past the end
    // The table is filled for each depth, though only 8-bit sources look at it. It lives on this
    // stack frame, which is enough because the source is used only during the call.
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = info.bmiColors[i];
        palette[i] = (static_cast<uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    }
    // A positive height means bottom-up lines. Source::row does the flip, so sy counts from the
    // top of the picture in both layouts.
    Source s{static_cast<const uint8_t*>(bits), lineBytes, h.biWidth, height, bpp, palette, h.biHeight > 0};
    return stretchOnto(dst, dx, dy, dw, dh, s, sx, sy, sw, sh) ? sh : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT& ps)
{
    ps = PAINTSTRUCT{};
    if (!BeginPaint(hwnd))
        return nullptr;
    ps.hdc = GetDC(hwnd);
    // The paint rectangle is the whole client area, not just the part that needs repainting.
    GetClientRect(hwnd, ps.rcPaint);
    return ps.hdc;
}

bool EndPaint(HWND hwnd, PAINTSTRUCT& ps)
{
    // Drops the structure's reference only; a copy that the caller kept from BeginPaint has to be
    // released separately.
    ps.hdc.reset();
    return EndPaint(hwnd);
}

} // namespace vhgfx
