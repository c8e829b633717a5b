// The device object over the consumer tests' tree fixture producer: refusals, buffers held outside
// the device, waits for images, images released after Close, the last release of a shared device
// handle whose Close fails, and the device closed, restarted and reopened from error callbacks.
#include "device_test_fixture.h"
#include "kivo_test_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;
using kivotest::CollectReport;
using kivotest::DeviceTest;
using kivotest::g_reports;

TEST_F(DeviceTest, ADeviceNotOpenedRefusesWhatNeedsIt)
{
    CKivoDevicePtr device(factory->CreateDevice(0));
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->GetNumBuffers(), 0u);
    device->Close(); // nothing to do
    EXPECT_EQ(std::wstring(device->GetDeviceInfo().GetId(KivoModuleType::Device)), L"DEV0");
    std::vector<uint8_t> memory(16);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetRemoteNodemap", [&] { device->GetRemoteNodemap(); }},
        {"GetAccessStatus", [&] { device->GetAccessStatus(); }},
        {"GetSystemNodemap", [&] { device->GetSystemNodemap(); }},
        {"GetInterfaceNodemap", [&] { device->GetInterfaceNodemap(); }},
        {"GetDeviceNodemap", [&] { device->GetDeviceNodemap(); }},
        {"GetStreamNodemap", [&] { device->GetStreamNodemap(); }},
        {"AnnounceBuffer", [&] { device->AnnounceBuffer(16, memory.data(), nullptr); }},
        {"AllocAndAnnounceBuffer", [&] { device->AllocAndAnnounceBuffer(16, nullptr); }},
        {"RevokeBuffers", [&] { device->RevokeBuffers(); }},
        {"GetPayloadSize", [&] { device->GetPayloadSize(); }},
        {"AcquisitionStart", [&] { device->AcquisitionStart(1); }},
        {"AcquisitionStop", [&] { device->AcquisitionStop(); }},
        {"GetNextImage", [&] { device->GetNextImage(0); }},
    };
    for (const auto& call : calls)
        EXPECT_EQ(kivotest::RefusalOf(call.second), "Invalid operation, Device not open.") << call.first;
}

TEST_F(DeviceTest, BuffersHeldOutsideTheDeviceRefuseTheNextStart)
{
    CKivoDevicePtr device(factory->CreateDevice(1));
    device->Open(3, 0);
    ASSERT_TRUE(device->IsOpen());
    EXPECT_EQ(kivotest::RefusalOf([&] { device->Open(3, 0); }), "Device is already open. Close first.");
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->GetPayloadSize(), 4096u);

    std::vector<std::vector<uint8_t>> memory(10, std::vector<uint8_t>(4096));
    for (auto& m : memory)
        device->AnnounceBuffer(m.size(), m.data(), &m);
    EXPECT_EQ(device->GetNumBuffers(), 10u);
    // The fixture's camera has no AcquisitionStart and AcquisitionStop: the stream alone runs.
    device->AcquisitionStart(GENTL_INFINITE);
    EXPECT_EQ(kivotest::RefusalOf([&] { device->RevokeBuffers(); }),
              "Cannot revoke buffers whilst acquisition is running.");

    fixture::Module* stream = StreamModule();
    ASSERT_NE(stream, nullptr);
    const std::vector<GenTL::BUFFER_HANDLE> buffers = Buffers(stream);
    ASSERT_EQ(buffers.size(), 10u);
    copy.modules->PushNewBuffer(stream, buffers[0]);
    copy.modules->PushNewBuffer(stream, buffers[1]);
    CImagePtr first = device->GetNextImage(0);
    CImagePtr second = device->GetNextImage(0);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    // In the order the producer delivered them (the buffers' user pointers).
    EXPECT_EQ(first->GetContext(), &memory[0]);
    EXPECT_EQ(second->GetContext(), &memory[1]);
    device->AcquisitionStop();

    // Eight buffers wait for delivery, two are held by the program.
    copy.Script([](fixture::Tree& t) { t.awaitDelivery = 8; });
    EXPECT_EQ(
        kivotest::RefusalOf([&] { device->AcquisitionStart(GENTL_INFINITE); }),
        "Some buffers are owned outside the KivoDevice. Check you have released all CImagePtr instances. "
        "Total acquisition buffer count = 10. Missing acquisition buffer count = 2.");
    first.Release();
    second.Release();
    EXPECT_TRUE(copy.modules->IsQueued(buffers[0]));
    EXPECT_TRUE(copy.modules->IsQueued(buffers[1]));
    device->AcquisitionStart(GENTL_INFINITE);
    device->AcquisitionStop();

    // The set ran: no buffer may join it until it is revoked.
    const std::string ran =
        "An acquisition has already run with the buffer set, you need call RevokeBuffers() first.";
    EXPECT_EQ(kivotest::RefusalOf([&] { device->AnnounceBuffer(4096, memory[0].data(), nullptr); }), ran);
    EXPECT_EQ(kivotest::RefusalOf([&] { device->AllocAndAnnounceBuffer(4096, nullptr); }), ran);
    device->RevokeBuffers();
    EXPECT_EQ(device->GetNumBuffers(), 0u);
    EXPECT_TRUE(Buffers(stream).empty());
    device->AnnounceBuffer(4096, memory[0].data(), nullptr);
    EXPECT_EQ(device->GetNumBuffers(), 1u);
}

TEST_F(DeviceTest, WaitsForImages)
{
    std::vector<uint8_t> memory(4096);
    CKivoDevicePtr device = Acquiring(memory);
    fixture::Module* stream = StreamModule();
    const GenTL::BUFFER_HANDLE buffer = Buffers(stream).at(0);

    EXPECT_FALSE(device->GetNextImage(0).IsValid()); // nothing came
    // A record pushed while the request waits without limit.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copy.modules->PushNewBuffer(stream, buffer);
    });
    CImagePtr image = device->GetNextImage(-1);
    later.join();
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetData(), memory.data());
    image.Release();
    // A record whose buffer handle is null gives no image.
    copy.modules->PushNewBuffer(stream, nullptr);
    EXPECT_FALSE(device->GetNextImage(0).IsValid());
    EXPECT_FALSE(device->GetNextImage(0).IsValid());
}

TEST_F(DeviceTest, AnImageReleasedAfterCloseQueuesNothingAndSaysNothing)
{
    std::vector<uint8_t> memory(4096);
    CKivoDevicePtr device = Acquiring(memory);
    CImagePtr image = DeliverFirst(*device.get());
    ASSERT_TRUE(image.IsValid());
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(copy.tree->Live(fixture::kTreeStream), 0);
    ::testing::internal::CaptureStderr();
    image.Release();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    device.Release();
    copy.ExpectAllClosedOnce("after the device went");
}

// Buffers are revoked while the program still holds an image of them (to change the camera's width,
// say), and perhaps a new set is announced and started: the image's release gives nothing back, as
// its buffer is no longer the stream's (its handle may even name a buffer of the new set), and
// writes nothing; asked about, it says so rather than describe whatever the handle names now. A
// queue the producer refuses for a buffer still announced is a real failure: it is written.
TEST_F(DeviceTest, AnImageHeldAcrossRevokeBuffersIsReleasedQuietlyAndQueuesNothing)
{
    const auto queueCalls = [&](fixture::Module* stream) {
        int calls = 0;
        copy.modules->Edit(stream, [&](fixture::Module& m) { calls = m.queueCalls; });
        return calls;
    };
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "a new set started" : "revoked");
        std::vector<uint8_t> memory(4096), next(4096);
        CKivoDevicePtr device = Acquiring(memory);
        fixture::Module* stream = StreamModule();
        CImagePtr image = DeliverFirst(*device.get());
        ASSERT_TRUE(image.IsValid());
        device->AcquisitionStop();
        device->RevokeBuffers();
        EXPECT_TRUE(Buffers(stream).empty());
        if (restart) {
            device->AnnounceBuffer(next.size(), next.data(), nullptr);
            device->AcquisitionStart(GENTL_INFINITE);
        }
        std::string answer = "(an answer)";
        try {
            image->GetWidth();
        } catch (const std::exception& e) {
            answer = e.what();
        }
        EXPECT_EQ(answer, "The image's buffer was revoked.");
        const int queued = queueCalls(stream);
        ::testing::internal::CaptureStderr();
        image.Release();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(queueCalls(stream), queued);
        device->Close();
    }

    std::vector<uint8_t> memory(4096);
    CKivoDevicePtr device = Acquiring(memory);
    CImagePtr image = DeliverFirst(*device.get());
    ASSERT_TRUE(image.IsValid());
    copy.control->SetStatus("DSQueueBuffer", GenTL::GC_ERR_IO);
    ::testing::internal::CaptureStderr();
    image.Release();
    const std::string written = ::testing::internal::GetCapturedStderr();
    copy.control->SetStatus("DSQueueBuffer", GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(written.rfind("Exception caught whilst returning image to Stream: ", 0), 0u) << written;
    device.Release();
    copy.ExpectAllClosedOnce("after the devices went");
}

TEST_F(DeviceTest, TheLastHandleOverAFailingCloseReportsOnceAndDeletesTheDevice)
{
    KivoDeviceFactory_SetErrorHandler(&CollectReport);
    CKivoDevicePtr device(factory->CreateDevice(0));
    device->Open(3, 0);
    CKivoDevicePtr copyOfHandle = device;
    EXPECT_FALSE(device.IsUnique());
    copyOfHandle.Release();
    EXPECT_TRUE(device.IsUnique());
    copy.control->SetStatus("DSStopAcquisition", GenTL::GC_ERR_ERROR);
    device.Release(); // Close fails in its stop
    EXPECT_FALSE(device.IsValid());
    EXPECT_EQ(device.get(), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find(" - Failed closing device. - "), std::string::npos) << g_reports[0];
    EXPECT_EQ(g_reports[0].rfind("Error - ", 0), 0u) << g_reports[0];
    // The device went all the same, and with it its stream and modules.
    copy.control->SetStatus("DSStopAcquisition", GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(copy.tree->Live(fixture::kTreeStream), 0);
    EXPECT_EQ(copy.tree->Live(fixture::kTreeDevice), 0);
    // DestroyDevice keeps passing Close's failure on, and then does not delete.
    IKivoDevice* raw = factory->CreateDevice(1);
    raw->Open(3, 0);
    copy.control->SetStatus("DSStopAcquisition", GenTL::GC_ERR_ERROR);
    EXPECT_ANY_THROW(factory->DestroyDevice(raw));
    copy.control->SetStatus("DSStopAcquisition", GenTL::GC_ERR_SUCCESS);
    factory->DestroyDevice(raw);
    EXPECT_EQ(copy.tree->Live(fixture::kTreeDevice), 0);
}

namespace {

// The device's operations that stop or start the listeners of its modules, called from an error
// callback of one of them (the program's error handler).
enum class FromCallback { Close, StopAndStart, CloseAndOpen, StopRevokeAndClose };

struct CallbackCall {
    std::atomic<IKivoDevice*> device{nullptr};
    FromCallback call = FromCallback::Close;
    std::atomic<bool> done{false};
    std::string refusal;
};
std::atomic<CallbackCall*> g_callbackCall{nullptr};

void CallFromErrorCallback(const char* text)
{
    CallbackCall* call = g_callbackCall.load();
    if (!call || !std::strstr(text, "overflow from the module"))
        return;
    IKivoDevice* device = call->device.exchange(nullptr);
    if (!device)
        return; // a later report
    call->refusal = kivotest::RefusalOf([&] {
        switch (call->call) {
        case FromCallback::Close:
            device->Close();
            break;
        case FromCallback::StopAndStart:
            device->AcquisitionStop();
            device->AcquisitionStart(GENTL_INFINITE);
            break;
        case FromCallback::CloseAndOpen:
            device->Close();
            device->Open(3, 0);
            break;
        case FromCallback::StopRevokeAndClose:
            device->AcquisitionStop();
            device->RevokeBuffers();
            device->Close();
            break;
        }
    });
    call->done = true;
}

} // namespace

// The error handler closes, restarts or reopens the device from a callback of each of its modules
// (system, interface, device, data stream): the call returns, and no call of a stopped listener
// reaches a module closed meanwhile (the fixture fails the test on any call on a closed handle).
TEST_F(DeviceTest, OperationsFromErrorCallbacksOfEveryModuleLeaveNoCallOnAClosedHandle)
{
    KivoDeviceFactory_SetErrorHandler(&CallFromErrorCallback);
    const std::pair<FromCallback, const char*> calls[] = {
        {FromCallback::Close, "Close"},
        {FromCallback::StopAndStart, "AcquisitionStop, AcquisitionStart"},
        {FromCallback::CloseAndOpen, "Close, Open"},
        {FromCallback::StopRevokeAndClose, "AcquisitionStop, RevokeBuffers, Close"},
    };
    const std::pair<fixture::TreeKind, const char*> kinds[] = {{fixture::kTreeSystem, "system"},
                                                               {fixture::kTreeInterface, "interface"},
                                                               {fixture::kTreeDevice, "device"},
                                                               {fixture::kTreeStream, "data stream"}};
    for (const auto& call : calls) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(call.second) + " from a callback of the " + kind.second + " module");
            CKivoDevicePtr device(factory->CreateDevice(1));
            device->Open(3, 0);
            std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(4096));
            for (auto& m : memory)
                device->AnnounceBuffer(m.size(), m.data(), &m);
            device->AcquisitionStart(GENTL_INFINITE);
            copy.Script([](fixture::Tree& t) { t.awaitDelivery = 4; }); // every buffer back for a restart
            CallbackCall round;
            round.call = call.first;
            round.device = device.operator->();
            g_callbackCall = &round;
            fixture::Module* module = LiveModule(kind.first);
            ASSERT_NE(module, nullptr);
            copy.modules->PushErrorEvent(module, GenTL::GC_ERR_IO, "overflow from the module");
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!round.done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            g_callbackCall = nullptr;
            ASSERT_TRUE(round.done) << "the callback's call did not return";
            EXPECT_EQ(round.refusal, "(nothing thrown)");
            device->Close();
            device->Open(3, 0); // the modules open again
            device->Close();
        }
    }
    KivoDeviceFactory_SetErrorHandler(nullptr);
}
