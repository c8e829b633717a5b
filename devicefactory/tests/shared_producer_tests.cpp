// Several cameras of one producer as applications use them, through the system's producer over two
// virtual boards with three cameras, each mapped to the virtual camera as installed: images kept
// across a close and a reopen, cameras opened and closed on threads of their own while other
// threads refresh the list, a close against a pull that waits, and packed formats delivered as the
// samples the board writes.
#include "kivo_test_support.h"
#include "shared_producer_fixture.h"

#include "vh_rounds.h"
#include "vh_virtual_acquisition.h"

#include <znx.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Varnholt::KivoApi;
using namespace sharedtest;

// An application keeps the last frame on screen while the user reconnects: the image holds on to the
// producer, and neither that camera nor another of the producer may be kept from opening by it.
TEST_F(SharedProducer, AnImageHeldAcrossCloseKeepsNoCameraFromOpening)
{
    CKivoDevicePtr device(factory->CreateDevice(indices[0]));
    OpenAndStart(*device.get());
    CImagePtr kept = device->GetNextImage(5000);
    ASSERT_TRUE(kept.IsValid());
    device->Close();

    const IImage& held = kept;
    EXPECT_EQ(ThrownBy([&] { held.GetWidth(); }), "The image's device was closed.");

    EXPECT_EQ(ThrownBy([&] { OpenAndStart(*device.get()); }), "(nothing thrown)") << "the same device object";
    CImagePtr next = device->GetNextImage(5000);
    EXPECT_TRUE(next.IsValid());
    next.Release();
    CKivoDevicePtr other(factory->CreateDevice(indices[1]));
    EXPECT_EQ(ThrownBy([&] { OpenAndStart(*other.get()); }), "(nothing thrown)") << "another camera";
    device->Close();
    other->Close();
    // The old image is not given to the reopened stream: its buffer went with the stream it came from.
    EXPECT_EQ(ThrownBy([&] { held.GetData(); }), "The image's device was closed.");

    factory->UpdateDeviceList();
    EXPECT_EQ(factory->GetNumDevices(), indices.size());
    CKivoDevicePtr fresh(factory->CreateDevice(indices[0]));
    ASSERT_NE(fresh.get(), nullptr);
    EXPECT_EQ(ThrownBy([&] { OpenAndStart(*fresh.get()); }), "(nothing thrown)") << "a new device object";
    kept.Release();
    EXPECT_TRUE(fresh->GetNextImage(5000).IsValid());
}

// Each camera on a thread of its own, opened, acquiring one image, closed (its last image kept until
// the next cycle's arrives), while two more threads refresh the device list: every open succeeds,
// every index names the camera it named at first, under the name it had at first, and every refresh
// lists every camera. The cycles repeat for confidence: each overlaps the refreshes differently.
TEST_F(SharedProducer, CamerasOpenedAndClosedOnTheirOwnThreadsWhileTheListIsRefreshed)
{
    const int kCycles = vhtest::confidenceRounds(100, 20);
    Faults faults;
    std::atomic<int> running{static_cast<int>(indices.size())};
    std::atomic<int> refreshes{0};
    std::vector<std::thread> threads;
    for (size_t c = 0; c < indices.size(); ++c) {
        threads.emplace_back([&, c] {
            CImagePtr kept;
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                const std::string where =
                    "camera " + std::to_string(c) + " cycle " + std::to_string(cycle) + ": ";
                try {
                    CKivoDevicePtr device(factory->CreateDevice(indices[c]));
                    if (!device) {
                        faults.Add(where + "not listed");
                        continue;
                    }
                    if (IdentityOf(*device.get()) != identities[c]) {
                        faults.Add(where + "the index names " + Text(IdentityOf(*device.get())));
                        continue;
                    }
                    OpenAndStart(*device.get());
                    CImagePtr image = device->GetNextImage(5000);
                    if (!image.IsValid())
                        faults.Add(where + "no image");
                    kept = image;
                    image.Release();
                    device->Close();
                } catch (const std::exception& e) {
                    faults.Add(where + e.what());
                } catch (const GenICam::GenericException& e) {
                    faults.Add(where + e.GetDescription());
                }
            }
            --running;
        });
    }
    for (int refresher = 0; refresher < 2; ++refresher)
        threads.emplace_back([&] {
            while (running > 0) {
                try {
                    factory->UpdateDeviceList();
                    const uint64_t listed = factory->GetNumDevices();
                    if (listed != indices.size())
                        faults.Add("refresh " + std::to_string(refreshes) + " lists " +
                                   std::to_string(listed));
                    for (size_t c = 0; c < indices.size(); ++c) {
                        CKivoDevicePtr device(factory->CreateDevice(indices[c]));
                        if (!device)
                            faults.Add("refresh " + std::to_string(refreshes) + ": index " +
                                       std::to_string(c) + " not listed");
                        else if (IdentityOf(*device.get()) != identities[c])
                            faults.Add("refresh " + std::to_string(refreshes) + ": index " +
                                       std::to_string(c) + " names " + Text(IdentityOf(*device.get())));
                    }
                } catch (const std::exception& e) {
                    faults.Add(std::string("refresh: ") + e.what());
                } catch (const GenICam::GenericException& e) {
                    faults.Add(std::string("refresh: ") + e.GetDescription());
                }
                ++refreshes;
            }
        });
    for (std::thread& t : threads)
        t.join();
    const std::vector<std::string> seen = faults.Take();
    EXPECT_TRUE(seen.empty()) << seen.size() << " faults in " << kCycles * indices.size() << " cycles and "
                              << refreshes << " refreshes:" << Joined(seen);
    EXPECT_GT(refreshes.load(), 0);
}

// An application opens one camera exclusively and adopts another from a core-library handle (the
// producer's own access code), round after round on one thread, while two more threads refresh the
// device list, which opens every camera for a moment itself: no open and no adoption is refused.
TEST_F(SharedProducer, ExclusiveOpensAndAdoptionsAreNotRefusedWhileTheListIsRefreshed)
{
    // The second board's one camera, opened with the core library for acquisition only (its serial
    // port stays free for the producer).
    ZnxHandle handle = 0;
    ASSERT_EQ(ZNX_Create(&handle, nullptr), 0u);
    uint32_t board = ZNX_BOARD_NUMBER_1 + 1, channel = ZNX_CHANNEL_NUMBER_1, mode = ZNX_CONFIG_ACQ_ONLY;
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_BOARD_NUMBER, &board), 0u);
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_CHANNEL_NUMBER, &channel), 0u);
    ASSERT_EQ(ZNX_ParameterSet(handle, ZNX_CONFIG_MODE, &mode), 0u);
    ASSERT_EQ(ZNX_Open(handle), 0u);
    // The camera opened exclusively: one of the first board's.
    std::string adoptedInterface;
    {
        CKivoDevicePtr adopted(factory->CreateDeviceFromHandle(handle));
        ASSERT_TRUE(adopted.IsValid()) << Joined(g_reports.Take());
        GenApi::CStringPtr id = adopted->GetInterfaceNodemap()._GetNode("InterfaceID");
        ASSERT_TRUE(id.IsValid());
        adoptedInterface = id->GetValue().c_str();
    }
    size_t exclusive = indices.size();
    for (size_t c = 0; c < identities.size(); ++c)
        if (std::string(identities[c].first.begin(), identities[c].first.end()) != adoptedInterface)
            exclusive = c;
    ASSERT_LT(exclusive, indices.size()) << "a camera of the other board";

    // Rounds for confidence: each meets the refreshes at another point.
    const int kRounds = vhtest::confidenceRounds(60, 15);
    Faults faults;
    std::atomic<bool> done{false};
    std::atomic<int> refreshes{0};
    std::vector<std::thread> refreshers;
    for (int r = 0; r < 2; ++r)
        refreshers.emplace_back([&] {
            while (!done) {
                try {
                    factory->UpdateDeviceList();
                    if (factory->GetNumDevices() != indices.size())
                        faults.Add("a refresh lists " + std::to_string(factory->GetNumDevices()));
                } catch (const std::exception& e) {
                    faults.Add(std::string("refresh: ") + e.what());
                }
                ++refreshes;
            }
        });
    int refused = 0, notAdopted = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string outcome = ThrownBy([&] {
            CKivoDevicePtr device(factory->CreateDevice(indices[exclusive]));
            device->Open(GenTL::DEVICE_ACCESS_EXCLUSIVE, 0);
            device->Close();
        });
        if (outcome != "(nothing thrown)" && ++refused == 1)
            faults.Add("round " + std::to_string(round) + ": " + outcome);
        IKivoDevice* adopted = factory->CreateDeviceFromHandle(handle);
        if (!adopted && ++notAdopted == 1)
            faults.Add("round " + std::to_string(round) + ": not adopted");
        factory->DestroyDevice(adopted);
    }
    done = true;
    for (std::thread& t : refreshers)
        t.join();
    EXPECT_EQ(refused, 0) << "exclusive opens refused of " << kRounds;
    EXPECT_EQ(notAdopted, 0) << "adoptions failed of " << kRounds;
    const std::vector<std::string> seen = faults.Take();
    EXPECT_TRUE(seen.empty()) << seen.size() << " faults in " << refreshes << " refreshes:" << Joined(seen);
    EXPECT_GT(refreshes.load(), 0);
    EXPECT_EQ(ZNX_Close(&handle), 0u);
}

// A worker converts an image (for display or saving) while the camera's thread revokes the buffers or
// closes the device: the image's pixels stay where they were until the image is released, whatever
// the producer does with its buffers meanwhile, and nothing writes into them.
TEST_F(SharedProducer, AHeldImageKeepsItsPixelsWhileBuffersAreRevokedAndTheDeviceClosed)
{
    enum class End { RevokeBuffers, Close };
    for (End end : {End::RevokeBuffers, End::Close, End::RevokeBuffers, End::Close}) {
        SCOPED_TRACE(end == End::Close ? "Close" : "RevokeBuffers");
        CKivoDevicePtr device(factory->CreateDevice(indices[0]));
        OpenAndStart(*device.get());
        CImagePtr held = device->GetNextImage(5000);
        ASSERT_TRUE(held.IsValid());
        // What the worker was handed before the race: the pixels and their geometry.
        const IImage& image = held;
        CImage pixels(image.GetWidth(), image.GetHeight(), image.GetPixelFormat(),
                      static_cast<uint32_t>(image.GetStride() -
                                            CImage::PackedLine(image.GetWidth(), image.GetPixelFormat())),
                      const_cast<void*>(image.GetData()));
        CImage first;
        first.Convert(pixels, BGRa8, PixelFormatConversionAlgorithm::Default);
        const std::vector<uint8_t> expected(static_cast<const uint8_t*>(first.GetData()),
                                            static_cast<const uint8_t*>(first.GetData()) +
                                                first.GetByteCount());

        std::atomic<bool> stop{false};
        std::atomic<int> conversions{0};
        std::atomic<int> changed{0};
        std::thread worker([&] {
            CImage out;
            while (!stop) {
                out.Convert(pixels, BGRa8, PixelFormatConversionAlgorithm::Default);
                if (std::memcmp(out.GetData(), expected.data(), expected.size()) != 0)
                    ++changed;
                ++conversions;
            }
        });
        const auto convertedMore = [&](int than) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (conversions.load() < than + 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return conversions.load() >= than + 3;
        };
        EXPECT_TRUE(convertedMore(0));
        device->AcquisitionStop();
        if (end == End::Close)
            device->Close();
        else
            device->RevokeBuffers();
        EXPECT_TRUE(convertedMore(conversions.load())) << "the worker goes on converting";
        stop = true;
        worker.join();
        EXPECT_EQ(changed.load(), 0) << "the pixels changed under the worker";
        ::testing::internal::CaptureStderr();
        held.Release();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the image goes back quietly";
        device->Close();
    }
}

// Only one thread should use a device, but an application that closes a camera while its display
// thread waits for the next image must see that wait end, not a crash. The pause before the close
// only makes it likely that the pull is already waiting; either way the pull ends with a refusal.
TEST_F(SharedProducer, CloseWhileAnotherThreadWaitsForAnImageEndsTheWait)
{
    CKivoDevicePtr device(factory->CreateDevice(indices[0]));
    const int rounds = vhtest::confidenceRounds(10, 4);
    for (int round = 0; round < rounds; ++round) {
        device->Open(3, 0);
        device->AllocAndAnnounceBuffer(device->GetPayloadSize(), nullptr);
        // No acquisition: no image can end the wait.
        std::string outcome;
        std::thread puller([&] {
            outcome = ThrownBy([&] {
                if (device->GetNextImage(60000).IsValid())
                    throw std::runtime_error("an image arrived");
            });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device->Close();
        puller.join();
        EXPECT_TRUE(outcome == "Invalid operation, Stream not open." ||
                    outcome == "Invalid operation, Device not open.")
            << "round " << round << ": " << outcome;
    }
}

// The board writes a packed format's samples unpacked, 16 bits each (the format's destination layout):
// the stream delivers, sizes and labels them so, and every sample is the camera's.
TEST_F(SharedProducer, PackedFormatsAreDeliveredAsTheUnpackedSamplesTheBoardWrites)
{
    struct Case {
        const char* format;
        uint32_t width;
        unsigned depth;
        KivoPixelFormat delivered;
    };
    const Case cases[] = {{"Mono10p", 640, 10, Mono10}, {"Mono12p", 643, 12, Mono12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CKivoDevicePtr device(factory->CreateDevice(indices[0]));
        device->Open(3, 0);
        GenApi::CNodeMapRef local = device->GetDeviceNodemap();
        GenApi::CIntegerPtr width = local._GetNode("Width");
        GenApi::CEnumerationPtr format = local._GetNode("PixelFormat");
        ASSERT_TRUE(width.IsValid() && format.IsValid());
        width->SetValue(c.width);
        format->FromString(c.format);
        EXPECT_EQ(format->ToString(), c.format);
        const uint64_t payload = device->GetPayloadSize();
        for (int i = 0; i < 4; ++i)
            device->AllocAndAnnounceBuffer(payload, nullptr);
        device->AcquisitionStart(GENTL_INFINITE);
        CImagePtr image = device->GetNextImage(5000);
        ASSERT_TRUE(image.IsValid());
        const IImage& delivered = image;
        EXPECT_EQ(delivered.GetPixelFormat(), c.delivered);
        ASSERT_EQ(delivered.GetWidth(), c.width);
        const uint32_t height = delivered.GetHeight();
        const uint64_t stride = delivered.GetStride();
        // Bounds for the comparison below: a line holds every sample, the buffer every line.
        ASSERT_GE(stride, uint64_t{c.width} * 2);
        ASSERT_EQ(stride * height, payload);
        EXPECT_EQ(delivered.GetByteCount(), payload);
        const auto* bytes = static_cast<const uint8_t*>(delivered.GetData());
        const uint64_t frame = bytes[0] | bytes[1] << 8;
        int wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint8_t* at = bytes + y * stride + 2 * x;
                const uint32_t sample = at[0] | at[1] << 8;
                const uint32_t expected = vhkd::vboard::cameraSample(x, y, frame, c.depth);
                if (sample != expected && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(sample) +
                            " for " + std::to_string(expected);
            }
        EXPECT_EQ(wrong, 0) << "the first wrong sample at " << first;
        CImage copy;
        EXPECT_EQ(ThrownBy([&] { copy.DeepCopy(delivered); }), "(nothing thrown)");
        image.Release();
        device->Close();
    }
}
