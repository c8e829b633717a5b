// Arithmetic of the display library on its own: whole-image scales, line sizes, Bayer phases and
// the areas of the Direct3D back end's quad.
#include "d3d_quad_area.h"
#include "display.h"
#include "pixel_formats.h"

#include <gtest/gtest.h>
#include <zbf.h>
#include <znx_ids.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Varnholt::KDL;
using vhgfx::RECT;

TEST(WholeImageScale, WorkedCases)
{
    struct Case {
        uint32_t w, h, cw, ch;
        int32_t scale;
    } cases[] = {
        {640, 480, 1920, 1080, 2},    // fx 3, fy 2: both made even, 2
        {4000, 3000, 1000, 1000, -4}, // rx 4, ry 3 -> 4
        {800, 600, 1000, 1000, 0},    // fx = fy = 1
        {100, 100, 1000, 1000, 10},   {2048, 2048, 1000, 1000, -4}, {1001, 10, 1000, 1000, -2},
        {10, 10, 0, 1000, 0}, // no client: no scale (instead of dividing by zero)
        {10, 10, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.cw) + "x" +
                     std::to_string(c.ch));
        EXPECT_EQ(CDisplay::WholeImageScale(c.w, c.h, c.cw, c.ch), c.scale);
    }
}

TEST(PixelFormats, BayerPhaseFollowsTheOrigin)
{
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_BAYER_GR8, 0, 0), ZBF_BAYCOL_GR);
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_BAYER_GR8, 1, 0), 266u);
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_BAYER_GR8, 0, 1), 1034u);
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_BAYER_GR8, 1, 1), 778u);
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_BAYER_RG8, 3, 0), ZBF_BAYCOL_GR);
    EXPECT_EQ(BayerCodeFor(0xC0022641 + 3, 0, 0), ZBF_BAYCOL_BG); // packed 10-bit BG
    EXPECT_EQ(BayerCodeFor(ZNX_BUS_FORMAT_MONO8, 1, 1), 0u);
}

TEST(PixelFormats, UnpackedEquivalentsAndGroups)
{
    EXPECT_EQ(UnpackedFormat(ZNX_BUS_FORMAT_MONO12P), ZNX_BUS_FORMAT_MONO12);
    EXPECT_EQ(UnpackedFormat(0xC0022645 + 2), 0xC0022630u + 2); // packed 12-bit GB -> BayerGB12
    EXPECT_EQ(UnpackedFormat(0xC0022649), 0xC0022634u);
    EXPECT_EQ(UnpackedFormat(ZNX_BUS_FORMAT_RGB8), ZNX_BUS_FORMAT_RGB8);
    uint32_t gw, gh;
    ReductionGroup(ZNX_BUS_FORMAT_BAYER_BG16, gw, gh);
    EXPECT_EQ(gw * 10 + gh, 22u);
    ReductionGroup(ZNX_DST_FORMAT_BAY12, gw, gh);
    EXPECT_EQ(gw * 10 + gh, 21u);
    ReductionGroup(ZNX_BUS_FORMAT_MONO12P, gw, gh);
    EXPECT_EQ(gw * 10 + gh, 11u);
    EXPECT_EQ(LineSize(ZNX_BUS_FORMAT_MONO14P, 0xFFFFFFFFull), (0xFFFFFFFFull * 7 + 3) / 4); // in 64 bits
    EXPECT_EQ(ConversionFormat(ZNX_DST_FORMAT_BAY10), ZNX_BUS_FORMAT_MONO10);
}

// The Direct3D back end's quad: the background it leaves and the pixels that sample changed texels.
TEST(D3DQuadArea, BackgroundAroundTheQuadWithinTheShownPart)
{
    struct Case {
        float width, height;
        RECT shown;
        std::vector<RECT> around;
    } cases[] = {
        // A quad past the shown part leaves nothing.
        {1280, 1024, {0, 0, 1000, 1000}, {}},
        // 400 x 300 in 1000 x 500: the strip beside it, then the one below it.
        {400, 300, {0, 0, 1000, 500}, {{399, 0, 1000, 500}, {0, 299, 399, 500}}},
        // A fractional edge at 500.5 - 0.99 may reach column 499: left to the quad.
        {500.5f, 500, {0, 0, 640, 480}, {{499, 0, 640, 480}}},
        // Shown from the second column on.
        {100, 50, {1, 0, 101, 60}, {{99, 0, 101, 60}, {1, 49, 99, 60}}},
    };
    for (const Case& c : cases) {
        const auto around = AroundQuad(QuadFrame{nullptr, c.width, c.height, c.shown});
        ASSERT_EQ(around.size(), c.around.size()) << c.width << " x " << c.height;
        for (size_t i = 0; i < around.size(); ++i) {
            EXPECT_EQ(around[i].left, c.around[i].left);
            EXPECT_EQ(around[i].top, c.around[i].top);
            EXPECT_EQ(around[i].right, c.around[i].right);
            EXPECT_EQ(around[i].bottom, c.around[i].bottom);
        }
    }
}

TEST(D3DQuadArea, ChangedTexelsMapOverEveryPixelThatSamplesThem)
{
    // Every pixel whose sampled texel (the rasteriser's rule for the quad's texture coordinates)
    // lies in the changed columns falls inside the screen area; the area stays near them.
    struct Case {
        float quad;
        int texture, first, last;
    } cases[] = {{1000, 2048, 0, 512},
                 {1000, 2048, 700, 701},
                 {1280, 1280, 0, 512},
                 {1600, 400, 10, 20},
                 {1000, 2048, 2047, 2048}};
    for (const Case& c : cases) {
        const QuadFrame frame{nullptr, c.quad, c.quad, RECT{0, 0, 1200, 1200}};
        const RECT area = ScreenAreaOf(RECT{c.first, c.first, c.last, c.last}, frame, c.texture, c.texture);
        const double span = (c.quad - 0.99f) - -0.01f;
        for (int x = 0; x < std::min(1200, static_cast<int>(c.quad)); ++x) {
            const int texel = static_cast<int>(std::floor((x + 0.01) / span * c.texture));
            if (texel >= c.first && texel < c.last) {
                EXPECT_GE(x, area.left) << c.quad << " " << c.first;
                EXPECT_LT(x, area.right) << c.quad << " " << c.first;
            }
        }
        const double scale = static_cast<double>(c.quad) / c.texture;
        EXPECT_LE(area.right - area.left, (c.last - c.first) * scale + 6);
    }
    // Nothing changed: nothing to draw; changed texels outside the texture are cut away.
    const QuadFrame frame{nullptr, 500, 500, RECT{0, 0, 400, 400}};
    const RECT none = ScreenAreaOf(RECT{}, frame, 1000, 1000);
    EXPECT_TRUE(none.left >= none.right);
    const RECT all = ScreenAreaOf(RECT{0, 0, 1 << 30, 1 << 30}, frame, 1000, 1000);
    EXPECT_EQ(all.left, 0);
    EXPECT_EQ(all.right, 400);
}
