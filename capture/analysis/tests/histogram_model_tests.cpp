// Histogram model without a window: accepted and refused formats, unpacking, the area of interest and
// ticks that find nothing new.
#include "histogram/HistogramModel.h"

#include "app/ApplicationReporter.h"

#include "VHLExceptions.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Global because the error text handler is a plain function pointer and cannot carry a fixture's
// state.
std::vector<std::string> g_reports;

int CollectReport(const char* text)
{
    g_reports.emplace_back(text);
    return 0;
}

// The fill is per byte, not per pixel: with 0x11, a 16-bit sample reads 0x1111.
CImagePtr MakeImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint8_t fill = 0)
{
    auto image = std::make_shared<CImage>(width, height, format);
    std::memset(image->GetData(), fill, image->GetByteCount());
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image)));
}

// Routes error reports into g_reports for the length of a test and gives each test its own model.
class HistogramModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives a single test, so leftovers would spoil the next test's counts.
        g_reports.clear();
        SetErrorTextHandler(&CollectReport);
    }
    void TearDown() override { SetErrorTextHandler(nullptr); }
    CHistogramModel model{"Display 1"};
};

TEST_F(HistogramModelTest, FirstImageSetsTheWholeAoiOnceAndIdleTicksComputeNothing)
{
    QSignalSpy ready(&model, &CHistogramModel::HistoReady);
    QSignalSpy aoi(&model, &CHistogramModel::AoiChanged);
    QSignalSpy style(&model, &CHistogramModel::AoiHistoStyle);
    // The image's arrival alone must announce the area style; no tick has run yet when the count
    // is checked.
    model.Update(MakeImage(640, 480, KivoPixelFormat::Mono12));
    ASSERT_EQ(style.count(), 1);
    EXPECT_EQ(style[0][0].toRect(), QRect(0, 0, 640, 480));
    model.OnCalculateHistogram();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(model.GetPlaneCount(), 1);
    // 12 bits give 2^12 = 4096 bins, the last standing for the value 4095.
    EXPECT_EQ(model.GetBins(0).size(), 4096u);
    EXPECT_EQ(model.GetBins(0)[4095], 4095);
    // The image is filled with zeros, so all 307200 pixels fall into bin 0.
    EXPECT_EQ(model.GetValues(0)[0], 640u * 480u);
    ASSERT_EQ(aoi.count(), 1);
    EXPECT_EQ(aoi[0][0].toRect(), QRect(0, 0, 640, 480));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("Histogram ROI automatically updated."), std::string::npos);
    EXPECT_NE(g_reports[0].find("ROI updated to: [0, 0, 640, 480]."), std::string::npos);

    // No image came in between, so neither a result nor a report may be added.
    model.OnCalculateHistogram();
    model.OnCalculateHistogram();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(HistogramModelTest, AcceptedFormatsGiveTheirPlanesAndBins)
{
    // Bins follow the bits per component: 10 give 1024, 8 give 256 and 16 give 65536. The one
    // model takes all four formats in turn, so a change of plane count is covered as well.
    const struct {
        KivoPixelFormat format;
        int planes;
        size_t bins;
    } cases[] = {
        {KivoPixelFormat::Mono10p, 1, 1024},
        {KivoPixelFormat::BGRa8, 4, 256},
        {KivoPixelFormat::RGB16, 3, 65536},
        {KivoPixelFormat::Mono8, 1, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        // A new spy for each case starts its count at zero although the model is reused.
        QSignalSpy ready(&model, &CHistogramModel::HistoReady);
        model.Update(MakeImage(64, 8, c.format, 0x11));
        model.OnCalculateHistogram();
        ASSERT_EQ(ready.count(), 1);
        ASSERT_EQ(model.GetPlaneCount(), c.planes);
        EXPECT_EQ(model.GetBins(0).size(), c.bins);
        // The last plane is the one that would be absent if too few were built: index 3 for BGRa8.
        EXPECT_EQ(model.GetValues(uint8_t(c.planes - 1)).size(), c.bins);
        EXPECT_NO_THROW(model.GetInfo(uint8_t(c.planes - 1)));
    }
}

TEST_F(HistogramModelTest, RefusedFormatsAreNamedOnEveryNewImage)
{
    const struct {
        KivoPixelFormat format;
        const char* name;
    } cases[] = {{KivoPixelFormat::BayerRG8, "BayerRG8"}, {KivoPixelFormat::YUV422_8, "YUV422_8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy refused(&model, &CHistogramModel::ImageNotSupported);
        QSignalSpy ready(&model, &CHistogramModel::HistoReady);
        // Two new images of the same format must give two refusals; the repeated format does not
        // silence the second.
        for (int i = 0; i < 2; ++i) {
            model.Update(MakeImage(16, 4, c.format));
            model.OnCalculateHistogram();
        }
        model.OnCalculateHistogram(); // no new image: no second record for it
        ASSERT_EQ(refused.count(), 2);
        EXPECT_EQ(ready.count(), 0);
        // The signal's argument arrives in a QVariant and is unpacked to check the texts and the
        // severity.
        const auto error = refused[0][0].value<CQualifiedError>();
        EXPECT_EQ(error.GetMessage(), "Unable to calculate Histogram");
        EXPECT_EQ(error.GetDetails(), std::string("Current image pixel format (") + c.name +
                                          ") cannot be processed by histogram.");
        EXPECT_EQ(error.GetSeverity(), ErrorSeverity::Warning);
    }
}

TEST_F(HistogramModelTest, AppliedAoiIsKeptOrResetPerDirection)
{
    model.Update(MakeImage(640, 480, KivoPixelFormat::Mono8));
    model.OnCalculateHistogram();
    // The first image has already reported its automatic area; clearing lets the later check show
    // that SetAoi adds no report.
    g_reports.clear();
    QSignalSpy aoi(&model, &CHistogramModel::AoiChanged);
    // QRect built from two points includes both corners, so this area is 100 by 50 pixels and fits
    // the image.
    model.SetAoi(QRect(QPoint(10, 20), QPoint(109, 69)));
    ASSERT_EQ(aoi.count(), 1);
    EXPECT_EQ(aoi[0][0].toRect(), QRect(QPoint(10, 20), QPoint(109, 69)));
    // Columns 600 to 699 pass the last column, 639, so the horizontal range goes back to 0 to 639.
    // Rows 0 to 99 fit and stay.
    model.SetAoi(QRect(QPoint(600, 0), QPoint(699, 99)));
    ASSERT_EQ(aoi.count(), 2);
    EXPECT_EQ(aoi[1][0].toRect(), QRect(QPoint(0, 0), QPoint(639, 99)));
    model.OnCalculateHistogram();
    EXPECT_TRUE(g_reports.empty());
    // The result covers the corrected area: 640 x 100 = 64000 black pixels in bin 0.
    EXPECT_EQ(model.GetValues(0)[0], 640u * 100u);
}

TEST_F(HistogramModelTest, PlaneGettersRefuseAMissingPlane)
{
    model.Update(MakeImage(8, 8, KivoPixelFormat::Mono8));
    model.OnCalculateHistogram();
    // A Mono8 image has only plane 0, so index 1 is the first one missing. The exception is caught
    // by hand because its description and function name are checked too.
    try {
        model.GetStatistics(1);
        FAIL() << "no exception";
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_STREQ(e.GetDescription(), "Invalid plane index requested in Histogram: 1");
        EXPECT_STREQ(e.GetFunction(), "CHistogramModel::GetStatistics");
    }
}

TEST_F(HistogramModelTest, AnImageHandedOverDuringACalculationIsCalculatedNextTick)
{
    // The model's signals go out inside a tick; an image handed over from there stands for the last
    // image of a snap that the conversion thread delivers while the tick runs. A refused format and an
    // accepted one end their calculations apart.
    struct Case {
        const char* name;
        KivoPixelFormat first;
    };
    const Case cases[] = {{"after a result", KivoPixelFormat::Mono8},
                          {"after a refusal", KivoPixelFormat::BayerRG8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHistogramModel fresh("Display 2");
        bool delivered = false;
        const auto deliver = [&] {
            // The second tick emits HistoReady again; without the flag it would hand over yet
            // another image.
            if (!delivered) {
                delivered = true;
                fresh.Update(MakeImage(16, 8, KivoPixelFormat::Mono8, 200));
            }
        };
        QObject::connect(&fresh, &CHistogramModel::HistoReady, deliver);
        QObject::connect(&fresh, &CHistogramModel::ImageNotSupported, deliver);
        QSignalSpy ready(&fresh, &CHistogramModel::HistoReady);
        fresh.Update(MakeImage(16, 8, c.first, 10));
        fresh.OnCalculateHistogram();
        ASSERT_TRUE(delivered);
        // One result so far in the Mono8 case, none after the refusal, so the next tick is
        // measured against this count.
        const int before = ready.count();
        fresh.OnCalculateHistogram();
        ASSERT_EQ(ready.count(), before + 1);
        std::lock_guard<std::recursive_mutex> lock(fresh);
        // All 128 pixels at 200 and none at 10 prove that the second image was counted, not the
        // first one again.
        EXPECT_EQ(fresh.GetValues(0)[200], 16u * 8u);
        EXPECT_EQ(fresh.GetValues(0)[10], 0u);
    }
}

TEST_F(HistogramModelTest, TicksWhileImagesArriveCountExactlyOneImage)
{
    // Each Mono12p image holds one constant value (bytes 0xvv pack to 0xvvv): a result mixing two
    // images would show in two bins.
    std::vector<CImagePtr> images;
    // The values 1 to 8 become the bytes 0x11 to 0x88, so the eight images fill eight different
    // bins; the first holds 0x111 = 273 in each pixel.
    for (uint8_t value = 1; value <= 8; ++value)
        images.push_back(MakeImage(64, 32, KivoPixelFormat::Mono12p, uint8_t(value * 0x11)));
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int round = 0; round < 200; ++round)
            model.Update(images[size_t(round) % images.size()]);
        done = true;
    });
    int checked = 0;
    // The feeder may finish before a result was checked, so the loop goes on until there is at
    // least one.
    while (!done || checked == 0) {
        model.RequestCalculation();
        model.OnCalculateHistogram();
        // Held while the bins are read, as the feeder thread is still calling Update on the same
        // model.
        std::lock_guard<std::recursive_mutex> lock(model);
        // Without a one-plane result there are no bins to check yet.
        if (model.GetPlaneCount() != 1)
            continue;
        const std::vector<uint32_t>& values = model.GetValues(0);
        size_t filled = 0;
        for (uint32_t count : values)
            if (count != 0) {
                ++filled;
                EXPECT_EQ(count, 64u * 32u);
            }
        // EXPECT rather than ASSERT: an early return would destroy the feeder thread before join,
        // which ends the program.
        EXPECT_EQ(filled, 1u);
        ++checked;
    }
    feeder.join();
    EXPECT_GT(checked, 0);
}

} // namespace
