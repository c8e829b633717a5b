// Line profile model without a window: hand-over and unpacking, refused formats, segment repairs and
// a size change. Ticks while another thread hands images over: lineprofile_model_numpy.py.
#include "lineprofile/LineProfileModel.h"

#include "app/ApplicationReporter.h"

#include "VHLExceptions.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Texts from the error handler, emptied before each test. Several tests expect it to stay empty,
// which shows that an ordinary calculation or a segment repair reports no error.
std::vector<std::string> g_reports;

int CollectReport(const char* text)
{
    g_reports.emplace_back(text);
    return 0;
}

// Converts the image to its IImage interface and wraps it in the pointer type that Update takes.
CImagePtr Wrap(std::shared_ptr<CImage> image)
{
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(std::move(image))));
}

CImagePtr MakeImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint8_t fill = 0)
{
    auto image = std::make_shared<CImage>(width, height, format);
    std::memset(image->GetData(), fill, image->GetByteCount());
    return Wrap(image);
}

// Pixel value of the generated 12-bit images: distinct along rows and columns, shifted per image.
uint16_t Pixel(uint32_t x, uint32_t y, uint32_t offset)
{
    // 7 and 13 are odd, so a step along a row or a column does not repeat a value within 4096
    // pixels, and a profile read from the wrong place shows up. The mask keeps 12 bits: Pixel(639,
    // 0, 0) is 4473 & 0xFFF = 377.
    return static_cast<uint16_t>((x * 7 + y * 13 + offset * 101) & 0xFFF);
}

// Mono12p: two pixels in three bytes, least significant bits first.
CImagePtr MakeMono12p(uint32_t width, uint32_t height, uint32_t offset)
{
    auto image = std::make_shared<CImage>(width, height, KivoPixelFormat::Mono12p);
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = data + y * image->GetStride();
        // Pixels are written in pairs, so an odd width would leave its last pixel unset; the tests
        // use even widths.
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            const uint16_t a = Pixel(x, y, offset);
            const uint16_t b = Pixel(x + 1, y, offset);
            // Pair number x / 2 starts at three times that number in bytes, so x = 4 starts at
            // byte 6. For a = 0x123 and b = 0xABC the three bytes are 0x23, 0xC1 and 0xAB: the
            // middle one holds the high four bits of a below the low four bits of b.
            uint8_t* p = row + x / 2 * 3;
            p[0] = static_cast<uint8_t>(a & 0xFF);
            p[1] = static_cast<uint8_t>((a >> 8) | ((b & 0xF) << 4));
            p[2] = static_cast<uint8_t>(b >> 4);
        }
    }
    return Wrap(image);
}

// Holds the same pixel values as MakeMono12p for the same offset, one per 16-bit element, so a
// single expected row serves both formats.
CImagePtr MakeMono12(uint32_t width, uint32_t height, uint32_t offset)
{
    auto image = std::make_shared<CImage>(width, height, KivoPixelFormat::Mono12);
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(data + y * image->GetStride());
        for (uint32_t x = 0; x < width; ++x)
            row[x] = Pixel(x, y, offset);
    }
    return Wrap(image);
}

std::vector<uint16_t> ExpectedRow(uint32_t x0, uint32_t y, uint32_t length, uint32_t offset)
{
    std::vector<uint16_t> row;
    for (uint32_t x = x0; x < x0 + length; ++x)
        row.push_back(Pixel(x, y, offset));
    return row;
}

// The model is called directly on the test's thread, without a window, clock or worker. Signals
// therefore reach the spies and lambdas before Update, setRoi or Calculate returns, and the tests
// can check them at once.
class LineProfileModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        SetErrorTextHandler(&CollectReport);
    }
    void TearDown() override { SetErrorTextHandler(nullptr); }
    CLineProfileModel model{"Display 1"};
};

TEST_F(LineProfileModelTest, FirstImageGivesTheWholeFirstRowAndIdleTicksComputeNothing)
{
    QSignalSpy ready(&model, &CLineProfileModel::LineProfileReady);
    QSignalSpy incorrect(&model, &CLineProfileModel::IncorrectRoi);
    QSignalSpy dimensions(&model, &CLineProfileModel::ImageDimentions);
    // A tick before the first image must pass without a result.
    model.Calculate();
    EXPECT_EQ(ready.count(), 0);

    model.Update(MakeMono12(640, 480, 0));
    ASSERT_EQ(dimensions.count(), 1);
    // The size travels as a point with the height in x and the width in y.
    EXPECT_EQ(dimensions[0][0].toPoint(), QPoint(480, 640));
    model.Calculate();
    ASSERT_EQ(ready.count(), 1);
    // No segment has been asked for yet, so the model picks the whole first row and announces it
    // through the same signal that it uses for repaired requests.
    ASSERT_EQ(incorrect.count(), 1);
    EXPECT_EQ(incorrect[0][0].toUInt(), 640u);
    EXPECT_EQ(incorrect[0][1].toPoint(), QPoint(0, 0));
    ASSERT_EQ(model.GetProfile().size(), 1u);
    EXPECT_EQ(model.GetProfile()[0], ExpectedRow(0, 0, 640, 0));
    EXPECT_EQ(model.GetInfo(0).name.empty(), false);

    // Ticks without a new image or request must not calculate again, so the count stays at 1.
    model.Calculate();
    model.Calculate();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LineProfileModelTest, OnlyTheNewestOfThreeImagesIsCalculatedAndPackedImagesAreUnpacked)
{
    QSignalSpy ready(&model, &CLineProfileModel::LineProfileReady);
    // The offsets tell the images apart: one tick gives one result, and it must hold the pixels of
    // offset 3. The two earlier images are dropped, not queued.
    model.Update(MakeMono12p(64, 8, 1));
    model.Update(MakeMono12(64, 8, 2));
    model.Update(MakeMono12p(64, 8, 3));
    model.Calculate();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(model.GetProfile()[0], ExpectedRow(0, 0, 64, 3));

    // A format that needs no unpacking follows a packed one, so a buffer left over from unpacking
    // would show up here as the values of offset 3.
    model.Update(MakeMono12(64, 8, 4));
    model.Calculate();
    EXPECT_EQ(model.GetProfile()[0], ExpectedRow(0, 0, 64, 4));
    const LineProfileStatistics statistics = model.GetStatistics(0);
    const auto row = ExpectedRow(0, 0, 64, 4);
    EXPECT_EQ(statistics.minimum, *std::min_element(row.begin(), row.end()));
    EXPECT_EQ(statistics.maximum, *std::max_element(row.begin(), row.end()));
}

TEST_F(LineProfileModelTest, RefusedFormatsAreNamedThenReadyFollows)
{
    struct Case {
        KivoPixelFormat format;
        const char* name;
    };
    const Case cases[] = {{KivoPixelFormat::BayerRG8, "BayerRG8"}, {KivoPixelFormat::YUV422_8, "YUV422_8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lambdas write to one list, because two separate spies would give the counts but not
        // which signal came first.
        std::vector<std::string> order;
        auto a = QObject::connect(&model, &CLineProfileModel::ImageNotSupported, [&](CQualifiedError error) {
            order.push_back(error.GetDetails());
            EXPECT_EQ(error.GetMessage(), "Unable to calculate Line Profile");
        });
        auto b =
            QObject::connect(&model, &CLineProfileModel::LineProfileReady, [&] { order.push_back("ready"); });
        model.Update(MakeImage(32, 4, c.format));
        model.Calculate();
        // The lambdas hold references to variables of this round while the model lives on, so they
        // have to be disconnected before the round ends.
        QObject::disconnect(a);
        QObject::disconnect(b);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[0], std::string("Current image pixel format (") + c.name +
                                ") cannot be processed by Line Profile.");
        EXPECT_EQ(order[1], "ready");
    }
}

TEST_F(LineProfileModelTest, SegmentRequestsAreRepairedAndAnnounced)
{
    model.Update(MakeMono12(640, 480, 0));
    model.Calculate();
    // The request, then the outcome: correct selects RoiChanged rather than IncorrectRoi, and the
    // end values are what that signal must carry. A correct row with end length 0 means that
    // neither signal may come.
    struct Case {
        bool rowMode;
        uint32_t length;
        QPoint start;
        bool correct;
        uint32_t endLength;
        QPoint endStart;
    };
    // The rows run in order on one model, and the second relies on what the first left behind.
    // From column 600 only 640 - 600 = 40 pixels remain, so 100 is cut to 40. The start (-3, 5)
    // goes back to (0, 0) as a whole, losing the valid 5 too, while the length of 10 stays. Length
    // 0 gives the whole line: 640 in row mode, 480 in column mode.
    const Case cases[] = {
        {true, 100, {600, 10}, false, 40, {600, 10}},
        {true, 40, {600, 10}, true, 0, {}}, // the repaired request again: nothing
        {true, 10, {-3, 5}, false, 10, {0, 0}},
        {true, 0, {0, 0}, false, 640, {0, 0}},
        {true, 50, {20, 30}, true, 50, {20, 30}},
        {false, 0, {0, 0}, false, 480, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // New spies each round start from zero, and because they exist before SetRowMode they
        // would also count a signal sent by the mode change.
        QSignalSpy incorrect(&model, &CLineProfileModel::IncorrectRoi);
        QSignalSpy changed(&model, &CLineProfileModel::RoiChanged);
        // The mode comes first because it decides whether the length is measured against the width
        // or the height.
        model.SetRowMode(c.rowMode);
        model.setRoi(c.length, c.start);
        if (c.correct && c.endLength == 0) {
            EXPECT_EQ(incorrect.count() + changed.count(), 0);
            continue;
        }
        QSignalSpy& spy = c.correct ? changed : incorrect;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ((c.correct ? incorrect : changed).count(), 0);
        EXPECT_EQ(spy[0][0].toUInt(), c.endLength);
        EXPECT_EQ(spy[0][1].toPoint(), c.endStart);
    }
    // The last case left the model in column mode with the full height, so the profile is column 0
    // from top to bottom.
    model.Calculate();
    EXPECT_EQ(model.GetProfile()[0].size(), 480u);
    EXPECT_EQ(model.GetProfile()[0][479], Pixel(0, 479, 0));
}

TEST_F(LineProfileModelTest, SizeChangeReplacesTheSegmentBeforeExtracting)
{
    model.Update(MakeMono12(640, 480, 0));
    model.Calculate();
    // Fits the 640 x 480 image, as 100 + 500 is 600, but in the 320 x 240 image that follows both
    // its length and row 400 lie outside.
    model.setRoi(500, QPoint(100, 400));
    model.Calculate();
    ASSERT_EQ(model.GetProfile()[0], ExpectedRow(100, 400, 500, 0));

    QSignalSpy changed(&model, &CLineProfileModel::RoiChanged);
    QSignalSpy incorrect(&model, &CLineProfileModel::IncorrectRoi);
    model.Update(MakeMono12(320, 240, 5));
    model.Calculate();
    // Either signal may announce the new segment, but exactly one has to, and it carries the whole
    // first row of the smaller image.
    ASSERT_EQ(changed.count() + incorrect.count(), 1);
    QSignalSpy& spy = changed.count() ? changed : incorrect;
    EXPECT_EQ(spy[0][0].toUInt(), 320u);
    EXPECT_EQ(spy[0][1].toPoint(), QPoint(0, 0));
    EXPECT_EQ(model.GetProfile()[0], ExpectedRow(0, 0, 320, 5));
}

TEST_F(LineProfileModelTest, ASegmentAppliedBeforeTheFirstImageIsCheckedAgainstIt)
{
    // Row 1000, and a column of 1000 lines, of a 640 x 480 image: both outside it.
    struct Case {
        bool rowMode;
        uint32_t length;
        QPoint start;
        uint32_t endLength;
        QPoint endStart;
    };
    // In the first case row 1000 does not exist, so the start returns to (0, 0) while the length
    // of 100 still fits. In the second the start is fine and only the length is cut, from 1000 to
    // the 480 lines of the image.
    const Case cases[] = {
        {true, 100, {0, 1000}, 100, {0, 0}},
        {false, 1000, {5, 0}, 480, {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowMode ? "row" : "column");
        // Each case needs a model that has not had an image yet, so the fixture's own model is not
        // used.
        CLineProfileModel fresh("Display 2");
        QSignalSpy incorrect(&fresh, &CLineProfileModel::IncorrectRoi);
        fresh.SetRowMode(c.rowMode);
        fresh.setRoi(c.length, c.start);
        EXPECT_EQ(incorrect.count(), 0); // nothing to check against yet
        fresh.Update(MakeMono12(640, 480, 0));
        fresh.Calculate();
        ASSERT_EQ(incorrect.count(), 1);
        EXPECT_EQ(incorrect[0][0].toUInt(), c.endLength);
        EXPECT_EQ(incorrect[0][1].toPoint(), c.endStart);
        ASSERT_EQ(fresh.GetProfile().size(), 1u);
        std::vector<uint16_t> expected;
        // Walks along x in row mode and along y in column mode, from the repaired start.
        for (uint32_t i = 0; i < c.endLength; ++i)
            expected.push_back(c.rowMode ? Pixel(c.endStart.x() + i, c.endStart.y(), 0)
                                         : Pixel(c.endStart.x(), c.endStart.y() + i, 0));
        EXPECT_EQ(fresh.GetProfile()[0], expected);
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LineProfileModelTest, AnImageHandedOverDuringACalculationIsCalculatedNextTick)
{
    // The segment signals go out in the middle of a calculation: an image handed over from there stands
    // for one the conversion thread delivers while the tick extracts.
    QSignalSpy ready(&model, &CLineProfileModel::LineProfileReady);
    bool delivered = false;
    const auto deliver = [&] {
        // Hands over only one image, however often the signal comes, and lets the test confirm
        // that the delivery took place.
        if (!delivered) {
            delivered = true;
            model.Update(MakeMono12(640, 480, 7));
        }
    };
    QObject::connect(&model, &CLineProfileModel::IncorrectRoi, deliver);
    model.Update(MakeMono12(640, 480, 0));
    // IncorrectRoi goes out inside this call, so Update runs nested on the same thread; a lock
    // that the model holds at that moment must allow its own thread to take it again.
    model.Calculate();
    ASSERT_TRUE(delivered);
    ASSERT_EQ(ready.count(), 1);
    // No Update comes between the two ticks. If the first tick cleared the mark for a new image
    // when it finished, instead of when it took its own image, this one would find nothing to do.
    model.Calculate();
    ASSERT_EQ(ready.count(), 2);
    EXPECT_EQ(model.GetProfile()[0], ExpectedRow(0, 0, 640, 7));
    // And that one is calculated once.
    model.Calculate();
    EXPECT_EQ(ready.count(), 2);
}

TEST_F(LineProfileModelTest, PlaneGettersAndResolutionCheckRefuseWithTheirTexts)
{
    model.Update(MakeImage(16, 4, KivoPixelFormat::RGB8, 9));
    model.Calculate();
    EXPECT_EQ(model.GetProfile().size(), 3u);
    // Index 2 is the last plane of RGB8 and index 3, used below, the first one refused.
    EXPECT_EQ(model.GetStatistics(2).maximum, 9);
    try {
        model.GetInfo(3);
        FAIL() << "plane 3 of RGB8 accepted";
    } catch (const Varnholt::RuntimeException& e) {
        // Searches for the sentence instead of comparing the whole text, so what() may carry more
        // around it. The two getters differ in exception type: GetInfo is caught as
        // RuntimeException, GetStatistics must throw InvalidParameterException.
        EXPECT_NE(std::string(e.what()).find("Invalid plane index requested in Line Profile: 3"),
                  std::string::npos);
    }
    EXPECT_THROW(model.GetStatistics(3), Varnholt::InvalidParameterException);
}

} // namespace
