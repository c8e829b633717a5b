// What the virtual board makes of the words the board library writes, seen through the library
// as a client sees it: the interrupt test bit gives one test event.
#include "sxn_client_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace sxntest;

namespace {

std::atomic<uint32_t> g_testEvents{0};

void countTestEvents(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_TEST)
        ++g_testEvents;
}

TEST_F(ClientTest, InterruptTestBitRaisesOneTestEvent)
{
    const ZnxHandle h = open();
    g_testEvents = 0;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(&countTestEvents)), 0);
    uint32_t bits = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_TEST;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bits), 0) << lastReport();
    for (int i = 0; i < 2000 && g_testEvents == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(g_testEvents.load(), 1u);
    // The test is asked for once: a later commit raises no second event.
    ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH | ZNX_PARAM_FLAG_COMMIT, 320), 0) << lastReport();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_testEvents.load(), 1u);
}

} // namespace
