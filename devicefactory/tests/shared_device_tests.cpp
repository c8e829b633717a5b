// Several device objects of one camera used on threads of their own, through the system's producer over
// the virtual boards: the objects share one opened device, and so its camera's port, node map and
// set-up. Opened at once with each pair of access flags, then asked for the camera's node map at once:
// no crash, no refusal but the ones access and the one stream call for, one node map for all, and the
// object that gets the stream grabs with the camera's geometry carried over to the grabber.
#include "kivo_test_support.h"
#include "shared_producer_fixture.h"
#include "vh_rounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;
using namespace sharedtest;

namespace {

constexpr uint32_t kReadOnly = GenTL::DEVICE_ACCESS_READONLY;
constexpr uint32_t kControl = GenTL::DEVICE_ACCESS_CONTROL;
constexpr uint32_t kExclusive = GenTL::DEVICE_ACCESS_EXCLUSIVE;
constexpr int64_t kCameraWidth = 320;
constexpr int64_t kGrabberWidth = 640;

const char* FlagName(uint32_t flags)
{
    return flags == kReadOnly ? "read-only" : flags == kControl ? "control" : "exclusive";
}

// Lets the threads go on together once all have arrived, so that their calls overlap.
class StartLine {
public:
    explicit StartLine(int threads) : m_waiting(threads) {}
    void Arrive()
    {
        --m_waiting;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_waiting > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting;
};

// The refusals that an open of a shared camera may meet by design: asking for more access than the
// camera's open device has, the one stream already taken, or no stream at read-only access.
bool IsDesignedRefusal(const std::string& text)
{
    return text.find("is already open with less access than asked for.") != std::string::npos ||
           text.find("Child is already opened") != std::string::npos ||
           text.find("DataStream not supported with current Device Access Flag.") != std::string::npos;
}

class SharedDevice : public SharedProducer {
protected:
    // The camera at its width and the grabber at another, through an object of its own that then
    // closes: an open's set-up has to carry the camera's width over again.
    void SetWidths()
    {
        CKivoDevicePtr setter(factory->CreateDevice(indices[0]));
        setter->Open(kControl, 0);
        GenApi::CIntegerPtr camera = setter->GetRemoteNodemap()._GetNode("Width");
        ASSERT_TRUE(camera.IsValid());
        camera->SetValue(kCameraWidth);
        GenApi::CIntegerPtr grabber = setter->GetDeviceNodemap()._GetNode("Width");
        ASSERT_TRUE(grabber.IsValid());
        grabber->SetValue(kGrabberWidth);
        setter->Close();
    }

    // One round: as many objects of the first camera as threads, the flags taken in turn, each opened
    // on its own thread at once and then asked for the camera's node map. Faults are written to
    // `faults` with the round's name.
    void Round(const std::vector<uint32_t>& flags, int threads, const std::string& name, Faults& faults)
    {
        std::vector<CKivoDevicePtr> devices;
        for (int t = 0; t < threads; ++t)
            devices.emplace_back(factory->CreateDevice(indices[0]));
        std::vector<std::string> opened(threads);
        std::vector<GenApi::INode*> widths(threads, nullptr);
        StartLine opens(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                IKivoDevice& device = *devices[t].get();
                opens.Arrive();
                opened[t] = ThrownBy([&] { device.Open(flags[t % flags.size()], 0); });
                // At once, as an application goes on: other objects' opens may still be setting up.
                const std::string taken = ThrownBy([&] {
                    widths[t] = device.GetRemoteNodemap()._GetNode("Width");
                    if (!widths[t])
                        throw std::runtime_error("no Width in the camera's node map");
                });
                if (taken != "(nothing thrown)" && taken != "Invalid operation, Device not open.")
                    faults.Add(name + ", object " + std::to_string(t) + " node map: " + taken);
            });
        for (std::thread& worker : workers)
            worker.join();

        int open = 0;
        bool readOnly = false;
        GenApi::INode* shared = nullptr;
        for (int t = 0; t < threads; ++t) {
            readOnly = readOnly || flags[t % flags.size()] == kReadOnly;
            const std::string who = name + ", object " + std::to_string(t);
            if (opened[t] != "(nothing thrown)" && !IsDesignedRefusal(opened[t]))
                faults.Add(who + " open: " + opened[t]);
            if (widths[t] && shared && widths[t] != shared)
                faults.Add(who + ": a node map of its own");
            shared = shared ? shared : widths[t];
            if (!devices[t]->IsOpen())
                continue;
            ++open;
            CheckGrab(*devices[t].get(), who, faults);
        }
        // Opened at once, a read-only open may come first and leave the others less access than they
        // ask for; otherwise one object gets the stream.
        if (open > 1 || (open == 0 && !readOnly))
            faults.Add(name + ": " + std::to_string(open) + " objects got the stream");
        for (CKivoDevicePtr& device : devices)
            device->Close();
    }

    // The object with the stream grabs with the camera's width on the grabber.
    static void CheckGrab(IKivoDevice& device, const std::string& who, Faults& faults)
    {
        const std::string outcome = ThrownBy([&] {
            GenApi::CIntegerPtr grabber = device.GetDeviceNodemap()._GetNode("Width");
            if (grabber->GetValue() != kCameraWidth)
                throw std::runtime_error("the grabber is at width " + std::to_string(grabber->GetValue()));
            const uint64_t payload = device.GetPayloadSize();
            for (int i = 0; i < 2; ++i)
                device.AllocAndAnnounceBuffer(payload, nullptr);
            device.AcquisitionStart(GENTL_INFINITE);
            CImagePtr image = device.GetNextImage(5000);
            if (!image.IsValid())
                throw std::runtime_error("no image");
            const IImage& delivered = image;
            if (delivered.GetWidth() != kCameraWidth)
                throw std::runtime_error("an image " + std::to_string(delivered.GetWidth()) + " wide");
            image.Release();
            device.AcquisitionStop();
        });
        if (outcome != "(nothing thrown)")
            faults.Add(who + " grab: " + outcome);
    }
};

} // namespace

// Each pair of access flags on two and on four threads, many rounds each: the objects' opens and node
// maps overlap in every round. The rounds repeat for confidence only (the overlap falls differently
// in each); every row runs in every build.
TEST_F(SharedDevice, ObjectsOfOneCameraOpenAndTakeTheNodeMapOnSeveralThreadsAtOnce)
{
    const int kRounds = vhtest::confidenceRounds(12, 3);
    const uint32_t all[] = {kReadOnly, kControl, kExclusive};
    for (int threads : {2, 4}) {
        for (uint32_t first : all) {
            for (uint32_t second : all) {
                const std::string row = std::string(FlagName(first)) + " and " + FlagName(second) + " on " +
                                        std::to_string(threads) + " threads";
                SCOPED_TRACE(row);
                Faults faults;
                for (int round = 0; round < kRounds; ++round) {
                    SetWidths();
                    Round({first, second}, threads, row + ", round " + std::to_string(round), faults);
                }
                const std::vector<std::string> seen = faults.Take();
                EXPECT_TRUE(seen.empty())
                    << seen.size() << " faults in " << kRounds << " rounds:" << Joined(seen);
            }
        }
    }
}
