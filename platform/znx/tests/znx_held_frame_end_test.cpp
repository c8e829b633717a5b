// A frame end the board library holds until its frame's fill is booked, ended by a call on the
// channel before any fill comes: a stop, an abort, a start of a new run or a close, from an
// application thread or from another channel's callback. The records the board raised are put in
// the channel's event queue directly (a frame end, then a frame-grabber trigger end behind it), so
// that no fill follows; both then reach the run the call ended, in order, exactly once (from a
// thread before the call returns; inside a callback, which waits for nothing, after it), and none
// reaches a later run. Beside them: more records behind a held frame end than it may hold back, a
// handler set while one is held, a merge master stopped while its partner holds one, and the
// frame-lost bit the library keeps on for its count of frames, under each mask and across commits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_call_watch.h"
#include "znx_virtual_channel.h"

namespace heldframeend {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Ending { Stop, Abort, Start, Close };

struct Row {
    const char* name;
    Ending ending;
    bool inCallback; // made in the callback of the board's second channel
};

using znxtest::waitFor;

// The calls of each run's callback, in order: (run, bits).
std::mutex g_mutex;
std::vector<std::pair<int, uint32_t>> g_calls;

void record(int run, uint32_t bits)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.emplace_back(run, bits);
}
void firstRun(uint32_t, uint32_t bits, void*)
{
    record(1, bits);
}
void secondRun(uint32_t, uint32_t bits, void*)
{
    record(2, bits);
}

std::vector<std::pair<int, uint32_t>> calls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

uint32_t set(ZnxHandle h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

// One channel of a one-board machine with a triggered blocking camera, its interrupts exactly
// `mask`, started with `callback` (none: its events are kept for check-and-wait).
void startOneChannel(ZnxHandle& h, uint32_t mask, void (*callback)(uint32_t, uint32_t, void*))
{
    ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(1));
    ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(h, ZNX_CHANNEL_NUMBER_1));
    ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(h, 3));
    ASSERT_EQ(set(h, ZNX_INTRPT_CLR, ~0u), 0u);
    ASSERT_EQ(set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, mask), 0u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(callback)), 0u);
}

// The call ending the run, made by the second channel's callback on its test event.
ZnxHandle g_ended = 0;
Ending g_ending = Ending::Stop;
std::atomic<int> g_endingStatus{-1};

uint32_t endRun(ZnxHandle h, Ending ending)
{
    switch (ending) {
    case Ending::Stop:
        return ZNX_StreamRead(h, ZNX_STOP, nullptr);
    case Ending::Abort:
        return ZNX_StreamRead(h, ZNX_ABORT, nullptr);
    case Ending::Start:
        return ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&secondRun));
    case Ending::Close:
        break;
    }
    return ZNX_Destroy(&h);
}

void endInCallback(uint32_t, uint32_t bits, void*)
{
    if ((bits & ZNX_INTRPT_TEST) && g_endingStatus.load() < 0)
        g_endingStatus = static_cast<int>(endRun(g_ended, g_ending));
}

class ZnxHeldFrameEnd : public ::testing::TestWithParam<Row> {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_P(ZnxHeldFrameEnd, EndingTheRunHandsItToThatRunOnce)
{
    const Row row = GetParam();
    vhtest::inOwnProcess([&] {
        ZnxHandle h = 0, other = 0;
        ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(2));
        ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(h, ZNX_CHANNEL_NUMBER_1));
        if (row.inCallback) {
            ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(other, ZNX_CHANNEL_NUMBER_2));
            ASSERT_EQ(set(other, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                          ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_TEST),
                      0u);
            ASSERT_EQ(ZNX_StreamRead(other, ZNX_START, reinterpret_cast<void*>(&endInCallback)), 0u);
        }
        ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(h, 3));
        ASSERT_EQ(set(h, ZNX_INTRPT_CLR, ~0u), 0u);
        ASSERT_EQ(set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                      ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_END | ZNX_INTRPT_FGTRIG_END),
                  0u);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&firstRun)), 0u);
        // The camera sends nothing untriggered: the frame end below is the run's first frame, whose
        // fill never comes.
        const uint64_t frame = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_END, 0, frame), vhkd::status::Success);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FGTRIG_END, 0, frame), vhkd::status::Success);
        // The event thread has read both and waits for the driver again, the frame end held.
        ASSERT_TRUE(waitFor(
            [] { return vhkd::vboard::queuedEvents(0, 0) == 0 && vhkd::vboard::pendingWaits(0, 0) > 0; }));
        const std::vector<std::pair<int, uint32_t>> expected = {{1, ZNX_INTRPT_FRAME_END},
                                                                {1, ZNX_INTRPT_FGTRIG_END}};
        if (row.inCallback) {
            g_ended = h;
            g_ending = row.ending;
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_TEST, 0, 0), vhkd::status::Success);
            ASSERT_TRUE(waitFor([] { return g_endingStatus.load() >= 0; }));
            ASSERT_EQ(g_endingStatus.load(), 0);
            EXPECT_TRUE(waitFor([&] { return calls().size() >= expected.size(); }));
        } else {
            ASSERT_EQ(endRun(h, row.ending), 0u);
            if (row.ending == Ending::Close)
                h = 0;
        }
        EXPECT_EQ(calls(), expected) << "the calls of the runs, once the run has ended";
        // Nothing more comes: a stop (a close has ended everything) waits for every record raised
        // before it.
        if (other != 0) {
            EXPECT_EQ(ZNX_StreamRead(other, ZNX_STOP, nullptr), 0u);
            ZNX_Destroy(&other);
        }
        if (h != 0) {
            EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0u);
            EXPECT_EQ(calls(), expected) << "after a further stop";
            ZNX_Destroy(&h);
        }
    });
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZnxHeldFrameEnd,
    ::testing::Values(Row{"Stop", Ending::Stop, false}, Row{"Abort", Ending::Abort, false},
                      Row{"StartOfANewRun", Ending::Start, false}, Row{"Close", Ending::Close, false},
                      // A close inside a callback is refused: not a way to end it.
                      Row{"StopInAnotherChannelsCallback", Ending::Stop, true},
                      Row{"AbortInAnotherChannelsCallback", Ending::Abort, true},
                      Row{"StartInAnotherChannelsCallback", Ending::Start, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The frame-lost bit the library turns on beside the client's frame ends, for its count of frames,
// never reaches the client; the client's own does, with or without frame ends. A record the board
// raised before a commit changed the mask and the event thread read after it reaches the client only
// when the new mask asks for it.
struct LostRow {
    const char* name;
    uint32_t mask;      // beside the global enable and the trigger end raised before the frame-lost
    uint32_t wordAfter; // committed after the frame-lost record was raised, before it is read (0: none)
    bool lostSeen;
};

class ZnxLibraryFrameLost : public ::testing::TestWithParam<LostRow> {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_P(ZnxLibraryFrameLost, ReachesTheClientOnlyWhereItsMaskHasIt)
{
    const LostRow row = GetParam();
    vhtest::inOwnProcess([&] {
        ZnxHandle h = 0;
        ASSERT_NO_FATAL_FAILURE(
            startOneChannel(h, ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FGTRIG_END | row.mask, &firstRun));
        const uint64_t frame = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FGTRIG_END, 0, frame), vhkd::status::Success);
        // The board's time stamps are CLOCK_MONOTONIC nanoseconds, as the steady clock's.
        vhkd::EventRecord lost{};
        lost.word2 = frame;
        lost.isrTime = lost.dpcTime = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        lost.interruptBits = ZNX_INTRPT_FRAME_LOST;
        if (row.wordAfter != 0) {
            ASSERT_EQ(set(h, ZNX_INTRPT_CLR, ~0u), 0u);
            ASSERT_EQ(set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, row.wordAfter), 0u);
        }
        ASSERT_EQ(vhkd::vboard::raiseEventRecord(0, 0, lost), vhkd::status::Success);
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0u);
        std::vector<std::pair<int, uint32_t>> expected = {{1, ZNX_INTRPT_FGTRIG_END}};
        if (row.lostSeen)
            expected.emplace_back(1, ZNX_INTRPT_FRAME_LOST);
        EXPECT_EQ(calls(), expected);
        ZNX_Destroy(&h);
    });
}

void PrintTo(const LostRow& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZnxLibraryFrameLost,
    ::testing::Values(LostRow{"FrameEndsOnly", ZNX_INTRPT_FRAME_END, 0, false},
                      LostRow{"FrameEndsAndLost", ZNX_INTRPT_FRAME_END | ZNX_INTRPT_FRAME_LOST, 0, true},
                      LostRow{"LostOnly", ZNX_INTRPT_FRAME_LOST, 0, true},
                      LostRow{"FrameEndsTakenAwayByACommit", ZNX_INTRPT_FRAME_END,
                              ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FGTRIG_END | ZNX_INTRPT_FGTRIG_START,
                              false},
                      LostRow{"GlobalEnableTakenAwayByACommit", ZNX_INTRPT_FRAME_END,
                              ZNX_INTRPT_FRAME_END | ZNX_INTRPT_FGTRIG_END, false},
                      LostRow{"LostTakenAwayByACommit", ZNX_INTRPT_FRAME_LOST,
                              ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FGTRIG_END | ZNX_INTRPT_FGTRIG_START,
                              false},
                      LostRow{"LostAskedByACommit", ZNX_INTRPT_FRAME_END,
                              ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FGTRIG_END | ZNX_INTRPT_FRAME_END |
                                  ZNX_INTRPT_FRAME_LOST,
                              true}),
    [](const ::testing::TestParamInfo<LostRow>& info) { return std::string(info.param.name); });

// A frame end whose fill does not come holds back at most 256 records behind it: with more, it goes
// out without its fill and every record behind it follows in order, with the run going on (no stop,
// no fill). To the callback, and to check-and-wait, whose first event holds the frame end.
class ZnxHeldFrameEndBound : public ::testing::TestWithParam<bool> {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_P(ZnxHeldFrameEndBound, RecordsPastTheBoundLetTheFrameEndGo)
{
    const bool withCallback = GetParam();
    vhtest::inOwnProcess([&] {
        ZnxHandle h = 0;
        ASSERT_NO_FATAL_FAILURE(
            startOneChannel(h, ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_END | ZNX_INTRPT_TEST,
                            withCallback ? &firstRun : nullptr));
        const uint64_t frame = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_END, 0, frame), vhkd::status::Success);
        constexpr size_t behind = 300;
        for (size_t i = 0; i < behind; ++i)
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST, 0, frame), vhkd::status::Success);
        if (withCallback) {
            EXPECT_TRUE(waitFor([&] { return calls().size() >= behind + 1; })) << calls().size();
            const auto got = calls();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front(), std::make_pair(1, static_cast<uint32_t>(ZNX_INTRPT_FRAME_END)));
            size_t tests = 0;
            for (size_t i = 1; i < got.size(); ++i)
                tests += got[i] == std::make_pair(1, static_cast<uint32_t>(ZNX_INTRPT_TEST));
            EXPECT_EQ(tests, behind);
        } else {
            uint32_t bits = 0;
            EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0u);
            EXPECT_TRUE(bits & ZNX_INTRPT_FRAME_END) << std::hex << bits;
        }
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0u);
        ZNX_Destroy(&h);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, ZnxHeldFrameEndBound, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Callback" : "CheckAndWait");
                         });

// A handler set while a frame end is held waits for nothing: the frame end and the records behind
// it go, once the fill comes, to the handler then in force (the callback set, or check-and-wait
// after a set to NULL), in order, each once.
class ZnxHeldFrameEndHandlerSet : public ::testing::TestWithParam<bool> {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_P(ZnxHeldFrameEndHandlerSet, TheHeldRecordsGoToTheHandlerInForceAtTheFill)
{
    const bool toCallback = GetParam(); // from check-and-wait to a callback, or the other way
    vhtest::inOwnProcess([&] {
        ZnxHandle h = 0;
        ASSERT_NO_FATAL_FAILURE(
            startOneChannel(h, ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_END | ZNX_INTRPT_TEST,
                            toCallback ? nullptr : &firstRun));
        const uint64_t frame = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_END, 0, frame), vhkd::status::Success);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST, 0, frame), vhkd::status::Success);
        ASSERT_TRUE(waitFor(
            [] { return vhkd::vboard::queuedEvents(0, 0) == 0 && vhkd::vboard::pendingWaits(0, 0) > 0; }));
        uint32_t bits = 0;
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, &bits), 0u);
        EXPECT_EQ(bits, 0u) << "nothing is handed over before the fill";
        ASSERT_EQ(
            ZNX_StreamRead(h, ZNX_EVENT_HANDLER, toCallback ? reinterpret_cast<void*>(&firstRun) : nullptr),
            0u);
        // The board's fill of the frame: its buffer-captured record.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_BUFFER_READY, 0, frame), vhkd::status::Success);
        const std::vector<std::pair<int, uint32_t>> expected = {{1, ZNX_INTRPT_FRAME_END},
                                                                {1, ZNX_INTRPT_TEST}};
        if (toCallback) {
            EXPECT_TRUE(waitFor([&] { return calls().size() >= expected.size(); }));
            EXPECT_EQ(calls(), expected);
        } else {
            for (const auto& [run, want] : expected) {
                bits = 0;
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0u);
                EXPECT_EQ(bits, want);
            }
            EXPECT_TRUE(calls().empty());
        }
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0u);
        if (toCallback) {
            EXPECT_EQ(calls(), expected) << "after the stop";
        }
        ZNX_Destroy(&h);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, ZnxHeldFrameEndHandlerSet, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CheckAndWaitToCallback"
                                                           : "CallbackToCheckAndWait");
                         });

// A merge partner holds its frame end (its fill to come) while the master's own has gone out: the
// master's stop ends its run with the merged frame end incomplete. Once the stop has returned the
// master's callback runs no more for that run, whenever the partner's fill comes (and the partner's
// stop waits for all of its records).
void partnerRun(uint32_t, uint32_t bits, void*)
{
    record(9, bits);
}

std::vector<std::pair<int, uint32_t>> callsOf(int run)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (const auto& call : calls())
        if (call.first == run)
            out.push_back(call);
    return out;
}

class ZnxHeldFrameEndMerged : public ::testing::Test {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_F(ZnxHeldFrameEndMerged, TheMastersStopEndsItsRunWhileThePartnerHoldsItsFrameEnd)
{
    vhtest::inOwnProcess([&] {
        ZnxHandle master = 0, partner = 0;
        ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(2));
        ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(master, ZNX_CHANNEL_NUMBER_1));
        ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(partner, ZNX_CHANNEL_NUMBER_2));
        for (ZnxHandle h : {master, partner}) {
            ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(h, 3));
            ASSERT_EQ(set(h, ZNX_INTRPT_CLR, ~0u), 0u);
            ASSERT_EQ(set(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT,
                          ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_END),
                      0u);
        }
        ASSERT_EQ(set(partner, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, master), 0u);
        ASSERT_EQ(set(master, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, ZNX_INTRPT_FRAME_END), 0u);
        ASSERT_EQ(ZNX_StreamRead(partner, ZNX_START, reinterpret_cast<void*>(&partnerRun)), 0u);
        ASSERT_EQ(ZNX_StreamRead(master, ZNX_START, reinterpret_cast<void*>(&firstRun)), 0u);
        const uint64_t masterFrame = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        const uint64_t partnerFrame = vhkd::vboard::acquisitionStats(0, 1).framesSent;
        // The master's frame end and its fill: it goes out and waits for the partner's.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_END, 0, masterFrame),
                  vhkd::status::Success);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_BUFFER_READY, 0, masterFrame),
                  vhkd::status::Success);
        // The partner's frame end, held for its fill.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_END, 0, partnerFrame),
                  vhkd::status::Success);
        for (unsigned channel : {0u, 1u}) {
            ASSERT_TRUE(waitFor([&] {
                return vhkd::vboard::queuedEvents(0, channel) == 0 &&
                       vhkd::vboard::pendingWaits(0, channel) > 0;
            }));
        }
        ASSERT_EQ(ZNX_StreamRead(master, ZNX_STOP, nullptr), 0u);
        const auto atStop = callsOf(1);
        EXPECT_LE(atStop.size(), 1u);
        // The partner's fill lets its frame end go: it merges into no run of the master's any more.
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_BUFFER_READY, 0, partnerFrame),
                  vhkd::status::Success);
        ASSERT_TRUE(waitFor(
            [] { return vhkd::vboard::queuedEvents(0, 1) == 0 && vhkd::vboard::pendingWaits(0, 1) > 0; }));
        EXPECT_EQ(ZNX_StreamRead(partner, ZNX_STOP, nullptr), 0u);
        EXPECT_EQ(callsOf(1), atStop) << "the master's calls after its stop had returned";
        ZNX_Destroy(&partner);
        ZNX_Destroy(&master);
    });
}

} // namespace heldframeend
