// Arithmetic of the display library on its own: whole-image scales, line sizes and Bayer phases.
#include "display.h"
#include "pixel_formats.h"

#include <gtest/gtest.h>
#include <zbf.h>
#include <znx_ids.h>

using namespace Varnholt::KDL;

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
