// A display's drawing of one image: scale, scroll bars, visible part, copy, unpacking,
// sub-sampling, conversion, magnification, draw callback and presentation.
#include "display.h"

#include "display_window.h"
#include "kdl_image.h"
#include "pixel_formats.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>
#include <znx_ids.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Varnholt::KDL {

using vhgfx::SB_HORZ;
using vhgfx::SB_VERT;

namespace {

// Draws the display's current image into its window in one pass. ProcessImage settles scale, bars
// and visible part, copies just the needed source pixels into a raw buffer, has them converted to
// the display format, and presents the back buffer. WholeImageScale picks the scale when the whole
// image is wanted, UpdateScrollBars and UpdateBar keep positions steady across zooms,
// RecreateGraphics renews the device buffers and PrepareReductionBuffer holds pixels that are
// converted before they are placed. The order matters, since each step uses sizes the earlier ones
// fixed, and one flag, `changed`, carries the need to renew buffers forward. Modes, zoom, pan and
// scroll positions are each read and written under their own mutex.
constexpr const char* kProcess = "Varnholt::KDL::CDisplay::ProcessImage";

// Bytes of one pixel of an unpacked format (packed formats are unpacked before they are sampled).
uint32_t pixelBytes(uint32_t format)
{
    const ByteRatio r = FormatByteRatio(format);
    // Whole bytes only: a ratio of 3/1 gives 3, but 3/2 would be cut to 1, which is why a packed
    // format must not reach this. A zero denominator gives 0, and gathering then copies nothing.
    return r.denominator ? r.numerator / r.denominator : 0;
}

// Pieces of `N` bytes taken every `step` bytes from `from`, laid side by side: a copy of known size
// compiles to plain loads and stores, where a memcpy call per pixel would cost more than the pixel.
template <size_t N> void gatherPieces(uint8_t* out, const uint8_t* from, uint64_t step, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, out += N, from += step)
        std::memcpy(out, from, N);
}

// `count` pieces of `bytes` bytes, every `step` bytes from `from` on, into `out` side by side.
void gatherPieces(uint8_t* out, const uint8_t* from, uint64_t step, uint32_t count, size_t bytes)
{
    // The listed sizes reach the fixed-size template. Any other size takes the default loop, which
    // gives the same bytes with a run-time length, so a new pixel size works without a case of its
    // own.
    switch (bytes) {
    case 1:
        return gatherPieces<1>(out, from, step, count);
    case 2:
        return gatherPieces<2>(out, from, step, count);
    case 3:
        return gatherPieces<3>(out, from, step, count);
    case 4:
        return gatherPieces<4>(out, from, step, count);
    case 6:
        return gatherPieces<6>(out, from, step, count);
    case 8:
        return gatherPieces<8>(out, from, step, count);
    default:
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(out + uint64_t(i) * bytes, from + i * step, bytes);
    }
}

// Asks for `bytes` from `from` on to be brought into the cache ahead of their use.
void prefetchBytes(const uint8_t* from, uint64_t bytes)
{
    constexpr uint64_t kLine = 64;
    // A prefetch is a hint and does not fault, so no check of the range is needed here.
    for (uint64_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(from + offset);
}

// Farther than any scroll position (a bar holds at most INT32_MAX). A zoom clamps the position to it
// after each step, so that its product with a magnitude (below 2^31) stays a 64-bit number.
constexpr int64_t kFarthestPosition = int64_t(1) << 32;

} // namespace

// Returns the scale code used throughout: positive magnifies, negative reduces, 0 draws one to
// one. Results are even, and the smaller magnification or the larger reduction wins so that both
// axes fit. A 100 x 100 image in 550 x 330 gives 5 and 3, lowered to 4 and 2, so 2. A 1000 x 800
// image in 300 x 300 gives 4 and 3, raised to 4 and 4, so -4 and 250 x 200 pixels.
int32_t CDisplay::WholeImageScale(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch)
{
    // Keeps the divisions below from a zero client or image side; an empty one counts as unscaled.
    if (w == 0 || h == 0 || cw == 0 || ch == 0)
        return 0;
    if (w <= cw && h <= ch) {
        auto fx = static_cast<int32_t>(std::floor(static_cast<float>(cw) / static_cast<float>(w)));
        auto fy = static_cast<int32_t>(std::floor(static_cast<float>(ch) / static_cast<float>(h)));
        // Less than twofold room on either axis leaves the image unscaled, as no even
        // magnification would fit.
        if (fx < 2 || fy < 2)
            return 0;
        fx -= fx & 1;
        fy -= fy & 1;
        return std::min(fx, fy);
    }
    auto rx = static_cast<int32_t>(std::ceil(static_cast<float>(w) / static_cast<float>(cw)));
    auto ry = static_cast<int32_t>(std::ceil(static_cast<float>(h) / static_cast<float>(ch)));
    // Rounding up to even can only make the result smaller, so the image still fits the client.
    rx += rx & 1;
    ry += ry & 1;
    return -std::max(rx, ry);
}

// Brings one bar from the previous scale to the new one, keeping the anchor point still, then
// applies the pan and clamps the position to the image. Positions are in scaled pixels. Returns
// the position stored in m_scrollX or m_scrollY; the axis mutex is held throughout, so a scroll
// request under the same mutex cannot fall between reading and storing.
uint32_t CDisplay::UpdateBar(int bar, bool showRequest, int64_t scaled, uint32_t page,
                             ZoomDirection direction, int32_t scale, uint32_t magnitude,
                             int32_t previousScale, double ratio, int32_t pan, uint32_t anchor)
{
    const vhgfx::HWND window = m_window.window.load();
    std::recursive_mutex& mutex = bar == SB_HORZ ? m_hMutex : m_vMutex;
    uint32_t& scroll = bar == SB_HORZ ? m_scrollX : m_scrollY;
    uint32_t& storedPage = bar == SB_HORZ ? m_pageX : m_pageY;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const uint32_t start = scroll;
    int64_t p = start;
    // The second attempt runs only if the bar is not visible after the first: it is hidden, then
    // shown again and given its range anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (showRequest)
            ShowBar(window, bar, true);
        // Both attempts start from the position read at entry. Starting from the stored one would
        // apply zoom and pan twice.
        p = start;
        if (direction != ZoomDirection::None) {
            // From the largest reduction to the largest magnification a position grows by up to 2^62:
            // every step stops past the farthest position a bar can hold.
            const auto previousMagnitude =
                static_cast<int64_t>(std::abs(static_cast<int64_t>(previousScale)));
            // First undoes the old scale, so that p counts unscaled image pixels; a previous scale
            // of 0 needs nothing.
            if (previousScale > 0)
                p /= previousMagnitude;
            else if (previousScale < 0)
                p = std::min(p * previousMagnitude, kFarthestPosition);
            // An anchor of 0 means the middle of the page. Going from scale 0 to 2 with a page of
            // 400 and p = 100: the ratio is 2, a = 200, d = 200, p becomes 200 and then 400. Image
            // pixel 300 was in the middle and still is, as 600 - 200 = 400.
            const double a = anchor ? anchor : page / 2.0;
            const double shift = direction == ZoomDirection::In ? (ratio - 1) * a : a - a * ratio;
            const auto d = static_cast<int64_t>(std::clamp(shift, 0.0, double(kFarthestPosition)));
            if (scale > 0)
                p = std::min(p * magnitude, kFarthestPosition);
            else if (scale < 0)
                p /= magnitude;
            p = direction == ZoomDirection::In ? std::min(p + d, kFarthestPosition)
                                               : std::max<int64_t>(0, p - d);
        }
        // The pan comes after the zoom, so it counts pixels at the new scale.
        p -= pan;
        // A bar holds positions up to INT32_MAX: a magnified image beyond that is shown as far as it
        // reaches.
        p = std::max<int64_t>(0, std::min<int64_t>(p, std::min<int64_t>(scaled, INT32_MAX) - page));
        scroll = static_cast<uint32_t>(p);
        storedPage = page;
        SetScrollBarRange(window, bar, scaled, page, scroll);
        if (IsBarVisible(window, bar))
            break;
        ShowBar(window, bar, false);
        showRequest = true;
    }
    return scroll;
}

// Works on the bars ProcessImage has already decided on. An axis to be hidden has its shown flag
// cleared by then, so it skips UpdateBar and only has its position reset. px and py receive the
// positions to draw from, 0 for an axis without a bar.
void CDisplay::UpdateScrollBars(bool showH, bool hideH, bool hideV, int64_t zw, int64_t zh, uint32_t pageW,
                                uint32_t pageH, ZoomDirection direction, int32_t scale, uint32_t magnitude,
                                int32_t previousScale, uint32_t& px, uint32_t& py)
{
    int32_t dx, dy;
    {
        // Both pan distances are taken and cleared under one lock, so each pan moves the image
        // once, and one that arrives later waits for the next drawing.
        std::lock_guard<std::recursive_mutex> lock(m_panMutex);
        dx = m_panX;
        dy = m_panY;
        m_panX = m_panY = 0;
    }
    uint64_t anchor;
    {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        anchor = m_zoomAnchor;
    }
    // One 64-bit value holds both anchors, x in the low half and y in the high half, so they are
    // read as a pair.
    const auto ax = static_cast<uint32_t>(anchor & 0xFFFFFFFFu), ay = static_cast<uint32_t>(anchor >> 32);

    // The ratio of the new to the old magnification.
    double ratio = 1;
    if (direction != ZoomDirection::None) {
        auto magnification = [](int32_t s) {
            const double m = std::abs(static_cast<double>(s));
            return s > 0 ? m : s < 0 ? 1 / m : 1.0;
        };
        // Reductions count as fractions: from -4 to -2 this is (1/2) / (1/4) = 2, the same as from
        // 2 to 4.
        ratio = magnification(scale) / magnification(previousScale);
    }
    px = py = 0;
    if (m_hBarShown)
        px = UpdateBar(SB_HORZ, showH, zw, pageW, direction, scale, magnitude, previousScale, ratio, dx, ax);
    // No show request is passed for the vertical bar; if UpdateBar finds it not visible, its
    // second attempt shows it.
    if (m_vBarShown)
        py = UpdateBar(SB_VERT, false, zh, pageH, direction, scale, magnitude, previousScale, ratio, dy, ay);
    const vhgfx::HWND window = m_window.window.load();
    if (hideH) {
        std::lock_guard<std::recursive_mutex> lock(m_hMutex);
        m_scrollX = 0;
        px = 0;
        ShowBar(window, SB_HORZ, false);
    }
    if (hideV) {
        std::lock_guard<std::recursive_mutex> lock(m_vMutex);
        m_scrollY = 0;
        py = 0;
        ShowBar(window, SB_VERT, false);
    }
}

// The old buffers are released before the device is reset and the new ones are made only after it,
// as they belong to the device in its new size.
void CDisplay::RecreateGraphics(uint32_t width, uint32_t height)
{
    try {
        m_internalImage->ReleaseGraphicsBuffers();
        m_device->Reset(m_window.window.load(), m_verticalSync != 0, width, height, m_window.parentContext);
        m_internalImage->CreateGraphicsBuffers(m_context, m_device, width, height);
    } catch (...) {
        // A failure sets the flag again, so the next drawing tries the re-creation once more; the
        // exception still goes to the caller.
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        m_graphicsChanged = true;
        throw;
    }
    std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
    m_graphicsChanged = false;
}

// Prepares the intermediate store for magnified and reduced drawings. Both pixel vectors are sized
// for the whole image, so the visible part can move or grow without a new allocation until
// `changed` is set.
void CDisplay::PrepareReductionBuffer(bool changed, uint32_t iw, uint32_t ih, uint32_t sourceFormat,
                                      int32_t scale, uint32_t vw, uint32_t vh, uint32_t sw, uint32_t sh,
                                      uint32_t groupW, uint32_t groupH)
{
    ReductionBuffer& r = m_reduction;
    const uint32_t displayFormat = m_context->GetDisplayFormat();
    if (!r.buffer && !r.buffer.Create())
        throw RuntimeException("Error creating ZBF buffer.", kProcess, __FILE__, __LINE__);
    if (changed || r.displayPixels.empty()) {
        r.displayPixels.assign(static_cast<size_t>(LineSize(displayFormat, iw) * ih), 0);
        r.imagePixels.assign(static_cast<size_t>(LineSize(sourceFormat, iw) * ih), 0);
    }
    r.width = scale < 0 ? vw * groupW : sw;
    r.height = scale < 0 ? vh * groupH : sh;
    // The stride is that of a full image line, not of the visible width: step 18 finds its rows by
    // steps of iw pixels.
    r.stride = static_cast<uint32_t>(LineSize(displayFormat, iw));
    r.format = displayFormat;
    // Described on every drawing: the visible part may change without a change of geometry.
    if (!r.buffer.Set(ZBF_BUFF_WIDTH, r.width) || !r.buffer.Set(ZBF_BUFF_HEIGHT, r.height) ||
        !r.buffer.Set(ZBF_BUFF_STRIDE, r.stride) || !r.buffer.Set(ZBF_DST_FORMAT, r.format) ||
        !r.buffer.SetAddress(r.displayPixels.data()))
        throw RuntimeException("Error using ZBF buffer.", kProcess, __FILE__, __LINE__);
}

// The scale s governs nearly every step, with m as its magnitude. For s > 0 each source pixel
// fills m x m output pixels, for s < 0 one pixel or group is kept out of every m, and for 0 pixels
// are copied one to one. Early returns leave before step 21, so they present nothing through
// Render.
void CDisplay::ProcessImage()
{
    // 1. Modes.
    bool W, K, S, C;
    {
        // The modes are copied once under their lock, so a change made during the drawing takes
        // effect only at the next one.
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        W = m_wholeImage != 0;
        K = m_keepAspectRatio != 0;
        S = m_noStretch == 0;
        C = m_graphicsChanged;
    }
    const bool stretchWhole = W && S;
    // 2. The image.
    const CImage& image = *m_image;
    const uint32_t iw = image.Width(), ih = image.Height(), imageStride = image.Stride(), f = image.Format();
    const uint8_t* address = image.Address();
    CInternalImage& internal = *m_internalImage;
    const vhgfx::HWND window = m_window.window.load();

    // 3. Area.
    uint32_t aw = 0, ah = 0;
    if (stretchWhole) {
        // With the area set to the image's own size, WholeImageScale gives 0: the image is
        // converted one to one and left to Render to stretch.
        aw = iw;
        ah = ih;
        m_hBarShown = m_vBarShown = false;
    } else {
        // Leaves both sides at 0 when there is no window or its client cannot be read, and the
        // test below then ends the drawing.
        GetClientSize(m_window, aw, ah);
    }
    if (aw == 0 || ah == 0)
        return;
    // 4. Minimised.
    {
        std::lock_guard<std::recursive_mutex> lock(m_minimiseMutex);
        if (m_minimised)
            return;
    }
    // The area as the whole client, before any bar takes its share.
    if (!stretchWhole) {
        // The client size excludes bars already shown. A client of 783 beside a 17 pixel bar
        // counts as 800 here, so the choice of bars does not depend on the last drawing.
        if (m_vBarShown)
            aw += m_vBarWidth;
        if (m_hBarShown)
            ah += m_hBarHeight;
    }
    // 5. Scale.
    int32_t s;
    {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        if (!W) {
            // Leaving whole-image mode brings back the zoom saved on entering it, replacing
            // whatever m_zoom holds by now.
            if (m_wasWholeImage) {
                m_wasWholeImage = false;
                m_zoom = m_savedZoom;
            }
            // One zoom step is two units of scale, so the scale is even: a zoom of 1 doubles and a
            // zoom of -1 halves.
            s = 2 * m_zoom;
        } else {
            if (!m_wasWholeImage) {
                // m_scale still holds the scale last drawn, as it is replaced only in step 6; half
                // of it is the zoom to return to.
                m_savedZoom = m_scale / 2;
                m_wasWholeImage = true;
            }
            s = WholeImageScale(iw, ih, aw, ah);
        }
    }
    // Widened to 64 bits before abs, since the lowest 32-bit value has no positive counterpart. m
    // is 0 for s == 0, so every division by m needs a non-zero scale.
    const auto m = static_cast<uint32_t>(std::abs(static_cast<int64_t>(s)));
    // 6. Scale change.
    ZoomDirection direction = ZoomDirection::None;
    int32_t previousScale;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        // The old scale is kept for UpdateBar, which converts the scroll positions from it. Codes
        // are ordered by size, -4 < -2 < 0 < 2, so a plain comparison tells the direction.
        previousScale = m_scale;
        if (s != m_scale) {
            direction = s > m_scale ? ZoomDirection::In : ZoomDirection::Out;
            m_scale = s;
            changed = true;
        }
    }
    // 7. Geometry of the internal image.
    if (!internal.IsSameGeometry(iw, ih, f)) {
        internal.SetGeometry(iw, ih, f);
        changed = true;
    }
    const uint64_t imageBytes = static_cast<uint64_t>(imageStride) * ih;
    if (internal.RawData().empty() || changed) {
        // Unpacked mosaics take more than their packed lines.
        internal.CreateRawData(std::max<uint64_t>(imageStride, LineSize(UnpackedFormat(f), iw)) * ih);
        // The packed copy keeps the image's own stride, so it takes stride times height; step 12
        // writes its rows at that distance.
        internal.CreatePackRawData(imageBytes);
    }

    // 8. Scroll bars and the visible part.
    const int64_t zw = s < 0 ? iw / m : s > 0 ? int64_t(iw) * m : iw;
    const int64_t zh = s < 0 ? ih / m : s > 0 ? int64_t(ih) * m : ih;
    bool showH = false, hideH = false, hideV = false;
    const int64_t hb = m_hBarHeight, vb = m_vBarWidth;
    int64_t areaW = aw, areaH = ah;
    if (stretchWhole) {
        hideH = hideV = C;
    } else if (zw <= areaW && zh <= areaH) {
        hideH = m_hBarShown;
        hideV = m_vBarShown;
    } else if (zw <= areaW) {
        // A bar takes room from the other axis and may force the second one. With a client of 800
        // x 600 and bars of 17, an image of 790 x 1000 needs the vertical bar; only 783 columns
        // remain, so it needs the horizontal one too and the area becomes 783 x 583.
        m_vBarShown = true;
        if (zw > areaW - vb) {
            showH = !m_hBarShown;
            m_hBarShown = true;
            areaW -= vb;
            areaH -= hb;
        } else {
            hideH = m_hBarShown;
        }
    } else if (zh <= areaH) {
        // The same reasoning with the axes exchanged. When the other axis still fits beside the
        // bar, the area is not reduced, as the visible part is then bounded by the image.
        showH = !m_hBarShown;
        m_hBarShown = true;
        if (zh > areaH - hb) {
            m_vBarShown = true;
            areaH -= hb;
            areaW -= vb;
        } else {
            hideV = m_vBarShown;
        }
    } else {
        showH = !m_hBarShown;
        m_hBarShown = m_vBarShown = true;
        areaW -= vb;
        areaH -= hb;
    }
    // A client smaller than its bars would give a negative area; at 0 it ends as plain background
    // below.
    areaW = std::max<int64_t>(areaW, 0);
    areaH = std::max<int64_t>(areaH, 0);
    if (hideH)
        m_hBarShown = false;
    if (hideV)
        m_vBarShown = false;
    auto vw = static_cast<uint32_t>(std::min(zw, areaW));
    auto vh = static_cast<uint32_t>(std::min(zh, areaH));
    uint32_t sw, sh;
    if (s > 0) {
        // Rounded up, so that a partly visible last pixel is copied too: 101 output columns at m =
        // 4 need 26 source columns.
        sw = (vw + m - 1) / m;
        sh = (vh + m - 1) / m;
    } else if (s < 0) {
        sw = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(vw) * m, iw));
        sh = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(vh) * m, ih));
    } else {
        sw = vw;
        sh = vh;
    }
    uint32_t px = 0, py = 0;
    if (stretchWhole && C) {
        std::scoped_lock lock(m_hMutex, m_vMutex);
        m_scrollX = m_scrollY = 0;
        ShowBar(window, vhgfx::SB_BOTH, false);
    }
    if (!stretchWhole)
        UpdateScrollBars(showH, hideH, hideV, zw, zh, static_cast<uint32_t>(areaW),
                         static_cast<uint32_t>(areaH), direction, s, m, previousScale, px, py);
    // An image reduced to less than a pixel (or a client without room beside its bars) shows nothing
    // of the image: the background, as without one.
    if (vw == 0 || vh == 0) {
        m_device->Clear(kBackgroundColour);
        return;
    }
    uint32_t sx, sy, rx = 0, ry = 0;
    bool added = false;
    if (s <= 0) {
        // For a reduction these count reduced pixels, and the sampling in step 15 multiplies them
        // by m.
        sx = px;
        sy = py;
    } else {
        // Splits the position into a source pixel and the output pixels of it already scrolled
        // away. At m = 4, px = 10 gives sx = 2 and rx = 2.
        sx = px / m;
        rx = px % m;
        sy = py / m;
        ry = py % m;
        // A cut first pixel can uncover one more at the far end: 100 output columns with rx = 2
        // reach into 26 source columns, not 25. At the image's edge there is none to add.
        if (rx != 0 && sx + sw < iw) {
            ++sw;
            added = true;
        }
        if (ry != 0 && sy + sh < ih) {
            ++sh;
            added = true;
        }
    }
    uint32_t dw, dh;
    internal.GetDisplaySize(dw, dh);
    if (dw != vw || dh != vh || added) {
        internal.SetDisplaySize(vw, vh);
        changed = true;
    }
    // A pair of BAY12 samples is never split; the width never reaches past the image.
    auto fitPairs = [&](uint32_t& x, uint32_t& width) {
        // Widens the range to start on an even column and hold an even count. Start 3 with width 5
        // becomes 2 with 6, and start 3 with width 4 also becomes 2 with 6, so no requested column
        // is lost before the cut at the image's edge.
        if (width & 1) {
            ++width;
            if (x & 1)
                --x;
        } else if (x & 1) {
            width += 2;
            --x;
        }
        if (x + width > iw)
            width = (iw - x) & ~1u;
    };
    // Converted columns before the first visible one (a BAY12 pair that starts one column left).
    uint32_t pairShift = 0;
    if (f == ZNX_DST_FORMAT_BAY12 && s > 0) {
        const uint32_t before = sx;
        fitPairs(sx, sw);
        // Is 0 or 1; step 19 skips this many converted columns so that the added one does not
        // show.
        pairShift = before - sx;
    }

    // 9. Graphics re-creation.
    const bool windowUsable = window && !m_windowClosed;
    // Buffers are made at least as large as the screen, so a change of size within it does not
    // re-create them; only the graphics flag or a changed drawing with a larger area does.
    if (windowUsable && (C || (changed && (areaW > m_screenWidth || areaH > m_screenHeight)))) {
        RecreateGraphics(std::max<uint32_t>(m_screenWidth, static_cast<uint32_t>(areaW)),
                         std::max<uint32_t>(m_screenHeight, static_cast<uint32_t>(areaH)));
    }
    if (!internal.HasGraphicsBuffers())
        return;

    uint32_t groupW, groupH;
    ReductionGroup(f, groupW, groupH);
    const bool packedBayer = IsPackedBayer(f);
    // Packed mosaics are always unpacked. Packed mono is unpacked only for a reduction, which
    // picks single pixels that must start on whole bytes; otherwise its packing groups are copied
    // as they are.
    const bool unpack = packedBayer || (IsPackedMono(f) && s < 0);
    const uint32_t sourceFormat = packedBayer ? UnpackedFormat(f) : f;
    // 10. Reduction buffer.
    if (s != 0)
        PrepareReductionBuffer(changed, iw, ih, sourceFormat, s, vw, vh, sw, sh, groupW, groupH);

    const uint32_t displayFormat = m_context->GetDisplayFormat();
    // 11. Straight grey drawing of the whole image.
    if (stretchWhole && m_device->GetType() == kGraphicsTypeGDI && f == ZNX_BUS_FORMAT_MONO8) {
        internal.RenderRawMono8(m_device.get(), address, iw, ih, K);
        return;
    }

    // 12. Unpacking.
    const uint8_t* source = address;
    uint64_t sourceStride = imageStride;
    if (unpack) {
        internal.SetUnpackedFormat();
        const uint64_t unpackedLine = LineSize(internal.UnpackedFormatCode(), iw);
        if (internal.UnpackedData().empty() || changed || internal.UnpackedData().size() < unpackedLine * ih)
            internal.CreateUnpackRawData(unpackedLine * ih);
        const uint64_t packedLine = LineSize(f, iw);
        // Copies only the bytes that hold pixels; padding at the end of a line is left out, though
        // the rows stay imageStride apart.
        for (uint32_t r = 0; r < ih; ++r)
            std::memcpy(internal.PackedData().data() + r * uint64_t(imageStride),
                        address + r * uint64_t(imageStride), static_cast<size_t>(packedLine));
        internal.SetZBFPackedAndUnPackedBuffersParametersAndUnpackImage(iw, ih);
        internal.SetFormat(internal.UnpackedFormatCode());
        // From here on the unpacked lines stand in for the image, with their own stride, so later
        // steps need not know where the pixels came from.
        source = internal.UnpackedData().data();
        sourceStride = unpackedLine;
    } else {
        internal.SetFormat(f);
    }
    const uint32_t format = internal.Format(); // the format now being drawn
    const bool packedSource = IsPackedMono(format);

    // 13. and 14. Buffer descriptions.
    uint32_t packedOffset = 0;
    // A packed pixel may begin inside a byte, so copying starts at its packing group. With groups
    // of 2 pixels, sx = 5 gives an offset of 1 and a copy from column 4.
    if (packedSource)
        packedOffset = sx % PackingGroupPixels(format);
    int32_t presentationOffset = 0;
    uint32_t copyX = sx, copyW = sw;
    if (f == ZNX_DST_FORMAT_BAY12 && s == 0 && aw <= iw) {
        fitPairs(copyX, copyW);
        // At scale 0 the extra left column is already in the display buffer, so its offset goes to
        // Render, where the magnified path uses pairShift.
        presentationOffset = copyX < sx ? 1 : 0;
    }
    const bool groups = groupW * groupH > 1;
    // Chooses where the conversion writes. Unscaled drawings and reductions by single pixels match
    // the output size and go straight to the display buffer; group reductions and magnifications
    // go to the reduction buffer and are placed in step 18. Steps 17, 18 and 20 repeat this
    // condition and must agree with it.
    if (s == 0 || (s < 0 && !groups)) {
        const uint32_t w = s == 0 ? copyW : vw, h = s == 0 ? sh : vh;
        internal.SetZBFRawAndDisplayBuffersParameters(displayFormat, s == 0 ? copyX : 0, s == 0 ? sy : 0, w,
                                                      h, s == 0 ? packedOffset : 0);
    } else if (s < 0) {
        internal.SetZBFRawAndDisplayBufferParameters(iw, m_reduction.width, m_reduction.height, 0, 0);
    } else {
        internal.SetZBFRawAndDisplayBufferParameters(iw, sw, sh, sx, sy);
    }
    const bool rawFromReduction = s < 0 && groups;
    internal.SetZBFRawBuffer(rawFromReduction ? m_reduction.imagePixels.data() : internal.RawData().data());
    if (packedSource)
        internal.SetZBFPackedDataNotAlligned(packedOffset);

    // 15. The visible source into the raw data (or the reduction's image pixels).
    uint8_t* raw = internal.RawData().data();
    if (s >= 0) {
        internal.SetZBFRawBufferBayerParameters(copyX, sy);
        uint64_t firstByte, lineBytes, rawStride;
        if (packedSource) {
            // From the start of the first pixel's packing group on.
            firstByte = LineSize(format, copyX - packedOffset);
            lineBytes = LineSize(format, uint64_t(copyW) + packedOffset);
        } else {
            firstByte = LineSize(format, copyX);
            lineBytes = LineSize(format, copyW);
        }
        // Unscaled rows lie close together; magnified ones are a full image line apart, matching
        // the width of iw given in step 13.
        rawStride = s == 0 ? lineBytes : LineSize(format, iw);
        for (uint32_t r = 0; r < sh; ++r)
            std::memcpy(raw + r * rawStride, source + (uint64_t(sy) + r) * sourceStride + firstByte,
                        static_cast<size_t>(lineBytes));
    } else if (!groups) {
        const uint32_t bpp = pixelBytes(format);
        const uint64_t rawStride = LineSize(format, vw);
        const uint64_t span = uint64_t(m) * vw * bpp; // bytes of a source line that one output line reads
        for (uint32_t j = 0; j < vh; ++j) {
            const uint8_t* line = source + uint64_t(m) * (sy + j) * sourceStride + uint64_t(m) * sx * bpp;
            // The lines read lie m lines apart, too far for the hardware to see them coming.
            if (j + 1 < vh)
                prefetchBytes(line + uint64_t(m) * sourceStride, span);
            // Takes one pixel out of every m. At m = 4, one byte a pixel and sx = 2, the bytes
            // read are 8, 12, 16 and so on.
            gatherPieces(raw + j * rawStride, line, uint64_t(m) * bpp, vw, bpp);
        }
    } else {
        const uint32_t bpp = pixelBytes(format);
        const uint64_t outStride = LineSize(format, iw);
        uint8_t* out = m_reduction.imagePixels.data();
        for (uint32_t j = 0; j < vh; ++j) {
            // Each output pixel keeps a whole group, so the gathered rows form a smaller mosaic
            // with its colour pattern intact. For a 2 x 2 group and m = 4, the second output pixel
            // comes from columns 4 and 5 of rows 0 and 1.
            for (uint32_t g = 0; g < groupH; ++g) {
                const uint8_t* line = source + (uint64_t(m) * (sy + j) + g) * sourceStride;
                uint8_t* outLine = out + (uint64_t(j) * groupH + g) * outStride;
                gatherPieces(outLine, line + uint64_t(m) * sx * bpp, uint64_t(m) * bpp, vw,
                             size_t(groupW) * bpp);
            }
        }
    }

    // 16. A new back buffer starts as background.
    if (!internal.ClearBackBuffer(0x40))
        return;
    // 17. Conversion.
    if (s == 0 || (s < 0 && !groups)) {
        // A failed conversion ends the drawing before the callback and Render.
        if (!internal.ConvertToDisplay())
            return;
    } else if (!internal.ConvertTo(m_reduction.buffer.Get())) {
        return;
    }
    if (s != 0 && !(s < 0 && !groups)) {
        // 18. and 19. Place the converted pixels in the back buffer (4 bytes a pixel only).
        if (DisplayLineSize(displayFormat, 1) != 4)
            return;
        uint8_t* back = internal.LockBackBuffer(vw, vh);
        if (!back)
            return;
        const uint64_t pitch = internal.BackBufferPitch();
        const auto* converted = reinterpret_cast<const uint32_t*>(m_reduction.displayPixels.data());
        for (uint32_t y = 0; y < vh; ++y) {
            // Rows are found by the pitch in bytes, as a locked buffer's lines may be longer than
            // vw pixels.
            auto* out = reinterpret_cast<uint32_t*>(back + y * pitch);
            if (s < 0) {
                // Takes the first converted pixel of each group, which brings the vw * groupW by
                // vh * groupH result down to vw x vh.
                const uint32_t* in = converted + uint64_t(y) * groupH * iw;
                for (uint32_t x = 0; x < vw; ++x)
                    out[x] = in[uint64_t(x) * groupW];
            } else {
                // Adding ry and rx before dividing shortens the first pixel by what is scrolled
                // away. At m = 4 and rx = 2, outputs 0 and 1 show source column 0, and outputs 2
                // to 5 show column 1.
                const uint32_t* in = converted + uint64_t((y + ry) / m) * iw + pairShift;
                for (uint32_t x = 0; x < vw; ++x)
                    out[x] = in[(x + rx) / m];
            }
        }
        internal.UnlockBackBuffer();
    }
    // 20. Draw callback.
    if (const auto callback = std::atomic_load(&m_drawCallback); callback->function) {
        const bool direct = s == 0 || (s < 0 && !groups);
        const uint32_t width = direct ? internal.GetZBFDisplayBufferWidth() : vw;
        const uint32_t height = direct ? internal.GetZBFDisplayBufferHeight() : vh;
        // The callback draws into the buffer it is given: width x height at the top left.
        uint8_t* back = internal.LockBackBuffer(width, height);
        // If the buffer cannot be locked, the callback is left out and the image is still
        // presented.
        if (back) {
            callback->function(back, width, height, internal.BackBufferPitch(), s, callback->context);
            internal.UnlockBackBuffer();
        }
    }
    // 21. Present.
    internal.Render(m_device.get(), s <= 0 ? presentationOffset : 0, iw, ih, stretchWhole, K);
}

} // namespace Varnholt::KDL
