// Histogram calculation: region rule, setters, plane getters' messages and the counting edge cases.
#include "histogram/Histogram.h"

#include "VHLExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Varnholt::CHistogram;
using Varnholt::InvalidParameterException;

namespace {

// The fields follow IsRoiValid's argument order, x, width, y, height, while Calculate takes x, y,
// width, height. The table below is filled by position, so reordering the fields would silently
// change what the rows mean.
struct RoiCase {
    uint32_t x, width, y, height;
    bool valid;
};

TEST(Histogram, RegionRuleOnA100x50Image)
{
    CHistogram histogram;
    histogram.SetSize(100, 50);
    // The rows sit on both sides of each limit. In the wrapped row 1 + 0xFFFFFFFF is 0 in 32 bits,
    // so a check that only compared x + width with the image width would let it through.
    const RoiCase cases[] = {
        {0, 100, 0, 50, true},         // whole image
        {99, 1, 49, 1, true},          // last pixel
        {0, 0, 0, 50, false},          // width 0
        {0, 100, 0, 0, false},         // height 0
        {1, 100, 0, 50, false},        // x + width = W + 1
        {0, 100, 1, 50, false},        // y + height = H + 1
        {100, 1, 0, 1, false},         // x = W
        {0, 1, 50, 1, false},          // y = H
        {1, 0xFFFFFFFFu, 0, 1, false}, // wrapped sum
        {0, 101, 0, 1, false},         // wider than the image
    };
    // One byte for each of the 5000 pixels, so the accepted regions, which Calculate really reads,
    // stay inside the buffer.
    std::vector<uint8_t> image(100 * 50, 1);
    histogram.SetData(image.data());
    ASSERT_TRUE(histogram.SetBitDepth(8));
    ASSERT_TRUE(histogram.SetPlaneCount(1));
    for (const RoiCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.width) + "," + std::to_string(c.y) + "," +
                     std::to_string(c.height));
        // Both entry points run on the same row: the query has to return the verdict, and
        // Calculate has to throw exactly when the query says no.
        EXPECT_EQ(histogram.IsRoiValid(c.x, c.width, c.y, c.height), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW(histogram.Calculate(c.x, c.y, c.width, c.height));
        } else {
            try {
                histogram.Calculate(c.x, c.y, c.width, c.height);
                // ADD_FAILURE records the failure and carries on, so one wrong row does not hide
                // the rows after it.
                ADD_FAILURE() << "no exception";
            } catch (const InvalidParameterException& e) {
                EXPECT_STREQ(e.GetDescription(), "Invalid ROI");
                EXPECT_STREQ(e.GetFunction(), "Varnholt::CHistogram::Calculate");
            }
        }
    }
}

// 65536 * 65536 is 2^32, which becomes 0 when held in 32 bits. The region does fit the image, so
// it is the pixel count that has to cause the refusal. No data pointer is set, so the refusal must
// come before a pixel is read.
TEST(Histogram, RegionOf2To32PixelsIsRefused)
{
    CHistogram histogram;
    histogram.SetSize(65536, 65536);
    ASSERT_TRUE(histogram.SetBitDepth(8));
    ASSERT_TRUE(histogram.SetPlaneCount(1));
    EXPECT_THROW(histogram.Calculate(0, 0, 65536, 65536), InvalidParameterException);
}

TEST(Histogram, SettersAcceptOnlyTheirRanges)
{
    CHistogram histogram;
    EXPECT_EQ(histogram.GetPlaneCount(), 0);
    ASSERT_TRUE(histogram.SetBitDepth(12));
    ASSERT_TRUE(histogram.SetPlaneCount(3));
    // The counter is an int because a uint8_t wraps from 255 to 0 and would never end the loop.
    // The cast in the call gives the function each possible byte value once.
    for (int depth = 0; depth < 256; ++depth) {
        const bool supported = depth == 8 || depth == 10 || depth == 12 || depth == 14 || depth == 16;
        EXPECT_EQ(CHistogram::IsBitDepthSupported(uint8_t(depth)), supported) << depth;
    }
    for (int planes = 0; planes < 256; ++planes)
        EXPECT_EQ(CHistogram::IsPlaneCountSupported(uint8_t(planes)), planes >= 1 && planes <= 4) << planes;
    // A refused value must return false and leave the earlier one in place: after 9, 5 and 0 are
    // turned down, depth 12 still gives 2^12 = 4096 bins and the plane count is still 3.
    EXPECT_FALSE(histogram.SetBitDepth(9));
    EXPECT_FALSE(histogram.SetPlaneCount(5));
    EXPECT_FALSE(histogram.SetPlaneCount(0));
    EXPECT_EQ(histogram.GetBinCount(), 4096);
    EXPECT_EQ(histogram.GetPlaneCount(), 3);
    histogram.SetShift(4);
    EXPECT_EQ(histogram.GetShift(), 4);
    histogram.SetSize(640, 480);
    int w = 0, h = 0;
    histogram.GetSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST(Histogram, PlaneGettersNameTheirFunctionAndIndex)
{
    CHistogram histogram;
    // Four planes of 2 x 2 pixels at one byte a sample need 16 bytes.
    std::vector<uint8_t> image(4 * 2 * 2, 3);
    histogram.SetData(image.data());
    histogram.SetSize(2, 2);
    ASSERT_TRUE(histogram.SetBitDepth(8));
    ASSERT_TRUE(histogram.SetPlaneCount(4));
    histogram.Calculate(0, 0, 2, 2);
    using Getter = void (*)(const CHistogram&, uint8_t);
    // Lambdas without captures convert to plain function pointers, so getters with different
    // return types fit one table and run through the same checks.
    const struct {
        const char* function;
        Getter get;
    } getters[] = {
        {"Varnholt::CHistogram::GetPlane", [](const CHistogram& h, uint8_t p) { h.GetPlane(p); }},
        {"Varnholt::CHistogram::GetMin", [](const CHistogram& h, uint8_t p) { h.GetMin(p); }},
        {"Varnholt::CHistogram::GetMax", [](const CHistogram& h, uint8_t p) { h.GetMax(p); }},
        {"Varnholt::CHistogram::GetMean", [](const CHistogram& h, uint8_t p) { h.GetMean(p); }},
        {"Varnholt::CHistogram::GetVariance", [](const CHistogram& h, uint8_t p) { h.GetVariance(p); }},
        {"Varnholt::CHistogram::GetStandardDeviation",
         [](const CHistogram& h, uint8_t p) { h.GetStandardDeviation(p); }},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.function);
        // With four planes, index 3 is the last one accepted and index 4 the first one refused.
        EXPECT_NO_THROW(g.get(histogram, 3));
        try {
            g.get(histogram, 4);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParameterException& e) {
            EXPECT_STREQ(e.GetDescription(), "The current pixel format has less than 4 data planes.");
            EXPECT_STREQ(e.GetFunction(), g.function);
        }
    }
}

TEST(Histogram, ConstantImageHasNoSpread)
{
    std::vector<uint8_t> image(30 * 20, 17);
    CHistogram histogram;
    histogram.SetData(image.data());
    histogram.SetSize(30, 20);
    ASSERT_TRUE(histogram.SetBitDepth(8));
    ASSERT_TRUE(histogram.SetPlaneCount(1));
    histogram.Calculate(0, 0, 30, 20);
    EXPECT_EQ(histogram.GetMin(0), 17);
    EXPECT_EQ(histogram.GetMax(0), 17);
    EXPECT_FLOAT_EQ(histogram.GetMean(0), 17.0f);
    // Zero is compared exactly: with 600 equal samples even a tiny rounding remainder in the
    // variance would fail here, and it would show up in the deviation too.
    EXPECT_EQ(histogram.GetVariance(0), 0.0f);
    EXPECT_EQ(histogram.GetStandardDeviation(0), 0.0f);
    EXPECT_EQ(histogram.GetPlane(0)[17], 600u);
    EXPECT_EQ(histogram.GetPlane(0).size(), 256u);
}

TEST(Histogram, BinsRebuiltWhenDepthChangesAndStrayBitsClampToLastBin)
{
    // Mono12 in 16 bits with stray high bits: counted in the last bin, never past the bins.
    std::vector<uint16_t> image = {0, 4095, 4096, 0xFFFF, 100, 100};
    CHistogram histogram;
    histogram.SetData(image.data());
    histogram.SetSize(3, 2);
    ASSERT_TRUE(histogram.SetBitDepth(12));
    ASSERT_TRUE(histogram.SetPlaneCount(1));
    // At 12 bits the last bin is 4095, so 4095 itself, 4096 and 0xFFFF all land there, which gives
    // the count of 3 and the maximum of 4095.
    histogram.Calculate(0, 0, 3, 2);
    ASSERT_EQ(histogram.GetPlane(0).size(), 4096u);
    EXPECT_EQ(histogram.GetPlane(0)[4095], 3u);
    EXPECT_EQ(histogram.GetPlane(0)[100], 2u);
    EXPECT_EQ(histogram.GetMax(0), 4095);

    ASSERT_TRUE(histogram.SetBitDepth(16));
    EXPECT_EQ(histogram.GetPlane(0).size(), 4096u); // rebuilt only at the next calculation
    // The same pixels at 16 bits have a bin each, so 0xFFFF is now counted once in its own bin and
    // is the maximum.
    histogram.Calculate(0, 0, 3, 2);
    ASSERT_EQ(histogram.GetPlane(0).size(), 65536u);
    EXPECT_EQ(histogram.GetPlane(0)[0xFFFF], 1u);
    EXPECT_EQ(histogram.GetMax(0), 0xFFFF);
}

TEST(Histogram, ShiftAbove15CountsNothing)
{
    std::vector<uint16_t> image = {5, 5, 5, 5};
    CHistogram histogram;
    histogram.SetData(image.data());
    histogram.SetSize(2, 2);
    ASSERT_TRUE(histogram.SetBitDepth(16));
    ASSERT_TRUE(histogram.SetPlaneCount(1));
    histogram.Calculate(0, 0, 2, 2);
    histogram.SetShift(16);
    // Four elements again fit the vector's storage, so the pointer given to SetData still points
    // at the pixels. Had the second calculation counted them, bin 9 would hold them; the results
    // must still be those of the first one, four fives.
    image.assign(4, 9);
    histogram.Calculate(0, 0, 2, 2);
    EXPECT_EQ(histogram.GetPlane(0)[5], 4u);
    EXPECT_EQ(histogram.GetMin(0), 5);
}

TEST(Histogram, ThreePlanesAreCountedApart)
{
    // Two interleaved pixels, (1, 2, 3) and (1, 200, 30). Plane 2 holds 3 and 30: the mean is
    // 16.5, both samples lie 13.5 away from it, and 13.5 squared is 182.25. The variance therefore
    // divides by the sample count; dividing by count - 1 would give 364.5.
    const uint8_t image[] = {1, 2, 3, 1, 200, 30};
    CHistogram histogram;
    histogram.SetData(image);
    histogram.SetSize(2, 1);
    ASSERT_TRUE(histogram.SetBitDepth(8));
    ASSERT_TRUE(histogram.SetPlaneCount(3));
    histogram.Calculate(0, 0, 2, 1);
    EXPECT_EQ(histogram.GetPlane(0)[1], 2u);
    EXPECT_EQ(histogram.GetMin(1), 2);
    EXPECT_EQ(histogram.GetMax(1), 200);
    EXPECT_FLOAT_EQ(histogram.GetMean(2), 16.5f);
    EXPECT_FLOAT_EQ(histogram.GetVariance(2), 182.25f);
}

} // namespace
