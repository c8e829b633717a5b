// A scroll bar drawn by the layer: its state, the thumb geometry, hit testing and drawing.
#pragma once

#include "vhgfx/win_types.h"

#include <xcb/xcb.h>

namespace vhgfx {

class XConnection;

struct ScrollBar {
    xcb_window_t window = 0; // child window of the bar, made with its owner
    bool vertical = false;
    bool shown = false;
    int32_t min = 0;
    int32_t max = 100;
    UINT page = 0;
    int32_t pos = 0;
    int32_t trackPos = 0;
    bool dragging = false;
    int grabOffset = 0; // where in the thumb the drag started
    int length = 0;     // along the bar, in pixels

    // Whether the range lets the bar scroll at all.
    bool canScroll() const;
    // The highest position the range and page allow.
    int32_t maxPos() const;
    // Thumb start and length along the bar; length 0 when no thumb is drawn.
    void thumb(int position, int& start, int& size) const;
    // The scroll code of a press at an offset along the bar (SB_THUMBTRACK for the thumb).
    uint32_t hit(int offset) const;
    // The track position for the pointer at an offset while dragging.
    int32_t trackAt(int offset) const;

    void draw(const XConnection& conn) const;
};

} // namespace vhgfx
