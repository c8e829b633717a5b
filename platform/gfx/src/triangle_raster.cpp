// Rasterises pre-transformed textured triangles the way Direct3D 9 does, in software.
#include "triangle_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vhgfx {

namespace {

struct Point {
    double x, y;
};

// One edge of a triangle. The edge function is always computed from the edge's end points in one
// fixed order, so that the two triangles sharing an edge get exactly opposite values and every
// pixel centre on it belongs to exactly one of them.
struct Edge {
    Point p, q;     // canonical order
    double sign;    // +1 when the triangle runs p -> q, -1 when q -> p
    bool topLeft;   // in the triangle's direction
    double a, b, c; // plane form a*x + b*y + c, for finding spans

    Edge(Point from, Point to)
    {
        const bool swap = from.y > to.y || (from.y == to.y && from.x > to.x);
        p = swap ? to : from;
        q = swap ? from : to;
        sign = swap ? -1.0 : 1.0;
        const double dx = to.x - from.x, dy = to.y - from.y;
        topLeft = (dy == 0 && dx > 0) || dy < 0;
        a = -(to.y - from.y);
        b = to.x - from.x;
        c = -(a * from.x + b * from.y);
    }
    double exact(double x, double y) const { return sign * ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)); }
    bool inside(double x, double y) const
    {
        const double e = exact(x, y);
        return e > 0 || (e == 0 && topLeft);
    }
};

inline int wrap(double t, int size)
{
    const double f = std::floor(t * size);
    if (!(f >= 0 && f < size)) {
        if (!std::isfinite(f))
            return 0;
        double m = std::fmod(f, static_cast<double>(size));
        if (m < 0)
            m += size;
        return static_cast<int>(m);
    }
    return static_cast<int>(f);
}

} // namespace

void drawTriangle(const PixelTarget& target, const TexturedVertex& va, const TexturedVertex& vb,
                  const TexturedVertex& vc, const TextureSource& texture)
{
    const Point a{va.x, va.y}, b{vb.x, vb.y}, c{vc.x, vc.y};
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(area > 0))
        return; // counter-clockwise on screen, degenerate, or not a number
    const Edge ab(a, b), bc(b, c), ca(c, a);
    const Edge* edges[] = {&ab, &bc, &ca};

    // Texture coordinates as planes over the screen, from the barycentric weights.
    const double au = (bc.a * va.u + ca.a * vb.u + ab.a * vc.u) / area;
    const double bu = (bc.b * va.u + ca.b * vb.u + ab.b * vc.u) / area;
    const double cu = (bc.c * va.u + ca.c * vb.u + ab.c * vc.u) / area;
    const double av = (bc.a * va.v + ca.a * vb.v + ab.a * vc.v) / area;
    const double bv = (bc.b * va.v + ca.b * vb.v + ab.b * vc.v) / area;
    const double cv = (bc.c * va.v + ca.c * vb.v + ab.c * vc.v) / area;

    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const int clipX0 = std::max(target.clipLeft, 0), clipY0 = std::max(target.clipTop, 0);
    const int clipX1 = std::min(target.clipRight, target.width),
              clipY1 = std::min(target.clipBottom, target.height);
    const int x0 = static_cast<int>(std::max<double>(clipX0, std::ceil(minX)));
    const int x1 = static_cast<int>(std::min<double>(clipX1 - 1, std::floor(maxX)));
    const int y0 = static_cast<int>(std::max<double>(clipY0, std::ceil(minY)));
    const int y1 = static_cast<int>(std::min<double>(clipY1 - 1, std::floor(maxY)));
    if (x0 > x1 || y0 > y1)
        return;

    // An axis-aligned mapping (u from x only, v from y only) samples columns from one table.
    const bool separable = bu == 0 && av == 0 && texture.base;
    std::vector<int32_t> columns;
    bool oneToOne = separable; // columns that step by one texel: rows are plain copies
    if (separable) {
        columns.resize(static_cast<size_t>(x1 - x0 + 1));
        for (int x = x0; x <= x1; ++x) {
            columns[x - x0] = wrap(au * x + cu, texture.width);
            oneToOne = oneToOne && (x == x0 || columns[x - x0] == columns[x - x0 - 1] + 1);
        }
    }

    for (int y = y0; y <= y1; ++y) {
        // The span of this row: narrowed by each edge's plane, then settled with the exact test.
        int left = x0, right = x1;
        for (const Edge* e : edges) {
            const double rowC = e->b * y + e->c;
            if (e->a == 0) {
                if (!e->inside(x0, y))
                    left = right + 1;
                continue;
            }
            const double t = -rowC / e->a;
            if (e->a > 0) {
                int s = static_cast<int>(std::max<double>(left, std::min<double>(right + 1, std::ceil(t) - 1)));
                while (s <= right && !e->inside(s, y))
                    ++s;
                while (s > left && e->inside(s - 1, y))
                    --s;
                left = std::max(left, s);
            } else {
                int s = static_cast<int>(std::min<double>(right, std::max<double>(left - 1, std::floor(t) + 1)));
                while (s >= left && !e->inside(s, y))
                    --s;
                while (s < right && e->inside(s + 1, y))
                    ++s;
                right = std::min(right, s);
            }
        }
        if (left > right)
            continue;
        auto* out = reinterpret_cast<uint32_t*>(target.base + target.stride * static_cast<size_t>(y));
        if (!texture.base) {
            std::fill(out + left, out + right + 1, 0u);
            continue;
        }
        if (separable) {
            const int row = wrap(bv * y + cv, texture.height);
            const auto* in = reinterpret_cast<const uint32_t*>(texture.base + texture.stride * row);
            const int32_t* col = columns.data() - x0;
            if (oneToOne) {
                std::memcpy(out + left, in + col[left], static_cast<size_t>(right - left + 1) * 4);
                continue;
            }
            for (int x = left; x <= right; ++x)
                out[x] = in[col[x]];
            continue;
        }
        for (int x = left; x <= right; ++x) {
            const int tx = wrap(au * x + bu * y + cu, texture.width);
            const int ty = wrap(av * x + bv * y + cv, texture.height);
            out[x] = reinterpret_cast<const uint32_t*>(texture.base + texture.stride * ty)[tx];
        }
    }
}

} // namespace vhgfx
