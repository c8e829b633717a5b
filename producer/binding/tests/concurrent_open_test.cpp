// Two threads open the same device of an interface, or the same stream of a device, at once: one
// module is built, the other open is refused as already open, and the module that was built works.
#include "DataStream.h"
#include "device_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace GenTL;
using ::testing::StartsWith;

class ConcurrentOpen : public tltest::DeviceFixture {
protected:
    // Runs the open on two threads released together (each with its index); answers how many
    // succeeded and the message of the refused one.
    static int race(const std::function<void(int)>& open, std::string& refusal)
    {
        std::atomic<int> ready{0}, opened{0};
        std::string messages[2];
        auto run = [&](int i) {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            messages[i] = tltest::messageOf([&] { open(i); });
            if (messages[i] == "(no exception)")
                ++opened;
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        refusal = messages[0] == "(no exception)" ? messages[1] : messages[0];
        return opened;
    }
};

TEST_F(ConcurrentOpen, TwoOpensOfOneDeviceBuildOneModule)
{
    for (int round = 0; round < 5; ++round) {
        std::shared_ptr<GenICam_GenTL::Client::CDevice> built[2];
        std::string refusal;
        const int opened =
            race([&](int i) { built[i] = iface_->OpenDevice(record(), DEVICE_ACCESS_CONTROL); }, refusal);
        ASSERT_EQ(opened, 1) << refusal;
        const auto winner = built[0] ? built[0] : built[1];
        EXPECT_THAT(refusal, StartsWith("Device (Cam0) is already open.")) << "round " << round;
        // The device that was built is the one the interface lists, and it works.
        device_ = winner;
        dev_ = GenICam_GenTL::Client::HandleOf(device_);
        EXPECT_NE(read32(0x1000), 0xDEADBEEFu);
        ASSERT_EQ(DevClose(dev_), GC_ERR_SUCCESS) << lastError();
        device_.reset();
    }
}

TEST_F(ConcurrentOpen, TwoOpensOfOneStreamBuildOneStream)
{
    open(DEVICE_ACCESS_CONTROL);
    for (int round = 0; round < 5; ++round) {
        std::shared_ptr<GenICam_GenTL::Client::CDataStream> built[2];
        std::string refusal;
        const int opened = race([&](int i) { built[i] = device_->OpenDataStream("Stream #1"); }, refusal);
        ASSERT_EQ(opened, 1) << refusal;
        const auto winner = built[0] ? built[0] : built[1];
        EXPECT_THAT(refusal, StartsWith("Child is already opened (Stream #1).")) << "round " << round;
        const DS_HANDLE ds = GenICam_GenTL::Client::HandleOf(winner);
        size_t payload = 0, n = sizeof payload;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &n), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(DSClose(ds), GC_ERR_SUCCESS) << lastError();
    }
}

} // namespace
