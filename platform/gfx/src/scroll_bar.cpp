// A scroll bar drawn by the layer: its state, the thumb geometry, hit testing and drawing.
#include "scroll_bar.h"

#include "x_connection.h"

#include <algorithm>

namespace vhgfx {

namespace {
constexpr int kArrow = kScrollBarSize;
constexpr int kMinThumb = 8;
constexpr uint32_t kTrough = 0xD8D8D8;
constexpr uint32_t kButton = 0xB4B4B4;
constexpr uint32_t kThumb = 0x8C8C8C;
constexpr uint32_t kGlyph = 0x303030;
} // namespace

bool ScrollBar::canScroll() const
{
    // Computed in 64 bits, since max - min can exceed 32. A page that covers the whole range
    // leaves nothing to scroll: 0..99 with page 100 gives false.
    const int64_t range = static_cast<int64_t>(max) - min + 1;
    return max > min && (page == 0 || range > page);
}

int32_t ScrollBar::maxPos() const
{
    // The last page ends at max: 0..99 with page 10 gives 90. Pages 0 and 1 both give max, and an
    // oversized page gives min.
    const int64_t top = static_cast<int64_t>(max) - std::max<int64_t>(static_cast<int64_t>(page) - 1, 0);
    return static_cast<int32_t>(std::max<int64_t>(top, min));
}

void ScrollBar::thumb(int position, int& start, int& size) const
{
    start = kArrow;
    size = 0;
    const int track = length - 2 * kArrow;
    if (track <= 0 || !canScroll())
        return;
    const int64_t range = static_cast<int64_t>(max) - min + 1;
    // The thumb takes the page's share of the track: a track of 200, range 100 and page 10 give 20
    // pixels. With no page it is as long as an arrow button.
    int64_t len = page == 0 ? kArrow : static_cast<int64_t>(track) * page / range;
    len = std::max<int64_t>(len, kMinThumb);
    // On a short track the minimum length may leave no room to move, and then no thumb is shown.
    if (len >= track)
        return;
    size = static_cast<int>(len);
    const int64_t span = static_cast<int64_t>(maxPos()) - min;
    const int64_t at = std::clamp<int64_t>(static_cast<int64_t>(position) - min, 0, span);
    // Continuing that example with 0..99 and position 45, the span is 90 and the thumb starts (200
    // - 20) * 45 / 90 = 90 pixels after the arrow.
    start = kArrow + static_cast<int>(span > 0 ? (track - len) * at / span : 0);
}

uint32_t ScrollBar::hit(int offset) const
{
    // Tested first, so on a bar too short for both arrows the first one wins.
    if (offset < kArrow)
        return SB_LINEUP;
    if (offset >= length - kArrow)
        return SB_LINEDOWN;
    int start, size;
    thumb(pos, start, size);
    if (size == 0)
        return SB_ENDSCROLL; // no thumb: the trough does nothing
    if (offset < start)
        return SB_PAGEUP;
    if (offset >= start + size)
        return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

int32_t ScrollBar::trackAt(int offset) const
{
    int start, size;
    thumb(pos, start, size);
    const int free = length - 2 * kArrow - size;
    if (size == 0 || free <= 0)
        return pos;
    const int64_t span = static_cast<int64_t>(maxPos()) - min;
    // Subtracting grabOffset keeps the grabbed point of the thumb under the pointer, and the clamp
    // holds it within the track.
    const int64_t at = std::clamp<int64_t>(offset - grabOffset - kArrow, 0, free);
    // Inverts the placement in thumb, with free / 2 added to round to the nearest position: with
    // free 180 and span 90, 91 pixels give 46.
    return static_cast<int32_t>(min + (at * span + free / 2) / free);
}

void ScrollBar::draw(const XConnection& conn) const
{
    if (!window || !shown || length <= 0)
        return;
    const int across = kScrollBarSize;
    auto rect = [&](int along, int size, uint32_t colour) {
        if (vertical)
            conn.fillRect(window, 0, along, across, size, colour);
        else
            conn.fillRect(window, along, 0, size, across, colour);
    };
    rect(0, length, kTrough);
    rect(0, std::min(kArrow, length), kButton);
    rect(std::max(length - kArrow, 0), std::min(kArrow, length), kButton);
    int start, size;
    // During a drag the thumb follows trackPos, while pos keeps its value.
    thumb(dragging ? trackPos : pos, start, size);
    if (size > 0)
        rect(start + 1, size - 2, kThumb);

    // Arrow glyphs: small triangles pointing away from the trough.
    auto* c = conn.get();
    xcb_gcontext_t gc = xcb_generate_id(c);
    // xcb reads these values in the order of the mask bits, so the foreground must come first.
    uint32_t values[] = {kGlyph, 0};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    auto triangle = [&](int along, bool towardsStart) {
        const int16_t m = across / 2, a = static_cast<int16_t>(along + kArrow / 2);
        // The tip lies at a + d and the base at a - d, so the sign of d alone turns the triangle
        // round.
        const int16_t d = towardsStart ? -4 : 4;
        xcb_point_t p[3];
        if (vertical)
            p[0] = {m, static_cast<int16_t>(a + d)}, p[1] = {static_cast<int16_t>(m - 4), static_cast<int16_t>(a - d)},
            p[2] = {static_cast<int16_t>(m + 4), static_cast<int16_t>(a - d)};
        else
            p[0] = {static_cast<int16_t>(a + d), m}, p[1] = {static_cast<int16_t>(a - d), static_cast<int16_t>(m - 4)},
            p[2] = {static_cast<int16_t>(a - d), static_cast<int16_t>(m + 4)};
        xcb_fill_poly(c, window, gc, XCB_POLY_SHAPE_CONVEX, XCB_COORD_MODE_ORIGIN, 3, p);
    };
    triangle(0, true);
    triangle(length - kArrow, false);
    xcb_free_gc(c, gc);
    // xcb buffers requests; without a flush the drawing could sit unsent.
    xcb_flush(c);
}

} // namespace vhgfx
