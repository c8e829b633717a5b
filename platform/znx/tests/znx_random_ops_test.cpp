// The acquisition calls against each other at random: application threads and the callbacks of
// three channels (two on one board, one on another; merged or not; fast, slow or blocking
// callbacks) draw operations from the whole set (start with and without a callback, stop, abort,
// event handler set and cleared, check-and-return, buffer get and release, a ring rebuild, unlock,
// close and open again, software trigger, test events) for a while, then check what the contract
// promises: no call took over the limit, the virtual board saw no DMA into unlocked or freed
// memory, every test event raised while the channel had a callback reached its run or pause
// exactly once (counting folded calls), and no frame event of a run came after a stop from outside
// the callbacks had returned with no start under way.
//
// Each round prints its seed. VH_RANDOM_OPS_SEED=<seed> replays one round; VH_RANDOM_OPS_SECONDS
// runs rounds of new seeds for that long (the README names the long run).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <shared_mutex>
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
using Clock = std::chrono::steady_clock;

constexpr int kHangSeconds = 30; // a call this long has hung: the process ends with the seed

uint64_t envNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

// The longest a call may take: 2 s, more under the sanitizers, whose instrumentation slows every
// callback a stop waits for.
double callLimitSeconds()
{
#ifdef VH_ROUNDS_INSTRUMENTED
    return 10.0;
#else
    return 2.0;
#endif
}

// Every call of the round goes through here: the longest is kept, and one that hangs ends the
// process with the round's seed (VH_RANDOM_OPS_HANG_PAUSE=<s> leaves it that long for a debugger).
class Calls : public znxtest::CallWatch {
public:
    explicit Calls(uint64_t seed)
        : znxtest::CallWatch(kHangSeconds, " (seed " + std::to_string(seed) + ")",
                             static_cast<int>(envNumber("VH_RANDOM_OPS_HANG_PAUSE", 0)))
    {
    }
};

enum class Speed { Fast, Slow, Blocking };

struct Round;

// One channel of a round and what its callbacks counted.
struct Chan {
    Round* round = nullptr;
    unsigned board = 0, index = 0;
    std::atomic<uint32_t> h{0};
    Speed speed = Speed::Fast;
    // Held shared by every call on the channel and by the raiser, exclusively by a close and the
    // open after it.
    std::shared_mutex openLock;
    std::atomic<uint64_t> raised{0}, delivered{0}, taken{0};
    // Test events count exactly only while the channel always has a callback: check-and-wait may
    // drop what a stop or a start finds waiting.
    std::atomic<bool> exact{true};
    // Application threads in a check-and-wait on the channel now: while one waits, no thread sets
    // the channel a callback (a client that waits for its events does not hand them to a callback
    // meanwhile).
    std::atomic<int> waiters{0};
    std::atomic<uint64_t> startsBegun{0};
    std::atomic<int> startsUnderWay{0};
    std::atomic<uint64_t> quietMark{UINT64_MAX}; // startsBegun when a stop from outside began
    std::atomic<uint64_t> lateFrames{0};
    std::atomic<uint32_t> lateBits{0};
    std::atomic<uint64_t> sentAtQuiet{0}, lateAfterBoardSent{0};
    std::atomic<uint64_t> callbackActions{0};
};

struct Round {
    std::mt19937_64* rng = nullptr;
    Calls* calls = nullptr;
    std::array<Chan, 3> chans;
    bool merged = false;
    std::mutex clientLock;
    std::mutex rngLock;
    std::atomic<bool> acting{true};
    std::atomic<int> actsInCallbacks{0}; // callbacks inside an operation now
    uint64_t draw(uint64_t n)
    {
        std::lock_guard<std::mutex> lock(rngLock);
        return (*rng)() % n;
    }
};

void onEvent(uint32_t handle, uint32_t bits, void* context);

uint32_t set(uint32_t h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

uint32_t eventCount(uint32_t handle)
{
    uint32_t count = 0;
    return ZNX_StreamRead(handle, ZNX_CALLBACK_EVENT_COUNT, &count) == 0 ? count : 1;
}

uint32_t openChan(Chan& c)
{
    uint32_t h = 0;
    uint32_t st = ZNX_Create(&h, nullptr);
    if (st != 0)
        return st;
    const uint32_t channel = c.index == 0 ? ZNX_CHANNEL_NUMBER_1 : ZNX_CHANNEL_NUMBER_2 + c.index - 1;
    for (auto [p, v] : {std::pair{ZNX_BOARD_NUMBER, ZNX_BOARD_NUMBER_1 + c.board},
                        {ZNX_CHANNEL_NUMBER, channel},
                        {ZNX_BOARD_VARIANT, ZNX_BOARD_DIGITAL}})
        if ((st = set(h, p, v)) != 0)
            return st;
    if ((st = ZNX_Open(h)) != 0)
        return st;
    for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, 32u},
                        {ZNX_CAM_ACTIVE_YLENGTH, 16u},
                        {ZNX_ROI_XLENGTH, 32u},
                        {ZNX_ROI_YLENGTH, 16u},
                        {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                        {ZNX_ACQ_NUM_BUFFERS, 2u},
                        {ZNX_ACQ_BLOCKING, 1u}})
        if ((st = set(h, p, v)) != 0)
            return st;
    const uint32_t events = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END |
                            ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY;
    if ((st = set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, events)) != 0)
        return st;
    // The context is the value itself.
    if ((st = ZNX_ParameterSet(h, ZNX_EVENT_CONTEXT, &c)) != 0)
        return st;
    vhkd::vboard::setFrameInterval(c.board, c.index, 500000);
    c.h = h;
    return 0;
}

void mergeInto(Round& r)
{
    // The second channel's frame starts merge into the first's.
    uint32_t master = r.chans[0].h, bit = ZNX_INTRPT_FRAME_START;
    ZNX_ParameterSet(r.chans[1].h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master);
    ZNX_ParameterSet(r.chans[0].h, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit);
}

uint32_t startChan(Chan& c, bool withCallback)
{
    if (!withCallback)
        c.exact = false;
    ++c.startsUnderWay;
    ++c.startsBegun;
    const uint32_t st = (*c.round->calls)("ZNX_START", [&] {
        return ZNX_StreamRead(c.h, ZNX_START, withCallback ? reinterpret_cast<void*>(&onEvent) : nullptr);
    });
    --c.startsUnderWay;
    return st;
}

// A stop from outside the callbacks: once it has returned, no frame event of the run it ended
// comes (unless a start was under way or began since).
uint32_t stopOutside(Chan& c, uint32_t op)
{
    // The count first, then whether a start is under way (a start counts itself under way before
    // it counts itself begun): a start that began before this one read the count shows here.
    uint64_t mark = c.startsBegun.load();
    if (c.startsUnderWay != 0)
        mark = UINT64_MAX;
    c.quietMark = UINT64_MAX;
    const uint32_t st = (*c.round->calls)(op == ZNX_STOP ? "ZNX_STOP" : "ZNX_ABORT",
                                          [&] { return ZNX_StreamRead(c.h, op, nullptr); });
    if (st == 0 && c.startsBegun == mark) {
        c.sentAtQuiet = vhkd::vboard::acquisitionStats(c.board, c.index).framesSent;
        c.quietMark = mark;
    }
    return st;
}

// One operation drawn at random on `c`, from an application thread or from a callback.
void act(Round& r, Chan& c, bool inCallback)
{
    Calls& call = *r.calls;
    switch (r.draw(inCallback ? 8 : 14)) {
    case 0:
        if (c.waiters == 0)
            startChan(c, true);
        break;
    case 1:
        if (inCallback)
            call("ZNX_STOP", [&] { return ZNX_StreamRead(c.h, ZNX_STOP, nullptr); });
        else
            stopOutside(c, ZNX_STOP);
        break;
    case 2:
        if (inCallback)
            call("ZNX_ABORT", [&] { return ZNX_StreamRead(c.h, ZNX_ABORT, nullptr); });
        else
            stopOutside(c, ZNX_ABORT);
        break;
    case 3: {
        // Buffer get and release; the bytes are not read (a start re-arms the ring under them).
        uint64_t got[2] = {};
        call("ZNX_BUFFER_GET", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got); });
        call("ZNX_BUFFER_RELEASE", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr); });
        break;
    }
    case 4: {
        // A new ring (refused while the engine runs or, inside a callback, while another runs).
        uint32_t n = 2 + static_cast<uint32_t>(r.draw(2));
        call("ZNX_ACQ_NUM_BUFFERS commit",
             [&] { return ZNX_ParameterSet(c.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, &n); });
        break;
    }
    case 5:
        if (c.waiters == 0)
            call("ZNX_EVENT_HANDLER",
                 [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onEvent)); });
        break;
    case 6:
        call("ZNX_UNLOCK", [&] { return ZNX_StreamRead(c.h, ZNX_UNLOCK, nullptr); });
        break;
    case 7:
        if (inCallback) {
            // Only while the channel is open: the core answers a close of a closed handle with 0.
            // (A callback never waits for the application's close, which waits for it.)
            std::shared_lock<std::shared_mutex> open(c.openLock, std::try_to_lock);
            if (!open.owns_lock())
                break;
            uint32_t h = c.h;
            if (call("ZNX_Close", [&] { return ZNX_Close(&h); }) == 0)
                ADD_FAILURE() << "a close from a callback was not refused";
        } else {
            call("ZNX_SWTRIG", [&] { return ZNX_StreamRead(c.h, ZNX_SWTRIG, nullptr); });
        }
        break;
    case 8:
        c.exact = false;
        call("ZNX_EVENT_HANDLER NULL", [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr); });
        break;
    case 9:
        startChan(c, false);
        break;
    case 10: {
        uint32_t bits = 0;
        if (call("ZNX_CHECK_AND_RETURN", [&] { return ZNX_StreamRead(c.h, ZNX_CHECK_AND_RETURN, &bits); }) ==
                0 &&
            (bits & ZNX_INTRPT_TEST))
            ++c.taken;
        break;
    }
    case 11:
    case 12:
        break; // a close and an open: the caller does them, holding the channel alone
    case 13: {
        // Check-and-wait as a client without a callback does it: the handler cleared first, then
        // the wait, which the raiser's next test event ends. A handler set by another thread just
        // before the wait began is cleared again by a later draw, or at the round's end.
        ++c.waiters;
        c.exact = false;
        call("ZNX_EVENT_HANDLER NULL", [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr); });
        uint32_t bits = 0;
        if (call("ZNX_CHECK_AND_WAIT", [&] { return ZNX_StreamRead(c.h, ZNX_CHECK_AND_WAIT, &bits); }) == 0 &&
            (bits & ZNX_INTRPT_TEST))
            ++c.taken;
        --c.waiters;
        break;
    }
    }
}

void onEvent(uint32_t handle, uint32_t bits, void* context)
{
    Chan& c = *static_cast<Chan*>(context);
    Round& r = *c.round;
    const uint32_t n = eventCount(handle);
    if (bits & ZNX_INTRPT_TEST)
        c.delivered += n;
    if ((bits & (ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END)) && c.quietMark == c.startsBegun) {
        ++c.lateFrames;
        c.lateBits |= bits;
        if (vhkd::vboard::acquisitionStats(c.board, c.index).framesSent != c.sentAtQuiet)
            ++c.lateAfterBoardSent;
    }
    switch (c.speed) {
    case Speed::Fast:
        break;
    case Speed::Slow:
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (bits % 8)));
        break;
    case Speed::Blocking: {
        std::lock_guard<std::mutex> lock(r.clientLock);
        break;
    }
    }
    ++r.actsInCallbacks;
    if (r.acting && r.draw(25) == 0 && c.callbackActions < 200) {
        ++c.callbackActions;
        act(r, r.chans[r.draw(r.chans.size())], true);
    }
    --r.actsInCallbacks;
}

// A close from the application: the core answers busy while a callback's close of the same
// handle (which the board library refuses) is under way, so it is asked again.
uint32_t closeChan(Chan& c)
{
    uint32_t st = ZNX_STATUS_BUSY;
    for (int i = 0; i < 1000 && st == ZNX_STATUS_BUSY; ++i) {
        uint32_t h = c.h;
        st = (*c.round->calls)("ZNX_Close", [&] { return ZNX_Close(&h); });
        if (st == ZNX_STATUS_BUSY)
            std::this_thread::sleep_for(1ms);
    }
    return st;
}

double elapsed(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// One round of `seed`: returns whether every invariant held.
void runRound(uint64_t seed, double seconds)
{
    std::fprintf(stderr, "random operations: seed %llu (replay with VH_RANDOM_OPS_SEED=%llu)\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    Calls calls(seed);
    Round r;
    r.rng = &rng;
    r.calls = &calls;
    // Whatever ends the round, its channels close before it goes: their callbacks use it.
    struct Closer {
        Round& r;
        ~Closer()
        {
            for (Chan& c : r.chans) {
                uint32_t h = c.h.exchange(0);
                if (h != 0)
                    ZNX_Destroy(&h);
            }
        }
    } closer{r};
    const unsigned places[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (size_t i = 0; i < r.chans.size(); ++i) {
        Chan& c = r.chans[i];
        c.round = &r;
        c.board = places[i][0];
        c.index = places[i][1];
        c.speed = static_cast<Speed>(r.draw(3));
        ASSERT_EQ(openChan(c), 0u) << i;
    }
    r.merged = r.draw(2) == 0;
    if (r.merged)
        mergeInto(r);
    // A start may be refused (the contract's refusals); the operations go on either way.
    for (Chan& c : r.chans)
        if (startChan(c, true) != 0)
            c.exact = false;

    std::atomic<bool> running{true};
    // The client's own thread takes its lock now and then (a blocking callback waits for it).
    std::thread holder([&] {
        while (running) {
            {
                std::lock_guard<std::mutex> lock(r.clientLock);
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    std::thread raiser([&] {
        while (running) {
            Chan& c = r.chans[r.draw(r.chans.size())];
            {
                std::shared_lock<std::shared_mutex> open(c.openLock);
                if (c.h != 0 && vhkd::vboard::raiseEvent(c.board, c.index, ZNX_INTRPT_TEST) == 0)
                    ++c.raised;
            }
            std::this_thread::sleep_for(100us);
        }
    });
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto app = [&] {
        while (Clock::now() < until) {
            Chan& c = r.chans[r.draw(r.chans.size())];
            const uint64_t op = r.draw(40);
            if (op == 0) {
                // Close and open again, alone on the channel (the raiser stops raising on it).
                std::unique_lock<std::shared_mutex> alone(c.openLock);
                ASSERT_EQ(closeChan(c), 0u);
                // Every test event raised before the close has come.
                const uint64_t raised = c.raised, counted = c.delivered + c.taken;
                if (c.exact)
                    EXPECT_EQ(counted, raised)
                        << "test events by the close of channel " << c.board << "/" << c.index;
                else
                    EXPECT_LE(counted, raised);
                uint32_t gone = c.h;
                c.h = 0;
                ZNX_Destroy(&gone);
                c.raised = 0;
                c.delivered = 0;
                c.taken = 0;
                c.exact = true;
                c.quietMark = UINT64_MAX;
                ASSERT_EQ(openChan(c), 0u);
                if (r.merged && &c != &r.chans[2])
                    mergeInto(r);
                // A start that fails (another channel's callback unlocked the new ring) begins no
                // run: the channel has no callback yet, and check-and-wait may drop its events.
                if (startChan(c, true) != 0)
                    c.exact = false;
            } else {
                std::shared_lock<std::shared_mutex> open(c.openLock);
                act(r, c, false);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(r.draw(2000)));
        }
    };
    std::atomic<int> appsDrawing{2};
    auto drawing = [&] {
        app();
        --appsDrawing;
    };
    std::thread app1(drawing), app2(drawing);
    // A check-and-wait still waiting once the draws are over (a handler set slipped in just before
    // it began) ends with the raiser's next test event once the handler is cleared.
    std::this_thread::sleep_until(until);
    while (appsDrawing != 0) {
        for (Chan& c : r.chans) {
            std::shared_lock<std::shared_mutex> open(c.openLock);
            if (c.waiters != 0) {
                c.exact = false;
                calls("ZNX_EVENT_HANDLER NULL",
                      [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr); });
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    app1.join();
    app2.join();
    r.acting = false;
    // A callback's operation still under way (a close the core holds busy meanwhile) ends first.
    const auto settle = Clock::now() + 60s;
    while (r.actsInCallbacks != 0 && Clock::now() < settle)
        std::this_thread::sleep_for(1ms);
    // The end: every channel has a callback and is stopped from here.
    for (Chan& c : r.chans) {
        EXPECT_EQ(
            calls("ZNX_EVENT_HANDLER",
                  [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onEvent)); }),
            0u);
    }
    running = false;
    raiser.join();
    holder.join();
    for (Chan& c : r.chans)
        EXPECT_EQ(stopOutside(c, ZNX_STOP), 0u);
    std::this_thread::sleep_for(20ms); // a late frame event would show now
    for (Chan& c : r.chans) {
        SCOPED_TRACE("channel " + std::to_string(c.board) + "/" + std::to_string(c.index));
        EXPECT_EQ(c.lateFrames.load(), 0u)
            << "frame events after a stop from outside had returned, bits 0x" << std::hex << c.lateBits.load()
            << std::dec << ", " << c.lateAfterBoardSent.load() << " of them after the board sent a frame";
        const auto stats = vhkd::vboard::acquisitionStats(c.board, c.index);
        EXPECT_EQ(stats.fault, "") << "DMA into memory the library had let go";
        EXPECT_EQ(closeChan(c), 0u);
        const uint64_t raised = c.raised, counted = c.delivered + c.taken;
        if (c.exact)
            EXPECT_EQ(counted, raised) << "test events delivered (once each) against those raised";
        else
            EXPECT_LE(counted, raised) << "test events delivered against those raised";
        uint32_t gone = c.h.exchange(0);
        ZNX_Destroy(&gone);
    }
    EXPECT_LE(calls.longestSeconds(), callLimitSeconds()) << "the longest call: " << calls.longestName();
}

// Two boards, each with two Camera Link cameras.
void configureBoards()
{
    ConfigureVirtualCameraLinkBoards(2, 2);
}

TEST(ZnxRandomOperations, Rounds)
{
    vhtest::ScopedRegistry registry;
    vhtest::inOwnProcess([&] {
        ASSERT_NO_FATAL_FAILURE(configureBoards());
        const uint64_t replay = envNumber("VH_RANDOM_OPS_SEED", 0);
        if (replay != 0) {
            runRound(replay, 1.5);
            return;
        }
        // A short run in every test pass; VH_RANDOM_OPS_SECONDS asks for a long one.
        const double total = double(envNumber("VH_RANDOM_OPS_SECONDS", 4));
        uint64_t seed = envNumber("VH_RANDOM_OPS_FIRST_SEED", 0);
        if (seed == 0)
            seed = std::random_device{}() | 1;
        const auto began = Clock::now();
        int rounds = 0;
        do {
            runRound(seed + rounds, 1.5);
            ++rounds;
        } while (!::testing::Test::HasFailure() && elapsed(began) < total);
        // On the standard output, which the parent passes on (it shows the child's standard error
        // only when the round failed).
        std::printf("random operations: %d rounds, seeds %llu to %llu, in %.0f s\n", rounds,
                    static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(seed + uint64_t(rounds) - 1), elapsed(began));
        std::fflush(stdout);
    });
}

} // namespace
