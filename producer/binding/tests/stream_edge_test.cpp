// Data stream edge cases through the exports: blocking off while the consumer holds a buffer, a
// buffer queued twice, a stop whose final callback never comes, the channel used straight through
// the core library after a stop, and the interface's close taking the device and its stream with it.
#include "stream_fixture.h"

#include "vh_kdriver_wire.h"
#include "vh_virtual_board.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace {

using namespace GenTL;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tltest::StreamTest;

TEST_F(StreamTest, BlockingOffNeverHandsOutAHeldBufferAgain)
{
    camera(64, 8, ZNX_BUS_FORMAT_MONO8, 0);
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE held = next(e);
    ASSERT_NE(held, nullptr) << lastError();
    const uint64_t heldFrame = info<uint64_t>(held, BUFFER_INFO_FRAMEID);
    // The board overwrites what it likes, but the held buffer does not come out again while held,
    // and the frame ids of what does come out keep rising.
    uint64_t last = heldFrame;
    for (int i = 0; i < 12; ++i) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        ASSERT_NE(b, held) << "a held buffer was handed out again";
        const uint64_t id = info<uint64_t>(b, BUFFER_INFO_FRAMEID);
        EXPECT_GT(id, last);
        last = id;
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(info<uint64_t>(held, BUFFER_INFO_FRAMEID), heldFrame) << "its record stays the consumer's";
    // Given back, it joins the delivery again.
    ASSERT_EQ(DSQueueBuffer(ds_, held), GC_ERR_SUCCESS) << lastError();
    bool again = false;
    for (int i = 0; i < 12 && !again; ++i) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        again = b == held;
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_TRUE(again);
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StreamTest, ABufferQueuedTwiceIsReleasedOnce)
{
    auto buffers = announce(3);
    EVENT_HANDLE e = newBufferEvent();
    EVENT_HANDLE errors = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, EVENT_ERROR, &errors), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE got[3];
    for (auto& b : got) {
        b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
    }
    // One buffer given back twice: the core library gets one buffer back, so exactly one more
    // frame arrives, in that buffer; a second release would give the board a buffer the consumer
    // holds. The second queue finds the buffer still queued, or, where the camera was quicker,
    // filled and awaiting delivery, which it refuses.
    ASSERT_EQ(DSQueueBuffer(ds_, got[0]), GC_ERR_SUCCESS) << lastError();
    const GC_ERROR again = DSQueueBuffer(ds_, got[0]);
    EXPECT_TRUE(again == GC_ERR_SUCCESS || again == GC_ERR_RESOURCE_IN_USE) << again << " " << lastError();
    EXPECT_EQ(next(e), got[0]);
    GC_ERROR st = GC_ERR_SUCCESS;
    EXPECT_EQ(next(e, 300, &st), nullptr);
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
    char error[2048];
    size_t n = sizeof error;
    EXPECT_EQ(EventGetData(errors, error, &n, 0), GC_ERR_TIMEOUT) << error + 4;
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

class StreamStopFault : public StreamTest {
protected:
    // Three buffers of the consumer's memory, a camera that runs on whatever the consumer does, and
    // the acquisition started with a first frame delivered.
    void acquireIntoConsumerMemory()
    {
        const size_t size = payload();
        for (int i = 0; i < 3; ++i) {
            memory_.emplace_back(size);
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(DSAnnounceBuffer(ds_, memory_.back().data(), size, nullptr, &b), GC_ERR_SUCCESS);
            ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS);
        }
        camera(64, 8, ZNX_BUS_FORMAT_MONO8, 0);
        EVENT_HANDLE e = newBufferEvent();
        ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_NE(next(e), nullptr) << lastError();
    }

    // Every register access of the channel fails until the faults are cleared, however many the
    // stop and the threads beside it make meanwhile (a slow machine makes more of them).
    static void failEveryRegisterAccess()
    {
        vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1,
                                   std::numeric_limits<uint32_t>::max()});
    }

    // The consumer's memory outlives the stream and the device: a board that could not be
    // stopped may still write into it until the channel closes.
    std::vector<std::vector<uint8_t>> memory_;
};

TEST_F(StreamStopFault, AStopWhoseFinalCallbackNeverComesFailsAndNoCallbackFollows)
{
    acquireIntoConsumerMemory();
    ASSERT_FALSE(HasFatalFailure());
    // Every register access of the channel fails: the board neither aborts nor raises the
    // interrupt that brings the final callback.
    failEveryRegisterAccess();
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_ERROR);
    const std::string text = lastError();
    vhkd::vboard::clearFaults();
    EXPECT_THAT(text, StartsWith("Error stopping acquisition: "));
    EXPECT_THAT(text, HasSubstr("Timeout while waiting for final callback."));
    EXPECT_FALSE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    // The board may still be filling buffers, but the handler is gone: nothing is delivered.
    const uint64_t delivered = streamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(streamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), delivered);
    ZNX_StreamRead(coreHandle(), ZNX_ABORT, nullptr);
}

TEST_F(StreamStopFault, ALibraryCloseWhoseStopFailedCanBeRepeated)
{
    acquireIntoConsumerMemory();
    ASSERT_FALSE(HasFatalFailure());
    const std::weak_ptr<GenICam_GenTL::Client::CDataStream> module = stream();
    failEveryRegisterAccess();
    EXPECT_EQ(GCCloseLib(), GC_ERR_ERROR);
    vhkd::vboard::clearFaults();
    EXPECT_THAT(lastError(), StartsWith("Error stopping acquisition: "));
    // Nothing was lost: the system module still holds the stream, and a second close finishes.
    uint32_t interfaces = 0;
    EXPECT_EQ(TLGetNumInterfaces(tl_, &interfaces), GC_ERR_SUCCESS) << "the system module is still open";
    EXPECT_EQ(GCCloseLib(), GC_ERR_SUCCESS) << lastError();
    EXPECT_TRUE(module.expired()) << "the stream was closed";
    EXPECT_EQ(DSGetInfo(ds_, STREAM_INFO_IS_GRABBING, nullptr, nullptr, nullptr), GC_ERR_NOT_INITIALIZED);
    ds_ = nullptr;
    // The library opens again, and so does the device on the channel the stream used.
    ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(TLOpen(&tl_), GC_ERR_SUCCESS);
    ZNX_StreamRead(coreHandle(), ZNX_ABORT, nullptr);
}

std::atomic<uint32_t> g_coreFrames{0};
void onCoreFrame(uint32_t handle, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    ZNX_StreamRead(handle, ZNX_BUFFER_RELEASE, nullptr);
    ++g_coreFrames;
}

// After a stop the stream's buffers are the consumer's again, to revoke and free: the channel no
// longer refers to them, so a new image size committed straight through the core library builds
// the board's own buffers, and the next start through the stream takes buffers of that size.
TEST_F(StreamTest, ImageSizeChangedThroughTheCoreLibraryAfterAStop)
{
    auto buffers = announce(3);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    ASSERT_NE(next(e), nullptr) << lastError();
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
    for (BUFFER_HANDLE b : buffers)
        ASSERT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();

    camera(128, 16, ZNX_BUS_FORMAT_MONO8); // commits through the core library
    EXPECT_EQ(core(ZNX_DST_PTR_TYPE), uint32_t{ZNX_DST_PTR_INTERNAL});
    EXPECT_EQ(core(ZNX_BUF_DST_XLENGTH), 128u);
    g_coreFrames = 0;
    ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_START, reinterpret_cast<void*>(&onCoreFrame)), 0u);
    for (int i = 0; i < 250 && g_coreFrames < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(g_coreFrames.load(), 3u);
    ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_ABORT, nullptr), 0u);
    ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_EVENT_HANDLER, nullptr), 0u);

    EXPECT_EQ(payload(), 128u * 16u);
    announce(2);
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE b = next(e);
    ASSERT_NE(b, nullptr) << lastError();
    EXPECT_EQ(info<size_t>(b, BUFFER_INFO_WIDTH), 128u);
    EXPECT_EQ(info<size_t>(b, BUFFER_INFO_HEIGHT), 16u);
    EXPECT_EQ(info<size_t>(b, BUFFER_INFO_SIZE_FILLED), 128u * 16u);
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StreamTest, InterfaceCloseClosesTheDeviceAndItsStream)
{
    announce(2);
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    ASSERT_EQ(IFClose(if_), GC_ERR_SUCCESS) << lastError();
    size_t value = 0, n = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(DSGetInfo(ds_, STREAM_INFO_NUM_ANNOUNCED, &type, &value, &n), GC_ERR_INVALID_HANDLE);
    device_.reset(); // the fixture's own reference: the interface held the other
    uint32_t count = 0;
    EXPECT_EQ(DevGetNumDataStreams(dev_, &count), GC_ERR_INVALID_HANDLE);
    ds_ = nullptr;
}

} // namespace
