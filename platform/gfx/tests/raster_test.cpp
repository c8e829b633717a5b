// The triangle rasteriser on its own: fill rule, culling, sampling and wrapping.
#include "../src/triangle_raster.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vhgfx;

namespace {

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0) {}
    PixelTarget target() { return PixelTarget{reinterpret_cast<uint8_t*>(px.data()), static_cast<size_t>(w) * 4, w, h}; }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// A 1 x 1 texture of one colour.
struct Solid {
    uint32_t texel;
    TextureSource source() const { return TextureSource{reinterpret_cast<const uint8_t*>(&texel), 4, 1, 1}; }
};

TexturedVertex v(float x, float y, float u = 0, float t = 0) { return TexturedVertex{x, y, 0.5f, 1, u, t}; }

} // namespace

TEST(TriangleRaster, SharedEdgesCoverEveryPixelCentreOnce)
{
    // Quads with vertices on pixel centres and between them: each centre inside belongs to one
    // triangle of the strip; centres on the right and bottom edges belong to none.
    struct Case {
        float x0, y0, x1, y1;
        int covered;
    } cases[] = {{0, 0, 4, 4, 16}, {-0.01f, -0.01f, 5.01f, 3.01f, 6 * 4}, {0.5f, 0.5f, 3.5f, 2.5f, 6}, {1, 1, 1, 5, 0}};
    for (const Case& c : cases) {
        Canvas first(8, 8), second(8, 8);
        Solid one{1};
        drawTriangle(first.target(), v(c.x0, c.y0), v(c.x1, c.y0), v(c.x0, c.y1), one.source());
        drawTriangle(second.target(), v(c.x0, c.y1), v(c.x1, c.y0), v(c.x1, c.y1), one.source());
        int covered = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                EXPECT_FALSE(first.at(x, y) && second.at(x, y)) << x << "," << y;
                covered += first.at(x, y) | second.at(x, y);
            }
        EXPECT_EQ(covered, c.covered) << c.x0 << " " << c.x1;
    }
}

TEST(TriangleRaster, TopAndLeftEdgesAreInsideRightAndBottomAreNot)
{
    Canvas c(6, 6);
    Solid one{1};
    drawTriangle(c.target(), v(1, 1), v(4, 1), v(1, 4), one.source());
    EXPECT_EQ(c.at(1, 1), 1u); // top-left corner on both
    EXPECT_EQ(c.at(3, 1), 1u); // on the top edge
    EXPECT_EQ(c.at(1, 3), 1u); // on the left edge
    EXPECT_EQ(c.at(4, 1), 0u); // the right end of the top edge
    EXPECT_EQ(c.at(1, 4), 0u);
    EXPECT_EQ(c.at(2, 3), 0u); // on the hypotenuse, a right edge
}

TEST(TriangleRaster, CounterClockwiseTrianglesAreCulled)
{
    Canvas c(6, 6);
    Solid one{1};
    drawTriangle(c.target(), v(0, 0), v(0, 5), v(5, 0), one.source());
    for (uint32_t p : c.px)
        EXPECT_EQ(p, 0u);
}

TEST(TriangleRaster, PointSamplingWrapsTheTexture)
{
    // u from 0 to 2 over 8 pixels: the 4-texel row repeats; texel floor(u * 4).
    const uint32_t texels[4] = {10, 11, 12, 13};
    TextureSource tex{reinterpret_cast<const uint8_t*>(texels), 16, 4, 1};
    Canvas c(8, 1);
    drawTriangle(c.target(), v(0, 0, 0, 0), v(8, 0, 2, 0), v(0, 1, 0, 1), tex);
    drawTriangle(c.target(), v(0, 1, 0, 1), v(8, 0, 2, 0), v(8, 1, 2, 1), tex);
    const uint32_t expected[8] = {10, 11, 12, 13, 10, 11, 12, 13};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c.at(x, 0), expected[x]) << x;
}

TEST(TriangleRaster, TrianglesOutsideTheTargetDrawNothing)
{
    Canvas c(4, 4);
    Solid one{1};
    drawTriangle(c.target(), v(-100, -100), v(-50, -100), v(-100, -50), one.source());
    drawTriangle(c.target(), v(5, 5), v(1e9f, 5), v(5, 1e9f), one.source());
    for (uint32_t p : c.px)
        EXPECT_EQ(p, 0u);
}
