// The randomized test's ring model round: one application thread draws the calls that change who
// has a capture buffer (gets, releases unnamed and by name, frames, starts, stops, aborts, commits of
// the ring size up to one the memory cannot hold, of the interrupt mask with and without the
// buffer-ready bit and of a merge master that is then destroyed and its number given to a channel
// opened since, the master naming the channel back, unlocks, closes and opens) on a channel in
// blocking mode whose camera sends a frame only when triggered, so that every frame is known. Runs
// begin with a callback or without one (the events then wait for a check-and-return that the round
// draws now and then, or never comes while the client polls its gets). After each call it compares
// the library with the reference model (znx_ring_model.h): the buffer each get hands out (by its
// context word, the buffer's place in the ring), the refusals, the frames the board lost, the
// buffer-ready events the channel's own callback received, and the events check-and-return takes.
// Now and then the callback gets a buffer on the frame end of the frame just triggered: that get is
// judged as any other, against the model with the frame's fill booked.
#include "znx_random_ring_round.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_ring_model.h"
#include "znx_virtual_channel.h"

namespace znxtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRefused = ZNX_STATUS_BAD_PARAMETER;
constexpr uint32_t kHugeRing = 0x7FFFFFFFu;

std::atomic<uint32_t> g_readyEvents{0};
// A get the callback makes on the next frame end when asked: its answer, the buffer's place in the
// ring and its record.
struct FrameEndGet {
    std::atomic<uint32_t> channel{0}; // asked for: the channel to get from
    std::atomic<uint32_t> made{0};
    std::atomic<uint32_t> status{0};
    std::atomic<int> place{-1};
    std::atomic<void*> object{nullptr};
    std::atomic<uint64_t> address{0};
};
FrameEndGet g_frameEndGet;
void countReady(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_readyEvents;
    const uint32_t h = (bits & ZNX_INTRPT_FRAME_END) ? g_frameEndGet.channel.exchange(0) : 0;
    if (h == 0)
        return;
    uint64_t out[2] = {};
    void* object = nullptr;
    const uint32_t st = ZNX_StreamRead(h, ZNX_BUFFER_GET, out);
    if (st == 0)
        ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object);
    g_frameEndGet.status = st;
    g_frameEndGet.place = static_cast<int>(out[1] >> 16);
    g_frameEndGet.object = object;
    g_frameEndGet.address = out[0];
    ++g_frameEndGet.made;
}

uint32_t setValue(uint32_t h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

uint32_t openOn(uint32_t board, uint32_t* handle)
{
    uint32_t h = 0;
    uint32_t st = ZNX_Create(&h, nullptr);
    if (st != 0)
        return st;
    for (auto [p, v] : {std::pair{ZNX_BOARD_NUMBER, ZNX_BOARD_NUMBER_1 + board},
                        {ZNX_CHANNEL_NUMBER, ZNX_CHANNEL_NUMBER_1},
                        {ZNX_BOARD_VARIANT, ZNX_BOARD_DIGITAL}})
        if ((st = setValue(h, p, v)) != 0)
            return st;
    if ((st = ZNX_Open(h)) != 0) {
        ZNX_Destroy(&h);
        return st;
    }
    *handle = h;
    return 0;
}

struct Round {
    std::mt19937_64 rng;
    uint32_t h = 0;      // the channel of the model
    uint32_t master = 0; // the merge master's channel, 0 while destroyed
    uint64_t masterOpens = 0;
    uint64_t mergedWith = 0; // the open of the master the channel's merge named when applied, 0 none
    bool maskGlobal = true, maskReady = true;
    bool callback = true;      // the current run or pause has one
    std::deque<uint32_t> held; // the events kept for check-and-wait, oldest first
    uint32_t appliedCount = 0;
    RingModel model;
    std::map<int, void*> objects;      // the records of the buffers got, by place in the ring
    std::map<int, uint64_t> addresses; // and their images' addresses
    uint64_t lostAtStart = 0;
    uint32_t readyExpected = 0;
    std::string last;                                   // the call last made, for failures
    uint32_t handedOut = 0, refusedGets = 0, fills = 0; // for the round's summary
    uint64_t draw(uint64_t n) { return rng() % n; }
    bool masterAlive() const { return master != 0 && mergedWith == masterOpens; }
};

// Waits for the board to finish the frame just triggered and for the channel's event thread to have
// taken every record it raised (the ring's bookkeeping is done).
void settle(Round& r, uint64_t doneBefore)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto s = vhkd::vboard::acquisitionStats(0, 0);
        if (s.framesCaptured + s.framesLost > doneBefore && vhkd::vboard::queuedEvents(0, 0) == 0 &&
            vhkd::vboard::pendingWaits(0, 0) > 0)
            return;
        ASSERT_LT(Clock::now(), deadline) << "the frame did not come: " << r.last;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void judgeGet(Round& r, uint32_t st, int place, void* object, uint64_t address, const char* how);

// What the board has written into each buffer the client holds, by place in the ring.
std::map<int, uint64_t> heldWrites(const Round& r)
{
    std::map<int, uint64_t> writes;
    for (const auto& [place, address] : r.addresses)
        if (size_t(place) < r.model.size() && r.model.owner(place) == RingModel::Owner::Held)
            writes[place] = vhkd::vboard::hostWrites(reinterpret_cast<const void*>(address), 128);
    return writes;
}

void frame(Round& r)
{
    const auto before = vhkd::vboard::acquisitionStats(0, 0);
    // The channel's own callback takes the frame end (none is merged into a master).
    const bool getOnFrameEnd = r.callback && r.maskGlobal && !r.masterAlive() && r.draw(3) == 0;
    const uint32_t made = g_frameEndGet.made;
    g_frameEndGet.channel = getOnFrameEnd ? r.h : 0;
    const std::map<int, uint64_t> heldBefore = heldWrites(r);
    ASSERT_EQ(ZNX_StreamRead(r.h, ZNX_SWTRIG, nullptr), 0u);
    ASSERT_NO_FATAL_FAILURE(settle(r, before.framesCaptured + before.framesLost));
    g_frameEndGet.channel = 0;
    for (const auto& [place, writes] : heldBefore)
        EXPECT_EQ(vhkd::vboard::hostWrites(reinterpret_cast<const void*>(r.addresses[place]), 128), writes)
            << "the board wrote buffer " << place << ", which the client holds, after " << r.last;
    const bool filled = r.model.frame() >= 0;
    // On the frame end, the frame's fill is booked already.
    if (getOnFrameEnd) {
        ASSERT_EQ(g_frameEndGet.made.load(), made + 1) << "a get in the callback on the frame end";
        judgeGet(r, g_frameEndGet.status, g_frameEndGet.place, g_frameEndGet.object, g_frameEndGet.address,
                 "in the callback on the frame end");
    }
    r.fills += filled;
    // The frame's end, then the fill's buffer-ready event (a merge master still open takes that).
    const bool ready = filled && r.maskGlobal && r.maskReady && !r.masterAlive();
    if (r.callback) {
        r.readyExpected += ready;
    } else {
        if (r.maskGlobal)
            r.held.push_back(ZNX_INTRPT_FRAME_END);
        if (ready)
            r.held.push_back(ZNX_INTRPT_BUFFER_READY);
    }
    const auto after = vhkd::vboard::acquisitionStats(0, 0);
    EXPECT_EQ(after.framesLost - r.lostAtStart, r.model.lost()) << "frames lost, after " << r.last;
}

// A get's answer (st), the place in the ring of the buffer it handed out and its record, against
// the model.
void judgeGet(Round& r, uint32_t st, int place, void* object, uint64_t address, const char* how)
{
    const int want = r.model.nextGet();
    if (want < 0) {
        ++r.refusedGets;
        EXPECT_EQ(st, kRefused) << "a get the model refuses " << how << ", after " << r.last;
        if (st == 0)
            ADD_FAILURE() << "handed out buffer " << place;
        return;
    }
    ASSERT_EQ(st, 0u) << "a get of buffer " << want << " " << how << ", after " << r.last;
    EXPECT_EQ(place, want) << "the buffer handed out " << how << ", after " << r.last;
    ASSERT_NE(object, nullptr) << "the record of the buffer got";
    r.model.take(want);
    r.objects[want] = object;
    r.addresses[want] = address;
    ++r.handedOut;
}

void get(Round& r)
{
    uint64_t out[2] = {};
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_BUFFER_GET, out);
    void* object = nullptr;
    if (st == 0) {
        EXPECT_EQ(ZNX_StreamRead(r.h, ZNX_BUFFER_OBJECT_GET, &object), 0u) << "the same buffer again";
    }
    judgeGet(r, st, static_cast<int>(out[1] >> 16), object, out[0], "by the application");
}

void releaseUnnamed(Round& r)
{
    const int which = r.model.unnamed();
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_BUFFER_RELEASE, nullptr);
    if (which < 0 || !r.model.release(which))
        EXPECT_EQ(st, kRefused) << "an unnamed release the model refuses, after " << r.last;
    else
        EXPECT_EQ(st, 0u) << "an unnamed release of buffer " << which << ", after " << r.last;
}

void releaseNamed(Round& r)
{
    if (r.objects.empty())
        return;
    auto it = r.objects.begin();
    std::advance(it, r.draw(r.objects.size()));
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_BUFFER_RELEASE, it->second);
    if (r.model.release(it->first))
        EXPECT_EQ(st, 0u) << "a release of buffer " << it->first << " by name, after " << r.last;
    else
        EXPECT_EQ(st, kRefused) << "a release by name the model refuses, after " << r.last;
}

// A start with the callback, or without one: the events then wait for a check-and-wait, and the
// gets beside them are answered as always.
void start(Round& r, uint32_t op)
{
    const bool callback = r.draw(3) != 0;
    const uint32_t st = ZNX_StreamRead(r.h, op, callback ? reinterpret_cast<void*>(&countReady) : nullptr);
    switch (r.model.start()) {
    case RingModel::Start::Begun:
        ASSERT_EQ(st, 0u) << "a start, after " << r.last;
        r.callback = callback;
        r.held.clear(); // those of the runs before are nobody's
        r.lostAtStart = vhkd::vboard::acquisitionStats(0, 0).framesLost - r.model.lost();
        break;
    case RingModel::Start::AllHeld:
        // Refused before anything: the run (or pause) goes on as it was.
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_BUSY)) << "a start with every buffer held, after " << r.last;
        break;
    case RingModel::Start::NoRing:
        EXPECT_NE(st, 0u) << "a start without a ring";
        break;
    }
}

// Holds a buffer over a start and has the board come round the ring past it: it fills the buffers
// of the run only, and the held one waits for its release.
void holdOverStart(Round& r)
{
    if (!r.model.hasRing())
        return;
    get(r);
    if (::testing::Test::HasFailure())
        return;
    start(r, r.draw(2) == 0 ? ZNX_START : ZNX_START_IMMEDIATELY);
    for (size_t i = 0; i <= r.model.size() && r.model.running() && !::testing::Test::HasFailure(); ++i)
        frame(r);
}

void stop(Round& r, uint32_t op)
{
    ASSERT_EQ(ZNX_StreamRead(r.h, op, nullptr), 0u);
    r.model.stop();
}

// A commit of the ring size, stopped (a new ring while the engine runs is refused): a size the
// memory cannot hold is refused and changes nothing; another size builds a new ring.
void commitRing(Round& r)
{
    if (r.model.running())
        return;
    const uint32_t count = r.draw(5) == 0 ? kHugeRing : uint32_t(1 + r.draw(6));
    const uint32_t st = setValue(r.h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, count);
    if (count == kHugeRing) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_NO_MEMORY)) << "a ring the memory cannot hold";
        uint64_t now = 0;
        ZNX_ParameterGet(r.h, ZNX_ACQ_NUM_BUFFERS, &now);
        EXPECT_EQ(uint32_t(now), r.appliedCount) << "the refused commit left the ring size";
        return;
    }
    ASSERT_EQ(st, 0u) << "a ring of " << count;
    if (count != r.appliedCount) {
        r.model.build(count);
        r.objects.clear();
        r.addresses.clear();
    }
    r.appliedCount = count;
}

void commitMask(Round& r)
{
    const uint32_t bit = r.draw(2) == 0 ? ZNX_INTRPT_BUFFER_READY : ZNX_INTRPT_GLOBAL_ENABLE;
    const bool on = r.draw(2) == 0;
    ASSERT_EQ(setValue(r.h, (on ? ZNX_INTRPT_SET : ZNX_INTRPT_CLR) | ZNX_PARAM_FLAG_COMMIT, bit), 0u);
    (bit == ZNX_INTRPT_BUFFER_READY ? r.maskReady : r.maskGlobal) = on;
}

// Takes the oldest event kept for check-and-wait, if any (refused while the interrupts are off).
void checkAndReturn(Round& r)
{
    uint32_t bits = ~0u;
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_CHECK_AND_RETURN, &bits);
    if (!r.maskGlobal) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_NOT_SUPPORTED)) << "a check with the interrupts off";
        return;
    }
    ASSERT_EQ(st, 0u) << "a check-and-return, after " << r.last;
    const uint32_t want = r.held.empty() ? 0u : r.held.front();
    if (!r.held.empty())
        r.held.pop_front();
    EXPECT_EQ(bits, want) << "the event a check-and-return took, after " << r.last;
}

void unlock(Round& r)
{
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_UNLOCK, nullptr);
    if (r.model.running()) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_BUSY)) << "an unlock while running";
        return;
    }
    if (!r.model.hasRing()) {
        EXPECT_NE(st, 0u) << "an unlock without a ring";
        return;
    }
    EXPECT_EQ(st, 0u) << "an unlock, stopped";
    r.model.unlock();
    r.objects.clear();
    r.addresses.clear();
}

// The channel names the master (or none): the open of the master it names is taken when applied.
void commitMerge(Round& r)
{
    const bool none = r.draw(3) == 0 || r.master == 0;
    ASSERT_EQ(setValue(r.h, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, none ? 0 : r.master), 0u);
    r.mergedWith = none ? 0 : r.masterOpens;
}

// The master names the channel as its own master: refused as a cycle while the channel names that
// master, open; accepted once the master the channel named has closed (the channel is unmerged in
// effect, whoever has its master's number now), and then named none again at once, so that the
// channel's events stay its own.
void masterNamesTheChannel(Round& r)
{
    if (r.master == 0)
        return;
    const uint32_t st = setValue(r.master, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, r.h);
    if (r.masterAlive()) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_BAD_VALUE)) << "a merge that closes a cycle";
        return;
    }
    EXPECT_EQ(st, 0u) << "naming a channel whose master has closed";
    ASSERT_EQ(setValue(r.master, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0), 0u);
}

// The master destroyed without its partner leaving, or opened again (the core may give it the
// number it had).
void cycleMaster(Round& r)
{
    if (r.master != 0) {
        ASSERT_EQ(ZNX_Destroy(&r.master), 0u);
        r.master = 0;
        return;
    }
    ASSERT_EQ(openOn(1, &r.master), 0u);
    ++r.masterOpens;
}

// Every operation the round draws, with the exports it calls.
struct Draw {
    std::vector<const char*> covers;
    std::function<void(Round&)> run;
    unsigned weight;
};
const std::vector<Draw>& draws()
{
    static const std::vector<Draw> table = {
        {{"ZNX_SWTRIG", "ZNX_EXPOSE"},
         [](Round& r) {
             if (r.model.running())
                 frame(r);
         },
         16},
        {{"ZNX_BUFFER_GET", "ZNX_BUFFER_OBJECT_GET", "ZNX_StreamRead"}, get, 10},
        {{"ZNX_BUFFER_RELEASE"}, releaseUnnamed, 6},
        {{"ZNX_BUFFER_RELEASE"}, releaseNamed, 4},
        {{"ZNX_START"}, [](Round& r) { start(r, ZNX_START); }, 3},
        {{"ZNX_START_IMMEDIATELY"}, [](Round& r) { start(r, ZNX_START_IMMEDIATELY); }, 1},
        {{"ZNX_START", "ZNX_BUFFER_GET"}, holdOverStart, 1},
        {{"ZNX_STOP"}, [](Round& r) { stop(r, ZNX_STOP); }, 1},
        {{"ZNX_ABORT"}, [](Round& r) { stop(r, ZNX_ABORT); }, 1},
        {{"ZNX_ParameterSet", "ZNX_ParameterGet"}, commitRing, 1},
        {{"ZNX_ParameterSet"}, commitMask, 1},
        {{"ZNX_ParameterSet"}, commitMerge, 1},
        {{"ZNX_ParameterSet"}, masterNamesTheChannel, 1},
        {{"ZNX_Destroy", "ZNX_Create", "ZNX_Open"}, cycleMaster, 1},
        {{"ZNX_UNLOCK"}, unlock, 1},
        {{"ZNX_CHECK_AND_RETURN"}, checkAndReturn, 2},
    };
    return table;
}

} // namespace

const std::set<std::string>& ringModelDraws()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        for (const Draw& d : draws())
            for (const char* name : d.covers)
                n.insert(name);
        return n;
    }();
    return names;
}

const std::set<std::string>& ringModelLeavesAlone()
{
    static const std::set<std::string> names = {
        // Events, not buffers: the randomized rounds draw them against the callbacks.
        "ZNX_CHECK_AND_WAIT",
        "ZNX_EVENT_HANDLER",
        "ZNX_CALLBACK_EVENT_COUNT",
        // Reads and processes a buffer the client holds; its owner stays.
        "ZNX_BUFFER_MAKE_READY",
        // Memory of the client's own, never a buffer of the ring (refused while the ring lies in it).
        "ZNX_USER_LOCK",
        "ZNX_USER_UNLOCK",
        // Refused as not supported by the board library.
        "ZNX_BUFFER_ABORT",
        "ZNX_AUTO_WHITE_BALANCE",
        "ZNX_AUTO_RESTART",
        "ZNX_BUFFER_GET_MERGED",
        // The handle's other calls: no buffer changes hands.
        "ZNX_Close",
        "ZNX_ErrHandlerDefault",
    };
    return names;
}

void runRingModelRound(uint64_t seed)
{
    SCOPED_TRACE("ring model, seed " + std::to_string(seed));
    Round r;
    r.rng.seed(seed * 0x9E3779B97F4A7C15ull + 1);
    struct Closer {
        Round& r;
        ~Closer()
        {
            if (r.h != 0)
                ZNX_Destroy(&r.h);
            if (r.master != 0)
                ZNX_Destroy(&r.master);
        }
    } closer{r};
    ASSERT_EQ(openOn(0, &r.h), 0u);
    ASSERT_EQ(openOn(1, &r.master), 0u);
    r.masterOpens = 1;
    r.appliedCount = uint32_t(1 + r.draw(5));
    ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(r.h, r.appliedCount));
    ASSERT_EQ(setValue(r.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                       ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_BUFFER_READY | ZNX_INTRPT_FRAME_END),
              0u);
    r.model.build(r.appliedCount);
    g_readyEvents = 0;
    vhkd::vboard::countHostWrites(true); // on for the whole process once asked (forgets nothing)
    unsigned total = 0;
    for (const Draw& d : draws())
        total += d.weight;
    const int steps = 150 + int(r.draw(150));
    for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
        unsigned pick = unsigned(r.draw(total));
        size_t k = 0;
        while (pick >= draws()[k].weight)
            pick -= draws()[k++].weight;
        r.last = std::string(draws()[k].covers[0]) + " (step " + std::to_string(i) + ")";
        draws()[k].run(r);
        EXPECT_EQ(g_readyEvents.load(), r.readyExpected)
            << "buffer-ready events of the channel's own, after " << r.last;
    }
    if (r.model.running())
        stop(r, ZNX_STOP);
    std::fprintf(stderr,
                 "  ring model: %d steps, %u fills, %llu frames lost, %u gets handed out, %u refused\n",
                 steps, r.fills, static_cast<unsigned long long>(r.model.lost()), r.handedOut, r.refusedGets);
}

} // namespace znxtest
