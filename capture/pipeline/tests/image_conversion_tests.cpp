// The conversion stage: what it publishes for each kind of image, the queue of one, enabling and
// disabling, a format it does not know, and its destruction.
#include "ImageConversion.h"
#include "PixelFormatHelpers.h"
#include "ToImagePtr.h"
#include "pipeline_test_support.h"

#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

using namespace pipeline_test;
using namespace Varnholt::KivoApi;

namespace {

// Fills by byte, not by sample: in a format with two bytes a sample, the default 100 (0x64) reads
// back as 0x6464. Each call returns a new image owned only by the caller, so a use_count above 1
// later means that someone else still holds it.
std::shared_ptr<CImage> Image(uint32_t w, uint32_t h, KivoPixelFormat format, uint8_t fill = 100)
{
    auto image = std::make_shared<CImage>();
    image->Reset(format, w, h, 0);
    std::memset(image->GetData(), fill, image->GetByteCount());
    return image;
}

// Keeps what the stage published, and can hold the stage's thread inside Update.
class Sink : public IImageObserver {
public:
    // Records the image before it waits, so a test sees Count rise while the stage's thread is
    // still held in here. The wait gives up the mutex, which lets Count and Release run meanwhile;
    // with hold false it returns at once.
    void Update(CImagePtr image) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        received.push_back(image);
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    // Lets the held thread go for good: hold stays false, so later updates pass straight through.
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    // Guards received and hold, which the test's thread and the stage's thread share.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CImagePtr> received;
    bool hold = false;
};

} // namespace

TEST(ImageConversion, TheDecisionTable)
{
    struct Case {
        PixelFormat format;
        bool convert;
        // Compared only where convert is true; the 0 in the other rows is just a filler.
        PixelFormat target;
    };
    // Mosaics with unpacked samples go straight to BGR8, while packed ones become the unpacked
    // mosaic of the same arrangement, as BayerRG12p becomes BayerRG12. Mono and colour formats
    // stay as they are.
    const std::vector<Case> cases = {
        {Mono8, false, 0},
        {Mono12p, false, 0},
        {xRGB8, false, 0},
        {BGR16, false, 0},
        {RGBa8, false, 0},
        {PixelFormats::BGRa14, false, 0},
        {BayerGR8, true, BGR8},
        {BayerBG16, true, BGR8},
        {BayerRG12, true, BGR8},
        {YUV422_8, true, BGR8},
        {BayerGR10p, true, BayerGR10},
        {BayerRG12p, true, BayerRG12},
        {BayerGB14p, true, BayerGB14},
        {BayerBG12p, true, BayerBG12},
    };
    for (const Case& c : cases) {
        PixelFormat target = 0;
        EXPECT_EQ(CImageConversion::ShouldConvert(c.format, target), c.convert) << std::hex << c.format;
        if (c.convert) {
            EXPECT_EQ(target, c.target) << std::hex << c.format;
        }
    }
    // Format 0 and a nonzero format missing from the decision raise the same exception type, so
    // the message is what tells the two cases apart.
    PixelFormat target = 0;
    try {
        CImageConversion::ShouldConvert(0, target);
        ADD_FAILURE();
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown pixel format."), std::string::npos);
    }
    try {
        CImageConversion::ShouldConvert(0x12345678, target);
        ADD_FAILURE();
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Internal error, does not know whether or not to convert pixel format."),
                  std::string::npos);
    }
}

TEST(ImageConversion, MonoPassesAsTheSameHandleAndBayerBecomesANewBgrImage)
{
    // Declared before the stage and so destroyed after it: the stage never outlives the observer
    // it publishes to.
    Sink sink;
    CImageConversion stage("item");
    stage.Attach(&sink);
    auto mono = Image(16, 8, Mono12);
    stage.Update(ToImagePtr(mono));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 1; }));
    // Compares addresses: an image that needs no conversion is handed on, not copied.
    EXPECT_EQ(sink.received[0].get(), mono.get());

    // Every byte is 80, so one byte can stand for the whole result. Index 3 * 20 + 1 = 61 is the
    // middle byte of a three-byte pixel; with packed lines of 48 bytes it lies in row 1, pixel 4,
    // away from the image's edge.
    auto bayer = Image(16, 8, BayerRG8, 80);
    stage.Update(ToImagePtr(bayer));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 2; }));
    const IImage& converted = sink.received[1];
    EXPECT_NE(sink.received[1].get(), bayer.get());
    EXPECT_EQ(converted.GetPixelFormat(), BGR8);
    EXPECT_EQ(converted.GetWidth(), 16u);
    // A flat mosaic demosaics to the same grey everywhere.
    EXPECT_EQ(static_cast<const uint8_t*>(converted.GetData())[3 * 20 + 1], 80);
    stage.Detach(&sink);
}

TEST(ImageConversion, OnlyTheNewestImageWaitsWhileTheThreadIsBusy)
{
    Sink sink;
    // Set before Attach, while no other thread can reach the sink, so it needs no lock.
    sink.hold = true;
    CImageConversion stage("item");
    stage.Attach(&sink);
    auto first = Image(8, 8, Mono8, 1), second = Image(8, 8, Mono8, 2), third = Image(8, 8, Mono8, 3);
    stage.Update(ToImagePtr(first));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 1; })); // the thread is held in the sink
    // Sent only once the first image is known to be in the sink. Earlier, the second could have
    // replaced the first in the queue, or been taken up itself, and the counts below would depend
    // on timing.
    stage.Update(ToImagePtr(second));
    stage.Update(ToImagePtr(third));
    // The one reference left is the test's own: the third image took the second's place in the
    // queue.
    EXPECT_EQ(second.use_count(), 1) << "the second image was dropped";
    sink.Release();
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 2; }));
    EXPECT_EQ(sink.received[1].get(), third.get());
    // That nothing more arrives can't be waited for, so the test allows time for a stray third
    // publication to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sink.Count(), 2u);
    stage.Detach(&sink);
}

TEST(ImageConversion, ADisabledStageKeepsTheNewestImageAndEnablingProcessesIt)
{
    Sink sink;
    CImageConversion stage("item");
    stage.Attach(&sink);
    stage.SetEnable(false);
    auto a = Image(8, 8, Mono8, 1), b = Image(8, 8, Mono8, 2);
    stage.Update(ToImagePtr(a));
    stage.Update(ToImagePtr(b));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(a.use_count(), 1);
    // The test's handle and the one the disabled stage keeps; a is back to 1 because b replaced
    // it.
    EXPECT_EQ(b.use_count(), 2);
    // Enabling alone must start the work, as no further Update follows.
    stage.SetEnable(true);
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 1; }));
    EXPECT_EQ(sink.received[0].get(), b.get());
    stage.Detach(&sink);
}

TEST(ImageConversion, AnUnknownFormatEndsTheThreadAfterOneReport)
{
    consumer_test::Reports& reports = CaptureReports();
    Sink sink;
    CImageConversion stage("item 7");
    stage.Attach(&sink);
    // An image whose format the decision does not list.
    auto odd = std::make_shared<CImage>();
    odd->Reset(Mono8, 4, 4, 0);
    // Passes everything but the pixel format on to a sound Mono8 image, so the format is the only
    // thing the stage can object to.
    struct Relabelled : IImage {
        explicit Relabelled(std::shared_ptr<CImage> i) : image(std::move(i)) {}
        bool IsValid() const override { return true; }
        uint32_t GetWidth() const override { return image->GetWidth(); }
        uint32_t GetHeight() const override { return image->GetHeight(); }
        KivoPixelFormat GetPixelFormat() const override { return static_cast<KivoPixelFormat>(0x01080099); }
        void* GetData() override { return image->GetData(); }
        const void* GetData() const override { return image->GetData(); }
        uint64_t GetStride() const override { return image->GetStride(); }
        uint64_t GetByteCount() const override { return image->GetByteCount(); }
        void* GetContext() const override { return nullptr; }
        std::shared_ptr<CImage> image;
    };
    stage.Update(CImagePtr(CImagePtrImpl(std::make_shared<Relabelled>(odd))));
    ASSERT_TRUE(WaitFor([&] { return reports.Count("Image Converter thread returned unexpectedly") == 1; }));
    // Take also empties the list, which is why the second Take at the end can show that no further
    // report came.
    const std::vector<CQualifiedError> errors = reports.Take();
    ASSERT_EQ(errors.size(), 1u);
    const CQualifiedError& error = errors.front();
    EXPECT_EQ(error.GetSource(), "item 7");
    EXPECT_EQ(error.GetSeverity(), ErrorSeverity::Error);
    // The text is the one ShouldConvert raises, so the reason for the failure reaches the report's
    // details.
    EXPECT_NE(error.GetDetails().find("does not know whether or not to convert"), std::string::npos);
    // The thread is gone: nothing more is published.
    stage.Update(ToImagePtr(Image(4, 4, Mono8)));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_TRUE(reports.Take().empty());
    stage.Detach(&sink);
}

TEST(ImageConversion, DestroyingAnIdleStageEndsItsThread)
{
    auto stage = std::make_unique<CImageConversion>("idle");
    // Gives the new thread time to start and go idle, so that the destructor has to wake a waiting
    // thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stage.reset(); // joins; a thread that never looked at its running flag would hang here
    SUCCEED();
}
