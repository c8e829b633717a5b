// Line profile calculation: segment checks and repairs, extraction layouts, statistics edge cases and
// the plane getters' messages.
#include "lineprofile/LineProfile.h"

#include "VHLExceptions.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// An image of its own memory, every byte set by the caller afterwards.
std::shared_ptr<CImage> MakeImage(uint32_t width, uint32_t height, KivoPixelFormat format)
{
    auto image = std::make_shared<CImage>(width, height, format);
    // Zeroing the whole buffer gives defined samples to tests that set only a few pixels, such as
    // the Mono12 one, which writes a single word.
    std::memset(image->GetData(), 0, image->GetByteCount());
    return image;
}

CImagePtr Handle(const std::shared_ptr<CImage>& image)
{
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image)));
}

// One row of the segment table: the segment passed to SetRoi, the expected results of the position
// and length checks, and the segment expected afterwards. A false positionOk or lengthOk means
// that the check had to repair something.
struct SegmentCase {
    const char* name;
    uint32_t length;
    int32_t x, y;
    bool row;
    bool positionOk, lengthOk;
    uint32_t wantLength;
    int32_t wantX, wantY;
};

TEST(LineProfile, SegmentChecksRepairAgainstA100x50Image)
{
    // A bad start moves both coordinates to 0 and leaves the length alone: (7, 2, 50) becomes (7,
    // 0, 0). A length is cut to what remains after the start, so 10 at x = 95 becomes 100 - 95 =
    // 5; length 0 asks for the entire remainder, which also counts as a repair. With 0xFFFFFFF0
    // the start plus the length is 4294967290, which a signed 32-bit sum would show as -6 and so
    // accept.
    const SegmentCase cases[] = {
        {"fits", 10, 5, 5, true, true, true, 10, 5, 5},
        {"95 + 10 shortened", 10, 95, 3, true, true, false, 5, 95, 3},
        {"length 0 is the whole row", 0, 0, 3, true, true, false, 100, 0, 3},
        {"length 0 is the rest of the row", 0, 4, 3, true, true, false, 96, 4, 3},
        {"length 0 is the whole column", 0, 4, 0, false, true, false, 50, 4, 0},
        {"length 0 is the rest of the column", 0, 4, 3, false, true, false, 47, 4, 3},
        {"x = -1 resets start", 7, -1, 3, true, false, true, 7, 0, 0},
        {"x = W resets start", 7, 100, 3, true, false, true, 7, 0, 0},
        {"y = H resets start", 7, 2, 50, true, false, true, 7, 0, 0},
        {"y = -1 resets start", 7, 2, -1, false, false, true, 7, 0, 0},
        {"no wrap-around", 0xFFFFFFF0u, 10, 0, true, true, false, 90, 10, 0},
        {"column past the bottom", 30, 0, 40, false, true, false, 10, 0, 40},
    };
    auto image = MakeImage(100, 50, KivoPixelFormat::Mono8);
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLineProfile profile;
        profile.SetImage(Handle(image));
        profile.SetRoi(c.length, c.x, c.y);
        // The position goes first because the length is measured from the start: x = 100 has to
        // become 0 before 7 pixels can fit.
        EXPECT_EQ(profile.CheckPosition(), c.positionOk);
        EXPECT_EQ(c.row ? profile.CheckRowLength() : profile.CheckColumnLength(), c.lengthOk);
        uint32_t length = 0;
        int32_t x = 0, y = 0;
        profile.GetRoi(length, x, y);
        EXPECT_EQ(length, c.wantLength);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        // A repaired segment passes the second time.
        EXPECT_TRUE(profile.CheckPosition());
        EXPECT_TRUE(c.row ? profile.CheckRowLength() : profile.CheckColumnLength());
    }
}

TEST(LineProfile, RowAndColumnLayouts)
{
    // RGB8 3 x 2: along a row plane 0 holds the first byte of every pixel.
    auto rgb = MakeImage(3, 2, KivoPixelFormat::RGB8);
    auto* bytes = static_cast<uint8_t*>(rgb->GetData());
    // Nine bytes make a row, so i / 9 is the row and i % 9 the byte within it; going through the
    // stride keeps this right if rows are padded. Value 12 lands in row 1 at byte 3, the first
    // byte of pixel 1.
    for (uint32_t i = 0; i < 3 * 3 * 2; ++i)
        bytes[(i / 9) * rgb->GetStride() + i % 9] = static_cast<uint8_t>(i);
    CLineProfile profile;
    profile.SetImage(Handle(rgb));
    profile.SetRoi(0, 0, 1);
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.CheckRowLength();
    profile.Extract(true);
    const auto& planes = profile.GetProfile();
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(planes[0], (std::vector<uint16_t>{9, 12, 15}));
    EXPECT_EQ(planes[2], (std::vector<uint16_t>{11, 14, 17}));

    // Along a column the distance is the stride.
    profile.SetRoi(0, 1, 0);
    // Length 0 becomes 2 here. In plane 1 the samples at x = 1 are byte 3 * 1 + 1 = 4 of each row,
    // holding 4 and 13.
    profile.CheckColumnLength();
    profile.Extract(false);
    EXPECT_EQ(profile.GetProfile()[1], (std::vector<uint16_t>{4, 13}));

    // RGB16: six bytes a pixel, the stored 16-bit values.
    auto rgb16 = MakeImage(2, 1, KivoPixelFormat::RGB16);
    auto* words = static_cast<uint16_t*>(rgb16->GetData());
    // Words 2 and 5 are the third component of the two pixels, hence 2000 and 5000 in plane 2;
    // both exceed 255, so a read of single bytes would show.
    for (uint16_t i = 0; i < 6; ++i)
        words[i] = static_cast<uint16_t>(1000 * i);
    profile.SetImage(Handle(rgb16));
    profile.SetRoi(0, 0, 0);
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.CheckRowLength();
    profile.Extract(true);
    EXPECT_EQ(profile.GetProfile()[2], (std::vector<uint16_t>{2000, 5000}));
}

TEST(LineProfile, SwitchingToThreePlanesRebuildsThePlanes)
{
    auto mono = MakeImage(4, 1, KivoPixelFormat::Mono12);
    static_cast<uint16_t*>(mono->GetData())[2] = 4095;
    CLineProfile profile;
    profile.SetImage(Handle(mono));
    profile.SetRoi(4, 0, 0);
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.Extract(true);
    EXPECT_EQ(profile.GetProfile()[0][2], 4095);
    EXPECT_EQ(profile.GetMax(0), 4095);

    // The same profile object goes from one plane to three. Both checks are repeated for the new
    // format before extracting, while the segment of four pixels stays set.
    profile.SetImage(Handle(MakeImage(4, 1, KivoPixelFormat::RGB8)));
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.Extract(true);
    EXPECT_EQ(profile.GetProfile().size(), 3u);
    EXPECT_EQ(profile.GetProfile()[2].size(), 4u);
}

TEST(LineProfile, StatisticsEdgeCases)
{
    auto image = MakeImage(5, 1, KivoPixelFormat::Mono8);
    std::memset(image->GetData(), 200, 5);
    CLineProfile profile;
    profile.SetImage(Handle(image));
    profile.SetRoi(5, 0, 0);
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.Extract(true);
    // The statistics getters are called after GetProfile, as in the other tests here; the returned
    // planes are not needed.
    profile.GetProfile();
    EXPECT_EQ(profile.GetMin(0), 200);
    EXPECT_EQ(profile.GetMax(0), 200);
    EXPECT_EQ(profile.GetMean(0), 200.0f);
    EXPECT_EQ(profile.GetVariance(0), 0.0f);
    EXPECT_EQ(profile.GetStandardDeviation(0), 0.0f);

    // One sample: the sample variance is 0 / 0.
    profile.SetRoi(1, 2, 0);
    // The sample variance divides by the count minus one: by 4 for the five samples above, by 0
    // for this single one, which gives NaN, and the root of NaN is NaN too.
    profile.Extract(true);
    profile.GetProfile();
    EXPECT_EQ(profile.GetMean(0), 200.0f);
    EXPECT_TRUE(std::isnan(profile.GetVariance(0)));
    EXPECT_TRUE(std::isnan(profile.GetStandardDeviation(0)));

    // No samples: all statistics 0, nothing read.
    profile.SetRoi(0, 0, 0);
    // CheckRowLength is not called before this, as it would turn the length 0 into 5 and the empty
    // case would not be reached.
    profile.Extract(true);
    EXPECT_TRUE(profile.GetProfile()[0].empty());
    EXPECT_EQ(profile.GetMax(0), 0);
    EXPECT_EQ(profile.GetVariance(0), 0.0f);
}

TEST(LineProfile, PlaneGettersNameTheirFunctionAndIndex)
{
    CLineProfile profile;
    profile.SetImage(Handle(MakeImage(2, 1, KivoPixelFormat::RGB8)));
    profile.SetRoi(2, 0, 0);
    ASSERT_TRUE(profile.CheckBitsPerComponent());
    ASSERT_TRUE(profile.CheckComponentCount());
    profile.Extract(true);
    profile.GetProfile();
    using Getter = void (*)(const CLineProfile&, uint8_t);
    // The lambdas drop the getters' results, which gives all five one signature; having no
    // captures, they convert to plain function pointers.
    const struct {
        const char* function;
        Getter get;
    } getters[] = {
        {"CLineProfile::GetMin", [](const CLineProfile& p, uint8_t j) { p.GetMin(j); }},
        {"CLineProfile::GetMax", [](const CLineProfile& p, uint8_t j) { p.GetMax(j); }},
        {"CLineProfile::GetMean", [](const CLineProfile& p, uint8_t j) { p.GetMean(j); }},
        {"CLineProfile::GetVariance", [](const CLineProfile& p, uint8_t j) { p.GetVariance(j); }},
        {"CLineProfile::GetStandardDeviation",
         [](const CLineProfile& p, uint8_t j) { p.GetStandardDeviation(j); }},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.function);
        // RGB8 has planes 0 to 2, so 2 is the last valid index and 3 the first invalid one.
        EXPECT_NO_THROW(g.get(profile, 2));
        try {
            g.get(profile, 3);
            ADD_FAILURE() << "no exception";
        } catch (const Varnholt::InvalidParameterException& e) {
            EXPECT_STREQ(e.GetDescription(), "The current pixel format has less than 3 data planes.");
            EXPECT_STREQ(e.GetFunction(), g.function);
        }
    }
}

} // namespace
