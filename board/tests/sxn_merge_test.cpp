// Merged channel events: a bit that two channels merge into a third reaches the third channel's
// callback only once it has arrived on all three.
#include "sxn_client_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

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
};

TEST_F(Merge, MergedBitReachesTheMasterOnceEveryPartnerHasIt)
{
    ZnxHandle a = 0, b = 0, m = 0;
    openThree(a, b, m);
    ASSERT_EQ(set32(a, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
    ASSERT_EQ(set32(b, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, m), 0) << lastReport();
    uint32_t bit = ZNX_INTRPT_FRAME_START;
    ASSERT_EQ(ZNX_ParameterSet(m, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(m, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&onMasterEvent)), 0);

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

} // namespace
