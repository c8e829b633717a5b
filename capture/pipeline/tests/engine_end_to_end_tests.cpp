// The acquisition engine on the system's producer over the virtual board: images reach an observer
// as the camera sent them, frame after frame, the counter agrees, and an observer that holds every
// buffer stalls the delivery until it lets go.
#include "AcqEngine.h"
#include "ImageCounter.h"
#include "pipeline_test_support.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"

#include "vh_memory_cap.h"
#include "vh_peak_memory.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"

#include <KivoApi/KivoPixelFormat.h>

#include <QMetaObject>

#include <gtest/gtest.h>

// Built with a sanitizer, whose runtime maps memory of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_E2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_E2E_SANITIZED 1
#endif
#endif

using namespace pipeline_test;

namespace {

constexpr uint32_t kWidth = 256, kHeight = 48;

// A private registry, cache and data folder before the producer loads; the board's camera opened in
// blocking mode, so that no frame is lost while the observers keep up; the camera sends back to back.
class EngineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        CaptureReports(); // the camera has no "TLParamsLocked": its warnings are expected
        g_producerVendorFilter = true;
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        for (const DeviceLocation& l : factory->GetDeviceList())
            if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
                location = l;
        ASSERT_FALSE(location.devInfo.GetId().empty()) << "the walk found no device of the producer";
        vhkd::vboard::setFrameInterval(0, 0, 0);
        opened = factory->OpenDevice(location, GenTL::DEVICE_ACCESS_CONTROL);
        CDevice& device = *opened->GetDevice();
        device.GetPort()->SetInt32("Width", kWidth);
        device.GetPort()->SetInt32("Height", kHeight);
        device.GetPort()->SetBoolean("ZNX_ACQ_BLOCKING", true);
        stream = std::shared_ptr<CStream>(device.OpenStream(0));
        engine = CAcqEngine::Create(stream, opened->GetDevice());
    }
    void TearDown() override
    {
        engine.reset();
        stream.reset();
        opened.reset();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    DeviceLocation location;
    std::unique_ptr<CDeviceW> opened;
    std::shared_ptr<CStream> stream;
    std::shared_ptr<CAcqEngine> engine;

private:
    vhtest::ScopedTempDir scratch_{"engine-e2e"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

// Checks each image against the camera's pattern and the frame before it; keeps images on request.
class PatternObserver : public IImageObserver {
public:
    void Update(CImagePtr image) override
    {
        const IImage& i = image;
        std::string fault;
        uint64_t frame = 0;
        if (i.GetWidth() != kWidth || i.GetHeight() != kHeight || i.GetStride() != kWidth ||
            i.GetPixelFormat() != Varnholt::KivoApi::Mono8) {
            fault = "geometry " + std::to_string(i.GetWidth()) + "x" + std::to_string(i.GetHeight());
        } else {
            const auto* pixels = static_cast<const uint8_t*>(i.GetData());
            frame = pixels[0]; // the first pixel of a frame is its number (modulo 256)
            for (uint32_t y = 0; y < kHeight && fault.empty(); ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    if (pixels[y * kWidth + x] != vhkd::vboard::cameraSample(x, y, frame, 8)) {
                        fault = "pixel " + std::to_string(x) + "," + std::to_string(y);
                        break;
                    }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (fault.empty() && count > 0 && frame != ((last + 1) & 0xFF))
            fault = "frame " + std::to_string(frame) + " after " + std::to_string(last);
        last = frame;
        if (!fault.empty())
            faults.push_back("image " + std::to_string(count) + ": " + fault);
        ++count;
        if (kept.size() < keep)
            kept.push_back(image);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<CImagePtr> kept;
    size_t keep = 0;
    size_t count = 0;
    uint64_t last = 0;
};

} // namespace

TEST_F(EngineEndToEnd, ImagesArriveFrameAfterFrameAsTheCameraSentThem)
{
    constexpr size_t kImages = 200;
    PatternObserver observer;
    CImageCounter counter;
    engine->Attach(&observer);
    engine->Attach(&counter);
    unsigned counted = 0;
    QObject::connect(&counter, &CImageCounter::ImageCount, [&](unsigned n) { counted = n; });
    counter.ResetCount();
    engine->Start();
    EXPECT_TRUE(WaitFor([&] { return observer.Count() >= kImages; }, std::chrono::seconds(120)))
        << observer.Count() << " images";
    engine->Stop();
    const size_t received = observer.Count();
    QMetaObject::invokeMethod(&counter, "EmitFrameCount", Qt::DirectConnection);
    EXPECT_EQ(counted, received);
    EXPECT_TRUE(observer.faults.empty())
        << observer.faults.size() << " faults, the first: " << observer.faults.front();
    engine->Detach(&counter);
    engine->Detach(&observer);
    // Every buffer came back: a restart revokes them all and announces new ones.
    engine->Start();
    EXPECT_TRUE(WaitFor([&] { return observer.Count() == received; }));
    engine->Stop();
}

TEST_F(EngineEndToEnd, AnObserverHoldingEveryBufferStallsDeliveryUntilItLetsGo)
{
    PatternObserver observer;
    observer.keep = 3;
    engine->Attach(&observer);
    engine->Start();
    ASSERT_TRUE(WaitFor([&] { return observer.Count() >= 3; }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(observer.Count(), 3u) << "no buffer is free for a fourth image";
    {
        std::lock_guard<std::mutex> lock(observer.mutex);
        observer.kept.clear();
        observer.keep = 0;
    }
    EXPECT_TRUE(WaitFor([&] { return observer.Count() >= 20; }, std::chrono::seconds(60)));
    engine->Stop();
    engine->Detach(&observer);
    EXPECT_TRUE(observer.faults.empty()) << observer.faults.front();
}

// Live with a frame grabber image of 100000 x 100000 pixels (10^10 bytes a buffer, whatever the board
// made of it): the start is refused before any buffer is made, with the reason, the process's memory
// stays where it was, and Live with an image that fits runs as before.
TEST_F(EngineEndToEnd, AGrabberImageTheMachineCannotHoldIsRefusedAtStartAndLiveRunsAfter)
{
    CDevice& device = *opened->GetDevice();
    for (const char* name : {"Width", "Height"}) {
        try {
            device.GetPort()->SetInt32(name, 100000);
        } catch (...) {
            // The board may refuse the ring at once; the grabber keeps the value all the same.
        }
    }
    ASSERT_GE(stream->GetPayloadSize(), size_t{100000} * 100000);
    const uint64_t peakBefore = vhtest::PeakResidentBytes();
    const std::string text = RefusedStartText(*engine);
    EXPECT_NE(text.find("exceed the Memory of the Machine"), std::string::npos) << text;
    EXPECT_LT(vhtest::PeakResidentBytes() - peakBefore, uint64_t{256} << 20) << "no buffer was made";
    EXPECT_FALSE(stream->IsAcquiring());

    device.GetPort()->SetInt32("Width", kWidth);
    device.GetPort()->SetInt32("Height", kHeight);
    PatternObserver observer;
    engine->Attach(&observer);
    engine->Start();
    EXPECT_TRUE(WaitFor([&] { return observer.Count() >= 10; }, std::chrono::seconds(60)));
    engine->Stop();
    engine->Detach(&observer);
    EXPECT_TRUE(observer.faults.empty()) << observer.faults.front();
}

// An address-space limit that leaves the ring's payloads and less than a page more for each buffer:
// the producer maps each buffer in whole pages with a page more than its payload, so it would refuse
// the last buffer part-way. The engine refuses the start itself before any buffer is made, with its
// reason.
TEST_F(EngineEndToEnd, ARingJustOverTheAddressSpaceLimitIsRefusedBeforeAnyBufferIsMade)
{
#if defined(ENGINE_E2E_SANITIZED)
    GTEST_SKIP() << "the sanitizer's runtime maps memory of its own at any time: a limit a page over the "
                    "ring cannot be held under it";
#endif
    CDevice& device = *opened->GetDevice();
    device.GetPort()->SetInt32("Width", 4096);
    device.GetPort()->SetInt32("Height", 2048);
    const uint64_t payload = stream->GetPayloadSize();
    ASSERT_GE(payload, uint64_t{4096} * 2048);
    for (const uint64_t over : {uint64_t{0}, uint64_t{8192}}) {
        SCOPED_TRACE(over);
        vhtest::inCappedProcess(3 * payload + over, [&] {
            const std::string text = RefusedStartText(*engine);
            EXPECT_NE(text.find("3 Buffers of " + std::to_string(payload) +
                                " Bytes exceed the Memory of the Machine"),
                      std::string::npos)
                << text;
            EXPECT_FALSE(stream->IsAcquiring());
        });
    }
}
