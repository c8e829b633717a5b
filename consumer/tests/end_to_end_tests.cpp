// The consumer library against the system's own producer over the virtual board: the walk lists the
// board's Camera Link channel, a device opens with control access, and images arrive through a
// data stream, each compared pixel by pixel with the virtual camera's pattern.
#include "Device.h"
#include "GenTLEvent.h"
#include "GenTLEventHandlerModuleEvent.h"
#include "GenTLImage.h"
#include "GenTLPort.h"
#include "Interface.h"
#include "ReportError.h"
#include "Stream.h"
#include "TL.h"
#include "TLFactory.h"
#include "VHLExceptions.h"
#include "system_producer_test.h"

#include "vh_testing.h"
#include "vh_virtual_acquisition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace GenTL;

namespace {

// The producer from the build's program folder, its first camera at 1000 frames per second.
class EndToEnd : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        if (!HasFatalFailure())
            vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }
};

} // namespace

TEST_F(EndToEnd, TheWalkListsTheBoardsCameraLinkChannel)
{
    ASSERT_EQ(locations.size(), 1u);
    const DeviceLocation& l = locations.front();
    EXPECT_EQ(l.intInfo.GetDisplayName().rfind("Strixon SXN13-CL", 0), 0u) << l.intInfo.GetDisplayName();
    EXPECT_EQ(l.devInfo.GetId(), "Channel #1");
    EXPECT_EQ(l.streamIds, std::vector<std::string>{"Stream #1"});
}

TEST_F(EndToEnd, ImagesArriveThroughTheStreamAsTheCameraSentThem)
{
    constexpr uint32_t kWidth = 256, kHeight = 48;
    constexpr int kImages = 200;
    auto factory = CTLFactory::GetInstance();
    {
        std::unique_ptr<CDeviceW> opened = factory->OpenDevice(locations.front(), DEVICE_ACCESS_CONTROL);
        CDevice& device = *opened->GetDevice();
        // The three modules' events run: each event a module offers is registered already, so a
        // second registration is refused as in use (or as not offered at all).
        auto lib = device.GetGenTLLibrary();
        int inUse = 0;
        for (void* module :
             {opened->GetTL()->GetHandle(), opened->GetInterface()->GetHandle(), device.GetHandle()}) {
            for (EVENT_TYPE type :
                 {EVENT_TYPE(EVENT_ERROR), CGenTLEventHandlerModuleEvent::kModuleEventType}) {
                EVENT_HANDLE again = nullptr;
                const GC_ERROR status = lib->GCRegisterEvent(module, type, &again);
                EXPECT_TRUE(status == GC_ERR_RESOURCE_IN_USE || status == GC_ERR_NOT_IMPLEMENTED) << status;
                if (status == GC_ERR_SUCCESS)
                    lib->GCUnregisterEvent(module, type);
                inUse += status == GC_ERR_RESOURCE_IN_USE;
            }
        }
        EXPECT_GE(inUse, 1); // the device module offers its error event
        EXPECT_EQ(device.GetAccessStatus(), DEVICE_ACCESS_STATUS_READWRITE);
        device.GetPort()->SetInt32("Width", kWidth);
        device.GetPort()->SetInt32("Height", kHeight);
        std::unique_ptr<CStream> stream = device.OpenStream(0);
        EXPECT_EQ(stream->GetId(), "Stream #1");
        const size_t payload = stream->GetPayloadSize();
        ASSERT_EQ(payload, size_t(kWidth) * kHeight);

        std::vector<std::vector<uint8_t>> memory(8, std::vector<uint8_t>(payload));
        std::vector<BUFFER_HANDLE> buffers;
        for (auto& m : memory)
            buffers.push_back(stream->AnnounceBuffer(m.data(), &m, m.size()));
        for (BUFFER_HANDLE b : buffers)
            stream->QueueBuffer(b);
        EXPECT_EQ(stream->GeTotalBufferCount(), 8u);
        EXPECT_EQ(stream->GetInputQueueBufferCount(), 8u);

        // Each image is checked and queued again on the event thread, as an image pipeline does.
        std::mutex mutex;
        std::condition_variable done;
        int received = 0;
        std::vector<std::string> faults;
        std::unique_ptr<CGenTLEvent> event;
        auto library = stream->GetGenTLLibrary();
        event = std::make_unique<CGenTLEvent>(library, stream->GetHandle(), EVENT_NEW_BUFFER, [&] {
            size_t size = 0;
            const auto* data = static_cast<const EVENT_NEW_BUFFER_DATA*>(event->GetData(size));
            CGenTLImage image(data->BufferHandle, stream->GetHandle(), library);
            std::string fault;
            if (image.GetWidth() != kWidth || image.GetHeight() != kHeight || image.GetStride() != kWidth ||
                image.GetPixelFormat() != Varnholt::KivoApi::Mono8) {
                fault =
                    "geometry " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight());
            } else {
                // The frame the image shows is named by its first pixel (frames may be lost).
                const auto* pixels = static_cast<const uint8_t*>(image.GetData());
                const uint64_t frame = pixels[0];
                for (uint32_t y = 0; y < kHeight && fault.empty(); ++y)
                    for (uint32_t x = 0; x < kWidth; ++x)
                        if (pixels[y * kWidth + x] != vhkd::vboard::cameraSample(x, y, frame, 8)) {
                            fault = "pixel " + std::to_string(x) + "," + std::to_string(y);
                            break;
                        }
            }
            stream->QueueBuffer(data->BufferHandle);
            std::lock_guard<std::mutex> lock(mutex);
            if (!fault.empty())
                faults.push_back(fault);
            if (++received == kImages)
                done.notify_all();
        });
        event->Start();
        stream->AcquisitionStart(GENTL_INFINITE);
        EXPECT_TRUE(stream->IsAcquiring());
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(120), [&] { return received >= kImages; }))
                << received << " images";
        }
        stream->AcquisitionStop();
        event->Stop();
        event.reset();
        EXPECT_TRUE(faults.empty()) << faults.size() << " faulty images, the first: " << faults.front();
        stream->FlushBuffersToDiscardQueue();
        for (BUFFER_HANDLE b : buffers)
            stream->RevokeBuffer(b);
        EXPECT_EQ(stream->GeTotalBufferCount(), 0u);
    }
    // Everything was closed and the board channel given back: an exclusive open succeeds.
    std::unique_ptr<CDeviceW> exclusive = factory->OpenDevice(locations.front(), DEVICE_ACCESS_EXCLUSIVE);
    EXPECT_EQ(exclusive->GetDevice()->GetAccessStatus(), DEVICE_ACCESS_STATUS_READWRITE);
}

TEST_F(EndToEnd, AFrameLostWhileEveryBufferIsHeldReachesTheStreamsEventFeature)
{
    std::unique_ptr<CDeviceW> opened =
        CTLFactory::GetInstance()->OpenDevice(locations.front(), DEVICE_ACCESS_CONTROL);
    CDevice& device = *opened->GetDevice();
    device.GetPort()->SetInt32("Width", 64);
    device.GetPort()->SetInt32("Height", 8);
    device.GetPort()->SetBoolean("ZNX_ACQ_BLOCKING", true);
    std::unique_ptr<CStream> stream = device.OpenStream(0);
    GenApi::CNodeMapRef nodeMap = stream->GetNodemap();
    // Frame-lost notification on; the feature's callback marks the event's arrival.
    GenApi::CValuePtr(nodeMap._GetNode("EventSelector"))->FromString("FrameLost");
    GenApi::CValuePtr(nodeMap._GetNode("EventNotification"))->FromString("On");
    std::atomic<int> lost{0};
    GenApi::Register(
        nodeMap._GetNode("EventFrameLost"), [&](GenApi::INode*) { ++lost; }, GenApi::cbPostOutsideLock);
    stream->EnableEvents();

    const size_t payload = stream->GetPayloadSize();
    std::vector<std::vector<uint8_t>> memory(2, std::vector<uint8_t>(payload));
    std::vector<BUFFER_HANDLE> buffers;
    for (auto& m : memory) {
        buffers.push_back(stream->AnnounceBuffer(m.data(), nullptr, m.size()));
        stream->QueueBuffer(buffers.back());
    }
    // Delivered buffers are kept: the camera's next frames find no room.
    std::atomic<int> delivered{0};
    auto library = stream->GetGenTLLibrary();
    CGenTLEvent event(library, stream->GetHandle(), EVENT_NEW_BUFFER, [&] { ++delivered; });
    event.Start();
    stream->AcquisitionStart(GENTL_INFINITE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deliveries are counted on the event's own thread, which may come after the loss.
    while ((lost == 0 || delivered < 2) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stream->AcquisitionStop();
    event.Stop();
    EXPECT_EQ(delivered, 2);
    EXPECT_GE(lost, 1);
    EXPECT_GE(stream->GetNumUnderrun(), 1u);
    stream->DisableEvents();
    stream->FlushBuffersToDiscardQueue();
    for (BUFFER_HANDLE b : buffers)
        stream->RevokeBuffer(b);
}
