// The display widget on both renderers (Direct3D 9, and the Qt renderer where no adapter exists):
// what it shows, captured from the X server, the pixel read-out, wheel and zoom requests, fitting
// against the texture limit, the disabled display and the hand-off of images to its thread.
#include "CDisplay.h"
#include "CKDLCanvas.h"
#include "ToImagePtr.h"
#include "display_test_support.h"

#include <KivoApi/CImage.h>
#include <PixelFormat.h>
#include <VHLExceptions.h>
#include <kdl_test_support.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

using displaytest::pump;
using displaytest::Reports;
using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::KivoPixelFormat;

namespace {

enum class Renderer { Direct3D, Qt };

void PrintTo(Renderer renderer, std::ostream* out)
{
    *out << (renderer == Renderer::Direct3D ? "Direct3D" : "Qt");
}

std::string rendererName(const ::testing::TestParamInfo<Renderer>& info)
{
    return info.param == Renderer::Direct3D ? "Direct3D" : "Qt";
}

// Pumps the GUI thread until the condition holds; false after the time-out.
bool waitPumping(const std::function<bool()>& condition, int milliseconds = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pump(5);
    }
    return true;
}

std::shared_ptr<CImage> makeImage(uint32_t w, uint32_t h, KivoPixelFormat format,
                                  const std::function<uint8_t(size_t)>& byteAt)
{
    auto image = std::make_shared<CImage>(w, h, format);
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (size_t i = 0; i < image->GetByteCount(); ++i)
        data[i] = byteAt(i);
    return image;
}

std::vector<uint8_t> bytesOf(const CImage& image)
{
    const auto* data = static_cast<const uint8_t*>(image.GetData());
    return std::vector<uint8_t>(data, data + image.GetByteCount());
}

// Records what reaches it; while closed, Update waits until the gate opens.
class TestObserver : public IImageObserver {
public:
    void Update(CImagePtr image) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        firstBytes_.push_back(image ? static_cast<const uint8_t*>(image->GetData())[0] : 0);
        ++inside_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstBytes_.size();
    }
    std::vector<uint8_t> firstBytes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstBytes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> firstBytes_;
    int inside_ = 0;
    bool open_ = true;
};

class DisplayWidget : public ::testing::TestWithParam<Renderer> {
protected:
    void SetUp() override
    {
        if (GetParam() == Renderer::Qt)
            vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)
                ->setDword("Adapters", 0);
        if (maxTextureWidth_)
            vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)
                ->setDword("MaxTextureWidth", maxTextureWidth_);
        display_ = std::make_unique<CDisplay>("Test display", 0);
        display_->setGeometry(0, 0, 320, 240);
        display_->setWindowFlags(Qt::FramelessWindowHint);
        display_->show();
        pump(200);
        display_->Attach(&observer_);
    }
    void TearDown() override
    {
        observer_.open();
        display_.reset();
    }
    CKDLCanvas* canvas(int index) { return display_->findChildren<CKDLCanvas*>().at(index); }
    // Delivers an image and waits until the display has drawn it and passed it on.
    void show(const std::shared_ptr<CImage>& image)
    {
        const size_t before = observer_.count();
        display_->Update(ToImagePtr(image));
        ASSERT_TRUE(waitPumping([&] { return observer_.count() > before; }));
        pump(300); // the renderer's own thread, and the Qt renderer's update on this one
    }
    long differences(int index, const std::vector<uint8_t>& raw, const char* format, int w, int h)
    {
        return displaytest::canvasDifferences(GetParam() == Renderer::Qt, canvas(index), raw, format, w, h,
                                              dir_.str());
    }

    uint32_t maxTextureWidth_ = 0;
    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"cdisplay"};
    TestObserver observer_;
    std::unique_ptr<CDisplay> display_;
};

const auto ramp = [](size_t i) { return static_cast<uint8_t>(i * 7 + i / 64); };

} // namespace

TEST_P(DisplayWidget, ShowsAMono8Ramp)
{
    auto image = makeImage(64, 48, Varnholt::KivoApi::Mono8, ramp);
    show(image);
    EXPECT_EQ(differences(0, bytesOf(*image), "Mono8", 64, 48), 0);
}

// No new image comes: the window layer's paint request alone has the picture drawn again over the
// larger canvas (the Qt renderer's drawing widget covers the canvas, so no expose event reaches it).
TEST_P(DisplayWidget, GrowingRedrawsTheWholeCanvasWithoutANewImage)
{
    auto image = makeImage(64, 48, Varnholt::KivoApi::Mono8, ramp);
    show(image);
    display_->resize(420, 300);
    ASSERT_TRUE(waitPumping([&] { return canvas(0)->size() == QSize(420, 300); }));
    EXPECT_EQ(differences(0, bytesOf(*image), "Mono8", 64, 48), 0);
}

TEST_P(DisplayWidget, AnAlphaImageShowsItsAlphaBesideItUntilAnImageWithoutAlpha)
{
    auto rgba = makeImage(40, 30, Varnholt::KivoApi::RGBa8,
                          [](size_t i) { return static_cast<uint8_t>(i % 4 == 3 ? (i / 4) * 3 : i * 5); });
    show(rgba);
    ASSERT_TRUE(waitPumping([&] { return canvas(1)->isVisible(); }));
    pump(400);
    EXPECT_EQ(differences(0, bytesOf(*rgba), "RGBA8", 40, 30), 0);
    std::vector<uint8_t> alpha;
    const auto all = bytesOf(*rgba);
    for (size_t i = 3; i < all.size(); i += 4)
        alpha.push_back(all[i]);
    EXPECT_EQ(differences(1, alpha, "Mono8", 40, 30), 0);

    show(makeImage(40, 30, Varnholt::KivoApi::Mono8, ramp));
    EXPECT_TRUE(waitPumping([&] { return !canvas(1)->isVisible(); }));
}

TEST_P(DisplayWidget, ReadsThePixelUnderThePointer)
{
    QSignalSpy positions(display_.get(), &CDisplay::MousePosition);
    QSignalSpy pixels(display_.get(), &CDisplay::CurrentPixel);
    struct Case {
        KivoPixelFormat format;
        QPoint at;
        bool valid;
        std::vector<uint8_t> expected; // the pixel's bytes
    };
    // Mono12p: pixel 5 of line 2 is the high sample of the third pair; written below as 0xABC.
    auto mono8 = makeImage(16, 8, Varnholt::KivoApi::Mono8, [](size_t i) { return uint8_t(i); });
    auto bgr8 = makeImage(16, 8, Varnholt::KivoApi::BGR8, [](size_t i) { return uint8_t(255 - i); });
    auto mono12p = makeImage(16, 8, Varnholt::KivoApi::Mono12p, [](size_t) { return uint8_t(0); });
    {
        auto* line = static_cast<uint8_t*>(mono12p->GetData()) + 2 * mono12p->GetStride();
        // Pair 2 (pixels 4 and 5) at bytes 6, 7, 8: pixel 5 = (byte 7 >> 4) | byte 8 << 4.
        line[7] = 0xC0;
        line[8] = 0xAB;
    }
    const struct {
        std::shared_ptr<CImage> image;
        std::vector<Case> cases;
    } images[] = {
        {mono8,
         {{Varnholt::KivoApi::Mono8, {3, 2}, true, {35}},
          {Varnholt::KivoApi::Mono8, {16, 2}, false, {}},
          {Varnholt::KivoApi::Mono8, {3, 8}, false, {}}}},
        {bgr8, {{Varnholt::KivoApi::BGR8, {1, 1}, true, {255 - 51, 255 - 52, 255 - 53}}}},
        {mono12p, {{Varnholt::KivoApi::Mono12p, {5, 2}, true, {0xBC, 0x0A}}}},
    };
    for (const auto& entry : images) {
        show(entry.image);
        for (const Case& c : entry.cases) {
            SCOPED_TRACE(std::to_string(c.format) + " at " + std::to_string(c.at.x()) + "," +
                         std::to_string(c.at.y()));
            positions.clear();
            pixels.clear();
            QTest::mouseMove(canvas(0), c.at);
            ASSERT_TRUE(waitPumping([&] { return pixels.count() > 0; }));
            EXPECT_EQ(positions.last().at(1).toBool(), c.valid);
            const QList<QVariant> args = pixels.last();
            const Pixel value = args.at(0).value<Pixel>();
            EXPECT_EQ(args.at(1).toUInt(), uint32_t(c.format));
            EXPECT_EQ(args.at(2).toBool(), c.valid);
            EXPECT_EQ(args.at(3).toPoint(), c.at);
            std::vector<uint8_t> expected(8, 0);
            std::copy(c.expected.begin(), c.expected.end(), expected.begin());
            EXPECT_EQ(std::vector<uint8_t>(value.bytes.begin(), value.bytes.end()), expected);
        }
    }
    // Leaving the widget: nothing valid.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(display_.get(), &leave);
    EXPECT_FALSE(positions.last().at(1).toBool());
    EXPECT_FALSE(pixels.last().at(2).toBool());
}

TEST_P(DisplayWidget, WheelTurnsBecomeZoomRequests)
{
    QSignalSpy in(display_.get(), &CDisplay::WheelZoomIn);
    QSignalSpy out(display_.get(), &CDisplay::WheelZoomOut);
    const struct {
        int delta;
        int in, out; // signals so far
    } steps[] = {{60, 0, 0}, {60, 1, 0}, {240, 3, 0}, {-120, 3, 1}, {200, 4, 1}, {40, 4, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.delta);
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, step.delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(0), &wheel);
        EXPECT_EQ(in.count(), step.in);
        EXPECT_EQ(out.count(), step.out);
    }
}

TEST_P(DisplayWidget, ZoomThreeIsReportedAndTheZoomStays)
{
    Reports reports;
    QSignalSpy zooms(display_.get(), &CDisplay::ZoomChanged);
    display_->SetZoom(4);
    ASSERT_EQ(zooms.count(), 1);
    EXPECT_EQ(zooms.last().at(0).toInt(), 4);
    display_->SetZoom(3);
    EXPECT_EQ(zooms.count(), 1);
    EXPECT_EQ(display_->GetZoom(), 4);
    EXPECT_FALSE(display_->IsFitToDisplay());
    const auto got = reports.get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetMessage(), "Display error setting zoom");
    EXPECT_EQ(got[0].GetDetails(), "Invalid zoom factor (3) must be a multiple of two.");
    EXPECT_EQ(got[0].GetSource(), "Test display");
    display_->SetZoom(1);
    EXPECT_EQ(display_->GetZoom(), 1);
}

TEST_P(DisplayWidget, ADisabledDisplayDrawsNothingButFeedsItsObservers)
{
    QSignalSpy firsts(display_.get(), &CDisplay::FirstImageSet);
    display_->SetDisplayDisabled(true);
    EXPECT_TRUE(display_->IsDisplayDisabled());
    auto image = makeImage(64, 48, Varnholt::KivoApi::Mono8, [](size_t) { return uint8_t(0xE0); });
    show(image);
    EXPECT_EQ(observer_.count(), 1u);
    ASSERT_TRUE(display_->GetCurrentImage());
    EXPECT_EQ(display_->GetCurrentImage()->GetWidth(), 64u);
    EXPECT_EQ(firsts.count(), 0);
    if (GetParam() == Renderer::Direct3D) {
        // Nothing but the background: the picture of an image of background grey.
        std::vector<uint8_t> grey(64 * 48, 0x40);
        EXPECT_EQ(differences(0, grey, "Mono8", 64, 48), 0);
    }
    display_->SetDisplayDisabled(false);
    show(image);
    EXPECT_TRUE(waitPumping([&] { return firsts.count() == 1; }));
}

TEST_P(DisplayWidget, OfTwoImagesWaitingWhileAnObserverHoldsTheThreadOnlyTheNewerIsDrawn)
{
    observer_.close();
    display_->Update(
        ToImagePtr(makeImage(8, 8, Varnholt::KivoApi::Mono8, [](size_t) { return uint8_t(1); })));
    ASSERT_TRUE(waitPumping([&] { return observer_.count() == 1; }));
    auto second = makeImage(8, 8, Varnholt::KivoApi::Mono8, [](size_t) { return uint8_t(2); });
    std::weak_ptr<CImage> secondAlive = second;
    display_->Update(ToImagePtr(std::move(second)));
    display_->Update(
        ToImagePtr(makeImage(8, 8, Varnholt::KivoApi::Mono8, [](size_t) { return uint8_t(3); })));
    // The image it replaced is let go at once, unseen.
    EXPECT_TRUE(secondAlive.expired());
    observer_.open();
    ASSERT_TRUE(waitPumping([&] { return observer_.count() == 2; }));
    pump(100);
    EXPECT_EQ(observer_.firstBytes(), (std::vector<uint8_t>{1, 3}));
    // An empty image only clears what waits.
    display_->Update(CImagePtr());
    pump(100);
    EXPECT_EQ(observer_.count(), 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(display_->GetCurrentImage()->GetData())[0], 3);
}

TEST_P(DisplayWidget, FormatAndResolutionAreAnnouncedWhenTheyChange)
{
    QSignalSpy formats(display_.get(), &CDisplay::ImagePixelFormat);
    QSignalSpy sizes(display_.get(), &CDisplay::ImageResolution);
    show(makeImage(8, 6, Varnholt::KivoApi::Mono8, ramp));
    show(makeImage(8, 6, Varnholt::KivoApi::Mono8, ramp));
    show(makeImage(8, 7, Varnholt::KivoApi::BGR8, ramp));
    ASSERT_EQ(formats.count(), 2);
    EXPECT_EQ(formats.at(1).at(0).toUInt(), uint32_t(Varnholt::KivoApi::BGR8));
    ASSERT_EQ(sizes.count(), 2);
    EXPECT_EQ(sizes.at(0).at(0).toUInt(), 8u);
    EXPECT_EQ(sizes.at(1).at(1).toUInt(), 7u);
}

namespace {

// An image of one colour in the given format: each 8-bit component v as v scaled to the format's
// depth (v << (bits - 8)), packed formats bit by bit from the least significant one, YUV 4:2:2 as
// the grey level with neutral chroma. Grey formats (mono, Bayer, YUV) take the green level.
std::shared_ptr<CImage> uniformImage(uint32_t w, uint32_t h, uint32_t format, uint8_t r, uint8_t g, uint8_t b)
{
    const std::string name = Varnholt::CPixelFormat::GetDesc(format);
    const uint32_t bits = Varnholt::CPixelFormat::GetBitsPerComponent(format);
    auto image = std::make_shared<CImage>(w, h, static_cast<KivoPixelFormat>(format));
    auto* data = static_cast<uint8_t*>(image->GetData());
    std::vector<uint32_t> samples; // of one pixel
    if (name == "YUV422_8") {
        for (size_t i = 0; i < image->GetByteCount(); ++i)
            data[i] = i % 2 == 0 ? g : 128;
        return image;
    }
    if (name.rfind("Mono", 0) == 0 || name.rfind("Bayer", 0) == 0)
        samples = {g};
    else if (name.rfind("RGB", 0) == 0)
        samples = {r, g, b};
    else
        samples = {b, g, r};
    if (name.find("RGBa") == 0 || name.find("BGRa") == 0)
        samples.push_back(255);
    for (uint32_t& sample : samples)
        sample <<= bits - 8;
    if (name.back() == 'p') {
        // One stream of bits over the whole image: the widths used keep every line whole bytes.
        uint64_t accumulator = 0;
        uint32_t held = 0;
        size_t out = 0;
        for (size_t pixel = 0; pixel < size_t(w) * h; ++pixel) {
            accumulator |= uint64_t(samples[0]) << held;
            held += bits;
            for (; held >= 8; held -= 8, accumulator >>= 8)
                data[out++] = static_cast<uint8_t>(accumulator);
        }
        return image;
    }
    const size_t sampleBytes = bits > 8 ? 2 : 1;
    for (size_t at = 0; at < image->GetByteCount();)
        for (uint32_t sample : samples)
            for (size_t k = 0; k < sampleBytes; ++k)
                data[at++] = static_cast<uint8_t>(sample >> (8 * k));
    return image;
}

} // namespace

// A camera switching through every pixel format the frame grabber offers: each picture is that of
// the image just delivered (one colour, a different one for every format), also for the formats
// the display library does not take (RGB12, BGR12, YUV422_8), which the display converts; never
// the previous picture, nor the new pixels read as the previous format. Nothing is reported.
TEST_P(DisplayWidget, EveryFormatTheGrabberOffersShowsItsOwnPicture)
{
    Reports reports;
    const char* const formats[] = {
        "Mono8",
        "Mono10",
        "Mono10p",
        "Mono12",
        "Mono12p",
        "Mono14",
        "Mono14p",
        "Mono16",
        "BayerGR8",
        "BayerGR10",
        "BayerGR10p",
        "BayerGR12",
        "BayerGR12p",
        "BayerGR14",
        "BayerGR14p",
        "BayerGR16",
        "BayerRG8",
        "BayerRG10",
        "BayerRG10p",
        "BayerRG12",
        "BayerRG12p",
        "BayerRG14",
        "BayerRG14p",
        "BayerRG16",
        "BayerGB8",
        "BayerGB10",
        "BayerGB10p",
        "BayerGB12",
        "BayerGB12p",
        "BayerGB14",
        "BayerGB14p",
        "BayerGB16",
        "BayerBG8",
        "BayerBG10",
        "BayerBG10p",
        "BayerBG12",
        "BayerBG12p",
        "BayerBG14",
        "BayerBG14p",
        "BayerBG16",
        "RGB8",
        "RGB10",
        "RGB12",
        "RGB14",
        "RGB16",
        "BGR8",
        "BGR10",
        "BGR12",
        "BGR14",
        "BGR16",
        "RGBa8",
        "RGBa10",
        "RGBa12",
        "RGBa14",
        "RGBa16",
        "YUV422_8",
        // Back and forth between formats the library takes and formats it does not.
        "RGBa8",
        "YUV422_8",
        "RGB12",
        "Mono8",
        "BGR12",
        "RGB8",
    };
    constexpr uint32_t w = 64, h = 48;
    int index = 0;
    for (const char* name : formats) {
        SCOPED_TRACE(name);
        const uint32_t format = Varnholt::CPixelFormat::FromDesc(name);
        const uint8_t r = uint8_t(200 - 3 * index), g = uint8_t(40 + 3 * index), b = uint8_t(90 + 2 * index);
        ++index;
        show(uniformImage(w, h, format, r, g, b));
        const bool grey = std::string(name).rfind("RGB", 0) != 0 && std::string(name).rfind("BGR", 0) != 0;
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < w * h; ++i)
            expected.insert(expected.end(), {grey ? g : r, g, grey ? g : b, 255});
        EXPECT_EQ(differences(0, expected, "RGBA8", w, h), 0);
    }
    for (const CQualifiedError& report : reports.get())
        ADD_FAILURE() << report.ToString();
}

// A display whose window has closed refuses every image, converted or not, and even being cleared:
// it goes on describing the picture it has, whose pixels stay held (the test runs under
// AddressSanitizer), and the console hears once per format that the images cannot be shown.
TEST_P(DisplayWidget, AClosedDisplaySaysOncePerFormatThatItCannotShowTheImages)
{
    Reports reports;
    show(uniformImage(64, 48, Varnholt::CPixelFormat::FromDesc("RGB12"), 10, 20, 30));
    ASSERT_TRUE(vhgfx::PostMessage(static_cast<vhgfx::HWND>(canvas(0)->winId()), vhgfx::WM_CLOSE, 0, 0));
    // The close is handled on the window's own thread: images are refused from then on.
    ASSERT_TRUE(waitPumping([&] {
        show(uniformImage(64, 48, Varnholt::CPixelFormat::FromDesc("RGB12"), 40, 50, 60));
        return !reports.get().empty();
    }));
    for (int frame = 0; frame < 3; ++frame) {
        show(uniformImage(64, 48, Varnholt::CPixelFormat::FromDesc("RGB12"), 70, 80, uint8_t(frame)));
        show(uniformImage(64, 48, Varnholt::CPixelFormat::FromDesc("RGB12"), 90, 100, uint8_t(frame)));
    }
    for (int frame = 0; frame < 3; ++frame)
        show(makeImage(64, 48, Varnholt::KivoApi::Mono8, ramp));
    const std::vector<CQualifiedError> seen = reports.get();
    ASSERT_EQ(seen.size(), 2u);
    for (const CQualifiedError& report : seen) {
        EXPECT_EQ(report.GetMessage(), "Display error updating image");
        EXPECT_EQ(report.GetSource(), "Test display");
        EXPECT_NE(report.GetDetails().find("Display window is closed."), std::string::npos)
            << report.GetDetails();
    }
    EXPECT_EQ(seen[0].GetDetails().rfind("Images of pixel format RGB12 cannot be displayed: ", 0), 0u)
        << seen[0].GetDetails();
    EXPECT_EQ(seen[1].GetDetails().rfind("Images of pixel format Mono8 cannot be displayed: ", 0), 0u)
        << seen[1].GetDetails();
}

namespace {

// A frame whose pixels cannot be had: the memory for them was refused.
class RefusedFrame : public Varnholt::KivoApi::IImage {
public:
    RefusedFrame(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    bool IsValid() const override { return true; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    KivoPixelFormat GetPixelFormat() const override { return Varnholt::KivoApi::Mono8; }
    void* GetData() override { throw std::bad_alloc(); }
    const void* GetData() const override { throw std::bad_alloc(); }
    uint64_t GetStride() const override { return width_; }
    uint64_t GetByteCount() const override { return uint64_t(width_) * height_; }
    void* GetContext() const override { return nullptr; }

private:
    uint32_t width_, height_;
};

CImagePtr refusedFrame()
{
    return CImagePtr(Varnholt::KivoApi::CImagePtrImpl(
        std::shared_ptr<Varnholt::KivoApi::IImage>(std::make_shared<RefusedFrame>(32768, 32768))));
}

} // namespace

// Frames that fail on the display thread (a huge one whose memory is refused) are given up one by
// one: the thread goes on, a 640x480 frame after them shows, and a run of failures is said once (again
// only after a frame showed). The thread used to end for good at the first failure, the display blank.
TEST_P(DisplayWidget, AFailedFrameIsSaidOnceAndTheNextFrameShows)
{
    // Room for the whole picture: no scroll bar covers part of it.
    display_->setGeometry(0, 0, 720, 560);
    pump(200);
    Reports reports;
    const auto deliverRefused = [&] {
        display_->Update(refusedFrame());
        // Taken when nothing waits any more; it reaches no observer.
        ASSERT_TRUE(waitPumping([&] { return !reports.get().empty(); }));
    };
    deliverRefused();
    for (int frame = 0; frame < 3; ++frame) {
        display_->Update(refusedFrame());
        pump(50);
    }
    auto image = makeImage(640, 480, Varnholt::KivoApi::Mono8, ramp);
    show(image);
    EXPECT_EQ(observer_.count(), 1u) << "only the frame that showed reached the observers";
    EXPECT_EQ(differences(0, bytesOf(*image), "Mono8", 640, 480), 0);
    std::vector<CQualifiedError> seen = reports.get();
    ASSERT_EQ(seen.size(), 1u) << "a run of failed frames is said once";
    EXPECT_EQ(seen[0].GetMessage(), "Display error updating image");
    EXPECT_EQ(seen[0].GetSource(), "Test display");
    EXPECT_NE(seen[0].GetDetails().find("bad_alloc"), std::string::npos) << seen[0].GetDetails();
    // After a frame showed, the next failure is said again.
    display_->Update(refusedFrame());
    ASSERT_TRUE(waitPumping([&] { return reports.get().size() == 2; }));
}

// Frames keep arriving from a publisher's thread, failing and showing ones mixed, while failures are
// said: the display thread goes on throughout, every report is the one failure text, and the frame
// delivered last shows.
TEST_P(DisplayWidget, FramesArrivingWhileFailuresAreSaidKeepTheThreadGoing)
{
    display_->setGeometry(0, 0, 720, 560);
    pump(200);
    Reports reports;
    std::atomic<bool> delivered{false};
    std::thread publisher([&] {
        for (int frame = 0; frame < 40; ++frame)
            display_->Update(frame % 2 == 0 ? refusedFrame()
                                            : ToImagePtr(makeImage(64, 48, Varnholt::KivoApi::Mono8, ramp)));
        delivered = true;
    });
    ASSERT_TRUE(waitPumping([&] { return delivered.load(); }, 60000));
    publisher.join();
    // A newer frame replaces one not yet taken: one more failure is waited for.
    display_->Update(refusedFrame());
    ASSERT_TRUE(waitPumping([&] { return !reports.get().empty(); }));
    auto image = makeImage(640, 480, Varnholt::KivoApi::Mono8, ramp);
    show(image);
    EXPECT_EQ(differences(0, bytesOf(*image), "Mono8", 640, 480), 0);
    const std::vector<CQualifiedError> seen = reports.get();
    for (const CQualifiedError& report : seen)
        EXPECT_EQ(report.GetMessage(), "Display error updating image");
}

INSTANTIATE_TEST_SUITE_P(Renderers, DisplayWidget, ::testing::Values(Renderer::Direct3D, Renderer::Qt),
                         rendererName);

namespace {

// Textures no wider than the screen: the display's own buffers fit, a wider image does not.
class SmallTextures : public DisplayWidget {
protected:
    SmallTextures() { maxTextureWidth_ = uint32_t(vhgfx::GetSystemMetrics(vhgfx::SM_CXVIRTUALSCREEN)); }
};

} // namespace

TEST_P(SmallTextures, FittingAnImageWiderThanTheTextureLimitIsRefused)
{
    Reports reports;
    display_->SetKeepSquarePixels(false);
    EXPECT_FALSE(display_->IsKeepSquarePixels());
    const uint32_t wide = maxTextureWidth_ + 20;
    show(makeImage(wide, 20, Varnholt::KivoApi::Mono8, ramp));
    const std::string text = "The current image resolution (" + std::to_string(wide) +
                             " x 20) exceeds the maximum resolution supported by Direct3D on your system (" +
                             std::to_string(maxTextureWidth_) + " x ";
    try {
        display_->EnableFitToDisplay(true);
        FAIL() << "fitting accepted";
    } catch (const Varnholt::NotSupportedException& e) {
        EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("\nTo resolve this problem, close all display windows"),
                  std::string::npos);
    }
    EXPECT_FALSE(display_->IsFitToDisplay());
    // Square pixels kept, fitting is allowed; images that pass the limit are then reported once.
    display_->SetKeepSquarePixels(true);
    display_->EnableFitToDisplay(true);
    EXPECT_TRUE(display_->IsFitToDisplay());
    EXPECT_THROW(display_->SetKeepSquarePixels(false), Varnholt::NotSupportedException);
    EXPECT_TRUE(display_->IsKeepSquarePixels());
    EXPECT_TRUE(reports.get().empty());
    show(makeImage(64, 20, Varnholt::KivoApi::Mono8, ramp));
    display_->SetKeepSquarePixels(false);
    show(makeImage(wide, 20, Varnholt::KivoApi::Mono8, ramp));
    show(makeImage(wide, 20, Varnholt::KivoApi::Mono8, ramp));
    const auto got = reports.get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetMessage(), "Display error updating image");
    EXPECT_EQ(got[0].GetDetails().rfind(text, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Direct3D, SmallTextures, ::testing::Values(Renderer::Direct3D), rendererName);
