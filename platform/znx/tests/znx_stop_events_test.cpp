// A stop as the boundary of a run's events, through the core library over the board library and the
// virtual board: when ZNX_STOP returns no callback of the run runs or is still running, the next
// run gets none of its events, every frame the board lost is reported, every frame start has its
// frame end, and line events at full rate leave room for the frame events of a host that is behind.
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

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_virtual_channel.h"

namespace {

constexpr uint32_t kFrameEvents = ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END;
constexpr uint32_t kLineEvents = ZNX_INTRPT_LINE_START | ZNX_INTRPT_LINE_END;

// What one run's callback saw. The callback gets the run as its event context; the counts are
// atomic because the test reads them while the run goes on.
struct RunLog {
    std::atomic<bool> over{false}; // its stop has returned
    std::atomic<int> inside{0};    // callbacks running now
    std::atomic<uint32_t> late{0}; // callbacks that began after the stop had returned
    std::atomic<uint32_t> frameStarts{0}, frameEnds{0}, lost{0}, triggers{0};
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
};

void onRunEvent(uint32_t, uint32_t bits, void* context)
{
    RunLog& r = *static_cast<RunLog*>(context);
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
    // One record holds one kind of event; the board raises a frame's in this order.
    if (bits & ZNX_INTRPT_CAMERA_TRIGGER)
        ++r.triggers;
    if (bits & ZNX_INTRPT_FRAME_START) {
        if (r.open)
            ++r.disorder;
        r.open = true;
        ++r.frameStarts;
    }
    if (bits & ZNX_INTRPT_FRAME_LOST)
        ++r.lost;
    if ((bits & kLineEvents) && !r.open)
        ++r.disorder;
    if (bits & ZNX_INTRPT_FRAME_END) {
        if (!r.open)
            ++r.disorder;
        r.open = false;
        ++r.frameEnds;
    }
    --r.inside;
}

template <typename Condition> bool waitFor(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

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
    vhkd::vboard::setFrameInterval(0, 0, 200000);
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

} // namespace
