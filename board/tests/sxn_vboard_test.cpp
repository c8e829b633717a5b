// What the virtual board makes of the words the board library writes, seen through the library
// as a client sees it: the interrupt test bit gives one test event; a camera on the software
// trigger sends a frame per trigger; a filled buffer keeps the times of its event.
#include "sxn_camera_fixture.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "vh_kdriver_wire.h"
#include "vh_virtual_acquisition.h"
#include "vhl_width.h"
#include "zhd.h"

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

// The core library opens a board with the board library whose table knows it: the default board
// opens without the warnings of a library that does not know it.
TEST_F(ClientTest, BoardOpensWithTheLibraryThatKnowsIt)
{
    for (int i = 0; i < 2; ++i) { // the second open starts with the library found the first time
        clearReports();
        ZnxHandle h = open();
        EXPECT_FALSE(reported("Info Not Found for Board Type")) << lastReport();
        EXPECT_FALSE(reported("DLL Contains Firmware [0.0.0]")) << lastReport();
        void* dl = dlopen(VHL_LIBRARY_NAME("znxsx13"), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(dl, nullptr) << "the 13 build serves the default board";
        if (dl != nullptr)
            dlclose(dl);
        ASSERT_EQ(ZNX_Close(&h), 0);
    }
}

// Buffer-parameter item 3: the interrupt and deferred times of the buffer's own event, relative to
// the start of the run that filled it; a later start does not move them.
TEST_F(ClientTest, BufferTimesAreThoseTakenWhenTheBufferWasFilled)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 2), 0);
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();
    vhkd::vboard::setFrameInterval(0, 0, 2000000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    uint32_t bits = 0;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
    vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull); // no further frame
    void* object = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object), 0) << lastReport();
    const ZhdOpTable* ops = loadedBoardLibrary();
    ASSERT_NE(ops, nullptr);
    const uint32_t board = onlyBoardHandle(ops);
    uint64_t value = 0;
    ASSERT_EQ(ops->ZHD_BufferParameterGet(board, object, 3, &value), 0);
    const auto* times = reinterpret_cast<const uint64_t*>(value);
    const uint64_t isr = times[0], dpc = times[2];
    EXPECT_GT(isr, 0u);
    EXPECT_LT(isr, 60ull * 1000000000ull);
    EXPECT_GE(dpc, isr);
    EXPECT_EQ(times[1], 2u);
    EXPECT_EQ(times[3], 2u);

    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_EQ(ops->ZHD_BufferParameterGet(board, object, 3, &value), 0);
    times = reinterpret_cast<const uint64_t*>(value);
    EXPECT_EQ(times[0], isr);
    EXPECT_EQ(times[2], dpc);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// With the software trigger as the camera's trigger source (DMA 0x18308 = 13), the camera sends
// nothing by itself and one frame for each software trigger (a write of DMA 0x18318).
TEST_F(CameraTest, SoftwareTriggerSendsOneFrameEach)
{
    const ZnxHandle h = openCamera(4, 0);
    vhkd::vboard::clearRequestLog();
    ASSERT_EQ(set32(h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0)
        << lastReport();
    EXPECT_EQ(writesOf(0x18308), std::vector<uint32_t>{13});
    vhkd::vboard::setFrameInterval(0, 0, 100000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    const uint64_t before = vhkd::vboard::acquisitionStats(0, 0).framesSent;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).framesSent, before) << "no frame without a trigger";
    vhkd::vboard::clearRequestLog();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_SWTRIG, nullptr), 0) << lastReport();
        uint32_t bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
        EXPECT_TRUE(bits & ZNX_INTRPT_BUFFER_READY);
        uint64_t out[2] = {};
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr), 0) << lastReport();
    }
    EXPECT_EQ(writesOf(0x18318), (std::vector<uint32_t>{0, 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).framesSent, before + 3);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// Buffer-parameter items of a buffer whose event carried words 1 and 2: the data address and its
// context, word 2, the times, 1, no metadata (3), and status 9 for the warning word.
TEST_F(CameraTest, BufferParametersOfABufferWithAWarning)
{
    const ZnxHandle h = openCamera(2, 0);
    vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull); // the test's event only
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_BUFFER_READY, 5, 77), 0u);
    uint32_t bits = 0;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
    uint64_t out[2] = {};
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
    void* object = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object), 0);
    const ZhdOpTable* ops = loadedBoardLibrary();
    ASSERT_NE(ops, nullptr);
    const uint64_t want[] = {out[0], out[1], 77, 0, 1};
    for (int32_t item = 0; item <= 5; ++item) {
        uint64_t v = 0;
        const ZnxStatus st = ops->ZHD_BufferParameterGet(onlyBoardHandle(ops), object, item, &v);
        if (item == 5) {
            EXPECT_EQ(st, ZNX_STATUS_BAD_VALUE) << "no metadata without a time-stamp mode";
            continue;
        }
        EXPECT_EQ(st, ZNX_STATUS_WARNING) << "item " << item;
        if (item != 3) {
            EXPECT_EQ(v, want[item]) << "item " << item;
        }
    }
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

} // namespace
