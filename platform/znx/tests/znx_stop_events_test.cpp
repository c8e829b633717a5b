// A stop as the boundary of a run's events, through the core library over the board library and the
// virtual board: when ZNX_STOP returns no callback of the run runs or is still running, the next
// run gets none of its events, every frame the board lost is reported, every frame start has its
// frame end, and line events at full rate leave room for the frame events of a host that is behind.
// A stop, start or close from a callback (a merge master's, on its partner's thread) never waits for
// itself, a stop ends only the run it found, and a stop behind a slow callback does not wait for each
// of the records left waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "vh_watchdog.h"
#include "znx.h"
#include "znx_call_watch.h"
#include "znx_virtual_channel.h"

namespace {

constexpr uint32_t kFrameEvents = ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END;
constexpr uint32_t kLineEvents = ZNX_INTRPT_LINE_START | ZNX_INTRPT_LINE_END;

// What one run's callback saw. The callback gets the run as its event context; the counts are
// atomic because the test reads them while the run goes on.
struct RunLog {
    std::atomic<bool> over{false}; // its stop has returned
    // Its stop has begun: the events still waiting then may come folded by kind, out of their
    // order, so the order is judged up to here.
    std::atomic<bool> stopping{false};
    std::atomic<int> inside{0};    // callbacks running now
    std::atomic<uint32_t> late{0}; // callbacks that began after the stop had returned
    std::atomic<uint32_t> frameStarts{0}, frameEnds{0}, lost{0}, triggers{0}, buffers{0};
    std::atomic<uint32_t> disorder{0}; // a line or frame end outside a frame, a start inside one
    bool open = false;                 // a frame started and not ended (event thread only)
    // The first callback waits here until the test lets it go (a host that is behind).
    bool holdFirst = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false, letGo = false;
    // Called once, from the first callback, after it was let go.
    std::function<void()> onFirst;
    bool first = true;
    int slowMs = 0; // each callback takes this long (a host that falls behind)
};

// The number of events a callback stands for: more than one where a stop folded the events of one
// kind that were still waiting.
uint32_t eventCount(uint32_t handle)
{
    uint32_t count = 0;
    return ZNX_StreamRead(handle, ZNX_CALLBACK_EVENT_COUNT, &count) == 0 ? count : 1;
}

void onRunEvent(uint32_t handle, uint32_t bits, void* context)
{
    RunLog& r = *static_cast<RunLog*>(context);
    const uint32_t n = eventCount(handle);
    ++r.inside;
    if (r.over)
        ++r.late;
    if (r.first) {
        r.first = false;
        if (r.holdFirst) {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.held = true;
            r.wake.notify_all();
            r.wake.wait(lock, [&] { return r.letGo; });
        }
        if (r.onFirst)
            r.onFirst();
    }
    if (r.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(r.slowMs));
    // One record holds one kind of event; the board raises a frame's in this order.
    if (bits & ZNX_INTRPT_CAMERA_TRIGGER)
        r.triggers += n;
    if (bits & ZNX_INTRPT_BUFFER_READY)
        r.buffers += n;
    const bool judged = !r.stopping;
    if (bits & ZNX_INTRPT_FRAME_START) {
        if (r.open && judged)
            ++r.disorder;
        r.open = true;
        r.frameStarts += n;
    }
    if (bits & ZNX_INTRPT_FRAME_LOST)
        r.lost += n;
    if ((bits & kLineEvents) && !r.open && judged)
        ++r.disorder;
    if (bits & ZNX_INTRPT_FRAME_END) {
        if (!r.open && judged)
            ++r.disorder;
        r.open = false;
        r.frameEnds += n;
    }
    --r.inside;
}

using znxtest::waitFor;

class ZnxStopEvents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenVirtualCameraLinkChannel(h_)); }
    void TearDown() override
    {
        // The channel closes (ending its event thread) before the runs go.
        if (h_ != 0)
            ZNX_Destroy(&h_);
    }

    void camera(uint32_t width, uint32_t height, uint32_t buffers, uint32_t blocking, uint32_t events)
    {
        for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, width},
                            {ZNX_CAM_ACTIVE_YLENGTH, height},
                            {ZNX_ROI_XLENGTH, width},
                            {ZNX_ROI_YLENGTH, height},
                            {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                            {ZNX_ACQ_NUM_BUFFERS, buffers},
                            {ZNX_ACQ_BLOCKING, blocking}})
            ASSERT_EQ(set(p, v), 0u) << std::hex << p;
        ASSERT_EQ(set(ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, ZNX_INTRPT_GLOBAL_ENABLE | events), 0u);
    }

    uint32_t set(uint32_t param, uint64_t value) { return ZNX_ParameterSet(h_, param, &value); }

    // Starts a run with its own event context.
    ZnxStatus start(RunLog& run)
    {
        // The context is the value itself.
        if (ZNX_ParameterSet(h_, ZNX_EVENT_CONTEXT, &run) != 0)
            return ZNX_STATUS_BAD_PARAMETER;
        return ZNX_StreamRead(h_, ZNX_START, reinterpret_cast<void*>(&onRunEvent));
    }

    // Stops; no callback of the run may be running once the stop has returned (those that begin
    // later count themselves late).
    void stop(RunLog& run, uint32_t& stillInside)
    {
        run.stopping = true;
        ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
        run.over = true;
        if (run.inside != 0)
            ++stillInside;
    }

    // Sends `count` frames of a camera on the software trigger, one at a time.
    void sendFrames(uint32_t count)
    {
        const uint64_t sentBefore = framesSent();
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(ZNX_StreamRead(h_, ZNX_SWTRIG, nullptr), 0u);
            ASSERT_TRUE(waitFor([&] { return framesSent() >= sentBefore + i + 1; })) << "frame " << i;
        }
    }

    // Lets the run's held callback go on, once it is held.
    static void letGo(RunLog& run)
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        ASSERT_TRUE(run.wake.wait_for(lock, std::chrono::seconds(60), [&] { return run.held; }));
        run.letGo = true;
        run.wake.notify_all();
    }

    static uint64_t framesLost() { return vhkd::vboard::acquisitionStats(0, 0).framesLost; }
    static uint64_t framesSent() { return vhkd::vboard::acquisitionStats(0, 0).framesSent; }
    static uint64_t framesCaptured() { return vhkd::vboard::acquisitionStats(0, 0).framesCaptured; }

    vhtest::ScopedRegistry registry_;
    ZnxHandle h_ = 0;
};

// Runs stopped and started again at once while the board raises frame, line and frame-lost events
// (blocking mode, every buffer held by the client): each stop ends its run's callbacks, the next
// run begins with events of its own, and each run reports every frame lost and closes every frame
// it opened.
TEST_F(ZnxStopEvents, StopStartCyclesKeepEachRunsEventsToItself)
{
    camera(32, 48, 2, 1, kFrameEvents | kLineEvents | ZNX_INTRPT_FRAME_LOST);
    // 1,000 frames a second: within the rate at which the board raises frame events unmoderated
    // (2,000 a second each), however quickly the cycles follow each other, so that no frame start
    // or end is folded away and every run's order can be judged.
    vhkd::vboard::setFrameInterval(0, 0, 1000000);
    constexpr int kCycles = 200;
    std::vector<std::unique_ptr<RunLog>> runs;
    std::vector<uint64_t> boardLost;
    uint32_t stillInside = 0;
    for (int i = 0; i < kCycles; ++i) {
        runs.push_back(std::make_unique<RunLog>());
        RunLog& run = *runs.back();
        const uint64_t lostBefore = framesLost();
        ASSERT_EQ(start(run), 0u) << "cycle " << i;
        // Two buffers filled, then frames are lost: stop while the board loses them.
        ASSERT_TRUE(waitFor([&] { return framesLost() >= lostBefore + 2; })) << "cycle " << i;
        stop(run, stillInside);
        boardLost.push_back(framesLost() - lostBefore);
    }
    ASSERT_EQ(ZNX_Close(&h_), 0u); // no callback follows
    uint32_t late = 0, disordered = 0, unclosed = 0, underCounted = 0, empty = 0;
    for (int i = 0; i < kCycles; ++i) {
        const RunLog& run = *runs[i];
        late += run.late != 0;
        disordered += run.disorder != 0;
        // Under the board's moderation (beyond a burst of 256 a run) a frame start and its end may
        // be folded apart: a run that long, on a host stalled for it, is not judged on its pairs.
        unclosed += run.frameStarts < vhkd::vboard::kModerationBurst && run.frameStarts != run.frameEnds;
        underCounted += run.lost != boardLost[i];
        empty += run.frameStarts == 0;
    }
    EXPECT_EQ(empty, 0u) << "cycles without a frame start";
    EXPECT_EQ(stillInside, 0u) << "cycles whose callback still ran when the stop returned";
    EXPECT_EQ(late, 0u) << "cycles with a callback after the stop had returned";
    EXPECT_EQ(disordered, 0u) << "cycles with events of another run (a line or frame end outside a frame)";
    EXPECT_EQ(unclosed, 0u) << "cycles with a frame start and no frame end";
    EXPECT_EQ(underCounted, 0u) << "cycles whose frame-lost events fell short of the frames the board lost";
}

// A client far behind the board stops from its callback, with the run's frame-lost events still
// waiting for it (24 triggered frames, the last 22 lost for want of a free buffer): they reach it
// all the same, the last of them before the client's next stop returns, and every frame whose
// start it saw has its end.
TEST_F(ZnxStopEvents, StopFromTheCallbackOfAClientBehindLosesNoFrameLost)
{
    camera(32, 16, 2, 1, kFrameEvents | ZNX_INTRPT_FRAME_LOST);
    ASSERT_EQ(set(ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
    vhkd::vboard::setFrameInterval(0, 0, 100000);
    RunLog run;
    run.holdFirst = true;
    const uint64_t lostBefore = framesLost();
    std::atomic<bool> stoppedInside{false};
    std::atomic<uint32_t> insideStatus{~0u};
    run.onFirst = [&] {
        insideStatus = ZNX_StreamRead(h_, ZNX_STOP, nullptr);
        stoppedInside = true;
    };
    ASSERT_EQ(start(run), 0u);
    sendFrames(24);
    letGo(run);
    ASSERT_TRUE(waitFor([&] { return stoppedInside.load(); }));
    EXPECT_EQ(insideStatus.load(), 0u);
    uint32_t stillInside = 0;
    stop(run, stillInside);
    const uint64_t lost = framesLost() - lostBefore;
    ASSERT_EQ(ZNX_Close(&h_), 0u);
    EXPECT_EQ(lost, 22u);
    EXPECT_EQ(run.lost.load(), lost);
    EXPECT_EQ(run.frameStarts.load(), 24u);
    EXPECT_EQ(run.frameEnds.load(), 24u);
    EXPECT_EQ(run.disorder.load(), 0u);
    EXPECT_EQ(stillInside, 0u);
    EXPECT_EQ(run.late.load(), 0u);
}

// Line events at full rate (256 lines a frame, each with its start and end) beside the frame and
// trigger events of 40 triggered frames, all raised while the client's callback is held: every
// frame start, frame end and camera trigger reaches it once it goes on, in order.
TEST_F(ZnxStopEvents, LineEventsLeaveRoomForFrameEventsOfAClientBehind)
{
    camera(16, 256, 4, 0, kFrameEvents | kLineEvents | ZNX_INTRPT_CAMERA_TRIGGER);
    ASSERT_EQ(set(ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
    vhkd::vboard::setFrameInterval(0, 0, 100000);
    RunLog run;
    run.holdFirst = true;
    const uint64_t sentBefore = framesSent();
    const uint64_t droppedBefore = vhkd::vboard::droppedEvents(0, 0);
    ASSERT_EQ(start(run), 0u);
    constexpr uint32_t kFrames = 40;
    sendFrames(kFrames);
    letGo(run);
    uint32_t stillInside = 0;
    stop(run, stillInside);
    ASSERT_EQ(ZNX_Close(&h_), 0u);
    EXPECT_EQ(framesSent() - sentBefore, kFrames);
    EXPECT_GT(vhkd::vboard::droppedEvents(0, 0), droppedBefore) << "the line events were folded";
    EXPECT_EQ(run.triggers.load(), kFrames);
    EXPECT_EQ(run.frameStarts.load(), kFrames);
    EXPECT_EQ(run.frameEnds.load(), kFrames);
    EXPECT_EQ(run.disorder.load(), 0u);
}

// A stop and a buffer unlock on one thread while another commits event-notification changes: the
// unlock reads the acquisition status that the commit publishes again (the ThreadSanitizer pass
// judges it).
TEST_F(ZnxStopEvents, UnlockReadsTheStatusACommitPublishesOnAnotherThread)
{
    camera(16, 8, 2, 0, ZNX_INTRPT_FRAME_LOST);
    constexpr int kRounds = 300;
    std::atomic<bool> go{false};
    std::thread notifications([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            uint32_t bits = ZNX_INTRPT_FRAME_START;
            EXPECT_EQ(ZNX_ParameterSet(h_, (i % 2 ? ZNX_INTRPT_CLR : ZNX_INTRPT_SET) | ZNX_PARAM_FLAG_COMMIT,
                                       &bits),
                      0u);
        }
    });
    int unrelated = 0; // no buffer starts here: the unlock finds none and destroys nothing
    go = true;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
        EXPECT_EQ(ZNX_StreamRead(h_, ZNX_UNLOCK, &unrelated), uint32_t(ZNX_STATUS_NULL_POINTER));
    }
    notifications.join();
}

// Runs `work` in a process of its own, which a hang ends: the test fails instead of stalling the
// test run.
void endsWithin(int seconds, const std::function<void()>& work)
{
    vhtest::inOwnProcess([&] { vhtest::endsWithin(seconds, work); });
}

// The master's callback: on the first merged frame start it gets, it stops, starts or closes its
// own channel (op 0: close), on whichever thread the merged event came.
struct MasterLog {
    ZnxHandle master = 0;
    uint32_t op = 0;
    std::atomic<bool> first{true};
    std::atomic<bool> acted{false};
    std::atomic<uint32_t> status{~0u};
};

void onMasterEvent(uint32_t, uint32_t bits, void* context)
{
    MasterLog& m = *static_cast<MasterLog*>(context);
    if (!(bits & ZNX_INTRPT_FRAME_START) || !m.first.exchange(false))
        return;
    ZnxHandle h = m.master;
    if (m.op == 0)
        m.status = ZNX_Close(&h);
    else
        m.status =
            ZNX_StreamRead(h, m.op, m.op == ZNX_START ? reinterpret_cast<void*>(&onMasterEvent) : nullptr);
    m.acted = true;
}

void onPartnerEvent(uint32_t, uint32_t, void*) {}

// Both channels of the board, each with a camera; the second (the partner) merges its frame starts
// into the first (the master), whose callback gets each once both channels have had it, on the thread
// of the channel that had it last.
class ZnxMergedStop : public ZnxStopEvents {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(2));
        ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(h_, ZNX_CHANNEL_NUMBER_1));
        ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(partner_, ZNX_CHANNEL_NUMBER_2));
        for (ZnxHandle h : {h_, partner_}) {
            for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, 32u},
                                {ZNX_CAM_ACTIVE_YLENGTH, 16u},
                                {ZNX_ROI_XLENGTH, 32u},
                                {ZNX_ROI_YLENGTH, 16u},
                                {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                                {ZNX_ACQ_NUM_BUFFERS, 4u},
                                {ZNX_ACQ_BLOCKING, 0u},
                                {ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                                 ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START}})
                ASSERT_EQ(ZNX_ParameterSet(h, p, &v), 0u) << std::hex << p;
        }
        uint32_t master = h_, bit = ZNX_INTRPT_FRAME_START;
        ASSERT_EQ(ZNX_ParameterSet(partner_, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
        ASSERT_EQ(ZNX_ParameterSet(h_, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
        vhkd::vboard::setFrameInterval(0, 0, 100000);
        vhkd::vboard::setFrameInterval(0, 1, 100000);
    }
    void TearDown() override
    {
        if (partner_ != 0)
            ZNX_Destroy(&partner_);
        ZnxStopEvents::TearDown();
    }

    ZnxHandle partner_ = 0;
};

// The master's stop, start or close from its callback, run after run: none waits for itself (the
// merged event's thread may hold the master's ring lock, which the master's own event thread needs);
// the stop and the start succeed, the close is refused and the channel goes on.
TEST_F(ZnxMergedStop, StopStartOrCloseOfTheMasterFromItsMergedCallbackNeverWaitsForItself)
{
    endsWithin(300, [&] {
        MasterLog log;
        log.master = h_;
        ASSERT_EQ(ZNX_ParameterSet(h_, ZNX_EVENT_CONTEXT, &log), 0u);
        constexpr int kCycles = 60;
        for (uint32_t op : {ZNX_STOP, ZNX_START, 0u}) {
            for (int i = 0; i < kCycles; ++i) {
                log.op = op;
                log.acted = false;
                log.status = ~0u;
                log.first = true;
                ASSERT_EQ(ZNX_StreamRead(partner_, ZNX_START, reinterpret_cast<void*>(&onPartnerEvent)), 0u);
                ASSERT_EQ(ZNX_StreamRead(h_, ZNX_START, reinterpret_cast<void*>(&onMasterEvent)), 0u);
                ASSERT_TRUE(waitFor([&] { return log.acted.load(); }))
                    << std::hex << op << std::dec << " " << i;
                if (op == 0)
                    EXPECT_NE(log.status.load(), 0u) << "a close from the callback is refused";
                else
                    EXPECT_EQ(log.status.load(), 0u) << std::hex << op << std::dec << " " << i;
                ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
                ASSERT_EQ(ZNX_StreamRead(partner_, ZNX_STOP, nullptr), 0u);
            }
        }
        EXPECT_EQ(ZNX_Close(&partner_), 0u);
        EXPECT_EQ(ZNX_Close(&h_), 0u);
    });
}

// A stop that waits for a slow callback to work through its run's waiting events, and a start on
// another thread meanwhile: the stop ends the run it found and never the one the start begins, which
// gets every frame start and end, buffer and frame lost of its own up to its own stop.
TEST_F(ZnxStopEvents, StopEndsOnlyTheRunItFoundWhileAStartOnAnotherThreadBeginsTheNext)
{
    camera(32, 16, 2, 1, kFrameEvents | ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY);
    // Slower than the board's moderation of each event kind (2000 a second) lets through for good,
    // yet far faster than the callback takes a frame's records. A host stalled long enough for 256
    // frame records to wait (a loaded machine) makes the board drop those beyond them, a frame start
    // or an end: such a run's starts and ends may differ by the records dropped, no more.
    vhkd::vboard::setFrameInterval(0, 0, 600000);
    constexpr int kCycles = 150;
    uint32_t stillInside = 0, late = 0, empty = 0, unclosed = 0, lostShort = 0, buffersShort = 0;
    for (int i = 0; i < kCycles; ++i) {
        RunLog found, next;
        found.slowMs = 1;
        const uint64_t foundBefore = framesLost();
        ASSERT_EQ(start(found), 0u) << i;
        // Frames lost faster than the callback takes them: records wait for it.
        ASSERT_TRUE(waitFor([&] { return framesLost() >= foundBefore + 60; })) << i;
        std::atomic<uint32_t> stopStatus{~0u};
        std::thread stopper([&] { stopStatus = ZNX_StreamRead(h_, ZNX_STOP, nullptr); });
        // The stop has turned the engine off; it waits for the records still to be handed over.
        ASSERT_TRUE(waitFor([] { return !vhkd::vboard::acquisitionStats(0, 0).running; })) << i;
        const uint64_t lostBefore = framesLost(), capturedBefore = framesCaptured();
        const uint64_t droppedBefore = vhkd::vboard::droppedEvents(0, 0);
        ASSERT_EQ(start(next), 0u) << i;
        stopper.join();
        found.over = true;
        EXPECT_EQ(stopStatus.load(), 0u) << i;
        // Both buffers filled and handed over, and frames lost beyond them (the stop drops the
        // buffer-ready events not yet handed over, so it waits for them).
        ASSERT_TRUE(waitFor([&] { return framesLost() >= lostBefore + 4; })) << i;
        waitFor([&] { return next.buffers >= framesCaptured() - capturedBefore; }, 10);
        stop(next, stillInside);
        const uint64_t lost = framesLost() - lostBefore, captured = framesCaptured() - capturedBefore;
        late += next.late != 0;
        empty += next.frameStarts == 0;
        const uint64_t dropped = vhkd::vboard::droppedEvents(0, 0) - droppedBefore;
        const uint32_t starts = next.frameStarts, ends = next.frameEnds;
        unclosed += (starts > ends ? starts - ends : ends - starts) > dropped;
        lostShort += next.lost != lost;
        buffersShort += next.buffers != captured;
    }
    EXPECT_EQ(empty, 0u) << "runs begun during a stop without a frame start";
    EXPECT_EQ(unclosed, 0u) << "runs begun during a stop with more frame starts unended (or ends unstarted) "
                               "than records the board dropped";
    EXPECT_EQ(lostShort, 0u) << "runs begun during a stop whose frame-lost events fell short";
    EXPECT_EQ(buffersShort, 0u) << "runs begun during a stop with a buffer-ready event dropped";
    EXPECT_EQ(stillInside, 0u) << "cycles whose callback still ran when the stop returned";
    EXPECT_EQ(late, 0u) << "cycles with a callback after the stop had returned";
}

// A callback that takes 5 ms per call.
constexpr int kSlowCallbackMs = 5;

struct SlowLog {
    std::atomic<bool> over{false};
    std::atomic<int> inside{0};
    std::atomic<uint32_t> late{0}, lost{0};
};

void onSlowEvent(uint32_t handle, uint32_t bits, void* context)
{
    SlowLog& r = *static_cast<SlowLog*>(context);
    ++r.inside;
    if (r.over)
        ++r.late;
    if (bits & ZNX_INTRPT_FRAME_LOST)
        r.lost += eventCount(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowCallbackMs));
    --r.inside;
}

// A slow callback behind a camera at 10,000 frames a second in blocking mode, every buffer held:
// thousands of frame-lost records wait for it when the stop (then the close) begins. Each returns
// in a small part of the time that one call per waiting record would take, every lost frame
// counted and no callback after it.
TEST_F(ZnxStopEvents, StopAndCloseBehindASlowCallbackDoNotWaitForEachRecordLeft)
{
    camera(32, 16, 2, 1, ZNX_INTRPT_FRAME_LOST);
    vhkd::vboard::setFrameInterval(0, 0, 100000);
    for (bool close : {false, true}) {
        SlowLog log;
        ASSERT_EQ(ZNX_ParameterSet(h_, ZNX_EVENT_CONTEXT, &log), 0u);
        const uint64_t lostBefore = framesLost();
        ASSERT_EQ(ZNX_StreamRead(h_, ZNX_START, reinterpret_cast<void*>(&onSlowEvent)), 0u);
        ASSERT_TRUE(waitFor([&] { return framesLost() >= lostBefore + 2500; }));
        const uint32_t handled = log.lost;
        const auto began = std::chrono::steady_clock::now();
        if (close)
            ASSERT_EQ(ZNX_Close(&h_), 0u);
        else
            ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
        const auto took = std::chrono::steady_clock::now() - began;
        log.over = true;
        EXPECT_EQ(log.inside.load(), 0) << "a callback still ran when it returned";
        const uint64_t lost = framesLost() - lostBefore;
        const uint64_t waiting = lost - handled;
        ASSERT_GT(waiting, 1000u) << "the records left waiting";
        const auto ms = [](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        EXPECT_LT(took, waiting * std::chrono::milliseconds(kSlowCallbackMs) / 4)
            << (close ? "close" : "stop") << " behind " << waiting << " records took " << ms(took) << " ms";
        EXPECT_EQ(log.lost.load(), lost) << "frame-lost events counted";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(log.late.load(), 0u) << "callbacks after it returned";
    }
}

} // namespace
