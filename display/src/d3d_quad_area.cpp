// Where the Direct3D back end's quad lands in the back buffer: the part a presentation shows, the
// background around the quad, and the pixels that sample a changed part of the texture.
#include "d3d_quad_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Varnholt::KDL {

using vhgfx::RECT;

namespace {

bool empty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

RECT intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

int32_t toPixel(double v)
{
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, lo, hi));
}

// Pixels from 0 up to the returned one lie surely inside an edge at `edge` - 0.99 (pixel centres
// on integer coordinates; the right and bottom edges keep the centres on them out).
int32_t coveredUpTo(float edge)
{
    const float inner = edge - 0.99f;
    return inner > 0 ? toPixel(std::floor(inner)) : 0;
}

} // namespace

bool operator==(const QuadFrame& a, const QuadFrame& b)
{
    return a.texture == b.texture && a.width == b.width && a.height == b.height &&
           a.shown.left == b.shown.left && a.shown.top == b.shown.top && a.shown.right == b.shown.right &&
           a.shown.bottom == b.shown.bottom;
}

RECT ShownPart(const RECT& source, int width, int height)
{
    RECT shown = intersect(source, RECT{0, 0, width, height});
    return empty(shown) ? RECT{} : shown;
}

std::vector<RECT> AroundQuad(const QuadFrame& frame)
{
    const RECT& s = frame.shown;
    const int32_t right = coveredUpTo(frame.width), bottom = coveredUpTo(frame.height);
    std::vector<RECT> around;
    const RECT beside{std::max(s.left, right), s.top, s.right, s.bottom};
    const RECT below{s.left, std::max(s.top, bottom), std::min(s.right, right), s.bottom};
    for (const RECT& r : {beside, below})
        if (!empty(r))
            around.push_back(r);
    return around;
}

RECT ScreenAreaOf(const RECT& texels, const QuadFrame& frame, int textureWidth, int textureHeight)
{
    const RECT t = intersect(texels, RECT{0, 0, textureWidth, textureHeight});
    if (empty(t))
        return RECT{};
    // A quad of a pixel or two has no reliable scale: all of it.
    if (!(frame.width >= 2 && frame.height >= 2))
        return frame.shown;
    const double kx = frame.width / textureWidth, ky = frame.height / textureHeight;
    const RECT area{toPixel(std::floor(t.left * kx) - 2), toPixel(std::floor(t.top * ky) - 2),
                    toPixel(std::ceil(t.right * kx) + 2), toPixel(std::ceil(t.bottom * ky) + 2)};
    const RECT r = intersect(area, frame.shown);
    return empty(r) ? RECT{} : r;
}

} // namespace Varnholt::KDL
