// The contract of the acquisition calls against the event callbacks, as a table: each operation
// (start, stop, abort, close, buffer get and release, a committed parameter set) from each caller
// (an application thread, a second one, the channel's own callback, another channel's callback on
// the same board or on another, a merge master's callback on its partner's thread) behind a fast
// callback, a slow one (1-5 ms) and, where the client may, one that blocks on a lock of the
// client's. Every call runs under a watchdog; each row checks what the callbacks counted against
// what the virtual board counted (frame starts with their ends, frames lost) and that no callback
// runs once a stop from outside the callbacks has returned. Rows for particular hazards follow the
// generic ones: a close racing a start, a stop while the callback restarts the channel, a stop
// waiting behind a merged callback, events raised across stops, many kinds of event waiting, the
// order and count of events at a stop behind a fast callback, an open while the board raises
// events.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_rounds.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_call_watch.h"
#include "znx_virtual_channel.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFrameEvents = ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END;
constexpr int kCallSeconds = 20; // a call that takes longer has hung

// Every call the test makes: one that has not returned after kCallSeconds ends the process.
class CallWatch : public znxtest::CallWatch {
public:
    CallWatch() : znxtest::CallWatch(kCallSeconds) {}
};

enum class Op { Start, Stop, Abort, Close, BufferGetRelease, ParameterCommit };
enum class Caller { App, SecondApp, OwnCallback, OtherChannel, OtherBoard, MergeMaster };
enum class Speed { Fast, Slow, BlocksOnClientLock };

struct Scene;

// One channel of the row, the callback's context: what its callbacks counted.
struct Channel {
    Scene* scene = nullptr;
    ZnxHandle h = 0;
    unsigned board = 0, index = 0; // the virtual board's numbering
    Channel* target = nullptr;     // the channel its callback acts on (none: it does not act)
    std::atomic<uint64_t> calls{0}, starts{0}, ends{0}, lost{0}, tests{0}, folded{0}, disorder{0};
    std::atomic<uint64_t> actions{0}, refused{0}, failed{0};
    std::atomic<int> inside{0};
    std::atomic<bool> over{false};
    std::atomic<uint64_t> late{0};
    std::atomic<int> open{0}; // a frame started and not ended
    // Stops (or starts) from outside the callbacks under way: the rest of the run may come folded,
    // so the order of its frame events is not judged meanwhile.
    std::atomic<int> ending{0};
    uint64_t lostBefore = 0, droppedBefore = 0;
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Whatever way the row ends, its channels close before one of them goes: the callbacks of
    // each may act on the others.
    ~Channel();
};

// What a row's callbacks do besides counting.
struct Scene {
    CallWatch* watch = nullptr;
    Op op = Op::Stop;
    Speed speed = Speed::Fast;
    bool judgeOrder = true; // frame starts and ends alternate (no merged frame starts)
    // Actions a callback takes on its target (repeated for confidence: fewer under the sanitizers).
    uint64_t maxActions = static_cast<uint64_t>(vhtest::confidenceRounds(40, 10));
    uint32_t every = 7;    // a callback acts on every every-th call
    std::mutex clientLock; // the client's own lock, held now and then by a thread of its own
    std::atomic<bool> acting{true};
    std::function<void(Channel&, uint32_t)> onCall; // a row's own step, after the counting
    std::vector<Channel*> opened;                   // the row's channels, open or closed since

    // Closes every channel of the row that is still open: once it has returned no callback runs.
    void closeAll()
    {
        for (Channel* c : opened)
            if (c->h != 0)
                ZNX_Destroy(&c->h);
        opened.clear();
    }
};

Channel::~Channel()
{
    if (scene != nullptr)
        scene->closeAll();
}

// Runs `end` when the scope ends, however it ends (an ASSERT that returns early too).
template <typename End> class AtScopeEnd {
public:
    explicit AtScopeEnd(End end) : end_(std::move(end)) {}
    ~AtScopeEnd() { end_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    End end_;
};

// A thread of the row that ends with the row, however the row ends: its `going` flag is cleared
// and it is joined. Declared after what it uses, so that it ends first.
class RowThread {
public:
    template <typename Body>
    RowThread(std::atomic<bool>& going, Body body) : going_(going), thread_(std::move(body))
    {
    }
    ~RowThread() { join(); }
    RowThread(const RowThread&) = delete;
    RowThread& operator=(const RowThread&) = delete;
    void join()
    {
        going_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool>& going_;
    std::thread thread_;
};

// The client's own thread, which takes the client's lock now and then and calls nothing of the
// library: a callback that takes the lock too blocks now and then.
class ClientLockHolder {
public:
    ClientLockHolder(std::mutex& lock, bool on)
    {
        if (!on)
            return;
        thread_ = std::thread([this, &lock] {
            while (holding_) {
                {
                    std::lock_guard<std::mutex> held(lock);
                    std::this_thread::sleep_for(2ms);
                }
                std::this_thread::sleep_for(3ms);
            }
        });
    }
    ~ClientLockHolder() { stop(); }
    ClientLockHolder(const ClientLockHolder&) = delete;
    ClientLockHolder& operator=(const ClientLockHolder&) = delete;
    void stop()
    {
        holding_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> holding_{true};
    std::thread thread_;
};

uint32_t eventCount(uint32_t handle)
{
    uint32_t count = 0;
    return ZNX_StreamRead(handle, ZNX_CALLBACK_EVENT_COUNT, &count) == 0 ? count : 1;
}

void onEvent(uint32_t handle, uint32_t bits, void* context);

uint32_t startChannel(Channel& c)
{
    return ZNX_StreamRead(c.h, ZNX_START, reinterpret_cast<void*>(&onEvent));
}

// A call from outside the callbacks that ends the channel's run (a stop, a close, or a start, which
// stops first): the rest of the run may come folded meanwhile.
template <typename Call> uint32_t endingRun(Channel& c, bool outside, Call call)
{
    if (!outside)
        return call();
    ++c.ending;
    const uint32_t st = call();
    --c.ending;
    return st;
}

// The operation on `c` as a callback or a thread takes it; the status is the contract's.
void act(Scene& s, Channel& c, bool fromCallback)
{
    CallWatch& w = *s.watch;
    uint32_t st = 0;
    switch (s.op) {
    case Op::Start:
        st = endingRun(c, !fromCallback, [&] { return w("ZNX_START", [&] { return startChannel(c); }); });
        break;
    case Op::Stop:
    case Op::Abort: {
        const uint32_t op = s.op == Op::Stop ? ZNX_STOP : ZNX_ABORT;
        st = endingRun(c, !fromCallback, [&] {
            return w(s.op == Op::Stop ? "ZNX_STOP" : "ZNX_ABORT",
                     [&] { return ZNX_StreamRead(c.h, op, nullptr); });
        });
        if (st == 0)
            st = endingRun(c, !fromCallback, [&] { return w("ZNX_START", [&] { return startChannel(c); }); });
        break;
    }
    case Op::Close: {
        ZnxHandle h = c.h;
        st = endingRun(c, !fromCallback, [&] { return w("ZNX_Close", [&] { return ZNX_Close(&h); }); });
        if (fromCallback) {
            (st != 0 ? c.refused : c.failed) += 1;
            return;
        }
        break;
    }
    case Op::BufferGetRelease: {
        // A buffer may not be filled yet (the board may be writing it): get and release answer for
        // the ring as it stands, and its bytes are not read here (see the rebuild row).
        uint64_t got[2] = {};
        w("ZNX_BUFFER_GET", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got); });
        w("ZNX_BUFFER_RELEASE", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr); });
        break;
    }
    case Op::ParameterCommit: {
        // A new ring while the engine runs is refused (busy), and so is every commit while that
        // change waits; while it is stopped (the application's rows) the ring is built.
        uint32_t n = 2 + (c.actions % 2);
        const uint32_t ring = w("ZNX_ACQ_NUM_BUFFERS commit", [&] {
            return ZNX_ParameterSet(c.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n);
        });
        uint32_t bits =
            ZNX_INTRPT_GLOBAL_ENABLE | kFrameEvents | ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY;
        const uint32_t events = w("ZNX_INTRPT_SET commit", [&] {
            return ZNX_ParameterSet(c.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bits);
        });
        for (uint32_t status : {ring, events})
            if (status != 0 && !(fromCallback && status == ZNX_STATUS_BUSY))
                st = status;
        break;
    }
    }
    ++c.actions;
    if (st != 0)
        ++c.failed;
}

void onEvent(uint32_t handle, uint32_t bits, void* context)
{
    Channel& c = *static_cast<Channel*>(context);
    Scene& s = *c.scene;
    const uint32_t n = eventCount(handle);
    ++c.inside;
    if (c.over)
        ++c.late;
    ++c.calls;
    if (n != 1)
        ++c.folded;
    // A folded call stands for the rest of a run a stop waited for too long (a call for one event
    // may be a fold as well), its frames whole and each kind last where its last event was: while a
    // stop from outside is under way the order is not judged.
    const bool judged = s.judgeOrder && n == 1 && c.ending == 0;
    if (bits & ZNX_INTRPT_FRAME_START) {
        if (c.open.exchange(1) != 0 && judged)
            ++c.disorder;
        c.starts += n;
    }
    if (bits & ZNX_INTRPT_FRAME_LOST)
        c.lost += n;
    if (bits & ZNX_INTRPT_TEST)
        c.tests += n;
    if (bits & ZNX_INTRPT_FRAME_END) {
        if (c.open.exchange(0) != 1 && judged)
            ++c.disorder;
        c.ends += n;
    }
    if (s.speed == Speed::Slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + c.calls % 5));
    if (s.speed == Speed::BlocksOnClientLock)
        std::lock_guard<std::mutex> lock(s.clientLock);
    if (c.target != nullptr && s.acting && c.calls % s.every == 0 && c.target->actions < s.maxActions)
        act(s, *c.target, true);
    if (s.onCall)
        s.onCall(c, bits);
    --c.inside;
}

using znxtest::waitFor;

// Two boards, each with a Camera Link camera on its first two channels.
void configureBoards()
{
    ConfigureVirtualCameraLinkBoards(2, 2);
}

uint32_t set(ZnxHandle h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Row {
    const char* name;
    Op op;
    Caller caller;
    Speed speed;
};

class ZnxEventContract : public ::testing::TestWithParam<Row> {
protected:
    // Opens `c` on board `board`, channel `index` (0-based) with a camera of frames every
    // `intervalNs`, blocking on two buffers that nobody gives back: frames are lost, each with its
    // frame-lost event, beside every frame's start and end.
    void open(Channel& c, unsigned board, unsigned index, uint64_t intervalNs = 1000000,
              uint32_t events = kFrameEvents | ZNX_INTRPT_FRAME_LOST)
    {
        c.scene = &scene_;
        scene_.opened.push_back(&c);
        c.board = board;
        c.index = index;
        ASSERT_EQ(ZNX_Create(&c.h, nullptr), 0u);
        ASSERT_EQ(set(c.h, ZNX_BOARD_NUMBER, ZNX_BOARD_NUMBER_1 + board), 0u);
        ASSERT_EQ(set(c.h, ZNX_CHANNEL_NUMBER,
                      index == 0 ? ZNX_CHANNEL_NUMBER_1 : ZNX_CHANNEL_NUMBER_2 + index - 1),
                  0u);
        ASSERT_EQ(set(c.h, ZNX_BOARD_VARIANT, ZNX_BOARD_DIGITAL), 0u);
        ASSERT_EQ(ZNX_Open(c.h), 0u);
        for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, 32u},
                            {ZNX_CAM_ACTIVE_YLENGTH, 16u},
                            {ZNX_ROI_XLENGTH, 32u},
                            {ZNX_ROI_YLENGTH, 16u},
                            {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                            {ZNX_ACQ_NUM_BUFFERS, 2u},
                            {ZNX_ACQ_BLOCKING, 1u}})
            ASSERT_EQ(set(c.h, p, v), 0u) << std::hex << p;
        ASSERT_EQ(set(c.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, ZNX_INTRPT_GLOBAL_ENABLE | events), 0u);
        // The context is the value itself.
        ASSERT_EQ(ZNX_ParameterSet(c.h, ZNX_EVENT_CONTEXT, &c), 0u);
        vhkd::vboard::setFrameInterval(board, index, intervalNs);
        c.lostBefore = stats(c).framesLost;
        c.droppedBefore = vhkd::vboard::droppedEvents(board, index);
    }
    // Channels 0 and 1 of board 0 with silent cameras: their frame-start events are the only ones asked.
    void openSilentPair(Channel& a, Channel& b)
    {
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
        ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
    }
    // `partner` merged under `master` on the test interrupt.
    static void mergeOnTheTestBit(const Channel& master, const Channel& partner)
    {
        uint32_t handle = master.h, bit = ZNX_INTRPT_TEST;
        ASSERT_EQ(ZNX_ParameterSet(partner.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &handle), 0u);
        ASSERT_EQ(ZNX_ParameterSet(master.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
    }
    static vhkd::vboard::AcquisitionStats stats(const Channel& c)
    {
        return vhkd::vboard::acquisitionStats(c.board, c.index);
    }
    // A stop from this thread: once it has returned no callback of the channel runs.
    void stopOutside(Channel& c)
    {
        ASSERT_EQ(endingRun(c, true,
                            [&] {
                                return watch_("ZNX_STOP",
                                              [&] { return ZNX_StreamRead(c.h, ZNX_STOP, nullptr); });
                            }),
                  0u);
        c.over = true;
        EXPECT_EQ(c.inside.load(), 0) << "a callback still ran when the stop returned";
    }
    void restart(Channel& c)
    {
        c.over = false;
        ASSERT_EQ(endingRun(c, true, [&] { return watch_("ZNX_START", [&] { return startChannel(c); }); }),
                  0u);
    }
    // Every frame the board lost was reported once, every frame start has its end, and no
    // callback came after the stop.
    void judge(Channel& c, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(c.late.load(), 0u) << "callbacks after a stop from outside had returned";
        // The board keeps at most 4,096 frame-lost records waiting for a host that is behind; those
        // beyond it are dropped (and counted) by the board.
        const uint64_t dropped = vhkd::vboard::droppedEvents(c.board, c.index) - c.droppedBefore;
        const uint64_t boardLost = stats(c).framesLost - c.lostBefore;
        EXPECT_LE(c.lost.load(), boardLost) << "frame-lost events against the board's";
        EXPECT_GE(c.lost.load() + dropped, boardLost)
            << "frame-lost events against the board's, " << dropped << " records dropped by the board";
        if (dropped == 0 && scene_.judgeOrder) {
            EXPECT_EQ(c.starts.load(), c.ends.load()) << "frame starts against their ends";
            EXPECT_EQ(c.disorder.load(), 0u) << "a frame start inside a frame or an end outside one";
        }
        EXPECT_EQ(c.failed.load(), 0u) << "operations that failed where the contract has them succeed";
    }
    void close(Channel& c)
    {
        if (c.h != 0) {
            EXPECT_EQ(watch_("ZNX_Destroy", [&] { return ZNX_Destroy(&c.h); }), 0u);
        }
    }

    // The row's own step in every callback until the row ends, however it ends: then the row's
    // channels close first (no callback runs any more) and the step goes.
    template <typename Step> [[nodiscard]] auto callbackStep(Step step)
    {
        scene_.onCall = std::move(step);
        return AtScopeEnd([this] {
            scene_.closeAll();
            scene_.onCall = nullptr;
        });
    }

    void runGeneric(const Row& row);
    void closeRacingStart();
    void closeFromApp(Speed speed);
    void stopWhileTheCallbackRestarts();
    void stopBehindAMergedCallbackBlocks();
    void eventsRaisedAcrossStops();
    void manyKindsWaiting();
    void fastCallbackKeepsOrderAndCount();
    void openWhileTheBoardRaisesEvents();
    void rebuildWhileACallbackHoldsABuffer();
    void handlerSetWhileAHandOverWaits();
    void unlockWhileACallbackRestarts();
    void bufferGetBesideARebuild();
    void mergedEventBehindABusyPartner();
    void checkAndWaitOnTheChannelsOwnThread();
    void checkAndWaitOnTheMasterOnAPartnersThread();
    void mergedEventsPairWithinTheMastersRun();
    void aFailedStartBeginsNoRun();
    void twoChannelsRingsInOneRegion();
    void mergePartnerLeavesDuringARun();
    void mergedEventBehindABusyPartnerWhileACallbackRestartsTheMaster();
    void userUnlockOfTheRingsMemory();
    void startWithoutACallbackInsideACallback();
    void startWhileTheCallbackStartsTheChannel();
    void refusedRingCommitLeavesNoTrace();
    void refusedCloseLeavesTheHandleAsItWas();
    void callsRacingACloseAndAnOpenIntoTheSameSlot();
    void twoThreadsCheckAndWaitOnOneChannel();
    void mergedEventKeptForAMasterWithoutACallback();
    void checkAndWaitInAnErrorReport();
    void runEndedInACallbackBehindASlowCallback(bool checkAndWait);
    void masterStopBehindASlowPartnersBacklog(bool otherBoard, bool blocking);

    vhtest::ScopedRegistry registry_;
    CallWatch watch_;
    Scene scene_;

public:
    ZnxEventContract() { scene_.watch = &watch_; }
};

void ZnxEventContract::runGeneric(const Row& row)
{
    if (row.op == Op::Close && row.caller == Caller::SecondApp)
        return closeRacingStart();
    if (row.op == Op::Close && row.caller == Caller::App)
        return closeFromApp(row.speed);
    scene_.op = row.op;
    scene_.speed = row.speed;
    Channel a, b;
    const bool merged = row.caller == Caller::MergeMaster;
    const bool twoChannels = row.caller == Caller::OtherChannel || row.caller == Caller::OtherBoard || merged;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    if (twoChannels) {
        ASSERT_NO_FATAL_FAILURE(
            open(b, row.caller == Caller::OtherBoard ? 1 : 0, row.caller == Caller::OtherBoard ? 0 : 1));
    }
    if (merged) {
        // The partner's frame starts merge into the master's: the master's callback gets each on
        // the thread of the channel that had it last, and acts on the master.
        uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
        ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
        ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
        scene_.judgeOrder = false;
        a.target = &a;
    } else if (twoChannels) {
        a.target = &b;
        b.target = &a;
    } else if (row.caller == Caller::OwnCallback) {
        a.target = &a;
    }
    ClientLockHolder holder(scene_.clientLock, row.speed == Speed::BlocksOnClientLock);
    if (twoChannels)
        restart(b);
    restart(a);
    const int kCycles = vhtest::confidenceRounds(40, 10);
    if (row.caller == Caller::App || row.caller == Caller::SecondApp) {
        std::atomic<bool> second{row.caller == Caller::SecondApp};
        // A second application thread starts the channel while the first one acts on it.
        RowThread other(second, [&] {
            while (second)
                if (endingRun(a, true,
                              [&] { return watch_("ZNX_START", [&] { return startChannel(a); }); }) != 0)
                    ++a.failed;
        });
        for (int i = 0; i < kCycles; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 4));
            if (row.op == Op::ParameterCommit) {
                // A new ring is built only while the engine is off.
                stopOutside(a);
                act(scene_, a, false);
                restart(a);
            } else {
                act(scene_, a, false);
            }
        }
        other.join();
    } else {
        // The callbacks act until each target has taken its actions.
        for (Channel* t : {&a, &b}) {
            if (t->h != 0 && (t == a.target || t == b.target)) {
                EXPECT_TRUE(waitFor([&] { return t->actions + t->refused >= scene_.maxActions; }, 120))
                    << "actions taken: " << t->actions << " refused: " << t->refused;
            }
        }
        scene_.acting = false;
    }
    holder.stop();
    if (twoChannels)
        stopOutside(b);
    stopOutside(a);
    std::this_thread::sleep_for(50ms); // a late callback would show now
    judge(a, "channel a");
    if (twoChannels)
        judge(b, "channel b");
    if (row.op == Op::Close && row.caller != Caller::App && row.caller != Caller::SecondApp) {
        EXPECT_GT(a.refused + b.refused, 0u);
        EXPECT_EQ(a.failed + b.failed, 0u) << "closes from a callback that were not refused";
    }
    close(b);
    close(a);
}

// Closes of a running channel: no callback runs once the close has returned, every frame lost
// was reported, and the channel opens again.
void ZnxEventContract::closeFromApp(Speed speed)
{
    scene_.speed = speed;
    ClientLockHolder holder(scene_.clientLock, speed == Speed::BlocksOnClientLock);
    const int cycles = vhtest::confidenceRounds(20, 5);
    for (int i = 0; i < cycles; ++i) {
        Channel a;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0)) << i;
        restart(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + i % 5));
        ZnxHandle h = a.h;
        // The close stops as a stop from outside does: the rest of the run may come folded.
        ASSERT_EQ(endingRun(a, true, [&] { return watch_("ZNX_Close", [&] { return ZNX_Close(&h); }); }), 0u)
            << i;
        a.over = true;
        EXPECT_EQ(a.inside.load(), 0) << "a callback still ran when the close returned, cycle " << i;
        std::this_thread::sleep_for(20ms);
        judge(a, "closed");
        close(a);
    }
}

// A close while another thread starts the channel again and again: the start runs before the
// close's stop or fails, and the engine never runs on the freed ring; the channel opens again.
void ZnxEventContract::closeRacingStart()
{
    const int cycles = vhtest::confidenceRounds(20, 5);
    for (int i = 0; i < cycles; ++i) {
        Channel a;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 100000)) << i;
        restart(a);
        std::atomic<bool> go{false}, starting{true};
        RowThread starter(starting, [&] {
            go = true;
            while (starting && watch_("ZNX_START", [&] { return startChannel(a); }) == 0) {
            }
        });
        ASSERT_TRUE(waitFor([&] { return go.load(); })) << "the starting thread began, cycle " << i;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 5)));
        ZnxHandle h = a.h;
        ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u) << i;
        // Once the close has returned every start fails: the thread ends by itself.
        starter.join();
        const auto s = stats(a);
        EXPECT_FALSE(s.running) << "the engine runs after the close, cycle " << i;
        EXPECT_EQ(s.fault, "") << i;
        close(a);
    }
}

// The application stops while the channel's callback (1 ms a call, behind 10,000 frame-lost
// events a second) starts the channel again as soon as it sees the engine stopped: the stop ends
// its run and never waits for the one the callback begins, whose events keep coming faster than
// the callback takes them.
void ZnxEventContract::stopWhileTheCallbackRestarts()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 100000));
    std::atomic<bool> restartOnStop{false};
    std::atomic<uint32_t> restarts{0};
    const auto step = callbackStep([&](Channel& c, uint32_t) {
        std::this_thread::sleep_for(1ms);
        if (restartOnStop && !vhkd::vboard::acquisitionStats(c.board, c.index).running &&
            restartOnStop.exchange(false)) {
            if (startChannel(c) == 0)
                ++restarts;
        }
    });
    const int cycles = vhtest::confidenceRounds(5, 2);
    for (int i = 0; i < cycles; ++i) {
        restart(a);
        std::this_thread::sleep_for(50ms);
        restartOnStop = true;
        ASSERT_EQ(endingRun(a, true,
                            [&] {
                                return watch_("ZNX_STOP",
                                              [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); });
                            }),
                  0u)
            << i;
    }
    restartOnStop = false;
    stopOutside(a);
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(restarts.load(), 0u) << "runs the callback began during a stop";
    judge(a, "restarted from its callback");
    close(a);
}

// The merge master's callback, on its partner's thread, waits for a lock the client holds on a
// third thread for a second; the application stops the master meanwhile, and the master's own
// event thread gets a record while the stop waits. The stop waits for the callback, blocked and
// not spinning, and so does every other thread: the process spends a small part of the second on
// the CPU.
void ZnxEventContract::stopBehindAMergedCallbackBlocks()
{
    scene_.judgeOrder = false;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1));
    // The master's camera sends a frame only when triggered: its frame start comes first, the
    // partner's completes the merge on the partner's thread.
    ASSERT_EQ(set(a.h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
    uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
    std::atomic<bool> blocked{false}, held{false}, holding{true}, raising{true};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (&c == &a && (bits & ZNX_INTRPT_FRAME_START) && !blocked.exchange(true))
            std::lock_guard<std::mutex> lock(scene_.clientLock);
    });
    // The client's third thread holds its lock until a second after the callback began to wait
    // (or the row ends).
    RowThread holder(holding, [&] {
        std::lock_guard<std::mutex> lock(scene_.clientLock);
        held = true;
        while (!blocked && holding)
            std::this_thread::sleep_for(1ms);
        if (holding)
            std::this_thread::sleep_for(1s);
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); })) << "the client's thread holds its lock";
    restart(a);
    const uint64_t sent = stats(a).framesSent;
    ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_SWTRIG, nullptr), 0u);
    ASSERT_TRUE(waitFor([&] { return stats(a).framesSent > sent; })) << "the master's triggered frame";
    std::this_thread::sleep_for(20ms); // the master's own records of the frame handed over
    restart(b);
    ASSERT_TRUE(waitFor([&] { return blocked.load(); })) << "the merged callback waits for the lock";
    // A record of the master's own once the stop waits.
    RowThread raiser(raising, [&] {
        std::this_thread::sleep_for(100ms);
        vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST);
    });
    const double cpuBefore = processCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    stopOutside(a);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double cpu = processCpuSeconds() - cpuBefore;
    raiser.join();
    holder.join();
    EXPECT_GT(wall, 0.5) << "the stop waited for the merged callback";
    EXPECT_LT(cpu, wall * 0.5) << "CPU time while the stop waited " << cpu << " s in " << wall << " s";
    stopOutside(b);
    close(b);
    close(a);
}

// Test events raised all the time while the application stops and starts the channel: every one
// reaches the callback once, in the run it was raised in or in the pause after it.
void ZnxEventContract::eventsRaisedAcrossStops()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_LOST));
    // From the first start on the channel has a callback (before it, check-and-wait would take them).
    restart(a);
    std::atomic<bool> raising{true};
    std::atomic<uint64_t> raised{0};
    RowThread raiser(raising, [&] {
        while (raising) {
            if (vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST) == 0)
                ++raised;
            std::this_thread::sleep_for(50us);
        }
    });
    const int cycles = vhtest::confidenceRounds(300, 60);
    for (int i = 0; i < cycles; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 4)));
        ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 3)));
        restart(a);
    }
    raiser.join();
    ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u);
    EXPECT_TRUE(waitFor([&] { return a.tests.load() >= raised.load(); }))
        << a.tests.load() << " of " << raised.load() << " test events delivered";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.tests.load(), raised.load()) << "test events delivered against those raised";
    close(a);
}

// A slow callback (5 ms) with 1,200 records of 20 kinds (event words) waiting, and more raised all the time
// while the stop runs: the stop makes a bounded number of calls (the waiting records beyond the
// bound come folded, one call per kind) and waits for none raised after it began; every event is
// delivered once.
void ZnxEventContract::manyKindsWaiting()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_LOST));
    // Each word with the test bit, which the board queues one by one (never moderated).
    constexpr std::array<uint32_t, 20> kKinds = {
        0x5,    0x9,    0x11,   0x21,    0x41,    0x81,    0x101,   0x201,    0x401,    0x801,
        0x1001, 0x2001, 0x8001, 0x10001, 0x20001, 0x40001, 0x80001, 0x100001, 0x200001, 0x400001};
    std::array<std::atomic<uint64_t>, 32> got{};
    std::atomic<uint64_t> calls{0};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        const uint32_t n = eventCount(c.h);
        ++calls;
        for (uint32_t k = 0; k < 32; ++k)
            if (bits & (1u << k))
                got[k] += n;
        std::this_thread::sleep_for(5ms);
    });
    std::array<uint64_t, 32> raised{};
    const auto count = [](std::array<uint64_t, 32>& counts, uint32_t bits) {
        for (uint32_t k = 0; k < 32; ++k)
            counts[k] += (bits >> k) & 1;
    };
    restart(a);
    for (int i = 0; i < 1200; ++i) {
        const uint32_t bits = kKinds[i % kKinds.size()];
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, bits), 0u);
        count(raised, bits);
    }
    std::atomic<bool> raising{true};
    std::mutex raisedLock;
    RowThread raiser(raising, [&] {
        for (int i = 0; raising; ++i) {
            const uint32_t bits = kKinds[i % kKinds.size()];
            if (vhkd::vboard::raiseEvent(0, 0, bits) == 0) {
                std::lock_guard<std::mutex> lock(raisedLock);
                count(raised, bits);
            }
            std::this_thread::sleep_for(500us);
        }
    });
    const uint64_t callsBefore = calls;
    ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u);
    const uint64_t during = calls - callsBefore;
    raiser.join();
    // At most 256 calls of their own (fewer once it has waited 200 ms), then one per interrupt bit.
    EXPECT_LE(during, 256u + 32u + 8u) << "calls the stop waited for";
    // The close ends the pause as a stop does: the events raised meanwhile come, folded beyond
    // the bound, before it returns.
    close(a);
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_EQ(got[k].load(), raised[k]) << "events of bit " << k;
}

// Stops behind a fast callback (0.1 ms a call) at 1,000 frames a second (a frame start, end and
// lost each): the few records waiting at each stop come one call each, none folded, frame starts
// and ends matched.
void ZnxEventContract::fastCallbackKeepsOrderAndCount()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 1000000));
    const auto step = callbackStep([](Channel&, uint32_t) { std::this_thread::sleep_for(100us); });
    // A stop folds only after 256 calls of their own (0.1 ms each at least) or 200 ms: a stop that
    // took less folded nothing. A machine that falls that far behind (loaded, instrumented) makes
    // longer stops, whose folds are the contract's.
    constexpr auto kShorterThanAnyFold = 25ms;
    uint64_t unexplainedFolds = 0;
    const int cycles = vhtest::confidenceRounds(1500, 200);
    for (int i = 0; i < cycles; ++i) {
        const uint64_t captured = stats(a).framesCaptured;
        restart(a);
        waitFor([&] { return stats(a).framesCaptured >= captured + 1; });
        const uint64_t foldedBefore = a.folded;
        const auto began = std::chrono::steady_clock::now();
        stopOutside(a);
        if (std::chrono::steady_clock::now() - began < kShorterThanAnyFold)
            unexplainedFolds += a.folded - foldedBefore;
    }
    EXPECT_EQ(unexplainedFolds, 0u) << "calls that stood for more than one event";
    judge(a, "fast callback");
    close(a);
}

// Opens and closes of a channel while the board raises events on it: the event thread reads
// nothing of a channel the open is still building (the ThreadSanitizer pass judges it).
void ZnxEventContract::openWhileTheBoardRaisesEvents()
{
    std::atomic<bool> raising{true};
    RowThread raiser(raising, [&] {
        while (raising) {
            vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST);
            std::this_thread::sleep_for(20us);
        }
    });
    const int cycles = vhtest::confidenceRounds(30, 8);
    for (int i = 0; i < cycles; ++i) {
        Channel a;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_LOST)) << i;
        restart(a);
        close(a);
    }
}

// The callback of the pause after each stop gets a buffer and reads it for a while, as test events
// keep coming, while the application rebuilds the ring (a new buffer count) and starts again: the
// rebuild waits for the callback, whose buffer stays until it has released it (AddressSanitizer
// judges the reads).
void ZnxEventContract::rebuildWhileACallbackHoldsABuffer()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_LOST));
    std::atomic<bool> reading{false};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (!(bits & ZNX_INTRPT_TEST))
            return;
        uint64_t got[2] = {};
        // Between a rebuild and the next start the ring has no cursors: the get is refused.
        if (ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got) == 0 && got[0] != 0) {
            reading = true;
            const auto* p = reinterpret_cast<const volatile uint8_t*>(got[0]);
            uint32_t sum = 0;
            const auto until = std::chrono::steady_clock::now() + 2ms;
            while (std::chrono::steady_clock::now() < until)
                for (uint32_t i = 0; i < 32 * 16; ++i)
                    sum += p[i];
            (void)sum;
            reading = false;
        }
        ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr);
    });
    restart(a);
    std::atomic<bool> raising{true};
    RowThread raiser(raising, [&] {
        while (raising) {
            vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST);
            std::this_thread::sleep_for(20us);
        }
    });
    uint32_t overlapped = 0;
    const int cycles = vhtest::confidenceRounds(100, 20);
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u) << i;
        // A callback of the pause reads its buffer as the rebuild begins.
        overlapped += waitFor([&] { return reading.load(); });
        uint64_t n = 2 + i % 2;
        ASSERT_EQ(
            watch_("ZNX_ACQ_NUM_BUFFERS commit",
                   [&] { return ZNX_ParameterSet(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n); }),
            0u)
            << i;
        restart(a);
    }
    raiser.join();
    stopOutside(a);
    EXPECT_EQ(overlapped, static_cast<uint32_t>(cycles))
        << "rebuilds that began while a callback read its buffer";
    close(a);
}

// Check-and-wait (a start without a callback, or a run whose callback cleared the event handler)
// with test events waiting for a waiter that never comes; then the application sets a handler and
// stops, starts with a callback or closes: the call returns, and the events handed over to nobody
// reach the new callback, each once.
void ZnxEventContract::handlerSetWhileAHandOverWaits()
{
    enum class Ending { Stop, StartWithCallback, Close };
    for (Ending ending : {Ending::Stop, Ending::StartWithCallback, Ending::Close}) {
        for (bool fromCallback : {false, true}) {
            SCOPED_TRACE(std::string(fromCallback ? "the run's callback cleared the handler, "
                                                  : "started without a callback, ") +
                         (ending == Ending::Stop    ? "stop"
                          : ending == Ending::Close ? "close"
                                                    : "start"));
            Channel a;
            ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_LOST));
            uint64_t raised = 0;
            std::atomic<bool> clear{fromCallback}, cleared{false};
            // As the producer's last callback does: the run's callback clears the handler.
            const auto step = callbackStep([&](Channel& c, uint32_t) {
                if (clear.exchange(false)) {
                    ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr);
                    cleared = true;
                }
            });
            if (fromCallback) {
                restart(a);
                ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
                ++raised;
                ASSERT_TRUE(waitFor([&] { return cleared.load() && a.inside == 0; }))
                    << "the run's callback cleared the handler and returned";
            } else {
                ASSERT_EQ(watch_("ZNX_START NULL", [&] { return ZNX_StreamRead(a.h, ZNX_START, nullptr); }),
                          0u);
            }
            for (int i = 0; i < 3; ++i, ++raised)
                ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
            std::this_thread::sleep_for(20ms); // the event thread waits for a check-and-wait caller
            ASSERT_EQ(watch_("ZNX_EVENT_HANDLER",
                             [&] {
                                 return ZNX_StreamRead(a.h, ZNX_EVENT_HANDLER,
                                                       reinterpret_cast<void*>(&onEvent));
                             }),
                      0u);
            switch (ending) {
            case Ending::Stop:
                ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u);
                break;
            case Ending::StartWithCallback:
                restart(a);
                ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u);
                break;
            case Ending::Close: {
                ZnxHandle h = a.h;
                ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u);
                break;
            }
            }
            EXPECT_EQ(a.tests.load(), raised) << "test events delivered against those raised";
            close(a);
        }
    }
}

// The pause's callback starts its channel again (5 ms after the application began to unlock the
// buffers, while the unlock waits for it): the unlock, which found the engine off before it waited
// for the callback, finds it running after and refuses; the board never writes into unlocked
// memory. The same with a start and an unlock on two application threads.
void ZnxEventContract::unlockWhileACallbackRestarts()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 1000000, ZNX_INTRPT_FRAME_LOST));
    // The callback stays inside until the application is about to unlock, however long the
    // application takes to see it there.
    std::atomic<bool> inside{false}, unlocking{false}, restarting{true};
    std::atomic<uint32_t> restartsRefused{0};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (!(bits & ZNX_INTRPT_TEST) || !restarting)
            return;
        inside = true;
        waitFor([&] { return unlocking.load(); });
        std::this_thread::sleep_for(5ms);
        if (startChannel(c) != 0)
            ++restartsRefused;
        inside = false;
    });
    // A row that ends early lets the waiting callback go, so that the channel closes.
    const AtScopeEnd letGo([&] { unlocking = true; });
    const auto rebuild = [&](uint32_t n) {
        return watch_("ZNX_ACQ_NUM_BUFFERS commit",
                      [&] { return ZNX_ParameterSet(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n); });
    };
    const int cycles = vhtest::confidenceRounds(40, 10);
    uint32_t refused = 0;
    for (int i = 0; i < cycles; ++i) {
        restart(a);
        stopOutside(a);
        a.over = false; // the pause's callback starts a run of its own
        unlocking = false;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return inside.load(); }))
            << "the pause's callback got the test event, cycle " << i;
        unlocking = true;
        const uint32_t st = watch_("ZNX_UNLOCK", [&] { return ZNX_StreamRead(a.h, ZNX_UNLOCK, nullptr); });
        const auto s = stats(a);
        EXPECT_EQ(s.fault, "") << i;
        if (st == 0) {
            EXPECT_FALSE(s.running) << "buffers unlocked while the engine runs, cycle " << i;
        } else {
            EXPECT_EQ(st, ZNX_STATUS_BUSY) << i;
            ++refused;
        }
        ASSERT_TRUE(waitFor([&] { return !inside.load(); })) << "the pause's callback returned, cycle " << i;
        stopOutside(a);
        a.over = false;
        if (st == 0) {
            ASSERT_EQ(rebuild(2 + i % 2), 0u) << i; // a new ring for the next start
        }
    }
    EXPECT_GT(refused, 0u) << "unlocks that found the callback's run (" << restartsRefused.load()
                           << " of the callbacks' starts refused)";
    restarting = false;
    // A start and an unlock on two application threads.
    for (int i = 0; i < cycles; ++i) {
        std::thread starter([&] { startChannel(a); });
        const uint32_t st = watch_("ZNX_UNLOCK", [&] { return ZNX_StreamRead(a.h, ZNX_UNLOCK, nullptr); });
        starter.join();
        const auto s = stats(a);
        EXPECT_EQ(s.fault, "") << i;
        if (st == 0) {
            EXPECT_FALSE(s.running) << "buffers unlocked while the engine runs, cycle " << i;
        }
        stopOutside(a);
        a.over = false;
        if (st == 0) {
            ASSERT_EQ(rebuild(2 + i % 2), 0u) << i;
        }
    }
    close(a);
}

// Application threads get and release buffers all the time while another rebuilds the ring
// (a new buffer count), starts without a callback and stops; then the same get and release from
// another channel's callback against the application's rebuilds. The get reads the buffer it
// hands out under the lock that keeps it (AddressSanitizer judges it).
void ZnxEventContract::bufferGetBesideARebuild()
{
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 1000000, ZNX_INTRPT_FRAME_LOST));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 200000, ZNX_INTRPT_FRAME_LOST));
    const int cycles = vhtest::confidenceRounds(300, 100);
    std::atomic<bool> getting{true};
    // A get beside a rebuild hands out a buffer of the ring as it stands, or is refused as a get of
    // no buffer (none filled yet, none left, or the ring rebuilt under the hand-out): nothing else.
    std::atomic<uint64_t> otherAnswers{0};
    const auto getRelease = [&] {
        uint64_t got[2] = {};
        const uint32_t st = ZNX_StreamRead(a.h, ZNX_BUFFER_GET, got);
        if ((st == 0 && got[0] == 0) || (st != 0 && st != ZNX_STATUS_BAD_PARAMETER))
            ++otherAnswers;
        ZNX_StreamRead(a.h, ZNX_BUFFER_RELEASE, nullptr);
    };
    const auto rebuildStartStop = [&](int i) {
        uint32_t n = 2 + i % 2;
        ASSERT_EQ(
            watch_("ZNX_ACQ_NUM_BUFFERS commit",
                   [&] { return ZNX_ParameterSet(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n); }),
            0u)
            << i;
        ASSERT_EQ(watch_("ZNX_START NULL", [&] { return ZNX_StreamRead(a.h, ZNX_START, nullptr); }), 0u) << i;
        ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u) << i;
    };
    {
        // Several getters, so that one is often between taking a buffer and reading it.
        std::vector<std::thread> getters;
        for (int t = 0; t < 4; ++t)
            getters.emplace_back([&] {
                while (getting)
                    getRelease();
            });
        for (int i = 0; i < cycles; ++i)
            rebuildStartStop(i);
        getting = false;
        for (std::thread& t : getters)
            t.join();
    }
    EXPECT_EQ(otherAnswers.load(), 0u);
    // Stopped, a get hands out the buffer at the hand-out position as it is: whatever the getters'
    // timing, the ring they raced with is whole.
    uint64_t got[2] = {};
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_BUFFER_GET, got), 0u);
    EXPECT_NE(got[0], 0u);
    ZNX_StreamRead(a.h, ZNX_BUFFER_RELEASE, nullptr);
    // From the other channel's callback.
    const auto step = callbackStep([&](Channel& c, uint32_t) {
        if (&c == &b)
            getRelease();
    });
    restart(b);
    for (int i = 0; i < cycles; ++i)
        rebuildStartStop(i);
    stopOutside(b);
    EXPECT_EQ(otherAnswers.load(), 0u);
    EXPECT_EQ(stats(a).fault, "");
    close(b);
    close(a);
}

// A frame-start merge of two channels on software trigger: the partner's callback is busy (until
// 20 ms after the stop began) when the master's frame start and then the partner's are raised,
// and the master is stopped before the partner's thread gets to its record. Both raised the event
// before the stop: it reaches the master's run before the stop returns.
void ZnxEventContract::mergedEventBehindABusyPartner()
{
    scene_.judgeOrder = false;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1));
    for (Channel* c : {&a, &b})
        ASSERT_EQ(set(c->h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
    uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
    // The partner's callback stays busy until the stop has begun, however slow the machine.
    std::atomic<bool> busy{false}, stopping{false};
    // Every other cycle the master's own thread is still in its frame-end callback when the stop
    // begins: it catches up (and is done with the run) while the partner's thread is still busy.
    std::atomic<bool> masterBusy{false};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (&c == &b && (bits & ZNX_INTRPT_TEST)) {
            busy = true;
            waitFor([&] { return stopping.load(); });
            std::this_thread::sleep_for(20ms);
            busy = false;
        }
        if (&c == &a && (bits & ZNX_INTRPT_FRAME_END) && masterBusy)
            std::this_thread::sleep_for(20ms);
    });
    // A row that ends early lets the busy callback go, so that the channels close.
    const AtScopeEnd letGo([&] { stopping = true; });
    const auto trigger = [&](Channel& c) {
        const uint64_t sent = stats(c).framesSent;
        ASSERT_EQ(ZNX_StreamRead(c.h, ZNX_SWTRIG, nullptr), 0u);
        ASSERT_TRUE(waitFor([&] { return stats(c).framesSent > sent; })) << "the triggered frame";
    };
    const int cycles = vhtest::confidenceRounds(20, 5);
    for (int i = 0; i < cycles; ++i) {
        a.starts = 0;
        stopping = false;
        masterBusy = i % 2 == 1;
        restart(b);
        restart(a);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return busy.load(); })) << "the partner's callback is busy, cycle " << i;
        // The master's frame is whole (its frame start counted for the merge), and the partner's
        // frame start waits in the driver behind the busy callback.
        const uint64_t ends = a.ends;
        ASSERT_NO_FATAL_FAILURE(trigger(a));
        ASSERT_TRUE(waitFor([&] { return a.ends > ends; })) << "the master's frame end, cycle " << i;
        const size_t queued = vhkd::vboard::queuedEvents(0, 1);
        ASSERT_NO_FATAL_FAILURE(trigger(b));
        ASSERT_TRUE(waitFor([&] { return vhkd::vboard::queuedEvents(0, 1) > queued; }))
            << "the partner's frame start waits behind its busy callback, cycle " << i;
        stopping = true;
        stopOutside(a);
        EXPECT_EQ(a.starts.load(), 1u) << "merged frame starts of the stopped run, cycle " << i;
        stopOutside(b);
        a.over = b.over = false;
    }
    close(b);
    close(a);
}

// A callback clears its channel's handler and waits for the channel's next event with
// check-and-wait: the channel's own callback on its own thread, and the merge master's callback
// on its partner's thread waiting for the partner's next event. Only that thread hands events
// over, so the wait could never end: it is refused at once (busy), and the application's stop and
// close of the channel return.
void ZnxEventContract::checkAndWaitOnTheChannelsOwnThread()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "the master's callback on its partner's thread" : "the channel's own callback");
        Channel a, b;
        ASSERT_NO_FATAL_FAILURE(openSilentPair(a, b));
        // The merged callback comes on b's thread when b's test event completes the merge.
        Channel& waited = merged ? b : a;
        if (merged) {
            ASSERT_NO_FATAL_FAILURE(mergeOnTheTestBit(a, b));
        }
        std::atomic<bool> once{true};
        std::atomic<uint32_t> status{0};
        std::atomic<bool> returned{false};
        const auto step = callbackStep([&](Channel& c, uint32_t bits) {
            if (&c != &a || !(bits & ZNX_INTRPT_TEST) || !once.exchange(false))
                return;
            ZNX_StreamRead(waited.h, ZNX_EVENT_HANDLER, nullptr);
            uint32_t got = 0;
            status = watch_("ZNX_CHECK_AND_WAIT in a callback on the channel's own thread",
                            [&] { return ZNX_StreamRead(waited.h, ZNX_CHECK_AND_WAIT, &got); });
            returned = true;
        });
        restart(b);
        restart(a);
        if (merged) {
            // The master's test event counted first (its thread hands over the frame start after
            // it): the partner's completes the merge, on the partner's thread.
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
            ASSERT_TRUE(waitFor([&] { return a.starts.load() > 0; }));
        }
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, merged ? 1 : 0, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return returned.load(); }));
        EXPECT_EQ(status.load(), ZNX_STATUS_BUSY);
        // The channel goes on: the next event is held for a check-and-wait caller on another thread.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, merged ? 1 : 0, ZNX_INTRPT_FRAME_START), 0u);
        uint32_t got = 0;
        EXPECT_EQ(
            watch_("ZNX_CHECK_AND_WAIT", [&] { return ZNX_StreamRead(waited.h, ZNX_CHECK_AND_WAIT, &got); }),
            0u);
        EXPECT_EQ(got, static_cast<uint32_t>(ZNX_INTRPT_FRAME_START));
        for (Channel* c : {&a, &b}) {
            ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(c->h, ZNX_STOP, nullptr); }), 0u);
            ZnxHandle h = c->h;
            ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u);
            close(*c);
        }
    }
}

// A callback on a merge partner's thread clears the master's handler and waits for the master's
// next event with check-and-wait: the master's merged callback, and the partner's own. The master's
// stop waits for its partners' threads (their merged events of the run reach it first), so the wait
// would hold the stop until an event came: it is refused at once (busy), and the application's stop
// of the master returns without one.
void ZnxEventContract::checkAndWaitOnTheMasterOnAPartnersThread()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    for (bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "the master's merged callback on its partner's thread"
                            : "the partner's own callback");
        Channel a, b;
        ASSERT_NO_FATAL_FAILURE(openSilentPair(a, b));
        ASSERT_NO_FATAL_FAILURE(mergeOnTheTestBit(a, b));
        std::atomic<bool> once{true};
        std::atomic<uint32_t> status{0};
        std::atomic<bool> entered{false}, returned{false};
        const auto step = callbackStep([&](Channel& c, uint32_t bits) {
            const bool mine = merged ? (&c == &a && (bits & ZNX_INTRPT_TEST))
                                     : (&c == &b && (bits & ZNX_INTRPT_FRAME_START));
            if (!mine || !once.exchange(false))
                return;
            ZNX_StreamRead(a.h, ZNX_EVENT_HANDLER, nullptr);
            entered = true;
            uint32_t got = 0;
            status = ZNX_StreamRead(a.h, ZNX_CHECK_AND_WAIT, &got);
            returned = true;
        });
        restart(b);
        restart(a);
        if (merged) {
            // The master's test event counted first: the partner's completes the merge, on the
            // partner's thread.
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
            ASSERT_TRUE(waitFor([&] { return a.starts.load() > 0; }));
        }
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, merged ? ZNX_INTRPT_TEST : ZNX_INTRPT_FRAME_START), 0u);
        ASSERT_TRUE(waitFor([&] { return entered.load(); }));
        std::atomic<bool> going{true}, stopped{false};
        std::atomic<uint32_t> stopStatus{~0u};
        RowThread stopper(going, [&] {
            stopStatus = ZNX_StreamRead(a.h, ZNX_STOP, nullptr);
            stopped = true;
        });
        EXPECT_TRUE(waitFor([&] { return stopped.load(); })) << "the master's stop waited for the wait";
        if (!stopped) {
            // Let the wait and the stop go: an event of the master, held for the waiter.
            vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START);
            ASSERT_TRUE(waitFor([&] { return stopped.load(); }));
        }
        stopper.join();
        EXPECT_EQ(stopStatus.load(), 0u);
        ASSERT_TRUE(waitFor([&] { return returned.load(); }));
        EXPECT_EQ(status.load(), ZNX_STATUS_BUSY);
        ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(b.h, ZNX_STOP, nullptr); }), 0u);
        close(b);
        close(a);
    }
}

// The merge master (its partner on the other board) is restarted many times, more often than the
// runs the merge keeps: from the application, from its own callback and from another channel's
// callback. In each run the partner's test event comes first, then two of the master's: the first
// pairs with the partner's, the second is left over. The partner's event of the next run never
// pairs with that leftover, and each run's pair reaches the callback once.
void ZnxEventContract::mergedEventsPairWithinTheMastersRun()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    enum class By { App, OwnCallback, OtherChannel };
    for (By by : {By::App, By::OwnCallback, By::OtherChannel}) {
        SCOPED_TRACE(by == By::App           ? "restarted by the application"
                     : by == By::OwnCallback ? "restarted by its own callback"
                                             : "restarted by another channel's callback");
        Channel a, p, x;
        constexpr uint64_t kHour = 3600ull * 1000000000ull;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, kHour, ZNX_INTRPT_FRAME_START));
        ASSERT_NO_FATAL_FAILURE(open(p, 1, 0, kHour, ZNX_INTRPT_FRAME_START));
        ASSERT_NO_FATAL_FAILURE(open(x, 0, 1, kHour, ZNX_INTRPT_FRAME_START));
        ASSERT_NO_FATAL_FAILURE(mergeOnTheTestBit(a, p));
        std::atomic<bool> restartNow{false}, restarted{false};
        std::atomic<uint32_t> restartStatus{0};
        Channel& restarter = by == By::OwnCallback ? a : x;
        const auto step = callbackStep([&](Channel& c, uint32_t bits) {
            if (&c != &restarter || !(bits & ZNX_INTRPT_FRAME_START) || !restartNow.exchange(false))
                return;
            restartStatus = startChannel(a);
            restarted = true;
        });
        restart(x);
        restart(p);
        restart(a);
        // Every record raised on `c` before now has been handed over once its thread has called
        // back for a frame start raised after them.
        auto sync = [&](Channel& c) {
            const uint64_t starts = c.starts;
            ASSERT_EQ(vhkd::vboard::raiseEvent(c.board, c.index, ZNX_INTRPT_FRAME_START), 0u);
            ASSERT_TRUE(waitFor([&] { return c.starts > starts; }));
        };
        const uint64_t runs = 12;
        for (uint64_t i = 0; i < runs; ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            ASSERT_EQ(vhkd::vboard::raiseEvent(1, 0, ZNX_INTRPT_TEST), 0u);
            ASSERT_NO_FATAL_FAILURE(sync(p));
            ASSERT_NO_FATAL_FAILURE(sync(a));
            EXPECT_EQ(a.tests.load(), i) << "the partner's event paired with an event of an earlier run";
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
            ASSERT_NO_FATAL_FAILURE(sync(a));
            EXPECT_EQ(a.tests.load(), i + 1) << "the run's pair";
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
            if (by == By::App) {
                ASSERT_NO_FATAL_FAILURE(sync(a));
                restart(a);
                continue;
            }
            restarted = false;
            restartNow = true;
            const uint64_t starts = restarter.starts;
            ASSERT_EQ(vhkd::vboard::raiseEvent(restarter.board, restarter.index, ZNX_INTRPT_FRAME_START), 0u);
            ASSERT_TRUE(waitFor([&] { return restarted.load() && restarter.starts > starts; }));
            EXPECT_EQ(restartStatus.load(), 0u);
        }
        ASSERT_NO_FATAL_FAILURE(sync(p));
        ASSERT_NO_FATAL_FAILURE(sync(a));
        stopOutside(a);
        EXPECT_EQ(a.tests.load(), runs) << "merged test events";
        stopOutside(p);
        stopOutside(x);
    }
}

// A start that fails (the application unlocked the ring, so there is none to arm) begins no run:
// its callback is never called, and the events raised after it belong to the pause of the run
// before, which reaches that run's callback.
std::atomic<uint64_t> g_failedStartCalls{0};
void onFailedStartEvent(uint32_t, uint32_t, void*)
{
    ++g_failedStartCalls;
}

void ZnxEventContract::aFailedStartBeginsNoRun()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
    g_failedStartCalls = 0;
    restart(a);
    stopOutside(a);
    a.over = false;
    ASSERT_EQ(watch_("ZNX_UNLOCK", [&] { return ZNX_StreamRead(a.h, ZNX_UNLOCK, nullptr); }), 0u);
    EXPECT_EQ(
        watch_("ZNX_START",
               [&] { return ZNX_StreamRead(a.h, ZNX_START, reinterpret_cast<void*>(&onFailedStartEvent)); }),
        ZNX_STATUS_BAD_PARAMETER);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
    EXPECT_TRUE(waitFor([&] { return a.tests.load() + g_failedStartCalls.load() > 0; }));
    EXPECT_EQ(a.tests.load(), 1u) << "the event of the pause";
    EXPECT_EQ(g_failedStartCalls.load(), 0u) << "calls of the failed start's callback";
    close(a);
}

// Two channels lock the same region of the application's memory and each builds its ring in it
// (their buffers side by side). One channel lets its ring and its lock of the region go while the
// other captures: the other's ring stays locked, and the board writes into no memory let go.
void ZnxEventContract::twoChannelsRingsInOneRegion()
{
    scene_.watch = &watch_;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 200000, ZNX_INTRPT_FRAME_START));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 200000, ZNX_INTRPT_FRAME_START));
    constexpr size_t kPage = 4096;
    struct Region {
        uint64_t address, length;
    };
    std::unique_ptr<uint8_t[]> memory(new uint8_t[6 * kPage]());
    const uint64_t base = (reinterpret_cast<uint64_t>(memory.get()) + kPage - 1) / kPage * kPage;
    Region region{base, 4 * kPage};
    struct Pointer {
        uint64_t address, context;
    };
    Pointer forA[] = {{base, 1}, {base + kPage, 2}, {0, 0}};
    Pointer forB[] = {{base + 2 * kPage, 3}, {base + 3 * kPage, 4}, {0, 0}};
    for (auto [c, pointers] : {std::pair{&a, forA}, std::pair{&b, forB}}) {
        ASSERT_EQ(ZNX_StreamRead(c->h, ZNX_USER_LOCK, &region), 0u);
        ASSERT_EQ(set(c->h, ZNX_DST_PTR_TYPE, ZNX_DST_PTR_USER_VIRT), 0u);
        ASSERT_EQ(set(c->h, ZNX_ACQ_BLOCKING, 0), 0u);
        ASSERT_EQ(ZNX_ParameterSet(c->h, ZNX_DST_PTRS_VIRT | ZNX_PARAM_FLAG_COMMIT, pointers), 0u);
    }
    restart(a);
    restart(b);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 1, 3, 30000));
    stopOutside(a);
    ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_UNLOCK, nullptr), 0u);
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &region), 0u) << "a's ring is gone";
    const uint64_t captured = stats(b).framesCaptured;
    ASSERT_TRUE(waitFor([&] { return stats(b).framesCaptured >= captured + 3 || !stats(b).fault.empty(); }));
    stopOutside(b);
    EXPECT_EQ(stats(b).fault, "") << "the board wrote into memory no longer locked";
    close(b);
    close(a);
}

// A merge partner leaves the merge while the master runs: it closes and another channel opens into
// its slot, or it names no master any more. A partner that left holds nothing back: the master's
// frame starts reach its callback, one each.
void ZnxEventContract::mergePartnerLeavesDuringARun()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "the partner closes, another channel opens into its slot"
                            : "the partner names no master");
        Channel a, b, c;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 1000000, ZNX_INTRPT_FRAME_START));
        ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 1000000, ZNX_INTRPT_FRAME_START));
        for (Channel* ch : {&a, &b}) {
            ASSERT_EQ(set(ch->h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
        }
        uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
        ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
        ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
        restart(a);
        if (closes) {
            close(b);
            ASSERT_NO_FATAL_FAILURE(open(c, 1, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
        } else {
            uint32_t none = 0;
            ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &none), 0u);
        }
        const uint64_t triggers = 3;
        for (uint64_t i = 0; i < triggers; ++i) {
            const uint64_t sent = stats(a).framesSent;
            ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_SWTRIG, nullptr), 0u);
            ASSERT_TRUE(waitFor([&] { return stats(a).framesSent > sent; }));
        }
        waitFor([&] { return a.starts >= triggers; });
        stopOutside(a);
        EXPECT_EQ(a.starts.load(), triggers) << "the master's frame starts";
        close(c);
        close(b);
        close(a);
    }
}

// The merge master restarts from another channel's callback (a start there waits for no event
// thread) while its partner's callback is busy: the merged frame start both raised before the
// restarts completes on the partner's thread only after them, and reaches the run it was raised
// in once. The next frame start of the master then waits for the partner's next one, as a merge
// does: nothing of the run that ended pairs with the runs after it.
void ZnxEventContract::mergedEventBehindABusyPartnerWhileACallbackRestartsTheMaster()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    Channel a, b, c;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1));
    ASSERT_NO_FATAL_FAILURE(open(c, 1, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
    for (Channel* ch : {&a, &b}) {
        ASSERT_EQ(set(ch->h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0u);
    }
    uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
    std::atomic<bool> busy{false}, release{false};
    std::atomic<int> restarts{0};
    const auto step = callbackStep([&](Channel& ch, uint32_t bits) {
        if (&ch == &b && (bits & ZNX_INTRPT_TEST)) {
            busy = true;
            waitFor([&] { return release.load(); });
            busy = false;
        }
        if (&ch == &c && (bits & ZNX_INTRPT_TEST)) {
            startChannel(a);
            ++restarts;
        }
    });
    // A row that ends early lets the busy callback go, so that the channels close.
    const AtScopeEnd letGo([&] { release = true; });
    const auto trigger = [&](Channel& ch) {
        const uint64_t sent = stats(ch).framesSent;
        ASSERT_EQ(ZNX_StreamRead(ch.h, ZNX_SWTRIG, nullptr), 0u);
        ASSERT_TRUE(waitFor([&] { return stats(ch).framesSent > sent; }));
    };
    const int cycles = vhtest::confidenceRounds(10, 3);
    for (int i = 0; i < cycles; ++i) {
        a.starts = 0;
        restarts = 0;
        release = false;
        restart(c);
        restart(b);
        restart(a);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return busy.load(); }));
        const uint64_t ends = a.ends;
        ASSERT_NO_FATAL_FAILURE(trigger(a));
        ASSERT_TRUE(waitFor([&] { return a.ends > ends; }));
        ASSERT_NO_FATAL_FAILURE(trigger(b));
        // Restarts from the callback, each while the partner's frame start waits behind its callback.
        const int kRestarts = 3;
        for (int r = 0; r < kRestarts; ++r) {
            ASSERT_EQ(vhkd::vboard::raiseEvent(1, 0, ZNX_INTRPT_TEST), 0u);
            ASSERT_TRUE(waitFor([&] { return restarts.load() > r; }));
        }
        EXPECT_TRUE(busy.load()) << "the partner's callback returned before the restarts (cycle " << i
                                 << " proves nothing)";
        release = true;
        EXPECT_TRUE(waitFor([&] { return a.starts.load() >= 1; }))
            << "the merged frame start of the run the restarts ended, cycle " << i;
        // The master's next frame start waits for the partner's.
        ASSERT_NO_FATAL_FAILURE(trigger(a));
        ASSERT_TRUE(waitFor([&] { return a.ends > ends + 1; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(a.starts.load(), 1u) << "a merged frame start before the partner had it, cycle " << i;
        ASSERT_NO_FATAL_FAILURE(trigger(b));
        EXPECT_TRUE(waitFor([&] { return a.starts.load() >= 2; }))
            << "the next merged frame start, cycle " << i;
        stopOutside(a);
        stopOutside(b);
        stopOutside(c);
        EXPECT_EQ(a.starts.load(), 2u) << "merged frame starts, cycle " << i;
        a.over = b.over = c.over = false;
    }
    close(c);
    close(b);
    close(a);
}

// The capture buffers lie in the application's memory, inside a region it locked: the region is not
// unlocked while a buffer of the ring lies in it (busy), from the application or from another
// channel's callback, running or stopped, so the board never writes into memory no longer locked;
// once the ring is unlocked the region is. A region no buffer lies in is unlocked at any time.
void ZnxEventContract::userUnlockOfTheRingsMemory()
{
    scene_.watch = &watch_;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 200000, ZNX_INTRPT_FRAME_START));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 200000, ZNX_INTRPT_FRAME_START));
    constexpr size_t kPage = 4096;
    struct Region {
        uint64_t address, length;
    };
    std::unique_ptr<uint8_t[]> memory(new uint8_t[5 * kPage]());
    const uint64_t base = (reinterpret_cast<uint64_t>(memory.get()) + kPage - 1) / kPage * kPage;
    Region ring{base, 2 * kPage}, spare{base + 3 * kPage, kPage};
    ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_USER_LOCK, &ring), 0u);
    struct Pointer {
        uint64_t address, context;
    } pointers[] = {{base, 1}, {base + kPage, 2}, {0, 0}};
    ASSERT_EQ(set(a.h, ZNX_DST_PTR_TYPE, ZNX_DST_PTR_USER_VIRT), 0u);
    ASSERT_EQ(set(a.h, ZNX_ACQ_BLOCKING, 0), 0u);
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_DST_PTRS_VIRT | ZNX_PARAM_FLAG_COMMIT, pointers), 0u);
    std::atomic<uint32_t> fromCallback{0};
    std::atomic<bool> trying{false}, tried{false};
    const auto step = callbackStep([&](Channel& c, uint32_t) {
        if (&c == &b && !trying.exchange(true)) {
            fromCallback = ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &ring);
            tried = true;
        }
    });
    restart(a);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 30000));
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &ring), ZNX_STATUS_BUSY) << "running";
    restart(b);
    ASSERT_TRUE(waitFor([&] { return tried.load(); }));
    EXPECT_EQ(fromCallback.load(), ZNX_STATUS_BUSY) << "from another channel's callback";
    stopOutside(b);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 6, 30000));
    EXPECT_EQ(stats(a).fault, "");
    ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_USER_LOCK, &spare), 0u);
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &spare), 0u) << "a region no buffer lies in";
    stopOutside(a);
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &ring), ZNX_STATUS_BUSY) << "stopped, the ring in it";
    restart(a);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 30000));
    stopOutside(a);
    EXPECT_EQ(stats(a).fault, "") << "the board wrote into memory no longer locked";
    ASSERT_EQ(ZNX_StreamRead(a.h, ZNX_UNLOCK, nullptr), 0u);
    EXPECT_EQ(ZNX_StreamRead(a.h, ZNX_USER_UNLOCK, &ring), 0u) << "once the ring is unlocked";
    close(b);
    close(a);
}

// A callback starts a channel without a callback (its own, or another's from that channel's
// callback, which then stops it as well) while test events of the run it ends still wait in the
// driver behind the channel's busy callback: a start or stop inside a callback waits for nothing,
// and those events still reach the ended run's callback, each once, after the callback returns.
// Events raised after the start wait for a check-and-wait caller.
void ZnxEventContract::startWithoutACallbackInsideACallback()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "the channel's own callback" : "another channel's callback");
        Channel a, b;
        ASSERT_NO_FATAL_FAILURE(openSilentPair(a, b));
        std::atomic<int> inside{0};
        std::atomic<bool> release{false}, started{false};
        std::atomic<uint32_t> status{0};
        Channel& actor = own ? a : b;
        // a's callback is busy (its test events wait in the driver) until the start is done.
        const auto step = callbackStep([&](Channel& c, uint32_t bits) {
            if (!(bits & ZNX_INTRPT_FRAME_START))
                return;
            ++inside;
            waitFor([&] { return release.load(); });
            if (&c == &actor) {
                status = ZNX_StreamRead(a.h, ZNX_START, nullptr);
                if (!own && status == 0)
                    status = ZNX_StreamRead(a.h, ZNX_STOP, nullptr);
                started = true;
            }
            waitFor([&] { return started.load(); });
        });
        // A row that ends early lets the busy callbacks go, so that the channels close.
        const AtScopeEnd letGo([&] {
            release = true;
            started = true;
        });
        restart(a);
        restart(b);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
        if (!own) {
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_START), 0u);
        }
        ASSERT_TRUE(waitFor([&] { return inside.load() == (own ? 1 : 2); }));
        const uint64_t raised = 4;
        for (uint64_t i = 0; i < raised; ++i)
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
        release = true;
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
        EXPECT_EQ(status.load(), 0u);
        EXPECT_TRUE(waitFor([&] { return a.tests.load() >= raised; }))
            << "test events of the ended run delivered: " << a.tests.load();
        // After the start a's events wait for check-and-wait.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_LOST), 0u);
        uint32_t got = 0;
        EXPECT_EQ(watch_("ZNX_CHECK_AND_WAIT", [&] { return ZNX_StreamRead(a.h, ZNX_CHECK_AND_WAIT, &got); }),
                  0u);
        EXPECT_EQ(got, static_cast<uint32_t>(ZNX_INTRPT_FRAME_LOST));
        EXPECT_EQ(a.tests.load(), raised);
        stopOutside(b);
        stopOutside(a);
        close(b);
        close(a);
    }
}

// The application starts the channel while its callback runs; the callback starts the channel
// itself after the application's start has ended the run (inside a callback a start waits for
// nothing) and goes on for a while, as the engine fills buffers. The application's start, which
// found the engine off before it waited for the callback, takes that decision again: it ends the
// callback's run before it begins its own, and the buffers then handed out hold frames of its run
// only, each newer than the one handed out before it. Judged by the frame number each buffer carries
// (its first pixel), never by the time its callback came: the callback's run ended after the callback
// read how many frames had been sent, so a frame below that count is of the ended run, however late
// the callback that gets it runs on a loaded machine.
void ZnxEventContract::startWhileTheCallbackStartsTheChannel()
{
    scene_.watch = &watch_;
    scene_.judgeOrder = false;
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 200000000, ZNX_INTRPT_BUFFER_READY));
    ASSERT_EQ(set(a.h, ZNX_ACQ_BLOCKING, 0), 0u);
    std::atomic<bool> appStarting{false}, inside{false};
    std::atomic<int> sleepMs{500};
    std::atomic<uint64_t> checked{0}, stale{0};
    std::atomic<bool> checking{false};
    // The frames sent when the callback's run was last seen running, and the frame of the buffer
    // handed out last in this cycle (none yet: -1). The pattern's first pixel is the frame number
    // modulo 256; a cycle spans far fewer frames, so a difference modulo 256 below 128 is "not older".
    std::atomic<uint64_t> endedRunBelow{0};
    std::atomic<int> lastHanded{-1};
    const auto notOlder = [](uint8_t frame, uint8_t than) { return uint8_t(frame - than) < 128; };
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (bits & ZNX_INTRPT_TEST) {
            inside = true;
            waitFor([&] { return appStarting.load(); });
            std::this_thread::sleep_for(10ms); // the application's stop waits for this callback
            startChannel(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs.load()));
            endedRunBelow = stats(c).framesSent;
            inside = false;
        }
        if ((bits & ZNX_INTRPT_BUFFER_READY) && checking) {
            uint64_t got[2] = {};
            if (ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got) == 0 && got[0] != 0) {
                const uint8_t frame = *reinterpret_cast<const uint8_t*>(got[0]);
                const uint8_t newest = static_cast<uint8_t>(stats(c).framesSent - 1);
                const int last = lastHanded.exchange(frame);
                ++checked;
                const bool ofThisRun = notOlder(frame, static_cast<uint8_t>(endedRunBelow.load()));
                const bool newerThanLast = last < 0 || (frame != last && notOlder(frame, uint8_t(last)));
                if (!ofThisRun || !newerThanLast || !notOlder(newest, frame))
                    ++stale;
            }
            ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr);
        }
    });
    // A row that ends early lets the waiting callback go, so that the channel closes.
    const AtScopeEnd letGo([&] { appStarting = true; });
    const int cycles = vhtest::confidenceRounds(8, 4);
    for (int i = 0; i < cycles; ++i) {
        checking = false;
        appStarting = false;
        sleepMs = 500 + 200 * (i % 3); // the callback's run fills two to four buffers
        restart(a);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return inside.load(); }));
        appStarting = true;
        restart(a);
        ASSERT_FALSE(inside.load());
        const uint64_t before = checked;
        lastHanded = -1;
        checking = true;
        ASSERT_TRUE(waitFor([&] { return checked >= before + 3; })) << i;
        checking = false;
        stopOutside(a);
        a.over = false;
    }
    EXPECT_EQ(stale.load(), 0u) << "buffers handed out that held a frame of the ended run, or one not newer "
                                   "than the buffer handed out before, of "
                                << checked.load();
    EXPECT_EQ(stats(a).fault, "");
    close(a);
}

// Blocking capture into three buffers, frames every 0.5 ms: the callback gets each ready buffer and
// holds it 1 to 20 ms, while one application thread stops and starts the channel and another
// commits a ring of three and of four buffers in turn (four is refused busy while the engine runs).
// A refused commit leaves no trace: the size reads as before, a later commit while running is not
// refused because of it, the next start keeps the ring it had, and the board writes no frame into
// a buffer the callback holds (the virtual board counts its writes into host memory).
void ZnxEventContract::refusedRingCommitLeavesNoTrace()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(
        open(a, 0, 0, 500000, kFrameEvents | ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY));
    ASSERT_EQ(set(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, 3), 0u);
    vhkd::vboard::countHostWrites(true);
    const AtScopeEnd uncount([] { vhkd::vboard::countHostWrites(false); });
    const uint32_t bytes = 32 * 16;
    std::atomic<uint64_t> held{0}, rewritten{0};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (!(bits & ZNX_INTRPT_BUFFER_READY))
            return;
        uint64_t got[2] = {};
        if (ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got) == 0 && got[0] != 0) {
            const void* data = reinterpret_cast<const void*>(got[0]);
            const uint64_t before = vhkd::vboard::hostWrites(data, bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + c.calls % 20));
            if (vhkd::vboard::hostWrites(data, bytes) != before)
                ++rewritten;
            ++held;
        }
        ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr);
    });
    const auto ringSize = [&] {
        uint32_t n = 0;
        EXPECT_EQ(ZNX_ParameterGet(a.h, ZNX_ACQ_NUM_BUFFERS, &n), 0u);
        return n;
    };
    // One refused commit, step by step.
    restart(a);
    uint32_t four = 4;
    EXPECT_EQ(ZNX_ParameterSet(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &four), ZNX_STATUS_BUSY);
    EXPECT_EQ(ringSize(), 3u) << "the refused size reads back";
    EXPECT_EQ(set(a.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                  ZNX_INTRPT_GLOBAL_ENABLE | kFrameEvents | ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY),
              0u)
        << "a commit after a refused one is refused too";
    EXPECT_LE(stats(a).credits, 3u) << "image credits beyond the ring's three buffers";
    stopOutside(a);
    EXPECT_LE(stats(a).credits, 3u) << "the stop's commit wrote the refused ring's credits";
    restart(a);
    EXPECT_EQ(ringSize(), 3u) << "the next start applied the refused size";
    // Then against each other, from two application threads.
    std::atomic<bool> committing{true};
    std::atomic<uint64_t> refused{0};
    RowThread committer(committing, [&] {
        for (uint32_t i = 0; committing; ++i) {
            uint32_t n = 3 + i % 2;
            const uint32_t st = watch_("ZNX_ACQ_NUM_BUFFERS commit", [&] {
                return ZNX_ParameterSet(a.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n);
            });
            if (st == ZNX_STATUS_BUSY)
                ++refused;
            std::this_thread::sleep_for(std::chrono::microseconds(300 + 200 * (i % 5)));
        }
    });
    const int cycles = vhtest::confidenceRounds(60, 15);
    for (int i = 0; i < cycles; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 20));
        stopOutside(a);
        a.over = false;
        restart(a);
    }
    committer.join();
    stopOutside(a);
    EXPECT_GT(refused.load(), 0u) << "commits refused while the engine ran";
    EXPECT_GT(held.load(), 0u) << "buffers the callback held";
    EXPECT_EQ(rewritten.load(), 0u) << "buffers the board wrote into while the callback held them, of "
                                    << held.load();
    EXPECT_EQ(stats(a).fault, "");
    close(a);
}

// A callback tries to close its channel on every call (refused: a close waits for the callbacks)
// while the application stops, starts and reads a parameter: none of those fails because of the
// refused closes, and the application's own close, made while the callback keeps trying, closes
// the channel at once (never busy). The handle works again after each refusal.
void ZnxEventContract::refusedCloseLeavesTheHandleAsItWas()
{
    const int cycles = vhtest::confidenceRounds(10, 3);
    for (int i = 0; i < cycles; ++i) {
        Channel a;
        ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 200000)) << i;
        std::atomic<uint64_t> tried{0}, closedByCallback{0};
        const auto step = callbackStep([&](Channel& c, uint32_t) {
            ZnxHandle h = c.h;
            if (h == 0)
                return;
            ++tried;
            if (ZNX_Close(&h) == 0)
                ++closedByCallback;
        });
        restart(a);
        uint64_t failures = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (int k = 0; tried < 100 && std::chrono::steady_clock::now() < deadline; ++k) {
            std::this_thread::sleep_for(200us);
            uint32_t x = 0;
            failures += ZNX_ParameterGet(a.h, ZNX_ROI_XLENGTH, &x) != 0 || x != 32;
            if (k % 20 == 0) {
                failures +=
                    endingRun(a, true, [&] {
                        return watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); });
                    }) != 0;
                failures += endingRun(a, true, [&] {
                                return watch_("ZNX_START", [&] { return startChannel(a); });
                            }) != 0;
            }
        }
        EXPECT_GE(tried.load(), 100u) << "closes the callback tried, cycle " << i;
        EXPECT_EQ(closedByCallback.load(), 0u) << "a close from the callback was not refused, cycle " << i;
        EXPECT_EQ(failures, 0u) << "calls that failed beside the refused closes, cycle " << i;
        // The application's close, while the callback keeps trying.
        ZnxHandle h = a.h;
        EXPECT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u) << "cycle " << i;
        a.over = true;
        EXPECT_EQ(a.inside.load(), 0) << "a callback ran after the close returned, cycle " << i;
        uint32_t x = 0;
        EXPECT_EQ(ZNX_ParameterGet(a.h, ZNX_ROI_XLENGTH, &x), ZNX_STATUS_BAD_HANDLE) << "closed, cycle " << i;
        EXPECT_EQ(watch_("ZNX_Destroy", [&] { return ZNX_Destroy(&a.h); }), 0u) << "cycle " << i;
    }
}

// One thread sets a parameter on a channel again and again while another closes that channel and
// opens another (on another board) into the board library's slot it left, then closes that one and
// opens the first again: no call meant for a closed channel reaches the one opened since (its
// value stays its own), and each call either reaches its own channel or fails with a bad handle.
void ZnxEventContract::callsRacingACloseAndAnOpenIntoTheSameSlot()
{
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    std::atomic<ZnxHandle> target{a.h};
    std::atomic<bool> calling{true};
    std::atomic<uint64_t> reached{0}, bad{0}, other{0};
    RowThread caller(calling, [&] {
        while (calling) {
            uint32_t marker = 48;
            const uint32_t st = ZNX_ParameterSet(target.load(), ZNX_ROI_XLENGTH, &marker);
            if (st == 0)
                ++reached;
            else if (st == ZNX_STATUS_BAD_HANDLE)
                ++bad;
            else
                ++other;
        }
    });
    const int cycles = vhtest::confidenceRounds(200, 50);
    for (int i = 0; i < cycles; ++i) {
        ZnxHandle h = a.h;
        ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u) << i;
        ASSERT_NO_FATAL_FAILURE(open(b, 1, 0)) << i;
        uint32_t x = 0;
        ASSERT_EQ(ZNX_ParameterGet(b.h, ZNX_ROI_XLENGTH, &x), 0u);
        EXPECT_EQ(x, 32u) << "a set meant for the closed channel reached the one opened since, cycle " << i;
        ASSERT_EQ(watch_("ZNX_Destroy", [&] { return ZNX_Destroy(&b.h); }), 0u);
        ASSERT_EQ(watch_("ZNX_Open", [&] { return ZNX_Open(a.h); }), 0u) << i;
        ASSERT_EQ(set(a.h, ZNX_ROI_XLENGTH, 32), 0u);
    }
    caller.join();
    EXPECT_GT(reached.load(), 0u);
    EXPECT_EQ(other.load(), 0u) << "calls that failed otherwise than with a bad handle";
}

// Two application threads wait for the events of one channel without a callback, with
// check-and-wait, while test events are raised: the threads take turns, each event goes to one of
// them, and neither is displaced (no ZNX_STATUS_ABORTED, no retry spinning).
void ZnxEventContract::twoThreadsCheckAndWaitOnOneChannel()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 1000000, ZNX_INTRPT_TEST));
    ASSERT_EQ(watch_("ZNX_START", [&] { return ZNX_StreamRead(a.h, ZNX_START, nullptr); }), 0u);
    const uint64_t events = static_cast<uint64_t>(vhtest::confidenceRounds(400, 100));
    std::atomic<uint64_t> taken{0}, aborted{0}, returns{0}, otherStatus{0};
    std::atomic<bool> waiting{true};
    const auto waiter = [&] {
        while (waiting) {
            uint32_t bits = 0;
            const uint32_t st = ZNX_StreamRead(a.h, ZNX_CHECK_AND_WAIT, &bits);
            ++returns;
            if (st == 0 && (bits & ZNX_INTRPT_TEST))
                ++taken;
            else if (st == ZNX_STATUS_ABORTED)
                ++aborted;
            else if (st != 0 && st != ZNX_STATUS_BAD_HANDLE)
                ++otherStatus;
        }
    };
    RowThread first(waiting, waiter);
    std::atomic<bool> alsoWaiting{true};
    RowThread second(alsoWaiting, waiter);
    for (uint64_t i = 0; i < events; ++i) {
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
        ASSERT_TRUE(waitFor([&] { return taken.load() > i; })) << "event " << i << " taken";
    }
    EXPECT_EQ(taken.load(), events);
    EXPECT_EQ(aborted.load(), 0u) << "waits displaced by the other thread's";
    EXPECT_EQ(otherStatus.load(), 0u);
    EXPECT_LE(returns.load(), events + 2) << "check-and-wait returned without an event";
    // The close ends both waits (they see a bad handle), then the threads end.
    waiting = false;
    alsoWaiting = false;
    ZnxHandle h = a.h;
    EXPECT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u);
    first.join();
    second.join();
    EXPECT_EQ(taken.load(), events);
}

// A merge master without a callback keeps its merged events for check-and-wait whichever channel's
// thread completes them: its own (it raised the bit last) or its partner's. Which thread that is
// depends only on the order the two channels raise the bit in, which a client does not control.
void ZnxEventContract::mergedEventKeptForAMasterWithoutACallback()
{
    for (bool partnerLast : {false, true}) {
        SCOPED_TRACE(partnerLast ? "the partner raises the bit last" : "the master raises the bit last");
        Channel a, b;
        ASSERT_NO_FATAL_FAILURE(openSilentPair(a, b));
        ASSERT_NO_FATAL_FAILURE(mergeOnTheTestBit(a, b));
        for (Channel* c : {&a, &b})
            ASSERT_EQ(watch_("ZNX_START", [&] { return ZNX_StreamRead(c->h, ZNX_START, nullptr); }), 0u);
        // The first channel's bit is counted once its thread has handed over the frame start raised
        // after it (kept for that channel's check-and-wait).
        Channel& first = partnerLast ? a : b;
        Channel& last = partnerLast ? b : a;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, first.index, ZNX_INTRPT_TEST), 0u);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, first.index, ZNX_INTRPT_FRAME_START), 0u);
        uint32_t got = 0;
        ASSERT_EQ(watch_("ZNX_CHECK_AND_WAIT",
                         [&] { return ZNX_StreamRead(first.h, ZNX_CHECK_AND_WAIT, &got); }),
                  0u);
        ASSERT_EQ(got, static_cast<uint32_t>(ZNX_INTRPT_FRAME_START));
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, last.index, ZNX_INTRPT_TEST), 0u);
        uint32_t merged = 0;
        EXPECT_TRUE(waitFor([&] {
            uint32_t bits = 0;
            if (ZNX_StreamRead(a.h, ZNX_CHECK_AND_RETURN, &bits) == 0)
                merged |= bits;
            return (merged & ZNX_INTRPT_TEST) != 0;
        })) << "the master's check-and-return got 0x" << std::hex << merged;
        for (Channel* c : {&a, &b}) {
            ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(c->h, ZNX_STOP, nullptr); }), 0u);
            ZnxHandle h = c->h;
            ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u);
            close(*c);
        }
    }
}

// The error report of a call on the channel, and what a check-and-wait in it returned.
std::atomic<ZnxHandle> g_waitFromReport{0};
std::atomic<bool> g_reportWaited{false};
std::atomic<uint32_t> g_reportWait{0};

void checkAndWaitOnReport(const char*, uint32_t, const char*)
{
    // Once: a refused wait reports too.
    if (g_reportWaited.load())
        return;
    uint32_t bits = 0;
    const uint32_t st = ZNX_StreamRead(g_waitFromReport.load(), ZNX_CHECK_AND_WAIT, &bits);
    g_reportWait = st;
    g_reportWaited = true;
}

// A get refused before the board filled a buffer reports its error, and the client's error handler
// waits for the channel's next event with check-and-wait, while events keep coming. The get made its
// report under the ring lock, which the event thread needs for every record: the handler runs once
// the lock is let go, so the wait takes an event, the get returns its own error, and the channel
// goes on.
void ZnxEventContract::checkAndWaitInAnErrorReport()
{
    Channel a;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
    ASSERT_EQ(watch_("ZNX_START", [&] { return ZNX_StreamRead(a.h, ZNX_START, nullptr); }), 0u);
    g_waitFromReport = a.h;
    g_reportWaited = false;
    ZnxErrorHandler handler = &checkAndWaitOnReport;
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_ERROR_HANDLER, &handler), 0u);
    // Events for the wait to take, until it has returned.
    std::atomic<bool> raising{true};
    RowThread raiser(raising, [&] {
        while (raising && !g_reportWaited)
            if (vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    uint64_t got[2] = {};
    EXPECT_NE(watch_("ZNX_BUFFER_GET", [&] { return ZNX_StreamRead(a.h, ZNX_BUFFER_GET, got); }), 0u)
        << "no buffer is filled yet";
    raiser.join();
    EXPECT_TRUE(g_reportWaited.load());
    EXPECT_EQ(g_reportWait.load(), ZNX_STATUS_OK);
    handler = nullptr;
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_ERROR_HANDLER, &handler), 0u);
    // The channel goes on: its next event is kept for a check-and-wait on this thread.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    uint32_t bits = 0;
    EXPECT_EQ(watch_("ZNX_CHECK_AND_WAIT", [&] { return ZNX_StreamRead(a.h, ZNX_CHECK_AND_WAIT, &bits); }),
              0u);
    EXPECT_EQ(bits, static_cast<uint32_t>(ZNX_INTRPT_FRAME_START));
    ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); }), 0u);
    ZnxHandle h = a.h;
    ASSERT_EQ(watch_("ZNX_Close", [&] { return ZNX_Close(&h); }), 0u);
    close(a);
}

// A run ended inside a callback (another channel's start of it, here without a callback, or its
// stop) waits for nothing: its records still in the driver go to its own callback afterwards. Behind
// a slow callback (2 ms a call) a backlog of thousands of them went one call each, so a client's
// check-and-wait on the next run waited behind them for as long as they took (30 s and more on a
// loaded machine) and a stop from outside waited for the last of them. They come as a stop from
// outside has them come: a bounded number one call each (256 calls, 200 ms after the run ended),
// the rest folded, each event delivered once, as a call of its own or counted in a folded call.
void ZnxEventContract::runEndedInACallbackBehindASlowCallback(bool checkAndWait)
{
    scene_.judgeOrder = false;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0, 3600ull * 1000000000ull, ZNX_INTRPT_TEST | ZNX_INTRPT_FRAME_LOST));
    ASSERT_NO_FATAL_FAILURE(open(b, 0, 1, 3600ull * 1000000000ull, ZNX_INTRPT_FRAME_START));
    std::atomic<bool> release{false}, ended{false};
    std::atomic<uint64_t> callsAfterEnd{0};
    const auto step = callbackStep([&](Channel& c, uint32_t bits) {
        if (&c == &a) {
            // Busy until the run has ended, then 2 ms a call.
            waitFor([&] { return release.load(); });
            if (ended)
                ++callsAfterEnd;
            std::this_thread::sleep_for(2ms);
            return;
        }
        if (bits & ZNX_INTRPT_FRAME_START) {
            const uint32_t st = checkAndWait ? ZNX_StreamRead(a.h, ZNX_START, nullptr)
                                             : ZNX_StreamRead(a.h, ZNX_STOP, nullptr);
            EXPECT_EQ(st, 0u);
            ended = true;
        }
    });
    const AtScopeEnd letGo([&] { release = true; });
    restart(a);
    restart(b);
    const uint64_t raised = 3000;
    for (uint64_t i = 0; i < raised; ++i)
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    release = true;
    if (checkAndWait) {
        // The next run has no callback: its event waits for this check-and-wait, behind the
        // ended run's records.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_LOST), 0u);
        uint32_t got = 0;
        EXPECT_EQ(watch_("ZNX_CHECK_AND_WAIT", [&] { return ZNX_StreamRead(a.h, ZNX_CHECK_AND_WAIT, &got); }),
                  0u);
        EXPECT_EQ(got, static_cast<uint32_t>(ZNX_INTRPT_FRAME_LOST));
    }
    EXPECT_TRUE(waitFor([&] { return a.tests.load() >= raised; }))
        << "test events delivered: " << a.tests.load();
    stopOutside(a);
    EXPECT_EQ(a.tests.load(), raised) << "each test event once";
    EXPECT_LE(callsAfterEnd.load(), uint64_t(256 + 32)) << "calls for the ended run's records";
    stopOutside(b);
}

// A merge master with a partner (on the same board or the other) whose frame starts merge into the
// master's, frames every 1 ms, the partner's callback 10 ms a call (or blocked on the client's lock
// until the master's stop has returned): a backlog of the partner's records builds for a second.
// The master's stop, start and close each return within the bound of a stop's wait (the partner's
// own records are not theirs to wait for), whatever the partner's callback does.
void ZnxEventContract::masterStopBehindASlowPartnersBacklog(bool otherBoard, bool blocking)
{
    scene_.judgeOrder = false;
    Channel a, b;
    ASSERT_NO_FATAL_FAILURE(open(a, 0, 0));
    ASSERT_NO_FATAL_FAILURE(open(b, otherBoard ? 1 : 0, otherBoard ? 0 : 1));
    uint32_t master = a.h, bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(b.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
    ASSERT_EQ(ZNX_ParameterSet(a.h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
    std::atomic<bool> release{!blocking}, blocked{false};
    std::unique_lock<std::mutex> clientLock(scene_.clientLock, std::defer_lock);
    if (blocking)
        clientLock.lock();
    const auto step = callbackStep([&](Channel& c, uint32_t) {
        if (&c != &b)
            return;
        if (!release) {
            blocked = true;
            std::lock_guard<std::mutex> lock(scene_.clientLock);
        }
        std::this_thread::sleep_for(10ms);
    });
    const AtScopeEnd letGo([&] {
        release = true;
        if (clientLock.owns_lock())
            clientLock.unlock();
    });
    const auto timed = [&](const char* name, auto call) {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(endingRun(a, true, [&] { return watch_(name, call); }), 0u) << name;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    restart(b);
    restart(a);
    std::this_thread::sleep_for(1s); // the partner's backlog builds
    if (blocking) {
        ASSERT_TRUE(waitFor([&] { return blocked.load(); })) << "the partner's callback blocks";
    }
    const double stop = timed("ZNX_STOP", [&] { return ZNX_StreamRead(a.h, ZNX_STOP, nullptr); });
    const double start = timed("ZNX_START", [&] { return startChannel(a); });
    std::this_thread::sleep_for(200ms);
    ZnxHandle h = a.h;
    const double closing = timed("ZNX_Close", [&] { return ZNX_Close(&h); });
    // The call watch and the limit are generous: before, a stop waited for the partner's whole
    // backlog, one 10 ms call a record, and for ever behind a blocked callback.
    EXPECT_LT(stop, znxtest::callLimitSeconds() * 2) << "the master's stop";
    EXPECT_LT(start, znxtest::callLimitSeconds() * 2) << "the master's start";
    EXPECT_LT(closing, znxtest::callLimitSeconds() * 2) << "the master's close";
    if (blocking) {
        EXPECT_TRUE(blocked.load()) << "the partner's callback was still blocked";
    }
    release = true;
    if (clientLock.owns_lock())
        clientLock.unlock();
    stopOutside(b);
    close(b);
}

TEST_P(ZnxEventContract, Row)
{
    const Row row = GetParam();
    vhtest::inOwnProcess([&] {
        ASSERT_NO_FATAL_FAILURE(configureBoards());
        const std::string name = row.name;
        if (name == "CloseRacingStart")
            closeRacingStart();
        else if (name == "StopWhileTheCallbackRestarts")
            stopWhileTheCallbackRestarts();
        else if (name == "StopBehindAMergedCallbackThatBlocks")
            stopBehindAMergedCallbackBlocks();
        else if (name == "EventsRaisedAcrossStops")
            eventsRaisedAcrossStops();
        else if (name == "ManyKindsWaitingAtAStop")
            manyKindsWaiting();
        else if (name == "FastCallbackKeepsOrderAndCount")
            fastCallbackKeepsOrderAndCount();
        else if (name == "OpenWhileTheBoardRaisesEvents")
            openWhileTheBoardRaisesEvents();
        else if (name == "RebuildWhileACallbackHoldsABuffer")
            rebuildWhileACallbackHoldsABuffer();
        else if (name == "HandlerSetWhileAHandOverWaits")
            handlerSetWhileAHandOverWaits();
        else if (name == "UnlockWhileACallbackRestarts")
            unlockWhileACallbackRestarts();
        else if (name == "BufferGetBesideARebuild")
            bufferGetBesideARebuild();
        else if (name == "MergedEventBehindABusyPartner")
            mergedEventBehindABusyPartner();
        else if (name == "CheckAndWaitOnTheChannelsOwnThread")
            checkAndWaitOnTheChannelsOwnThread();
        else if (name == "CheckAndWaitOnTheMasterOnAPartnersThread")
            checkAndWaitOnTheMasterOnAPartnersThread();
        else if (name == "MergedEventsPairWithinTheMastersRun")
            mergedEventsPairWithinTheMastersRun();
        else if (name == "AFailedStartBeginsNoRun")
            aFailedStartBeginsNoRun();
        else if (name == "TwoChannelsRingsInOneRegion")
            twoChannelsRingsInOneRegion();
        else if (name == "MergePartnerLeavesDuringARun")
            mergePartnerLeavesDuringARun();
        else if (name == "MergedEventBehindABusyPartnerWhileACallbackRestartsTheMaster")
            mergedEventBehindABusyPartnerWhileACallbackRestartsTheMaster();
        else if (name == "UserUnlockOfTheRingsMemory")
            userUnlockOfTheRingsMemory();
        else if (name == "StartWithoutACallbackInsideACallback")
            startWithoutACallbackInsideACallback();
        else if (name == "StartWhileTheCallbackStartsTheChannel")
            startWhileTheCallbackStartsTheChannel();
        else if (name == "ARefusedRingCommitLeavesNoTrace")
            refusedRingCommitLeavesNoTrace();
        else if (name == "ARefusedCloseLeavesTheHandleAsItWas")
            refusedCloseLeavesTheHandleAsItWas();
        else if (name == "CallsRacingACloseAndAnOpenIntoTheSameSlot")
            callsRacingACloseAndAnOpenIntoTheSameSlot();
        else if (name == "TwoThreadsCheckAndWaitOnOneChannel")
            twoThreadsCheckAndWaitOnOneChannel();
        else if (name == "MergedEventKeptForAMasterWithoutACallback")
            mergedEventKeptForAMasterWithoutACallback();
        else if (name == "CheckAndWaitInAnErrorReport")
            checkAndWaitInAnErrorReport();
        else if (name == "CheckAndWaitBehindARunEndedInACallback")
            runEndedInACallbackBehindASlowCallback(true);
        else if (name == "StopBehindARunEndedInACallback")
            runEndedInACallbackBehindASlowCallback(false);
        else if (name == "MasterStopBehindASlowPartnersBacklog")
            masterStopBehindASlowPartnersBacklog(false, false);
        else if (name == "MasterStopBehindASlowPartnersBacklogOnTheOtherBoard")
            masterStopBehindASlowPartnersBacklog(true, false);
        else if (name == "MasterStopBehindABlockedPartner")
            masterStopBehindASlowPartnersBacklog(false, true);
        else
            runGeneric(row);
    });
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    struct OpName {
        Op op;
        const char* name;
    };
    struct CallerName {
        Caller caller;
        const char* name;
    };
    struct SpeedName {
        Speed speed;
        const char* name;
    };
    static std::vector<std::string> storage;
    storage.reserve(256);
    const OpName ops[] = {{Op::Start, "Start"},
                          {Op::Stop, "Stop"},
                          {Op::Abort, "Abort"},
                          {Op::Close, "Close"},
                          {Op::BufferGetRelease, "BufferGetRelease"},
                          {Op::ParameterCommit, "ParameterCommit"}};
    const CallerName callbacks[] = {{Caller::OwnCallback, "OwnCallback"},
                                    {Caller::OtherChannel, "OtherChannelsCallback"},
                                    {Caller::OtherBoard, "OtherBoardsCallback"},
                                    {Caller::MergeMaster, "MergeMastersCallback"}};
    const SpeedName speeds[] = {{Speed::Fast, "Fast"}, {Speed::Slow, "Slow"}};
    const SpeedName threadSpeeds[] = {
        {Speed::Fast, "Fast"}, {Speed::Slow, "Slow"}, {Speed::BlocksOnClientLock, "BlocksOnClientLock"}};
    auto add = [&](Op op, Caller caller, Speed speed, const std::string& name) {
        storage.push_back(name);
        r.push_back(Row{storage.back().c_str(), op, caller, speed});
    };
    for (const OpName& o : ops) {
        for (const SpeedName& s : threadSpeeds) {
            add(o.op, Caller::App, s.speed, std::string(o.name) + "_App_" + s.name);
            if (o.op == Op::Stop || o.op == Op::Close)
                add(o.op, Caller::SecondApp, s.speed, std::string(o.name) + "_SecondApp_" + s.name);
        }
        for (const CallerName& c : callbacks)
            for (const SpeedName& s : speeds)
                add(o.op, c.caller, s.speed, std::string(o.name) + "_" + c.name + "_" + s.name);
    }
    for (const char* special : {"CloseRacingStart",
                                "StopWhileTheCallbackRestarts",
                                "StopBehindAMergedCallbackThatBlocks",
                                "EventsRaisedAcrossStops",
                                "ManyKindsWaitingAtAStop",
                                "FastCallbackKeepsOrderAndCount",
                                "OpenWhileTheBoardRaisesEvents",
                                "RebuildWhileACallbackHoldsABuffer",
                                "HandlerSetWhileAHandOverWaits",
                                "UnlockWhileACallbackRestarts",
                                "BufferGetBesideARebuild",
                                "MergedEventBehindABusyPartner",
                                "CheckAndWaitOnTheChannelsOwnThread",
                                "CheckAndWaitOnTheMasterOnAPartnersThread",
                                "MergedEventsPairWithinTheMastersRun",
                                "AFailedStartBeginsNoRun",
                                "TwoChannelsRingsInOneRegion",
                                "MergePartnerLeavesDuringARun",
                                "MergedEventBehindABusyPartnerWhileACallbackRestartsTheMaster",
                                "UserUnlockOfTheRingsMemory",
                                "StartWithoutACallbackInsideACallback",
                                "StartWhileTheCallbackStartsTheChannel",
                                "ARefusedRingCommitLeavesNoTrace",
                                "ARefusedCloseLeavesTheHandleAsItWas",
                                "CallsRacingACloseAndAnOpenIntoTheSameSlot",
                                "TwoThreadsCheckAndWaitOnOneChannel",
                                "MergedEventKeptForAMasterWithoutACallback",
                                "CheckAndWaitInAnErrorReport",
                                "CheckAndWaitBehindARunEndedInACallback",
                                "StopBehindARunEndedInACallback",
                                "MasterStopBehindASlowPartnersBacklog",
                                "MasterStopBehindASlowPartnersBacklogOnTheOtherBoard",
                                "MasterStopBehindABlockedPartner"})
        add(Op::Stop, Caller::App, Speed::Fast, special);
    return r;
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ZnxEventContract, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
