// The acquisition calls against each other at random, as applications run them: application
// threads and the callbacks of three channels (two on one board, one on another; merged or not)
// draw every operation of the core's interface (the table below, checked against the headers),
// under drawn conditions: each channel's frame interval (0.2 to 10 ms), its callbacks' durations
// (none, up to 20 ms a call, or blocked on a lock of the client's), runs of up to seconds between
// the application's calls (backlogs build behind slow callbacks and slow merge partners), parameter
// commits of every kind (ring size, memset mode, trigger, an output line, events, and values the
// commit refuses) beside running
// callbacks and the buffers they hold, two channels naming each other merge master at once (at most
// one is taken), closes that a callback tries (and the library refuses).
// After each round it checks one invariant per promise of the contract (README, "Acquisition calls
// and event callbacks"):
//  - calls: no call took over 2 s (10 s under the sanitizers), check-and-wait excepted;
//  - freed memory: the board wrote into no memory the library had let go;
//  - test events: every test event raised while the channel had a callback reached it once;
//  - stops: no frame event came after a stop from outside the callbacks had returned;
//  - held buffers: the board wrote into no buffer while a callback held it (the virtual board
//    counts its writes into host memory);
//  - merged events: the master's merged frame starts were no more than either channel's frames;
//  - refused calls: a refused commit left the parameter as it was;
//  - own channel: every call and callback reached its own channel (each channel's marker value
//    stays its own, each callback's context is its channel);
//  - error reports: the client's error handler, which every report of the round reaches, reads a
//    parameter of each channel, answered as from a thread that holds no lock of the library;
//  - statuses: each call answered as the contract has it (no check-and-wait displaced, the
//    operations the board library does not support refused as such, a callback's close refused).
//
// Each round prints its seed. VH_RANDOM_OPS_SEED=<seed> replays one round; VH_RANDOM_OPS_SECONDS
// runs rounds of new seeds for that long (the README names the long run).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <shared_mutex>
#include <sstream>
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
#include "znx_random_ring_round.h"
#include "znx_random_tap_round.h"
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

// Every call of the round goes through here: the longest is kept, and one that hangs ends the
// process with the round's seed (VH_RANDOM_OPS_HANG_PAUSE=<s> leaves it that long for a debugger).
class Calls : public znxtest::CallWatch {
public:
    explicit Calls(uint64_t seed)
        : znxtest::CallWatch(static_cast<int>(envNumber("VH_RANDOM_OPS_HANG_SECONDS", kHangSeconds)),
                             " (seed " + std::to_string(seed) + ")",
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
    uint32_t callbackMaxUs = 0; // a slow callback's longest call
    uint32_t marker = 0;        // ZNX_ACQ_BUFFER_MEMSET_VALUE: this channel's alone
    std::atomic<uint64_t> frameIntervalNs{0};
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
    // Held buffers: what may rewrite a buffer a callback holds besides a fault (a start inside a
    // callback re-arms the ring under it; a release on another thread may give it back), counted.
    std::atomic<uint64_t> startsInCallbacks{0}, releases{0};
    std::atomic<uint64_t> held{0}, heldRewritten{0};
    // The client's consumers of the ring take turns: one gets, holds and releases buffers at a time
    // (two that get the same buffer and each release one would give the board a buffer the other
    // still reads). Application threads wait their turn; a callback takes it only when it is free.
    std::mutex consumerTurn;
    // Parameter commits are checked one at a time on a channel: the application waits its turn, a
    // callback commits only when it gets the turn at once (the application's commit waits for it).
    std::mutex commitTurn;
    std::atomic<uint64_t> commits{0}, refusedCommits{0}, refusedWithTrace{0};
    std::atomic<uint64_t> markerChecks{0}, foreignMarkers{0}, strayCallbacks{0};
    std::atomic<uint64_t> mergedStarts{0}; // as the merge master: merged frame starts delivered
    std::atomic<uint64_t> unexpected{0};   // calls answered otherwise than the contract has it
    std::atomic<uint32_t> unexpectedStatus{0};
    uint64_t sentAtBegin = 0;
};

struct Round {
    std::mt19937_64* rng = nullptr;
    Calls* calls = nullptr;
    Calls* waits = nullptr; // check-and-wait: a hang ends the process, however long a wait takes
    std::atomic<bool> partnerLeft{false}; // the merge partner closed during the round
    std::array<Chan, 3> chans;
    bool merged = false;
    std::mutex clientLock;
    std::atomic<uint32_t> clientHoldUs{1000}; // how long the client's thread holds its lock at once
    std::mutex rngLock;
    std::atomic<bool> acting{true};
    std::atomic<int> actsInCallbacks{0}; // callbacks inside an operation now
    // The error handler's own gets: those refused (a get of a channel whose parameter lock the
    // thread still held) and the last refusal's status.
    std::atomic<uint64_t> handlerGetsRefused{0};
    std::atomic<uint32_t> handlerRefusal{0};
    uint64_t draw(uint64_t n)
    {
        std::lock_guard<std::mutex> lock(rngLock);
        return (*rng)() % n;
    }
};

void onEvent(uint32_t handle, uint32_t bits, void* context);

// The round whose channels' reports reach onReport (the handler has no context).
std::atomic<Round*> g_reportRound{nullptr};
thread_local bool t_inReportHandler = false; // the handler's own calls report too

// The client's error handler: it runs once the thread holds no lock of the library, so it may call
// the library back. It reads a parameter of every channel of the round, under the round's watch (a
// get that waits for a lock the thread holds hangs); a handle closed meanwhile answers as closed.
void onReport(const char*, uint32_t, const char*)
{
    Round* r = g_reportRound.load();
    if (r == nullptr || t_inReportHandler)
        return;
    t_inReportHandler = true;
    for (Chan& c : r->chans) {
        const uint32_t h = c.h.load();
        if (h == 0)
            continue;
        uint64_t buffers = 0;
        const uint32_t st = (*r->calls)("ZNX_ParameterGet in the error handler",
                                        [&] { return ZNX_ParameterGet(h, ZNX_ACQ_NUM_BUFFERS, &buffers); });
        if (st != 0 && st != ZNX_STATUS_BAD_HANDLE) {
            ++r->handlerGetsRefused;
            r->handlerRefusal = st;
        }
    }
    t_inReportHandler = false;
}

uint32_t set(uint32_t h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

uint32_t get32(uint32_t h, uint32_t param, uint32_t* value)
{
    uint64_t v = 0; // room for a 64-bit answer
    const uint32_t st = ZNX_ParameterGet(h, param, &v);
    *value = static_cast<uint32_t>(v);
    return st;
}

uint32_t eventCount(uint32_t handle)
{
    uint32_t count = 0;
    return ZNX_StreamRead(handle, ZNX_CALLBACK_EVENT_COUNT, &count) == 0 ? count : 1;
}

// A status the contract does not have for the call.
void unexpected(Chan& c, uint32_t status)
{
    ++c.unexpected;
    c.unexpectedStatus = status;
}

uint32_t openChan(Chan& c, uint64_t frameIntervalNs)
{
    uint32_t h = 0;
    uint32_t st = ZNX_Create(&h, &onReport);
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
                        {ZNX_ACQ_BLOCKING, 1u},
                        {ZNX_ACQ_BUFFER_MEMSET_VALUE, c.marker}})
        if ((st = set(h, p, v)) != 0)
            return st;
    // The context is the value itself. It reaches the callbacks with the commit below: a callback
    // of another channel may set this one a handler or start it without a commit as soon as its
    // handle is out, and its events must find their channel then.
    if ((st = ZNX_ParameterSet(h, ZNX_EVENT_CONTEXT, &c)) != 0)
        return st;
    const uint32_t events = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END |
                            ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_BUFFER_READY;
    if ((st = set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, events)) != 0)
        return st;
    vhkd::vboard::setFrameInterval(c.board, c.index, frameIntervalNs);
    c.frameIntervalNs = frameIntervalNs;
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

// A frame interval from 0.2 to 10 ms, as likely in each decade.
uint64_t drawFrameInterval(Round& r)
{
    const double exponent = double(r.draw(1000)) / 1000.0 * std::log10(50.0);
    return static_cast<uint64_t>(200000.0 * std::pow(10.0, exponent));
}

uint32_t startChan(Chan& c, bool withCallback, bool inCallback, uint32_t op = ZNX_START)
{
    if (!withCallback)
        c.exact = false;
    ++c.startsUnderWay;
    ++c.startsBegun;
    if (inCallback)
        ++c.startsInCallbacks;
    const uint32_t st = (*c.round->calls)(op == ZNX_START ? "ZNX_START" : "ZNX_START_IMMEDIATELY", [&] {
        return ZNX_StreamRead(c.h, op, withCallback ? reinterpret_cast<void*>(&onEvent) : nullptr);
    });
    if (inCallback)
        ++c.startsInCallbacks;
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
    const auto began = Clock::now();
    const uint32_t st = (*c.round->calls)(op == ZNX_STOP ? "ZNX_STOP" : "ZNX_ABORT",
                                          [&] { return ZNX_StreamRead(c.h, op, nullptr); });
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    if (took > znxtest::callLimitSeconds())
        std::fprintf(stderr, "a stop of channel %u/%u took %.2f s (frames every %llu us, callbacks %s, up to %u us; %s)\n",
                     c.board, c.index, took, static_cast<unsigned long long>(c.frameIntervalNs / 1000), c.speed == Speed::Fast ? "fast" : c.speed == Speed::Slow ? "slow" : "blocking",
                     c.callbackMaxUs, c.round->merged ? "merged" : "not merged");
    if (st == 0 && c.startsBegun == mark) {
        c.sentAtQuiet = vhkd::vboard::acquisitionStats(c.board, c.index).framesSent;
        c.quietMark = mark;
    }
    return st;
}

// A committed set of one parameter of each kind, checked: a refused commit leaves the parameter as
// it was. Inside a callback only when the channel's commit turn is free at once.
void commitChecked(Round& r, Chan& c, bool inCallback)
{
    struct Kind {
        uint32_t param;
        std::vector<uint32_t> values; // the last of some is refused whatever the engine does
    };
    // Values the commit refuses at one step or another (a ring of no buffers, an offset past the
    // image, an image placed past its buffer, a fill mode no start applies, a trigger multiplier of 0)
    // are drawn too: refused before anything changes, the run goes
    // on and the buffers held stay the client's (the round's invariants see any write into them).
    static const std::vector<Kind> kinds = {
        {ZNX_ACQ_NUM_BUFFERS, {2, 3, 4, 0}},
        {ZNX_ROI_SRC_XOFFSET, {0, 0x7FFFFFFFu}},
        {ZNX_CAMTRIG_MULTIPLIER, {1, 0}},
        {ZNX_ACQ_BUFFER_MEMSET_MODE,
         {ZNX_ACQ_BUFFER_MEMSET_NONE, ZNX_ACQ_BUFFER_MEMSET_START, ZNX_ACQ_BUFFER_MEMSET_ALWAYS, 9}},
        {ZNX_ROI_DST_XOFFSET, {0, 0, 3, 64}},
        {ZNX_CAMTRIG_SRC, {ZNX_CAMTRIG_SRC_NONE, ZNX_CAMTRIG_SRC_NONE, ZNX_CAMTRIG_SRC_SWTRIG_CHX, 0xC00272FFu}},
        {ZNX_IO_TTLOUT_CH1, {0, 1}},
        {ZNX_INTRPT_SET,
         {ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END | ZNX_INTRPT_FRAME_LOST |
          ZNX_INTRPT_BUFFER_READY}},
    };
    const Kind& k = kinds[r.draw(kinds.size())];
    const uint32_t value = k.values[r.draw(k.values.size())];
    std::unique_lock<std::mutex> turn(c.commitTurn, std::defer_lock);
    if (!inCallback)
        turn.lock();
    else if (!turn.try_lock())
        return;
    uint32_t before = 0;
    if (k.param != ZNX_INTRPT_SET && get32(c.h, k.param, &before) != 0)
        return;
    uint32_t v = value;
    const uint32_t st = (*r.calls)("parameter commit",
                                   [&] { return ZNX_ParameterSet(c.h, k.param | ZNX_PARAM_FLAG_COMMIT, &v); });
    ++c.commits;
    if (st == 0 || k.param == ZNX_INTRPT_SET)
        return;
    ++c.refusedCommits;
    uint32_t after = 0;
    if (get32(c.h, k.param, &after) == 0 && after != before)
        ++c.refusedWithTrace;
}

// Two channels name each other merge master at the same moment, from two threads: a cycle of
// masters would deadlock every merge lock of the library, so at most one of the commits is taken.
// What was taken is set back at once. Only in rounds without their own merge, whose count of merged
// events a passing merge would change.
void mergeEachOther(Round& r, Chan& drawn)
{
    if (r.merged)
        return;
    // One pair of commits at a time: the other application thread's setting back would let both of
    // this pair's be taken, rightly.
    static std::mutex alone;
    std::unique_lock<std::mutex> pair(alone, std::try_to_lock);
    if (!pair.owns_lock())
        return;
    Chan& c = r.chans[0];
    // Both channels stay open meanwhile (a channel closed and opened again under its number in
    // between names no master, and both commits may rightly be taken); the drawn one is held open
    // by the caller.
    std::shared_lock<std::shared_mutex> open[2];
    Chan* both[2] = {&c, &r.chans[2]};
    for (int i = 0; i < 2; ++i)
        if (both[i] != &drawn) {
            open[i] = std::shared_lock<std::shared_mutex>(both[i]->openLock, std::try_to_lock);
            if (!open[i].owns_lock())
                return;
        }
    const uint32_t handles[2] = {c.h, r.chans[2].h};
    uint32_t status[2] = {~0u, ~0u};
    std::atomic<int> ready{0};
    auto name = [&](int i) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        uint32_t master = handles[1 - i];
        status[i] = (*r.calls)("ZNX_ParameterSet", [&] {
            return ZNX_ParameterSet(handles[i], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master);
        });
    };
    std::thread first(name, 0);
    name(1);
    first.join();
    if (status[0] == 0 && status[1] == 0) {
        uint32_t named[2] = {};
        for (int i = 0; i < 2; ++i)
            get32(handles[i], ZNX_MERGE_MASTER, &named[i]);
        ADD_FAILURE() << "statuses: two channels named each other merge master at once and both were taken ("
                      << handles[0] << " names " << named[0] << ", " << handles[1] << " names " << named[1] << ")";
    }
    for (int i = 0; i < 2; ++i)
        if (status[i] == 0) {
            uint32_t none = 0;
            ZNX_ParameterSet(handles[i], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &none);
        }
}

// One operation of the interface, drawn by an application thread or a callback.
struct Op {
    std::vector<const char*> covers; // the exports of the headers it calls
    bool inCallbacks;                // drawn by callbacks too
    std::function<void(Round&, Chan&, bool inCallback)> run;
};

const std::vector<Op>& operations()
{
    static const std::vector<Op> ops = {
        {{"ZNX_START", "ZNX_StreamRead"},
         true,
         [](Round&, Chan& c, bool inCallback) {
             if (c.waiters == 0)
                 startChan(c, true, inCallback);
         }},
        {{"ZNX_START_IMMEDIATELY"},
         true,
         [](Round&, Chan& c, bool inCallback) {
             if (c.waiters == 0)
                 startChan(c, true, inCallback, ZNX_START_IMMEDIATELY);
         }},
        {{"ZNX_START"}, false, [](Round&, Chan& c, bool inCallback) { startChan(c, false, inCallback); }},
        {{"ZNX_STOP"},
         true,
         [](Round& r, Chan& c, bool inCallback) {
             if (inCallback)
                 (*r.calls)("ZNX_STOP", [&] { return ZNX_StreamRead(c.h, ZNX_STOP, nullptr); });
             else
                 stopOutside(c, ZNX_STOP);
         }},
        {{"ZNX_ABORT"},
         true,
         [](Round& r, Chan& c, bool inCallback) {
             if (inCallback)
                 (*r.calls)("ZNX_ABORT", [&] { return ZNX_StreamRead(c.h, ZNX_ABORT, nullptr); });
             else
                 stopOutside(c, ZNX_ABORT);
         }},
        {{"ZNX_BUFFER_GET", "ZNX_BUFFER_RELEASE", "ZNX_BUFFER_OBJECT_GET", "ZNX_BUFFER_MAKE_READY"},
         true,
         [](Round& r, Chan& c, bool inCallback) {
             // The bytes are not read (a start inside a callback re-arms the ring under them).
             std::unique_lock<std::mutex> turn(c.consumerTurn, std::defer_lock);
             if (!inCallback)
                 turn.lock();
             else if (!turn.try_lock())
                 return;
             uint64_t got[2] = {};
             void* object = nullptr;
             if ((*r.calls)("ZNX_BUFFER_GET", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_GET, got); }) == 0 &&
                 got[0] != 0 && r.draw(2) == 0) {
                 (*r.calls)("ZNX_BUFFER_OBJECT_GET",
                            [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_OBJECT_GET, &object); });
                 (*r.calls)("ZNX_BUFFER_MAKE_READY", [&] {
                     return ZNX_StreamRead(c.h, ZNX_BUFFER_MAKE_READY, reinterpret_cast<void*>(got[0]));
                 });
             }
             ++c.releases;
             (*r.calls)("ZNX_BUFFER_RELEASE", [&] { return ZNX_StreamRead(c.h, ZNX_BUFFER_RELEASE, nullptr); });
         }},
        {{"ZNX_ParameterSet", "ZNX_ParameterGet"},
         true,
         [](Round& r, Chan& c, bool inCallback) { commitChecked(r, c, inCallback); }},
        {{"ZNX_ParameterSet"}, false, [](Round& r, Chan& c, bool) { mergeEachOther(r, c); }},
        {{"ZNX_ParameterSet", "ZNX_ParameterGet"},
         true,
         [](Round&, Chan& c, bool) {
             // The channel's marker, set again and read: a call meant for another channel would
             // leave that channel's marker here.
             uint32_t v = 0;
             set(c.h, ZNX_ACQ_BUFFER_MEMSET_VALUE, c.marker);
             if (get32(c.h, ZNX_ACQ_BUFFER_MEMSET_VALUE, &v) == 0) {
                 ++c.markerChecks;
                 if (v != c.marker)
                     ++c.foreignMarkers;
             }
         }},
        {{"ZNX_EVENT_HANDLER"},
         true,
         [](Round& r, Chan& c, bool) {
             if (c.waiters == 0)
                 (*r.calls)("ZNX_EVENT_HANDLER", [&] {
                     return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onEvent));
                 });
         }},
        {{"ZNX_EVENT_HANDLER"},
         true,
         [](Round& r, Chan& c, bool) {
             c.exact = false;
             (*r.calls)("ZNX_EVENT_HANDLER NULL", [&] { return ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr); });
         }},
        {{"ZNX_UNLOCK"},
         true,
         [](Round& r, Chan& c, bool) {
             (*r.calls)("ZNX_UNLOCK", [&] { return ZNX_StreamRead(c.h, ZNX_UNLOCK, nullptr); });
         }},
        {{"ZNX_USER_LOCK", "ZNX_USER_UNLOCK"},
         false,
         [](Round& r, Chan& c, bool) {
             // A region of the client's own, locked and let go again (it holds no buffer).
             thread_local std::vector<uint64_t> memory(3 * 4096 / sizeof(uint64_t));
             const uint64_t base = (reinterpret_cast<uint64_t>(memory.data()) + 4095) / 4096 * 4096;
             const uint64_t area[2] = {base, 4096};
             if ((*r.calls)("ZNX_USER_LOCK",
                            [&] { return ZNX_StreamRead(c.h, ZNX_USER_LOCK, const_cast<uint64_t*>(area)); }) == 0) {
                 const uint32_t st = (*r.calls)("ZNX_USER_UNLOCK", [&] {
                     return ZNX_StreamRead(c.h, ZNX_USER_UNLOCK, const_cast<uint64_t*>(area));
                 });
                 if (st != 0)
                     unexpected(c, st);
             }
         }},
        {{"ZNX_SWTRIG", "ZNX_EXPOSE"},
         true,
         [](Round& r, Chan& c, bool) {
             (*r.calls)("ZNX_SWTRIG", [&] { return ZNX_StreamRead(c.h, ZNX_SWTRIG, nullptr); });
         }},
        {{"ZNX_CHECK_AND_RETURN"},
         true,
         [](Round& r, Chan& c, bool) {
             uint32_t bits = 0;
             if ((*r.calls)("ZNX_CHECK_AND_RETURN",
                            [&] { return ZNX_StreamRead(c.h, ZNX_CHECK_AND_RETURN, &bits); }) == 0 &&
                 (bits & ZNX_INTRPT_TEST))
                 ++c.taken;
         }},
        {{"ZNX_CHECK_AND_WAIT"},
         false,
         [](Round& r, Chan& c, bool) {
             // Check-and-wait as a client without a callback does it: the handler cleared first,
             // then the wait, which the raiser's next test event ends. Two threads may wait at once
             // (they take turns). A handler set by another thread just before the wait began is
             // cleared again by a later draw, or at the round's end.
             ++c.waiters;
             c.exact = false;
             ZNX_StreamRead(c.h, ZNX_EVENT_HANDLER, nullptr);
             uint32_t bits = 0;
             const uint32_t st = (*r.waits)("ZNX_CHECK_AND_WAIT",
                                            [&] { return ZNX_StreamRead(c.h, ZNX_CHECK_AND_WAIT, &bits); });
             if (st == 0 && (bits & ZNX_INTRPT_TEST))
                 ++c.taken;
             if (st == ZNX_STATUS_ABORTED)
                 unexpected(c, st);
             --c.waiters;
         }},
        {{"ZNX_CALLBACK_EVENT_COUNT"},
         true,
         [](Round&, Chan& c, bool inCallback) {
             // 0 outside the channel's callbacks.
             uint32_t n = 7;
             if (!inCallback && ZNX_StreamRead(c.h, ZNX_CALLBACK_EVENT_COUNT, &n) == 0 && n != 0)
                 unexpected(c, n);
         }},
        {{"ZNX_BUFFER_ABORT", "ZNX_AUTO_WHITE_BALANCE", "ZNX_AUTO_RESTART", "ZNX_BUFFER_GET_MERGED"},
         true,
         [](Round& r, Chan& c, bool inCallback) {
             const uint32_t op[] = {ZNX_BUFFER_ABORT, ZNX_AUTO_WHITE_BALANCE, ZNX_AUTO_RESTART,
                                    ZNX_BUFFER_GET_MERGED};
             uint64_t scratch[4] = {};
             const uint32_t st = ZNX_StreamRead(c.h, op[r.draw(4)], scratch);
             // (A callback acts on a channel the application may be closing and opening again.)
             if (st != ZNX_STATUS_NOT_SUPPORTED && !(inCallback && st == ZNX_STATUS_BAD_HANDLE))
                 unexpected(c, st);
         }},
        {{"ZNX_ControlRead", "ZNX_ControlWrite", "ZNX_ControlReset", "ZNX_Action", "ZNX_CommsReceive",
          "ZNX_CommsTransmit", "ZNX_ComParameterGet"},
         true,
         [](Round& r, Chan& c, bool) {
             // The calls beside the acquisition: a register read, empty serial transfers, an
             // action and a reset the library refuses, the port count.
             uint8_t bytes[4] = {};
             uint32_t address = 0x40000, count = 4, ports = 0;
             switch (r.draw(5)) {
             case 0:
                 ZNX_ControlRead(c.h, ZNX_CONTROL_REGISTER, &address, bytes, &count, 0);
                 break;
             case 1:
                 count = 0;
                 ZNX_ControlWrite(c.h, ZNX_CONTROL_SERIAL, &address, bytes, &count, 0);
                 ZNX_CommsTransmit(c.h, bytes, &count, 0);
                 break;
             case 2:
                 count = 0;
                 ZNX_CommsReceive(c.h, bytes, &count, 0);
                 break;
             case 3:
                 if (ZNX_ControlReset(c.h, ZNX_CONTROL_REGISTER) == 0)
                     unexpected(c, 0);
                 if (ZNX_Action(c.h, 0xC00401FFu, 0, nullptr) == 0)
                     unexpected(c, 0);
                 break;
             default:
                 ZNX_ComParameterGet(0, ZNX_COM_PORT_COUNT, &ports);
                 break;
             }
         }},
        {{"ZNX_Close"},
         true,
         [](Round& r, Chan& c, bool inCallback) {
             if (!inCallback)
                 return; // the application's close and open again: the caller does it, alone
             // Only while the channel is open: the core answers a close of a closed handle with 0.
             // (A callback never waits for the application's close, which waits for it.)
             std::shared_lock<std::shared_mutex> open(c.openLock, std::try_to_lock);
             if (!open.owns_lock())
                 return;
             uint32_t h = c.h;
             if ((*r.calls)("ZNX_Close", [&] { return ZNX_Close(&h); }) == 0)
                 unexpected(c, 0);
         }},
        {{"frame interval"},
         false,
         [](Round& r, Chan& c, bool) {
             c.frameIntervalNs = drawFrameInterval(r);
             vhkd::vboard::setFrameInterval(c.board, c.index, c.frameIntervalNs);
         }},
    };
    return ops;
}

// What the headers export that is not an operation on a channel: drawn elsewhere or not at all.
const std::set<std::string>& notDrawnHere()
{
    static const std::set<std::string> names = {
        "ZNX_Create", "ZNX_Open", "ZNX_Destroy", // the application's close and open again
        "ZNX_ErrHandlerDefault",                 // prints a report; the handle's handler is null
    };
    return names;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::regex& acquireOperationDefine()
{
    static const std::regex operation(R"(#define\s+(ZNX_\w+)\s+0xC003[0-9A-F]{2}00u)");
    return operation;
}

// Every function of znx.h and every acquire operation of znx_ids.h (0xC003nn00).
std::set<std::string> headerExports()
{
    std::set<std::string> names;
    const std::string folder = VH_ZNX_INCLUDE_DIR;
    const std::string api = readFile(folder + "/znx.h");
    const std::regex function(R"(ZNX_EXPORT\s+\w+\s+(ZNX_\w+)\s*\()");
    for (auto it = std::sregex_iterator(api.begin(), api.end(), function); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    const std::string ids = readFile(folder + "/znx_ids.h");
    const std::regex& operation = acquireOperationDefine();
    for (auto it = std::sregex_iterator(ids.begin(), ids.end(), operation); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Whether `name` is one of the acquire operations of znx_ids.h.
bool isAcquireOperation(const std::string& name)
{
    static const std::set<std::string> operations = [] {
        std::set<std::string> names;
        const std::string ids = readFile(std::string(VH_ZNX_INCLUDE_DIR) + "/znx_ids.h");
        for (auto it = std::sregex_iterator(ids.begin(), ids.end(), acquireOperationDefine());
             it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
        return names;
    }();
    return operations.count(name) > 0;
}

// The test's table holds every export of the headers: an export added later is drawn too.
TEST(ZnxRandomOperations, TableHoldsEveryExportOfTheInterface)
{
    const std::set<std::string> exports = headerExports();
    ASSERT_GT(exports.size(), 30u) << "the headers were read from " << VH_ZNX_INCLUDE_DIR;
    std::set<std::string> covered = notDrawnHere();
    for (const Op& op : operations())
        for (const char* name : op.covers)
            covered.insert(name);
    for (const std::string& name : exports)
        EXPECT_TRUE(covered.count(name)) << name << " is exported but the random test never calls it";
}

// The ring model round draws every acquire operation of the headers that changes who has a buffer,
// and names why it leaves each other one out: an operation added later must be placed.
TEST(ZnxRandomOperations, RingModelPlacesEveryAcquireOperation)
{
    const std::set<std::string>& drawn = znxtest::ringModelDraws();
    const std::set<std::string>& alone = znxtest::ringModelLeavesAlone();
    int operations = 0;
    for (const std::string& name : headerExports()) {
        if (!isAcquireOperation(name))
            continue;
        ++operations;
        EXPECT_TRUE(drawn.count(name) + alone.count(name) == 1)
            << name << " is an acquire operation the ring model neither draws nor leaves out";
    }
    EXPECT_GT(operations, 15);
}

// One operation drawn at random on `c`, from an application thread or from a callback.
void act(Round& r, Chan& c, bool inCallback)
{
    const std::vector<Op>& ops = operations();
    for (;;) {
        const Op& op = ops[r.draw(ops.size())];
        if (inCallback && !op.inCallbacks)
            continue;
        op.run(r, c, inCallback);
        return;
    }
}

// A callback holds the buffer of its buffer-ready event while it runs: the board must not write
// into it meanwhile (blocking capture: it waits for the buffer's release), unless the client gave
// it back elsewhere or a start inside a callback re-armed the ring under it.
void holdReadyBuffer(Chan& c, uint32_t handle, uint32_t holdUs)
{
    std::unique_lock<std::mutex> turn(c.consumerTurn, std::try_to_lock);
    if (!turn.owns_lock()) {
        std::this_thread::sleep_for(std::chrono::microseconds(holdUs));
        return;
    }
    uint64_t got[2] = {};
    if (ZNX_StreamRead(handle, ZNX_BUFFER_GET, got) != 0 || got[0] == 0)
        return;
    const void* data = reinterpret_cast<const void*>(got[0]);
    const uint64_t starts = c.startsInCallbacks, releases = c.releases;
    const uint64_t before = vhkd::vboard::hostWrites(data, 128);
    std::this_thread::sleep_for(std::chrono::microseconds(holdUs));
    const uint64_t after = vhkd::vboard::hostWrites(data, 128);
    ++c.held;
    // A start inside a callback counts twice, as it begins and as it ends: an odd count is one
    // under way.
    if (after != before && c.startsInCallbacks == starts && starts % 2 == 0 && c.releases == releases)
        ++c.heldRewritten;
    ++c.releases;
    ZNX_StreamRead(handle, ZNX_BUFFER_RELEASE, nullptr);
}

void onEvent(uint32_t handle, uint32_t bits, void* context)
{
    Chan& c = *static_cast<Chan*>(context);
    Round& r = *c.round;
    const uint32_t open = c.h;
    if (open != 0 && open != handle)
        ++c.strayCallbacks;
    const uint32_t n = eventCount(handle);
    if (bits & ZNX_INTRPT_TEST)
        c.delivered += n;
    if (r.merged && &c == &r.chans[0] && (bits & ZNX_INTRPT_FRAME_START))
        c.mergedStarts += n;
    if ((bits & (ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END)) && c.quietMark == c.startsBegun) {
        ++c.lateFrames;
        c.lateBits |= bits;
        if (vhkd::vboard::acquisitionStats(c.board, c.index).framesSent != c.sentAtQuiet)
            ++c.lateAfterBoardSent;
    }
    uint32_t busyUs = 0;
    switch (c.speed) {
    case Speed::Fast:
        break;
    case Speed::Slow:
        busyUs = static_cast<uint32_t>(r.draw(c.callbackMaxUs + 1));
        break;
    case Speed::Blocking: {
        std::lock_guard<std::mutex> lock(r.clientLock);
        break;
    }
    }
    if (bits & ZNX_INTRPT_BUFFER_READY)
        holdReadyBuffer(c, handle, busyUs);
    else if (busyUs != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(busyUs));
    ++r.actsInCallbacks;
    if (r.acting && r.draw(25) == 0 && c.callbackActions < 200) {
        ++c.callbackActions;
        act(r, r.chans[r.draw(r.chans.size())], true);
    }
    --r.actsInCallbacks;
}

// A close from the application: closes never answer busy for each other or for a close that a
// callback tries meanwhile.
uint32_t closeChan(Chan& c)
{
    uint32_t h = c.h;
    return (*c.round->calls)("ZNX_Close", [&] { return ZNX_Close(&h); });
}

double elapsed(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The pause between two calls of an application thread: mostly short, now and then long enough
// for a run to go on for a while and a backlog to build behind slow callbacks.
std::chrono::microseconds drawPause(Round& r)
{
    if (r.draw(8) == 0)
        return std::chrono::microseconds(r.draw(700000));
    return std::chrono::microseconds(r.draw(2000));
}

// Checks every invariant of the round on channel `c` (see the top of this file).
void judgeChannel(Round& r, Chan& c)
{
    SCOPED_TRACE("channel " + std::to_string(c.board) + "/" + std::to_string(c.index));
    EXPECT_EQ(c.lateFrames.load(), 0u) << "stops: frame events after a stop from outside had returned, bits 0x"
                                       << std::hex << c.lateBits.load() << std::dec << ", "
                                       << c.lateAfterBoardSent.load() << " of them after the board sent a frame";
    EXPECT_EQ(vhkd::vboard::acquisitionStats(c.board, c.index).fault, "")
        << "freed memory: DMA into memory the library had let go";
    EXPECT_EQ(c.heldRewritten.load(), 0u) << "held buffers: written into while a callback held them, of "
                                          << c.held.load();
    EXPECT_EQ(c.refusedWithTrace.load(), 0u) << "refused calls: commits that changed their parameter, of "
                                             << c.refusedCommits.load() << " refused";
    EXPECT_EQ(c.foreignMarkers.load(), 0u) << "own channel: another channel's marker, of " << c.markerChecks.load();
    EXPECT_EQ(c.strayCallbacks.load(), 0u) << "own channel: callbacks with another channel's handle";
    EXPECT_EQ(c.unexpected.load(), 0u) << "statuses: calls answered otherwise than the contract has it, the last "
                                       << c.unexpectedStatus.load();
    (void)r;
}

// One round of `seed`.
void runRound(uint64_t seed)
{
    std::fprintf(stderr, "random operations: seed %llu (replay with VH_RANDOM_OPS_SEED=%llu)\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    Calls calls(seed), waits(seed);
    Round r;
    r.rng = &rng;
    r.calls = &calls;
    r.waits = &waits;
    // The handler reads the round until its channels have closed (the closer below goes first).
    g_reportRound = &r;
    struct ReportsOff {
        ~ReportsOff() { g_reportRound = nullptr; }
    } reportsOff;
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
    const double seconds = 1.0 + double(r.draw(2500)) / 1000.0;
    const unsigned places[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    std::array<uint64_t, 3> intervals{};
    for (size_t i = 0; i < r.chans.size(); ++i) {
        Chan& c = r.chans[i];
        c.round = &r;
        c.board = places[i][0];
        c.index = places[i][1];
        c.marker = 0x11u * uint32_t(i + 1);
        c.speed = static_cast<Speed>(r.draw(3));
        c.callbackMaxUs = 1000u * uint32_t(1 + r.draw(20));
        intervals[i] = drawFrameInterval(r);
        ASSERT_EQ(openChan(c, intervals[i]), 0u) << i;
        c.sentAtBegin = vhkd::vboard::acquisitionStats(c.board, c.index).framesSent;
    }
    r.clientHoldUs = 1000u * uint32_t(1 + r.draw(20));
    for (Chan& c : r.chans)
        std::fprintf(stderr, "  channel %u/%u: frames every %llu us, callbacks %s (up to %u us)\n", c.board, c.index,
                     static_cast<unsigned long long>(c.frameIntervalNs / 1000),
                     c.speed == Speed::Fast ? "fast" : c.speed == Speed::Slow ? "slow" : "blocking", c.callbackMaxUs);
    r.merged = r.draw(2) == 0;
    if (r.merged)
        mergeInto(r);
    // A start may be refused (the contract's refusals); the operations go on either way.
    for (Chan& c : r.chans)
        if (startChan(c, true, false) != 0)
            c.exact = false;

    std::atomic<bool> running{true};
    // The client's own thread takes its lock now and then (a blocking callback waits for it).
    std::thread holder([&] {
        while (running) {
            {
                std::lock_guard<std::mutex> lock(r.clientLock);
                std::this_thread::sleep_for(std::chrono::microseconds(r.clientHoldUs.load()));
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    std::thread raiser([&] {
        while (running) {
            Chan& c = r.chans[r.draw(r.chans.size())];
            {
                // The board keeps 4,096 test, buffer-ready and frame-lost records for a host that is
                // behind (slow callbacks, long runs) and drops the rest: no test event is raised
                // into a queue half that full, so that every one raised is queued.
                std::shared_lock<std::shared_mutex> open(c.openLock);
                if (c.h != 0 && vhkd::vboard::queuedEvents(c.board, c.index) < 2048 &&
                    vhkd::vboard::raiseEvent(c.board, c.index, ZNX_INTRPT_TEST) == 0)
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
                if (&c == &r.chans[1])
                    r.partnerLeft = true;
                c.raised = 0;
                c.delivered = 0;
                c.taken = 0;
                c.exact = true;
                c.quietMark = UINT64_MAX;
                ASSERT_EQ(openChan(c, drawFrameInterval(r)), 0u);
                if (r.merged && &c != &r.chans[2])
                    mergeInto(r);
                // A start that fails (another channel's callback unlocked the new ring) begins no
                // run: the channel has no callback yet, and check-and-wait may drop its events.
                if (startChan(c, true, false) != 0)
                    c.exact = false;
            } else {
                std::shared_lock<std::shared_mutex> open(c.openLock);
                act(r, c, false);
            }
            std::this_thread::sleep_for(drawPause(r));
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
    // A callback's operation still under way ends first.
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
    if (r.merged) {
        // Merged events: each merged frame start pairs one frame start of each channel, once.
        Chan &m = r.chans[0], &p = r.chans[1];
        const uint64_t masterSent = vhkd::vboard::acquisitionStats(m.board, m.index).framesSent - m.sentAtBegin;
        const uint64_t partnerSent = vhkd::vboard::acquisitionStats(p.board, p.index).framesSent - p.sentAtBegin;
        // (A partner that closed held the master's frame starts back no more until it merged again.)
        EXPECT_LE(m.mergedStarts.load(), r.partnerLeft ? masterSent : std::min(masterSent, partnerSent))
            << "merged events: merged frame starts against the frames of the master (" << masterSent
            << ") and of the partner (" << partnerSent << ")";
    }
    for (Chan& c : r.chans) {
        judgeChannel(r, c);
        EXPECT_EQ(closeChan(c), 0u);
        const uint64_t raised = c.raised, counted = c.delivered + c.taken;
        if (c.exact)
            EXPECT_EQ(counted, raised) << "test events: delivered (once each) against those raised";
        else
            EXPECT_LE(counted, raised) << "test events: delivered against those raised";
        uint32_t gone = c.h.exchange(0);
        ZNX_Destroy(&gone);
    }
    EXPECT_LE(calls.longestSeconds(), znxtest::callLimitSeconds()) << "calls: the longest, " << calls.longestName();
    EXPECT_EQ(r.handlerGetsRefused.load(), 0u)
        << "error reports: gets from the error handler refused, the last with " << r.handlerRefusal.load();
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
        vhkd::vboard::countHostWrites(true);
        // The core counts the serial ports at the first port call by opening every channel: here,
        // before any callback runs (a callback could not close them again).
        uint32_t ports = 0;
        ZNX_ComParameterGet(0, ZNX_COM_PORT_COUNT, &ports);
        const uint64_t replay = envNumber("VH_RANDOM_OPS_SEED", 0);
        if (replay != 0) {
            runRound(replay);
            znxtest::runRingModelRound(replay);
            znxtest::runTapRound(replay);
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
            runRound(seed + rounds);
            if (!::testing::Test::HasFailure())
                znxtest::runRingModelRound(seed + rounds);
            if (!::testing::Test::HasFailure())
                znxtest::runTapRound(seed + rounds);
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
