// Merged channel events: a bit that two channels merge into a third reaches the third channel's
// callback only once it has arrived on all three.
#include "sxn_client_fixture.h"
#include "vh_own_process.h"
#include "vh_virtual_acquisition.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sxntest;

namespace {

std::atomic<uint32_t> g_merged{0};
std::atomic<uint32_t> g_marker{0};

void onMasterEvent(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_FRAME_START)
        ++g_merged;
    if (bits & ZNX_INTRPT_LINE_START)
        ++g_marker;
}

// Waits until the channel's event thread has taken every queued event and waits again.
void drained(unsigned channel)
{
    for (int i = 0; i < 6000; ++i) {
        if (vhkd::vboard::queuedEvents(0, channel) == 0 && vhkd::vboard::pendingWaits(0, channel) > 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "channel " << channel << " did not take its events";
}

// Three channels of one board, each with a Camera Link camera.
class Merge : public ClientTest {
protected:
    void openThree(ZnxHandle& first, ZnxHandle& second, ZnxHandle& third)
    {
        configure({Board{0, {"CameraLink", "CameraLink", "CameraLink"}}});
        first = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_1);
        second = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2);
        third = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2 + 1);
    }
    // The three channels, the first two merging the frame-start bit into the third, whose
    // callback counts what reaches it.
    void mergeThree(ZnxHandle& a, ZnxHandle& b, ZnxHandle& m)
    {
        g_merged = 0;
        g_marker = 0;
        openThree(a, b, m);
        ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
        ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
        uint32_t bit = ZNX_INTRPT_FRAME_START;
        ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(m, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onMasterEvent)), 0);
    }
};

TEST_F(Merge, MergedBitReachesTheMasterOnceEveryPartnerHasIt)
{
    ZnxHandle a = 0, b = 0, m = 0;
    ASSERT_NO_FATAL_FAILURE(mergeThree(a, b, m));

    // The master's own event and the first partner's are held back.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_LINE_START), 0u); // not merged: passes at once
    for (int i = 0; i < 6000 && g_marker == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_marker.load(), 1u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    drained(0);
    EXPECT_EQ(g_merged.load(), 0u);

    // The last partner completes the group: one call on the master.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 6000 && g_merged == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_merged.load(), 1u);

    // A second round needs all three again.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_START), 0u);
    drained(0);
    drained(1);
    EXPECT_EQ(g_merged.load(), 1u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 6000 && g_merged < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_merged.load(), 2u);
}

// Two channels naming each other as master would take each other's merge locks in opposite
// orders: a merge that closes a cycle of masters is refused; a channel may be its own master.
TEST_F(Merge, MergeThatWouldCloseACycleOfMastersIsRefused)
{
    ZnxHandle a = 0, b = 0, c = 0;
    openThree(a, b, c);
    ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, b), 0) << lastReport();
    clearReports();
    EXPECT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, a), ZNX_STATUS_BAD_VALUE);
    EXPECT_TRUE(reported("would make a Cycle of Merged Channels")) << lastReport();
    EXPECT_EQ(get32(b, ZNX_MERGE_MASTER), 0u);
    ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, c), 0) << lastReport();
    EXPECT_EQ(set32(c, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, a), ZNX_STATUS_BAD_VALUE)
        << "a -> b -> c -> a";
    EXPECT_EQ(set32(c, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, c), 0) << lastReport();
}

// Two channels naming each other at the same moment: however the two commits interleave, at most
// one is taken, and the channels never name each other.
TEST_F(Merge, MergesNamingEachOtherAtOnceTakeAtMostOne)
{
    ZnxHandle a = 0, b = 0, c = 0;
    openThree(a, b, c);
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ready{0};
        ZnxStatus st[2] = {};
        auto name = [&](int i, ZnxHandle self, ZnxHandle other) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            st[i] = set32(self, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, other);
        };
        std::thread first(name, 0, a, b);
        std::thread second(name, 1, b, a);
        first.join();
        second.join();
        ASSERT_FALSE(st[0] == ZNX_STATUS_OK && st[1] == ZNX_STATUS_OK) << "round " << round;
        ASSERT_TRUE(st[0] == ZNX_STATUS_OK || st[1] == ZNX_STATUS_OK)
            << "round " << round << ": both refused";
        ASSERT_FALSE(get32(a, ZNX_MERGE_MASTER) == b && get32(b, ZNX_MERGE_MASTER) == a) << "round " << round;
        ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0), 0) << lastReport();
        ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0), 0) << lastReport();
    }
}

// The two ways a master's values are judged and then refused: its commit, and the commit of its start.
struct MasterRefusal {
    const char* name;
    bool start;
};
constexpr MasterRefusal kMasterRefusals[] = {{"a refused commit", false}, {"a refused start", true}};

// A commit or start that is refused puts back the master it had: while it runs, another channel
// naming this one must still see that master, or the two end up naming each other. A partner of b
// unmerges with a commit (or starts) that a pending ring too large refuses, again and again, while
// b names it at every moment.
TEST_F(Merge, MasterARefusedCommitPutsBackClosesNoCycle)
{
    ZnxHandle a = 0, b = 0, c = 0;
    openThree(a, b, c);
    ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, b), 0) << lastReport();
    ASSERT_EQ(set32(a, ZNX_ACQ_NUM_BUFFERS, 0x7FFFFFFFu), 0) << lastReport();
    for (const auto& k : kMasterRefusals) {
        SCOPED_TRACE(k.name);
        if (k.start) {
            ASSERT_EQ(set32(a, ZNX_MERGE_MASTER, 0), 0) << lastReport();
        }
        std::atomic<bool> done{false};
        std::atomic<int> taken{0};
        std::thread namer([&] {
            while (!done.load()) {
                if (set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, a) == ZNX_STATUS_OK) {
                    ++taken;
                    set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0);
                }
            }
        });
        for (int i = 0; i < 3000 && taken.load() == 0; ++i) {
            const ZnxStatus st = k.start ? ZNX_StreamRead(a, ZNX_START, nullptr)
                                         : set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0);
            ASSERT_EQ(st, ZNX_STATUS_NO_MEMORY) << lastReport();
        }
        done = true;
        namer.join();
        EXPECT_EQ(taken.load(), 0) << "b named a while a kept b as its master";
        EXPECT_EQ(get32(b, ZNX_MERGE_MASTER), 0u);
    }
}

// A master's group is the partners naming it at its last commit taken. A refused commit or start of
// the master (its values judged, then refused) leaves the group as it was: a partner that named it
// since does not join, so the merged bit still needs only the partners of the group in force.
TEST_F(Merge, MastersRefusedCommitOrStartLeavesItsGroupAsItWas)
{
    for (const auto& k : kMasterRefusals) {
        SCOPED_TRACE(k.name);
        g_merged = 0;
        ZnxHandle a = 0, b = 0, m = 0;
        openThree(a, b, m);
        ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
        uint32_t bit = ZNX_INTRPT_FRAME_START;
        ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(m, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onMasterEvent)), 0);
        ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
        if (k.start) {
            ASSERT_EQ(set32(m, ZNX_CAMTRIG_MULTIPLIER, 0), 0) << lastReport();
            EXPECT_NE(ZNX_StreamRead(m, ZNX_START, nullptr), 0);
        } else {
            EXPECT_NE(set32(m, ZNX_CAMTRIG_MULTIPLIER | ZNX_PARAM_FLAG_COMMIT, 0), 0);
        }
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
        for (int i = 0; i < 6000 && g_merged == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(g_merged.load(), 1u) << "the merged bit waits for a partner outside the group";
        for (ZnxHandle* h : {&a, &b, &m})
            ZNX_Close(h);
        destroyHandles();
    }
}

// A partner that closes leaves its master's group: the master's merged bit then waits only for
// the partners that remain.
TEST_F(Merge, PartnerThatClosesLeavesTheGroup)
{
    ZnxHandle a = 0, b = 0, m = 0;
    ASSERT_NO_FATAL_FAILURE(mergeThree(a, b, m));
    g_merged = 0;

    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    drained(0);
    drained(2);
    EXPECT_EQ(g_merged.load(), 0u) << "the second partner has not had it";
    ASSERT_EQ(ZNX_Close(&b), 0);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 6000 && g_merged < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_merged.load(), 2u) << "both rounds, once the closed partner no longer counts";
}

std::atomic<uint32_t> g_partnerStarts{0};
void onPartnerEvent(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_FRAME_START)
        ++g_partnerStarts;
}

// A partner names its master as handles are named (slot and open): once the master is destroyed
// without the partner leaving, the partner's events are its own, and a channel opened later that
// the core gives the master's number captures none of them.
TEST_F(Merge, DestroyedMasterNamesNobodyThoughItsNumberIsGivenAgain)
{
    ZnxHandle a = 0, b = 0, m = 0;
    ASSERT_NO_FATAL_FAILURE(mergeThree(a, b, m));
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onPartnerEvent)), 0);
    const ZnxHandle number = m;
    ASSERT_EQ(ZNX_Destroy(&m), 0);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), number), handles_.end());
    const ZnxHandle x = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2 + 1);
    ASSERT_EQ(x, number) << "the core gives the number again";
    uint32_t bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(x, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(x, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onMasterEvent)), 0);
    g_merged = 0;
    g_partnerStarts = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 6000 && g_partnerStarts < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_partnerStarts.load(), 3u) << "the partner's own events";
    drained(0);
    EXPECT_EQ(g_merged.load(), 0u) << "nothing merged into the channel given the number";
}

// A partner whose master was destroyed without it leaving is unmerged in effect: the channel that
// the core gives the master's number may name it as its own master (no cycle runs through the
// closed master), and the partner then acts as a master, its merged bit waiting for that channel.
TEST_F(Merge, PartnerOfADestroyedMasterBecomesAMasterOfTheChannelGivenItsNumber)
{
    ZnxHandle a = 0, b = 0, m = 0;
    ASSERT_NO_FATAL_FAILURE(mergeThree(a, b, m));
    const ZnxHandle number = m;
    ASSERT_EQ(ZNX_Destroy(&m), 0);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), number), handles_.end());
    const ZnxHandle x = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2 + 1);
    ASSERT_EQ(x, number) << "the core gives the number again";
    clearReports();
    ASSERT_EQ(set32(x, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, a), 0) << lastReport();
    uint32_t bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(a, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onMasterEvent)), 0);
    g_merged = 0;
    g_marker = 0;
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_LINE_START), 0u); // not merged: passes at once
    for (int i = 0; i < 6000 && g_marker == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_marker.load(), 1u) << "the partner's own events reach its callback";
    EXPECT_EQ(g_merged.load(), 0u) << "the merged bit waits for the new partner";
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 6000 && g_merged == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_merged.load(), 1u) << "merged once the new partner has it";
    // Naming the new partner back would close a cycle of open channels.
    clearReports();
    EXPECT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, x), ZNX_STATUS_BAD_VALUE);
    EXPECT_TRUE(reported("Merge Master " + std::to_string(x) + " would make a Cycle of Merged Channels"))
        << lastReport();
}

// A master takes eight partners; a ninth channel naming it is refused, as it would wait outside
// the group for ever. Once a partner leaves, there is room again.
TEST_F(Merge, NinthPartnerIsRefused)
{
    vhtest::inOwnProcess([&] {
        const std::vector<std::string> four(4, "CameraLink");
        configure({Board{0, four}, Board{1, four}, Board{2, {"CameraLink", "CameraLink"}}});
        const uint32_t channels[] = {ZNX_CHANNEL_NUMBER_1, ZNX_CHANNEL_NUMBER_2, ZNX_CHANNEL_NUMBER_2 + 1,
                                     ZNX_CHANNEL_NUMBER_2 + 2};
        std::vector<ZnxHandle> h;
        for (uint32_t board = 0; board < 3; ++board)
            for (uint32_t c = 0; c < (board < 2 ? 4u : 2u); ++c)
                h.push_back(open(ZNX_BOARD_NUMBER_1 + board, channels[c]));
        ASSERT_EQ(h.size(), 10u);
        const ZnxHandle master = h[0];
        for (size_t i = 1; i <= 8; ++i)
            ASSERT_EQ(set32(h[i], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, master), 0)
                << "partner " << i << ": " << lastReport();
        clearReports();
        EXPECT_EQ(set32(h[9], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, master), ZNX_STATUS_BAD_VALUE);
        EXPECT_TRUE(reported("has 8 Partners already")) << lastReport();
        EXPECT_EQ(get32(h[9], ZNX_MERGE_MASTER), 0u);
        EXPECT_EQ(set32(h[1], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, master), 0) << "naming it again";
        ASSERT_EQ(set32(h[8], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, 0), 0) << lastReport();
        EXPECT_EQ(set32(h[9], ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, master), 0) << lastReport();
    });
}

std::atomic<uint32_t> g_partnerReady{0};
std::atomic<uint32_t> g_partnerBits{0}; // every bit the partner's own callback received
std::atomic<uint32_t> g_mergedReady{0};
void onOwnPartnerEvent(uint32_t, uint32_t bits, void*)
{
    g_partnerBits |= bits;
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_partnerReady;
}
void onMergingMaster(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_FRAME_START)
        ++g_merged;
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_mergedReady;
}

// A partner's record goes to the merge for the bits its master merges (the master's merge word, by
// default buffer-ready alone), and to the partner's own callback for the rest: a partner whose frame
// starts and frame ends merge keeps its buffer-ready events once the master's word leaves them out,
// and with the default word its buffer-ready events are the master's merged ones.
TEST_F(Merge, PartnerKeepsTheBitsItsMasterDoesNotMerge)
{
    struct Case {
        const char* name;
        bool mergeReady; // the master's word keeps its default buffer-ready bit
    } cases[] = {{"frame start and end merged", false}, {"buffer-ready merged too (the default)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle a = 0, b = 0, m = 0;
        openThree(a, b, m);
        for (ZnxHandle h : {a, m}) {
            for (uint32_t p : {ZNX_CAM_ACTIVE_XLENGTH, ZNX_ROI_XLENGTH})
                ASSERT_EQ(set32(h, p, 256), 0) << lastReport();
            for (uint32_t p : {ZNX_CAM_ACTIVE_YLENGTH, ZNX_ROI_YLENGTH})
                ASSERT_EQ(set32(h, p, 64), 0) << lastReport();
            ASSERT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 4), 0) << lastReport();
            ASSERT_EQ(set32(h, ZNX_ACQ_BLOCKING, 0), 0) << lastReport(); // free-running: nobody releases
            uint32_t events = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END |
                              ZNX_INTRPT_BUFFER_READY;
            ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &events), 0)
                << lastReport();
        }
        ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
        uint32_t merged = ZNX_INTRPT_FRAME_START | ZNX_INTRPT_FRAME_END, ready = ZNX_INTRPT_BUFFER_READY;
        ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &merged), 0)
            << lastReport();
        if (!c.mergeReady) {
            ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &ready), 0)
                << lastReport();
        }
        g_merged = 0;
        g_mergedReady = 0;
        g_partnerReady = 0;
        g_partnerBits = 0;
        vhkd::vboard::setFrameInterval(0, 0, 500000);
        vhkd::vboard::setFrameInterval(0, 2, 500000);
        ASSERT_EQ(ZNX_StreamRead(m, ZNX_START, reinterpret_cast<void*>(&onMergingMaster)), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(a, ZNX_START, reinterpret_cast<void*>(&onOwnPartnerEvent)), 0)
            << lastReport();
        std::atomic<uint32_t>& readyCount = c.mergeReady ? g_mergedReady : g_partnerReady;
        for (int i = 0; i < 30000 && (readyCount < 20 || g_merged < 20); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(ZNX_StreamRead(a, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_StreamRead(m, ZNX_STOP, nullptr), 0);
        EXPECT_GE(g_merged.load(), 20u) << "the master's merged frame starts";
        EXPECT_GE(readyCount.load(), 20u) << "buffer-ready events where the master's word sends them";
        EXPECT_EQ(g_partnerBits.load() & merged, 0u) << "a merged bit reached the partner's own callback";
        if (c.mergeReady) {
            EXPECT_EQ(g_partnerReady.load(), 0u)
                << "a merged buffer-ready reached the partner's own callback";
        }
        destroyHandles();
    }
}

// The calls a callback received, in order, and a gate its first call waits at.
std::mutex g_orderMutex;
std::vector<uint32_t> g_order;
std::atomic<bool> g_gateOpen{false};

void recordInOrder(uint32_t, uint32_t bits, void*)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_orderMutex);
        g_order.push_back(bits);
        first = g_order.size() == 1;
    }
    for (int i = 0; first && i < 30000 && !g_gateOpen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

size_t calls()
{
    std::lock_guard<std::mutex> lock(g_orderMutex);
    return g_order.size();
}

// A handler set on a master without a callback hands the events kept for check-and-wait to the new
// callback on the master's event thread. A merged event that a partner's thread completes meanwhile
// comes after them: here the callback holds the master's thread on the first kept event while the
// last partner completes a merged one.
TEST_F(Merge, MergedEventCompletedOnAPartnerComesAfterTheEventsAHandlerSetHandsOver)
{
    ZnxHandle a = 0, b = 0, m = 0;
    openThree(a, b, m);
    ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
    ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
    uint32_t bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
    {
        std::lock_guard<std::mutex> lock(g_orderMutex);
        g_order.clear();
    }
    g_gateOpen = false;
    // The master's and the first partner's frame starts (the merged bit waits for the second), then
    // three line starts of the master's own, kept for check-and-wait.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_FRAME_START), 0u);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_START), 0u);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 2, ZNX_INTRPT_LINE_START), 0u);
    drained(0);
    drained(2);
    ASSERT_EQ(ZNX_StreamRead(m, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&recordInOrder)), 0);
    for (int i = 0; i < 30000 && calls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(calls(), 1u) << "the first kept event reaches the callback set";
    // The second partner completes the merged frame start on its own thread.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_FRAME_START), 0u);
    drained(1);
    g_gateOpen = true;
    for (int i = 0; i < 30000 && calls() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(g_orderMutex);
    EXPECT_EQ(g_order, (std::vector<uint32_t>{ZNX_INTRPT_LINE_START, ZNX_INTRPT_LINE_START,
                                              ZNX_INTRPT_LINE_START, ZNX_INTRPT_FRAME_START}));
}

} // namespace
