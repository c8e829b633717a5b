// The event thread over the virtual board: start, delivery with converted times, retry
// after failed waits, stop on cancel, and a stop that ends when the driver cannot help.
#include "dva_fixture.h"
#include "vh_watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace vhkd;

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<DvaEvent> events;
    std::atomic<int> onEventThread{-1};
    std::atomic<int> closeFromThread{-1};
    DVA_Drv* drv = nullptr;
    bool tryClose = false;

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
    bool waitFor(size_t n)
    {
        for (int i = 0; i < 10000; ++i) {
            if (count() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

void onEvent(DVA_Drv* drv, DvaEvent* event, void* user)
{
    auto* seen = static_cast<Seen*>(user);
    uint32_t mine = 0;
    DVA_IsEventThread(drv, &mine);
    seen->onEventThread = static_cast<int>(mine);
    if (seen->tryClose) {
        DVA_Drv* self = drv;
        seen->closeFromThread = DVA_Close(&self);
    }
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->events.push_back(*event);
}

void otherCallback(DVA_Drv*, DvaEvent*, void* user)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

using vhtest::endsWithin;

bool waitForRequests(const char* device, uint32_t code, size_t n)
{
    for (int i = 0; i < 10000; ++i) {
        if (vboard::requestCount(device, code) >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class DvaEvents : public dvatest::DvaDmaTest {};

TEST_F(DvaEvents, ThreadDeliversEventsWithTimesInNanosecondsAndStopsOnCancel)
{
    Seen seen;
    dma_->ullCounterFrequency = 10000000; // 10 MHz
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    EventRecord record{};
    record.word1 = 11;
    record.word2 = 22;
    record.isrTime = 3000000;
    record.dpcTime = 4000000;
    record.interruptBits = 0x2;
    ASSERT_EQ(vboard::raiseEventRecord(0, 0, record), status::Success);
    record.isrTime = 0xFFFFFFFFFFFFFFFFull; // its conversion overflows: kept as it was
    ASSERT_EQ(vboard::raiseEventRecord(0, 0, record), status::Success);
    ASSERT_TRUE(seen.waitFor(2));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.events[0].ullIsrTime, 300000000u);
        EXPECT_EQ(seen.events[0].ullDpcTime, 400000000u);
        EXPECT_EQ(seen.events[0].ullWord1, 11u);
        EXPECT_EQ(seen.events[0].ulInterruptBits, 0x2u);
        EXPECT_EQ(seen.events[1].ullIsrTime, 0xFFFFFFFFFFFFFFFFull);
    }
    EXPECT_EQ(seen.onEventThread.load(), 1);
    uint32_t mine = 1;
    DVA_IsEventThread(dma_, &mine);
    EXPECT_EQ(mine, 0u);

    ASSERT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK);
    EXPECT_EQ(dma_->psEventThread, nullptr);
    EXPECT_EQ(vboard::pendingWaits(0, 0), 0u);
    // Nothing runs any more: a later event stays queued.
    vboard::raiseEvent(0, 0, 4);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 1u);
}

TEST_F(DvaEvents, StopWithoutThreadMakesNoRequestAndRestartReplacesTheCallback)
{
    vboard::clearRequestLog();
    EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::requestCount("vhldma0_0", DVA_IOCTL_EVENT_CANCEL), 0u);
    DVA_Drv* none = nullptr;
    EXPECT_EQ(DVA_EventThreadStop(&none), ZNX_STATUS_NULL_POINTER);
    EXPECT_EQ(DVA_EventThreadStop(nullptr), ZNX_STATUS_BAD_PARAMETER);

    Seen seen;
    std::atomic<int> other{0};
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    VhlThread* thread = dma_->psEventThread;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Second", otherCallback, &other), ZNX_STATUS_OK);
    EXPECT_EQ(dma_->psEventThread, thread);
    vboard::raiseEvent(0, 0, 1);
    for (int i = 0; i < 10000 && other.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(other.load(), 1);
    EXPECT_EQ(seen.count(), 0u);
}

TEST_F(DvaEvents, FailedWaitsAreRetriedAndShortRecordsDropped)
{
    Seen seen;
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_DVA_EVENT, status::DeviceNotReady, -1, 3});
    vboard::raiseEvent(0, 0, 0x10); // short answer, dropped
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_DVA_EVENT, status::Success, 40, 1});
    vboard::raiseEvent(0, 0, 0x20);
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    ASSERT_TRUE(seen.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].ulInterruptBits, 0x20u);
    EXPECT_GE(vboard::requestCount("vhldma0_0", DVA_IOCTL_DVA_EVENT), 5u);
}

TEST_F(DvaEvents, ChannelIsNotClosedFromItsOwnEventThreadButDestroyEndsTheThread)
{
    Seen seen;
    seen.tryClose = true;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    vboard::raiseEvent(0, 0, 1);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.closeFromThread.load(), ZNX_STATUS_BAD_PARAMETER);
    ASSERT_EQ(DVA_Destroy(&dma_), ZNX_STATUS_OK);
    EXPECT_EQ(dma_, nullptr);
    EXPECT_EQ(vboard::pendingWaits(0, 0), 0u);
}

TEST_F(DvaEvents, OverlappedRequestGoesPendingAndCompletesOrIsCancelled)
{
    DvaOverlapped ov{};
    ASSERT_EQ(DVA_DRV_OverlappedInit(&ov), 1u);
    DvaEvent event{};
    uint32_t pending = 0;
    ASSERT_EQ(DVA_DRV_OverlappedIssue(dma_->hPort, &ov, DVA_IOCTL_DVA_EVENT, nullptr, 0, &event, sizeof event,
                                      &pending),
              ZNX_STATUS_OK);
    EXPECT_EQ(pending, 1u);
    vboard::raiseEvent(0, 0, 0x40);
    uint64_t bytes = 0;
    EXPECT_EQ(DVA_DRV_OverlappedWait(&ov, &bytes), ZNX_STATUS_OK);
    EXPECT_EQ(bytes, 48u);
    EXPECT_EQ(event.ulInterruptBits, 0x40u);

    // A request still pending when the record closes is cancelled, and nothing is written.
    auto late = std::make_unique<DvaEvent>();
    ASSERT_EQ(DVA_DRV_OverlappedIssue(dma_->hPort, &ov, DVA_IOCTL_DVA_EVENT, nullptr, 0, late.get(),
                                      sizeof *late, &pending),
              ZNX_STATUS_OK);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(DVA_DRV_OverlappedClose(&ov), 1u);
    EXPECT_EQ(DVA_DRV_OverlappedClose(&ov), 0u);
    late.reset();
    vboard::raiseEvent(0, 0, 0x40);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 1u);

    // A request that finishes at once is not pending.
    ASSERT_EQ(DVA_DRV_OverlappedInit(&ov), 1u);
    ASSERT_EQ(
        DVA_DRV_OverlappedIssue(dma_->hPort, &ov, DVA_IOCTL_DVA_EVENT, nullptr, 0, &event, 40, &pending),
        ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(pending, 0u);
    DVA_DRV_OverlappedClose(&ov);
}

// A callback that holds the event thread at its first record until the test lets it go.
struct Held {
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false, letGo = false;
    std::atomic<size_t> count{0};
    std::atomic<ZnxStatus> syncInside{-1};
    DVA_Drv* drv = nullptr;
};

void onHeldEvent(DVA_Drv* drv, DvaEvent*, void* user)
{
    auto* h = static_cast<Held*>(user);
    if (h->count == 0) {
        h->syncInside = DVA_EventThreadSync(drv); // it would wait for itself
        std::unique_lock<std::mutex> lock(h->mutex);
        h->held = true;
        h->wake.notify_all();
        h->wake.wait(lock, [&] { return h->letGo; });
    }
    ++h->count;
}

// A sync returns only once the records queued before it have been through the callback, and at
// once when the thread already waits for the next one (or there is no thread).
TEST_F(DvaEvents, SyncReturnsOnceEveryQueuedRecordHasBeenHandedOver)
{
    EXPECT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK) << "no thread";
    EXPECT_EQ(DVA_EventThreadSync(nullptr), ZNX_STATUS_BAD_PARAMETER);
    Held h;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onHeldEvent, &h), ZNX_STATUS_OK);
    vboard::raiseEvent(0, 0, 0x20);
    {
        std::unique_lock<std::mutex> lock(h.mutex);
        ASSERT_TRUE(h.wake.wait_for(lock, std::chrono::seconds(60), [&] { return h.held; }));
    }
    EXPECT_EQ(h.syncInside.load(), ZNX_STATUS_BAD_PARAMETER);
    for (int i = 0; i < 4; ++i)
        vboard::raiseEvent(0, 0, 0x40);
    std::atomic<size_t> countAtReturn{0};
    std::thread sync([&] {
        EXPECT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK);
        countAtReturn = h.count.load();
    });
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.letGo = true;
        h.wake.notify_all();
    }
    endsWithin(60, [&] { sync.join(); });
    EXPECT_EQ(countAtReturn.load(), 5u);
    endsWithin(60, [&] { EXPECT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK); });
    EXPECT_EQ(h.count.load(), 5u);
    ASSERT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK);
}

// A callback slower than the records: the thread never catches up. It reports each record it
// takes as passed, so that a sync for the records raised before a moment returns once those are
// handed over, and never waits for the ones that keep coming.
struct Behind {
    std::atomic<size_t> count{0};
};

void onBehindEvent(DVA_Drv* drv, DvaEvent* event, void* user)
{
    DVA_EventThreadPassed(drv, event->ullIsrTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++static_cast<Behind*>(user)->count;
}

TEST_F(DvaEvents, SyncBeforeAMomentWaitsOnlyForTheRecordsRaisedBeforeIt)
{
    EXPECT_EQ(DVA_EventThreadPassed(dma_, 1), ZNX_STATUS_NULL_POINTER) << "no thread";
    EXPECT_EQ(DVA_EventThreadSyncBefore(nullptr, 1), ZNX_STATUS_BAD_PARAMETER);
    Behind b;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onBehindEvent, &b), ZNX_STATUS_OK);
    for (int i = 0; i < 5; ++i)
        vboard::raiseEvent(0, 0, 0x1);
    uint64_t moment = 0;
    VHL_TimeNsGet(&moment);
    std::atomic<bool> raising{true};
    std::thread raiser([&] {
        while (raising) {
            vboard::raiseEvent(0, 0, 0x1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    endsWithin(60, [&] { EXPECT_EQ(DVA_EventThreadSyncBefore(dma_, moment), ZNX_STATUS_OK); });
    EXPECT_GE(b.count.load(), 5u);
    raising = false;
    raiser.join();
    ASSERT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK);
}

// What the idle callback saw last: the records handed over by then, and whether it ran on the
// event thread.
std::atomic<size_t> g_idleSaw{0};
std::atomic<int> g_idleOnEventThread{-1};

void onIdle(DVA_Drv* drv, void* user, uint64_t)
{
    uint32_t mine = 0;
    DVA_IsEventThread(drv, &mine);
    g_idleOnEventThread = static_cast<int>(mine);
    g_idleSaw = static_cast<Held*>(user)->count.load();
}

// The idle callback runs on the event thread once it has handed over every queued record, before
// a sync returns: what a callback held back goes out before the sync's caller goes on.
TEST_F(DvaEvents, IdleCallbackRunsOnceCaughtUpBeforeASyncReturns)
{
    EXPECT_EQ(DVA_EventThreadIdleSet(dma_, onIdle), ZNX_STATUS_NULL_POINTER) << "no thread";
    EXPECT_EQ(DVA_EventThreadIdleSet(nullptr, onIdle), ZNX_STATUS_BAD_PARAMETER);
    Held h;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onHeldEvent, &h), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_EventThreadIdleSet(dma_, onIdle), ZNX_STATUS_OK);
    vboard::raiseEvent(0, 0, 0x20);
    {
        std::unique_lock<std::mutex> lock(h.mutex);
        ASSERT_TRUE(h.wake.wait_for(lock, std::chrono::seconds(60), [&] { return h.held; }));
    }
    for (int i = 0; i < 4; ++i)
        vboard::raiseEvent(0, 0, 0x40);
    std::atomic<size_t> idleSawAtReturn{0};
    std::thread sync([&] {
        EXPECT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK);
        idleSawAtReturn = g_idleSaw.load();
    });
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.letGo = true;
        h.wake.notify_all();
    }
    endsWithin(60, [&] { sync.join(); });
    EXPECT_EQ(idleSawAtReturn.load(), 5u);
    EXPECT_EQ(g_idleOnEventThread.load(), 1);
    EXPECT_EQ(DVA_EventThreadIdleSet(dma_, nullptr), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK);
}

std::atomic<int> g_idleCalls{0};
void countIdle(DVA_Drv*, void*, uint64_t)
{
    ++g_idleCalls;
}

// Starts the event thread with an idle callback that counts its calls, and waits until it sits in a wait.
void startCountingIdle(DVA_Drv* dma, Seen& seen)
{
    ASSERT_EQ(DVA_EventThreadStart(dma, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_EventThreadIdleSet(dma, countIdle), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_EventThreadSync(dma), ZNX_STATUS_OK);
}

// A wake takes the thread out of its pending wait (as a stop's cancel does) without ending it: it
// calls its idle callback again and goes on taking records; woken while busy, the cancel the driver
// keeps wakes the next wait. A stop still ends it.
TEST_F(DvaEvents, AWakeRunsTheIdleCallbackAgainAndTheThreadGoesOn)
{
    EXPECT_EQ(DVA_EventThreadWake(dma_), ZNX_STATUS_NULL_POINTER) << "no thread";
    EXPECT_EQ(DVA_EventThreadWake(nullptr), ZNX_STATUS_BAD_PARAMETER);
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(startCountingIdle(dma_, seen));
    for (int wake = 1; wake <= 3; ++wake) {
        const int before = g_idleCalls.load();
        ASSERT_EQ(DVA_EventThreadWake(dma_), ZNX_STATUS_OK);
        ASSERT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK);
        EXPECT_GT(g_idleCalls.load(), before) << "wake " << wake;
        vboard::raiseEvent(0, 0, 0x40);
        ASSERT_TRUE(seen.waitFor(static_cast<size_t>(wake))) << "the thread goes on after wake " << wake;
    }
    EXPECT_EQ(seen.count(), 3u);
    ASSERT_EQ(DVA_EventThreadIdleSet(dma_, nullptr), ZNX_STATUS_OK);
    endsWithin(60, [&] { EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK); });
}

// A wake while the driver fails its cancel (the wait stays pending): the thread still calls its
// idle callback again, and until it has, a sync waits for it.
TEST_F(DvaEvents, AWakeWhoseCancelFailsStillRunsTheIdleCallback)
{
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_EVENT_CANCEL, status::DeviceNotReady, -1, 0xFFFFFFFFu});
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(startCountingIdle(dma_, seen));
    for (int wake = 1; wake <= 3; ++wake) {
        const int before = g_idleCalls.load();
        DVA_EventThreadWake(dma_); // the cancel fails; the wake is asked all the same
        ASSERT_EQ(DVA_EventThreadSync(dma_), ZNX_STATUS_OK);
        EXPECT_GT(g_idleCalls.load(), before) << "wake " << wake;
    }
    vboard::raiseEvent(0, 0, 0x40);
    ASSERT_TRUE(seen.waitFor(1u)) << "the thread goes on taking records";
    ASSERT_EQ(DVA_EventThreadIdleSet(dma_, nullptr), ZNX_STATUS_OK);
    endsWithin(60, [&] { EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK); });
}

TEST_F(DvaEvents, CloseStopsARunningThreadFirst)
{
    Seen seen;
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    for (int i = 0; i < 10000 && vboard::pendingWaits(0, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(DVA_Close(&dma_), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::pendingWaits(0, 0), 0u);
}

} // namespace

namespace {

// A device that has gone away: every wait fails at once and so does the cancel, so the
// driver never delivers the cancel status. The stop still ends the thread.
TEST_F(DvaEvents, StopEndsTheThreadWhileEveryWaitAndTheCancelFail)
{
    Seen seen;
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_DVA_EVENT, status::DeviceNotReady, -1, 0xFFFFFFFFu});
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_EVENT_CANCEL, status::DeviceNotReady, -1, 0xFFFFFFFFu});
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    ASSERT_TRUE(waitForRequests("vhldma0_0", DVA_IOCTL_DVA_EVENT, 3));
    endsWithin(20, [&] { EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK); });
    EXPECT_EQ(dma_->psEventThread, nullptr);
    EXPECT_EQ(seen.count(), 0u);
}

// A wait that stays pending while the cancel fails: the stop abandons it.
TEST_F(DvaEvents, StopEndsThePendingWaitWhenTheCancelFails)
{
    Seen seen;
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_EVENT_CANCEL, status::DeviceNotReady, -1, 0xFFFFFFFFu});
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    for (int i = 0; i < 10000 && vboard::pendingWaits(0, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(vboard::pendingWaits(0, 0), 1u);
    endsWithin(20, [&] { EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK); });
    EXPECT_EQ(vboard::pendingWaits(0, 0), 0u);
    // Nothing runs any more: a later event stays queued.
    vboard::raiseEvent(0, 0, 4);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 1u);
}

// A thread started on a record whose port is already closed cannot issue a wait, nor
// can the stop issue its cancel; the stop, the close and the destroy still return.
TEST_F(DvaEvents, StopCloseAndDestroyEndAThreadWhosePortIsClosed)
{
    Seen seen;
    ASSERT_EQ(DVA_DRV_PortClose(dma_), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    endsWithin(20, [&] { EXPECT_EQ(DVA_EventThreadStop(&dma_), ZNX_STATUS_OK); });
    EXPECT_EQ(dma_->psEventThread, nullptr);

    ASSERT_EQ(DVA_EventThreadStart(dma_, "Event Thread", onEvent, &seen), ZNX_STATUS_OK);
    endsWithin(20, [&] { EXPECT_EQ(DVA_Close(&dma_), ZNX_STATUS_OK); });
    EXPECT_EQ(dma_, nullptr);
}

} // namespace
