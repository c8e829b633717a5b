// Live images of the virtual board through the acquisition engine to a display, on both renderers
// (Direct3D 9, and the Qt renderer where no adapter exists): every drawn image is the camera's frame
// as sent, frames follow each other, and the canvas shows the last one.
#include "AcqEngine.h"
#include "CDisplay.h"
#include "CKDLCanvas.h"
#include "display_test_support.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"

#include <KivoApi/KivoPixelFormat.h>
#include <vh_registry.h>
#include <vh_testing.h>
#include <vh_virtual_acquisition.h>
#include <vhgfx/d3d9.h>

#include <gtest/gtest.h>

using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::IImage;

namespace {

constexpr uint32_t kWidth = 256, kHeight = 48;

// Checks each image the display passes on against the camera's pattern and the frame before it,
// and keeps the last one's pixels.
class FrameObserver : public IImageObserver {
public:
    void Update(CImagePtr image) override
    {
        const IImage& i = image;
        std::string fault;
        uint64_t frame = 0;
        const auto* pixels = static_cast<const uint8_t*>(i.GetData());
        if (i.GetWidth() != kWidth || i.GetHeight() != kHeight ||
            i.GetPixelFormat() != Varnholt::KivoApi::Mono8) {
            fault = "geometry";
        } else {
            frame = pixels[0]; // the first pixel of a frame is its number (modulo 256)
            for (uint32_t y = 0; y < kHeight && fault.empty(); ++y)
                for (uint32_t x = 0; x < kWidth && fault.empty(); ++x)
                    if (pixels[y * i.GetStride() + x] != vhkd::vboard::cameraSample(x, y, frame, 8))
                        fault = "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The display draws the newest frame: frames may be skipped, never repeated or reordered.
        if (fault.empty() && count > 0 && frame == last)
            fault = "frame " + std::to_string(frame) + " again";
        if (!fault.empty())
            faults.push_back("image " + std::to_string(count) + ": " + fault);
        last = frame;
        lastPixels.assign(pixels, pixels + size_t(kWidth) * kHeight);
        ++count;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<uint8_t> lastPixels;
    size_t count = 0;
    uint64_t last = 0;
};

class DisplayLive : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)
                ->setDword("Adapters", 0);
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        for (const DeviceLocation& l : factory->GetDeviceList())
            if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
                location_ = l;
        ASSERT_FALSE(location_.devInfo.GetId().empty()) << "the walk found no device of the producer";
        // 25 frames a second: 256 frames (where frame numbers repeat) take longer than any drawing.
        vhkd::vboard::setFrameInterval(0, 0, 40000000);
        opened_ = factory->OpenDevice(location_, GenTL::DEVICE_ACCESS_CONTROL);
        CDevice& device = *opened_->GetDevice();
        device.GetPort()->SetInt32("Width", kWidth);
        device.GetPort()->SetInt32("Height", kHeight);
        stream_ = std::shared_ptr<CStream>(device.OpenStream(0));
        engine_ = CAcqEngine::Create(stream_, opened_->GetDevice());
    }
    void TearDown() override
    {
        engine_.reset();
        stream_.reset();
        opened_.reset();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    vhtest::ScopedTempDir scratch_{"display-live"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
    DeviceLocation location_;
    std::unique_ptr<CDeviceW> opened_;
    std::shared_ptr<CStream> stream_;
    std::shared_ptr<CAcqEngine> engine_;
};

std::string rendererName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Qt" : "Direct3D";
}

} // namespace

TEST_P(DisplayLive, CameraFramesReachTheDisplayAndItsObservers)
{
    displaytest::Reports reports;
    CDisplay display("Live display", 0);
    display.setWindowFlags(Qt::FramelessWindowHint);
    display.setGeometry(0, 0, 320, 120);
    display.show();
    displaytest::pump(200);
    FrameObserver observer;
    display.Attach(&observer);
    bool first = false;
    QObject::connect(&display, &CDisplay::FirstImageSet, &display, [&] { first = true; });
    engine_->Attach(&display);
    engine_->Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (observer.Count() < 30 && std::chrono::steady_clock::now() < end)
        displaytest::pump(10);
    engine_->Stop();
    engine_->Detach(&display);
    EXPECT_GE(observer.Count(), 30u);
    // A frame handed over before the stop may still be drawn: the last one is read once all is quiet.
    displaytest::pump(300);
    std::vector<uint8_t> lastPixels;
    {
        std::lock_guard<std::mutex> lock(observer.mutex);
        EXPECT_TRUE(observer.faults.empty())
            << observer.faults.size() << " faults, the first: " << observer.faults.front();
        lastPixels = observer.lastPixels;
    }
    EXPECT_TRUE(first);
    // Nothing new arrives: the canvas shows the last frame drawn.
    const auto findCanvas = display.findChildren<CKDLCanvas*>();
    ASSERT_FALSE(findCanvas.isEmpty());
    EXPECT_EQ(displaytest::canvasDifferences(GetParam(), findCanvas.at(0), lastPixels, "Mono8", kWidth,
                                             kHeight, scratch_.str()),
              0);
    EXPECT_TRUE(reports.get().empty()) << reports.get().front().GetMessage();
    display.Detach(&observer);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DisplayLive, ::testing::Values(false, true), rendererName);
