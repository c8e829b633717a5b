// The device factory through the system's producer over the virtual board: the default board's
// camera listed and opened, images pulled and compared with the virtual camera's pattern, one of them
// converted and saved and judged by ImageMagick, images released on another thread, and a device
// adopted from a core-library handle.
#include "kivo_test_support.h"
#include <KivoApi/KivoDeviceFactory.h>

#include "VHLExceptions.h"

#include <znx.h>

#include "vh_testing.h"
#include "vh_virtual_acquisition.h"

#include <GenTL.h>
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;
namespace fs = std::filesystem;

namespace {

// A private registry, cache and data folder before the producer loads; the producer from the
// program's folder.
class FactoryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        KivoDeviceFactory_Get(&factory);
        factory->UpdateDeviceList();
        for (uint64_t i = 0; i < factory->GetNumDevices(); ++i) {
            CKivoDevicePtr device(factory->CreateDevice(static_cast<int64_t>(i)));
            const std::wstring system = device->GetDeviceInfo().GetName(KivoModuleType::System);
            if (system.find(L"TLVarnholt_SXN02.cti") != std::wstring::npos)
                indices.push_back(static_cast<int64_t>(i));
        }
        ASSERT_EQ(indices.size(), 1u) << "the factory lists the default virtual board's one camera";
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    IKivoDeviceFactory* factory = nullptr;
    std::vector<int64_t> indices;
    vhtest::ScopedTempDir scratch_{"kivo-e2e"};

private:
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

} // namespace

TEST_F(FactoryEndToEnd, ImagesArriveAsTheCameraSentThemAndOneIsSavedAsTiff)
{
    constexpr int kImages = 100;
    CKivoDevicePtr device(factory->CreateDevice(indices.front()));
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(std::wstring(device->GetDeviceInfo().GetId(KivoModuleType::Device)), L"Channel #1");
    device->Open(3, 0);
    ASSERT_TRUE(device->IsOpen());
    EXPECT_EQ(kivotest::RefusalOf([&] { device->Open(3, 0); }), "Device is already open. Close first.");
    EXPECT_EQ(device->GetAccessStatus(), static_cast<uint32_t>(GenTL::DEVICE_ACCESS_STATUS_READWRITE));

    const uint64_t payload = device->GetPayloadSize();
    ASSERT_GT(payload, 0u);
    std::vector<std::vector<uint8_t>> memory(8, std::vector<uint8_t>(payload));
    for (auto& m : memory)
        device->AnnounceBuffer(m.size(), m.data(), &m);
    EXPECT_EQ(device->GetNumBuffers(), 8u);
    device->AcquisitionStart(GENTL_INFINITE);

    CImage kept;
    std::vector<std::string> faults;
    for (int i = 0; i < kImages; ++i) {
        CImagePtr image = device->GetNextImage(1000);
        ASSERT_TRUE(image.IsValid()) << "image " << i;
        const IImage& delivered = image;
        ASSERT_EQ(delivered.GetPixelFormat(), Mono8);
        const uint32_t width = delivered.GetWidth(), height = delivered.GetHeight();
        ASSERT_EQ(delivered.GetStride(), width);
        ASSERT_EQ(uint64_t{width} * height, payload);
        // The frame an image shows is named by its first pixel (frames may be lost).
        const auto* pixels = static_cast<const uint8_t*>(delivered.GetData());
        const uint64_t frame = pixels[0];
        for (uint32_t y = 0; y < height && faults.size() <= size_t(i); ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (pixels[y * width + x] != vhkd::vboard::cameraSample(x, y, frame, 8)) {
                    faults.push_back("image " + std::to_string(i) + " pixel " + std::to_string(x) + "," +
                                     std::to_string(y));
                    break;
                }
        if (i == kImages / 2)
            kept.Convert(delivered, BGRa8, PixelFormatConversionAlgorithm::Default);
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faulty images, the first: " << faults.front();
    device->AcquisitionStop();

    // The converted image saved as TIFF against the pattern as a grey PPM.
    const fs::path tiff = scratch_.path() / "frame.tif";
    const fs::path reference = scratch_.path() / "frame.ppm";
    kept.Save(kept, tiff.string(), KivoFileFormat::Tiff);
    {
        const uint32_t width = kept.GetWidth(), height = kept.GetHeight();
        const auto* bgra = static_cast<const uint8_t*>(kept.GetData());
        const uint64_t frame = bgra[0];
        std::ofstream out(reference, std::ios::binary);
        out << "P6\n" << width << ' ' << height << "\n255\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const char v = static_cast<char>(vhkd::vboard::cameraSample(x, y, frame, 8));
                out << v << v << v;
            }
    }
    EXPECT_EQ(kivotest::Capture("compare -metric AE '" + tiff.string() + "' '" + reference.string() +
                                "' null: 2>&1"),
              "0");

    device.Release(); // closes: stops, revokes, releases
    // The channel was given back: the device opens again.
    CKivoDevicePtr again(factory->CreateDevice(indices.front()));
    again->Open(3, 0);
    EXPECT_TRUE(again->IsOpen());
}

// Images handed to another thread and released there go back to the stream while this thread waits
// for the next: four buffers carry 60 images, and a new start finds every buffer back.
TEST_F(FactoryEndToEnd, ImagesReleasedOnAnotherThreadGoBackWhileTheNextIsAwaited)
{
    constexpr int kImages = 60;
    CKivoDevicePtr device(factory->CreateDevice(indices.front()));
    device->Open(3, 0);
    const uint64_t payload = device->GetPayloadSize();
    std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(payload));
    for (auto& m : memory)
        device->AnnounceBuffer(m.size(), m.data(), &m);
    device->AcquisitionStart(GENTL_INFINITE);

    std::mutex mutex;
    std::condition_variable handed;
    std::deque<CImagePtr> images;
    bool done = false;
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            handed.wait(lock, [&] { return done || !images.empty(); });
            if (images.empty())
                return;
            CImagePtr image = images.front();
            images.pop_front();
            lock.unlock();
            image.Release();
            lock.lock();
        }
    });
    int received = 0;
    for (; received < kImages; ++received) {
        CImagePtr image = device->GetNextImage(2000);
        if (!image.IsValid())
            break;
        std::lock_guard<std::mutex> lock(mutex);
        images.push_back(image);
        handed.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        handed.notify_one();
    }
    releaser.join();
    EXPECT_EQ(received, kImages);
    device->AcquisitionStop();
    device->AcquisitionStart(GENTL_INFINITE); // refused if a buffer were still held
    device->AcquisitionStop();
}

TEST_F(FactoryEndToEnd, ADeviceFromACoreHandleGivesNodeMapsAndRefusesStreamOperations)
{
    ZnxHandle handle = 0;
    ASSERT_EQ(ZNX_Create(&handle, nullptr), 0u);
    // Acquisition only: the serial port stays free for the producer's probe of the board.
    uint32_t board = ZNX_BOARD_NUMBER_1, channel = ZNX_CHANNEL_NUMBER_1, mode = ZNX_CONFIG_ACQ_ONLY;
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_BOARD_NUMBER, &board), 0u);
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_CHANNEL_NUMBER, &channel), 0u);
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_CONFIG_MODE, &mode), 0u);
    ASSERT_EQ(ZNX_Open(handle), 0u);
    {
        static std::vector<std::string> reports;
        KivoDeviceFactory_SetErrorHandler([](const char* text) { reports.emplace_back(text); });
        IKivoDevice* adopted = factory->CreateDeviceFromHandle(handle);
        KivoDeviceFactory_SetErrorHandler(nullptr);
        ASSERT_NE(adopted, nullptr) << (reports.empty() ? "no report" : reports.front());
        CKivoDevicePtr device(adopted);
        EXPECT_FALSE(device->IsOpen());
        GenApi::CNodeMapRef local = device->GetDeviceNodemap();
        EXPECT_NE(local._GetNode("Width"), nullptr);
        EXPECT_NE(device->GetSystemNodemap()._GetNode("TLVendorName"), nullptr);
        EXPECT_NE(device->GetInterfaceNodemap()._GetNode("InterfaceID"), nullptr);
        EXPECT_EQ(std::wstring(device->GetDeviceInfo().GetId(KivoModuleType::System)), L"");
        const std::string streamNotOpen = "Invalid operation, Stream not open.";
        std::vector<uint8_t> memory(64);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->GetStreamNodemap(); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->AnnounceBuffer(64, memory.data(), nullptr); }),
                  streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->AllocAndAnnounceBuffer(64, nullptr); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->RevokeBuffers(); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->GetPayloadSize(); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->AcquisitionStart(1); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->AcquisitionStop(); }), streamNotOpen);
        EXPECT_EQ(kivotest::RefusalOf([&] { device->GetNextImage(0); }), streamNotOpen);
        // Its location is empty: the consumer library knows no producer to open it by.
        EXPECT_THROW(device->Open(3, 0), Varnholt::InvalidParameterException);
    }
    EXPECT_EQ(ZNX_Close(&handle), 0u);
}
