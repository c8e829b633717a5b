// Event records of a DMA channel: waits, delivery, cancel and clearing.
#include "kdriver_fixture.h"

#include <time.h>

#include <chrono>
#include <thread>

using namespace vhkd;

namespace {

// Nanoseconds of the monotonic clock, so 2 s and 5 ns give 2000000005. The tests compare the
// result with the times in event records, so both have to be on the same clock.
uint64_t nowTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000ull + ts.tv_nsec;
}

// Waits (with a generous bound) until the channel has `n` waits pending.
bool waitsPending(size_t n)
{
    // About five seconds at least, then false, so that the caller's assertion fails instead of the
    // test hanging.
    for (int i = 0; i < 5000; ++i) {
        if (vboard::pendingWaits(0, 0) == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Each test has one port on the DMA channel and raises events on that same channel. A DvaEvent
// request takes the oldest queued record, or stays pending until an event, a cancel or the closing
// of its port ends it. Its record and Overlapped must therefore live until then.
class Events : public kdtest::VirtualBoardTest {
protected:
    void SetUp() override
    {
        kdtest::VirtualBoardTest::SetUp();
        dma_ = open("vhldma0_0");
    }
    std::unique_ptr<DriverPort> dma_;
};

TEST_F(Events, PendingWaitIsCompletedByARaisedEvent)
{
    EventRecord record{};
    Overlapped ov;
    const uint64_t before = nowTicks();
    ASSERT_EQ(dma_->deviceIoControl(ioctl::DvaEvent, nullptr, 0, &record, sizeof record, ov),
              status::Pending);
    EXPECT_FALSE(ov.isComplete());
    EXPECT_EQ(vboard::pendingWaits(0, 0), 1u);

    EventRecord other{};
    // An Overlapped that still has a request pending is refused for a second one, and the first
    // wait goes on undisturbed.
    EXPECT_EQ(dma_->deviceIoControl(ioctl::DvaEvent, nullptr, 0, &other, sizeof other, ov),
              status::InvalidParameter);
    ASSERT_EQ(vboard::raiseEvent(0, 0, 0x2, 11, 22), status::Success);
    // The record may be read after this point and not earlier, because it is filled when the
    // request completes.
    ASSERT_TRUE(ov.wait(10000));
    EXPECT_EQ(ov.status(), status::Success);
    EXPECT_EQ(ov.bytes(), 48u);
    EXPECT_EQ(record.interruptBits, 0x2u);
    EXPECT_EQ(record.word1, 11u);
    EXPECT_EQ(record.word2, 22u);
    // The times have to lie in order between the two readings of the clock: before, isrTime,
    // dpcTime, now.
    EXPECT_GE(record.isrTime, before);
    EXPECT_LE(record.isrTime, record.dpcTime);
    EXPECT_LE(record.dpcTime, nowTicks());
}

TEST_F(Events, QueuedEventsAreDeliveredInOrderAndCanBeCleared)
{
    // No wait is pending, so the three events queue up. Two are taken below and the third is left
    // for the clear to remove.
    for (uint32_t bit : {1u, 2u, 4u})
        vboard::raiseEvent(0, 0, bit);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 3u);
    EventRecord record{};
    uint64_t bytes = 0;
    ASSERT_EQ(dma_->call(ioctl::DvaEvent, nullptr, 0, &record, sizeof record, &bytes), status::Success);
    EXPECT_EQ(record.interruptBits, 1u);
    ASSERT_EQ(dma_->call(ioctl::DvaEvent, nullptr, 0, &record, sizeof record, &bytes), status::Success);
    EXPECT_EQ(record.interruptBits, 2u);
    ASSERT_EQ(dma_->call(ioctl::ClearEventQueue, nullptr, 0, nullptr, 0), status::Success);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 0u);
    // 40 bytes are 8 short of a record. The queue is empty here, so the size has to be refused
    // before any waiting starts.
    EXPECT_EQ(dma_->call(ioctl::DvaEvent, nullptr, 0, &record, 40), status::BufferTooSmall);
}

TEST_F(Events, CancelEndsTheWaitWithTheTerminatingStatusEvenBetweenWaits)
{
    EventRecord record{};
    {
        Overlapped ov;
        ASSERT_EQ(dma_->deviceIoControl(ioctl::DvaEvent, nullptr, 0, &record, sizeof record, ov),
                  status::Pending);
        ASSERT_EQ(dma_->call(ioctl::EventCancel, nullptr, 0, nullptr, 0), status::Success);
        ASSERT_TRUE(ov.wait(10000));
        EXPECT_EQ(ov.status(), status::ThreadIsTerminating);
    }
    // A cancel that finds no wait of its port ends that port's next wait, once.
    ASSERT_EQ(dma_->call(ioctl::EventCancel, nullptr, 0, nullptr, 0), status::Success);
    // This call would block on the empty queue if the earlier cancel had not been remembered.
    EXPECT_EQ(dma_->call(ioctl::DvaEvent, nullptr, 0, &record, sizeof record), status::ThreadIsTerminating);
    Overlapped ov;
    // Pending shows that the remembered cancel was used up by the wait before.
    EXPECT_EQ(dma_->deviceIoControl(ioctl::DvaEvent, nullptr, 0, &record, sizeof record, ov),
              status::Pending);
    // cancelIo ends the wait with Cancelled, unlike EventCancel, so an event thread can tell the
    // request to stop from a dropped request.
    dma_->cancelIo();
    ASSERT_TRUE(ov.wait(10000));
    EXPECT_EQ(ov.status(), status::Cancelled);
}

TEST_F(Events, EventThreadStartsDeliversAndStopsOnCancel)
{
    // Filled by the thread alone and read after the join, so it needs no lock.
    std::vector<uint32_t> delivered;
    std::thread thread([&] {
        for (;;) {
            EventRecord record{};
            const NtStatus st = dma_->call(ioctl::DvaEvent, nullptr, 0, &record, sizeof record);
            if (st == status::ThreadIsTerminating)
                return;
            if (st == status::Success)
                delivered.push_back(record.interruptBits);
        }
    });
    // The interrupt bits serve as sequence numbers here, so a lost or swapped record shows up in
    // the final comparison.
    for (uint32_t i = 1; i <= 100; ++i)
        vboard::raiseEvent(0, 0, i);
    // Stop only once everything is taken, so that nothing is left queued.
    for (int i = 0; i < 10000 && vboard::queuedEvents(0, 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An empty queue is not enough, since the thread may still be handling the last record. Once
    // it waits again, that record has been stored.
    ASSERT_TRUE(waitsPending(1));
    dma_->call(ioctl::EventCancel, nullptr, 0, nullptr, 0);
    thread.join();
    ASSERT_EQ(delivered.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(delivered[i], i + 1);
}

TEST_F(Events, ClosingThePortOrDroppingTheRequestCancelsIt)
{
    // On the heap, so that it can be freed below before the next event is raised: a request still
    // alive would then write into freed memory.
    auto record = std::make_unique<EventRecord>();
    {
        Overlapped ov;
        ASSERT_EQ(dma_->deviceIoControl(ioctl::DvaEvent, nullptr, 0, record.get(), sizeof *record, ov),
                  status::Pending);
    }
    // The dropped request is gone: a new event stays queued and nothing was written.
    EXPECT_EQ(vboard::pendingWaits(0, 0), 0u);
    record.reset();
    vboard::raiseEvent(0, 0, 8);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 1u);

    auto other = open("vhldma0_0");
    // Removes the event queued above, which would otherwise complete the next wait at once instead
    // of leaving it pending.
    dma_->call(ioctl::ClearEventQueue, nullptr, 0, nullptr, 0);
    EventRecord r2{};
    Overlapped ov;
    ASSERT_EQ(other->deviceIoControl(ioctl::DvaEvent, nullptr, 0, &r2, sizeof r2, ov), status::Pending);
    other.reset();
    ASSERT_TRUE(ov.wait(10000));
    EXPECT_EQ(ov.status(), status::Cancelled);
}

TEST_F(Events, EventPutEchoesItsValue)
{
    // All eight bytes differ, so a truncated or reordered echo cannot pass.
    uint64_t value = 0x1122334455667788ull;
    uint64_t out = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(dma_->call(ioctl::EventPut, &value, 8, &out, 8, &bytes), status::Success);
    EXPECT_EQ(out, value);
    EXPECT_EQ(bytes, 8u);
}

} // namespace
