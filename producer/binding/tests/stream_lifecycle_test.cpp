// A buffer's life cycle against the running acquisition, through the exports: a discard while the
// board fills, a queue of a buffer still awaiting delivery, a revoke against a stop in progress, a
// buffer's base read against a start, an unqueued flush against the deliveries, a release the core
// library refuses, and the frame limit with blocking off. The two-thread cases are meant for the
// ThreadSanitizer pass as well.
#include "stream_fixture.h"

#include "vh_virtual_acquisition.h"
#include "znx.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A loop on a thread of its own until stopped; stopped and joined however the test leaves.
class Background {
public:
    explicit Background(std::function<void()> step)
        : thread_([this, step] {
              while (!done_)
                  step();
          })
    {
    }
    ~Background() { stop(); }
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class StreamLifecycle : public tltest::StreamTest {
protected:
    // Polls until the condition holds or ten seconds have passed.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool awaiting(size_t count)
    {
        return waitUntil([&] { return streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY) == count; });
    }
    EVENT_HANDLE errorEvent()
    {
        EVENT_HANDLE e = nullptr;
        EXPECT_EQ(GCRegisterEvent(ds_, EVENT_ERROR, &e), GC_ERR_SUCCESS) << lastError();
        return e;
    }
    // The text of the next error event, or empty when none is queued.
    static std::string nextError(EVENT_HANDLE errors)
    {
        char entry[2048] = {};
        size_t n = sizeof entry;
        return EventGetData(errors, entry, &n, 0) == GC_ERR_SUCCESS ? std::string(entry + 4) : std::string();
    }
    void start(uint64_t count = GENTL_INFINITE)
    {
        ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, count), GC_ERR_SUCCESS) << lastError();
    }
};

// While the board fills, a discard of the output queue (DSFlushQueue, or EventFlush on the
// new-buffer event, which takes the same path) gives the buffers back to the board, and each
// comes out again when it is filled again.
class StreamDiscard : public StreamLifecycle, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamDiscard, DuringAcquisitionTheBuffersAreFilledAgainAndDeliveryGoesOn)
{
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    EVENT_HANDLE errors = errorEvent();
    start();
    ASSERT_TRUE(awaiting(3));
    const GC_ERROR discarded = GetParam() ? EventFlush(e) : DSFlushQueue(ds_, ACQ_QUEUE_OUTPUT_DISCARD);
    ASSERT_EQ(discarded, GC_ERR_SUCCESS) << lastError();
    uint64_t last = 3; // the discarded frames
    for (int i = 0; i < 6; ++i) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << "delivery stopped after the discard: " << nextError(errors);
        const uint64_t id = info<uint64_t>(b, BUFFER_INFO_FRAMEID);
        EXPECT_GT(id, last);
        last = id;
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(nextError(errors), "");
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

INSTANTIATE_TEST_SUITE_P(Ways, StreamDiscard, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EventFlush" : "DSFlushQueue"; });

// A buffer that waits in the output queue is not queued again, while the board runs or after a
// stop: each buffer comes out once.
class StreamQueueAwaiting : public StreamLifecycle, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamQueueAwaiting, QueueingABufferThatAwaitsDeliveryIsRefused)
{
    const bool stopped = GetParam();
    auto buffers = announce(2);
    EVENT_HANDLE e = newBufferEvent();
    start();
    ASSERT_TRUE(awaiting(2));
    if (stopped) {
        ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(DSQueueBuffer(ds_, buffers[0]), GC_ERR_RESOURCE_IN_USE);
    EXPECT_THAT(lastError(), StartsWith("Buffer is awaiting delivery."));
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 0u);
    if (stopped) {
        EXPECT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_INVALID_BUFFER);
        EXPECT_THAT(lastError(), StartsWith("You must queue at least one buffer"));
    }
    EXPECT_EQ(next(e), buffers[0]);
    EXPECT_EQ(next(e), buffers[1]);
    GC_ERROR st = GC_ERR_SUCCESS;
    EXPECT_EQ(next(e, 300, &st), nullptr) << "a buffer came out twice";
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
    // Taken off the queue, it is the consumer's to queue again.
    EXPECT_EQ(DSQueueBuffer(ds_, buffers[0]), GC_ERR_SUCCESS) << lastError();
}

INSTANTIATE_TEST_SUITE_P(States, StreamQueueAwaiting, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Stopped" : "Acquiring"; });

// A revoke on another thread while a stop runs waits for the stop (or is refused before it): the
// stop no longer refers to a buffer that has been revoked and freed.
TEST_F(StreamLifecycle, ARevokeAgainstAStopInProgressWaitsForTheStop)
{
    EVENT_HANDLE e = newBufferEvent();
    for (int round = 0; round < 4; ++round) {
        auto buffers = announce(3);
        start();
        for (size_t i = 0; i < buffers.size(); ++i)
            ASSERT_NE(next(e), nullptr) << lastError(); // all three held by the consumer
        std::thread stopper([&] {
            EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (BUFFER_HANDLE b : buffers) {
            GC_ERROR st = GC_ERR_RESOURCE_IN_USE;
            while ((st = DSRevokeBuffer(ds_, b, nullptr, nullptr)) == GC_ERR_RESOURCE_IN_USE &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_EQ(st, GC_ERR_SUCCESS) << lastError();
        }
        stopper.join();
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }
}

// The base of a buffer the consumer holds, read while another thread starts the acquisition again
// and again while it runs (each start is refused: the acquisition runs, and the held buffer is
// out) and then stops it: the question whether the acquisition holds the buffer waits for the stop.
TEST_F(StreamLifecycle, BufferBaseReadAgainstStartsAndAStopOnAnotherThread)
{
    vhkd::vboard::setFrameInterval(0, 0, 2000000);
    announce(4);
    EVENT_HANDLE e = newBufferEvent();
    start();
    BUFFER_HANDLE held = next(e);
    ASSERT_NE(held, nullptr) << lastError();
    void* const base = info<void*>(held, BUFFER_INFO_BASE);
    Background reader([&] {
        void* p = nullptr;
        size_t n = sizeof p;
        INFO_DATATYPE t = 0;
        ASSERT_EQ(DSGetBufferInfo(ds_, held, BUFFER_INFO_BASE, &t, &p, &n), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(p, base);
    });
    for (int i = 0; i < 20; ++i) {
        GC_ERROR st = GC_ERR_SUCCESS;
        while (BUFFER_HANDLE b = next(e, 0, &st))
            ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_ACCESS_DENIED);
        EXPECT_EQ(lastError().rfind("The acquisition is already running.", 0), 0u) << lastError();
    }
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    reader.stop();
    EXPECT_EQ(info<void*>(held, BUFFER_INFO_BASE), base);
}

// ACQ_QUEUE_UNQUEUED_TO_INPUT flushed over and over on another thread while frames arrive (it also
// takes back what the consumer holds, so the consumer reads nothing of a buffer it took): a buffer
// on its way to the output queue is never taken for an unqueued one, so delivery never stalls, and
// once stopped every buffer is either queued or awaiting delivery, none both.
TEST_F(StreamLifecycle, UnqueuedFlushAgainstTheDeliveries)
{
    announce(4);
    EVENT_HANDLE e = newBufferEvent();
    EVENT_HANDLE errors = errorEvent();
    start();
    Background flusher(
        [&] { ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS) << lastError(); });
    for (int i = 0; i < 300; ++i) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << "delivery stopped: " << nextError(errors);
        // The flusher may have put it back already, and the board filled it again meanwhile.
        const GC_ERROR st = DSQueueBuffer(ds_, b);
        ASSERT_TRUE(st == GC_ERR_SUCCESS || st == GC_ERR_RESOURCE_IN_USE) << lastError();
    }
    flusher.stop();
    EXPECT_EQ(nextError(errors), "");
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED) + streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY),
              4u);
}

// The core library refuses a release (its ring went away behind the stream's back): the queue
// fails and the buffer stays the consumer's, not queued, and can be revoked after the stop.
TEST_F(StreamLifecycle, AReleaseTheCoreRefusesLeavesTheBufferUnqueued)
{
    announce(2);
    EVENT_HANDLE e = newBufferEvent();
    start();
    BUFFER_HANDLE b = next(e);
    ASSERT_NE(b, nullptr) << lastError();
    ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_ABORT, nullptr), 0u);
    ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_UNLOCK, nullptr), 0u);
    EXPECT_EQ(DSQueueBuffer(ds_, b), GC_ERR_ERROR);
    EXPECT_THAT(lastError(), HasSubstr("Failed releasing buffer."));
    EXPECT_FALSE(info<bool8_t>(b, BUFFER_INFO_IS_QUEUED));
    EXPECT_TRUE(info<bool8_t>(b, BUFFER_INFO_NEW_DATA));
    DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT); // the board was stopped already: may report it
    EXPECT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
}

// With blocking off the board writes over a buffer the consumer holds; that frame is given back at
// once and is not one of the frames the limit allows.
TEST_F(StreamLifecycle, WithBlockingOffTheFrameLimitCountsOnlyFramesHandedOut)
{
    camera(64, 8, ZNX_BUS_FORMAT_MONO8, 0);
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    start(8);
    BUFFER_HANDLE held = next(e);
    ASSERT_NE(held, nullptr) << lastError();
    size_t handedOut = 1;
    GC_ERROR st = GC_ERR_SUCCESS;
    while (BUFFER_HANDLE b = next(e, 1000, &st)) {
        ASSERT_NE(b, held);
        ASSERT_LE(++handedOut, 8u);
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
    EXPECT_EQ(handedOut, 8u);
    EXPECT_GT(streamInfo<uint64_t>(STREAM_INFO_NUM_STARTED), 8u) << "no frame fell on the held buffer";
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

} // namespace
