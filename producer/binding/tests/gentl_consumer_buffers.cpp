// Buffers a consumer keeps across stops, queues late or revokes, driven through the exports as a
// consumer written from the GenTL standard drives them: a buffer the running acquisition cannot
// fill is refused with the reason, never accepted to lie idle; a revoked buffer's handle is never
// taken for another buffer; a revoke of a buffer the acquisition holds says so.
#include "gentl_consumer_fixture.h"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::StandardConsumer;

class HeldBuffers : public StandardConsumer {
protected:
    void SetUp() override
    {
        StandardConsumer::SetUp();
        if (HasFatalFailure())
            return;
        const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
        for (BUFFER_HANDLE& b : buffers_)
            ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event_), GC_ERR_SUCCESS) << lastError();
    }

    BUFFER_HANDLE take()
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t n = sizeof data;
        EXPECT_EQ(gc.EventGetData(event_, &data, &n, 5000), GC_ERR_SUCCESS) << lastError();
        return data.BufferHandle;
    }
    void queueAllBut(BUFFER_HANDLE held)
    {
        for (BUFFER_HANDLE b : buffers_) {
            if (b != held) {
                ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
            }
        }
    }
    void start()
    {
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
    }

    // While the acquisition runs, the buffer kept over from the last one is refused with the reason;
    // the other buffers go on rotating. Queued with the others after the stop, it is filled in the
    // next run.
    void expectRefusedNowAndFilledAfterTheNextStart(BUFFER_HANDLE held)
    {
        EXPECT_EQ(gc.DSQueueBuffer(ds_, held), GC_ERR_ACCESS_DENIED);
        EXPECT_NE(lastError().find("joins the next start"), std::string::npos) << lastError();
        EXPECT_FALSE(bufferInfo<bool8_t>(held, BUFFER_INFO_IS_QUEUED));
        // The flush that queues every buffer the consumer has leaves it out alike.
        EXPECT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_ACCESS_DENIED);
        EXPECT_NE(lastError().find("Buffers left out: 1."), std::string::npos) << lastError();
        EXPECT_FALSE(bufferInfo<bool8_t>(held, BUFFER_INFO_IS_QUEUED));
        for (int i = 0; i < 12 && !HasFailure(); ++i) {
            const BUFFER_HANDLE b = take();
            EXPECT_NE(b, held);
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
        ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
        queueAllBut(nullptr);
        start();
        std::set<BUFFER_HANDLE> filled;
        for (int i = 0; i < 3 * kBuffers && !HasFailure(); ++i) {
            const BUFFER_HANDLE b = take();
            filled.insert(b);
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
        EXPECT_EQ(filled.size(), size_t{kBuffers});
        EXPECT_EQ(filled.count(held), 1u);
        EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    }

    static constexpr int kBuffers = 4;
    std::vector<BUFFER_HANDLE> buffers_ = std::vector<BUFFER_HANDLE>(kBuffers);
    EVENT_HANDLE event_ = nullptr;
};

TEST_F(HeldBuffers, AKeptBufferAcrossADiscardingFlushIsRefusedUntilTheNextStart)
{
    queueAllBut(nullptr);
    start();
    const BUFFER_HANDLE held = take();
    // Both common consumers stop so; the buffer stays the consumer's.
    ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
    queueAllBut(held);
    start();
    expectRefusedNowAndFilledAfterTheNextStart(held);
}

TEST_F(HeldBuffers, ABufferDeliveredByTheInputToOutputFlushIsRefusedUntilTheNextStart)
{
    queueAllBut(nullptr);
    ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS) << lastError();
    const BUFFER_HANDLE held = take();
    ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS) << lastError();
    queueAllBut(held);
    start();
    expectRefusedNowAndFilledAfterTheNextStart(held);
}

// The buffer information in each state of a buffer. GenTL's is-queued is "in the input pool or in
// the output queue": a consumer that queues every buffer not marked queued never queues one that
// awaits delivery.
TEST_F(HeldBuffers, BufferInformationInEachState)
{
    struct State {
        const char* name;
        bool queued, newData, imagePresent;
    };
    const auto expectState = [&](BUFFER_HANDLE b, const State& s) {
        EXPECT_EQ(bufferInfo<bool8_t>(b, BUFFER_INFO_IS_QUEUED) != 0, s.queued) << s.name;
        EXPECT_EQ(bufferInfo<bool8_t>(b, BUFFER_INFO_NEW_DATA) != 0, s.newData) << s.name;
        EXPECT_EQ(bufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT) != 0, s.imagePresent) << s.name;
    };
    expectState(buffers_[0], {"announced", false, false, false});
    queueAllBut(nullptr);
    expectState(buffers_[0], {"queued", true, false, false});
    start();
    // No buffer is queued again: the board fills each once, and they wait in the output queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY) < size_t{kBuffers} &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), size_t{kBuffers});
    for (BUFFER_HANDLE b : buffers_)
        expectState(b, {"filled, awaiting delivery", true, true, true});
    // The consumer that queues what is not marked queued queues nothing, and meets no refusal.
    for (BUFFER_HANDLE b : buffers_) {
        if (!bufferInfo<bool8_t>(b, BUFFER_INFO_IS_QUEUED)) {
            EXPECT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
    }
    const BUFFER_HANDLE held = take();
    expectState(held, {"delivered", false, true, true});
    ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS) << lastError();
    for (BUFFER_HANDLE b : buffers_)
        if (b != held)
            expectState(b, {"discarded from the output queue", false, false, true});
    queueAllBut(nullptr);
    ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS) << lastError();
    for (BUFFER_HANDLE b : buffers_)
        expectState(b, {"flushed to the output queue", true, false, false});
    expectState(take(), {"delivered by the flush", false, false, false});
}

TEST_F(HeldBuffers, RevokingABufferTheRunningAcquisitionHoldsSaysSo)
{
    queueAllBut(nullptr);
    start();
    const BUFFER_HANDLE held = take();
    EXPECT_EQ(gc.DSRevokeBuffer(ds_, held, nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastError().find("still queued"), std::string::npos) << lastError();
    EXPECT_NE(lastError().find("running acquisition still holds"), std::string::npos) << lastError();
    // A queued one is still queued.
    BUFFER_HANDLE queued = nullptr;
    for (BUFFER_HANDLE b : buffers_)
        if (b != held && bufferInfo<bool8_t>(b, BUFFER_INFO_IS_QUEUED))
            queued = b;
    if (queued != nullptr) {
        EXPECT_EQ(gc.DSRevokeBuffer(ds_, queued, nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
        EXPECT_NE(lastError().find("Buffer is still queued."), std::string::npos) << lastError();
    }
    ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(gc.DSRevokeBuffer(ds_, held, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
}

// The allocator hands a freed object's memory to the next one of its size more often than not: a
// handle that were the object's address would name the new buffer.
TEST_F(StandardConsumer, ARevokedBuffersHandleIsNeverTakenForANewBuffer)
{
    constexpr int kRounds = 50;
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        BUFFER_HANDLE revoked = nullptr, fresh = nullptr;
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &revoked), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(gc.DSRevokeBuffer(ds_, revoked, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &fresh), GC_ERR_SUCCESS) << lastError();
        EXPECT_NE(fresh, revoked) << "round " << round;
        EXPECT_EQ(gc.DSQueueBuffer(ds_, revoked), GC_ERR_INVALID_HANDLE) << "round " << round;
        EXPECT_FALSE(bufferInfo<bool8_t>(fresh, BUFFER_INFO_IS_QUEUED)) << "round " << round;
        size_t n = sizeof(uint64_t);
        uint64_t value = 0;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(gc.DSGetBufferInfo(ds_, revoked, BUFFER_INFO_SIZE, &type, &value, &n),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(gc.DSRevokeBuffer(ds_, revoked, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
        BUFFER_HANDLE listed = nullptr;
        ASSERT_EQ(gc.DSGetBufferID(ds_, 0, &listed), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(listed, fresh);
        ASSERT_EQ(gc.DSRevokeBuffer(ds_, fresh, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
    }
}

TEST_F(StandardConsumer, AClosedStreamsHandleIsNeverTakenForTheReopenedStream)
{
    char id[256];
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        const DS_HANDLE closed = ds_;
        ASSERT_EQ(gc.DSClose(ds_), GC_ERR_SUCCESS) << lastError();
        ds_ = nullptr;
        size_t n = sizeof id;
        ASSERT_EQ(gc.DevGetDataStreamID(dev_, 0, id, &n), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DevOpenDataStream(dev_, id, &ds_), GC_ERR_SUCCESS) << lastError();
        EXPECT_NE(ds_, closed) << "round " << round;
        size_t announced = 0;
        n = sizeof announced;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(gc.DSGetInfo(closed, STREAM_INFO_NUM_ANNOUNCED, &type, &announced, &n),
                  GC_ERR_INVALID_HANDLE)
            << "round " << round;
    }
}

} // namespace
