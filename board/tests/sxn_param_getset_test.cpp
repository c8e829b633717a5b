// Parameter get and set through the core library: stored values, derived forms, I/O methods,
// read-only and unknown parameters, and their reports.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "sxn_client_fixture.h"

namespace {

using sxntest::ClientTest;

TEST_F(ClientTest, StoredParametersRoundTripByEveryName)
{
    // Writing through one identifier and reading through its alias shows that both reach the same
    // stored field. None of these sets carries the commit flag, so the values come back from
    // storage without a commit of their own.
    ZnxHandle h = open();
    struct Case {
        uint32_t set; // identifier used to set
        uint32_t get; // an alias used to read back
        uint32_t value;
    } cases[] = {
        {ZNX_ACQ_NUM_BUFFERS, ZNX_ACQ_NUM_IMAGES, 5},
        {ZNX_BUS_FORMAT, ZNX_DST_FORMAT, ZNX_BUS_FORMAT_MONO16},
        {ZNX_CAM_TYPE, ZNX_CAM_TYPE, ZNX_CAM_LINESCAN_ROI},
        {ZNX_FGTRIG_MODE, ZNX_ACQTRIG_TYPE, ZNX_FGTRIG_EACH_POS_EDGE},
        {ZNX_CAM_SRC_COL, ZNX_CAM_SRC_BANDS, 3},
        {ZNX_ACQ_BLOCKING, ZNX_ACQ_BLOCKING, 0},
        {ZNX_IO_CCIO_B_OUT, ZNX_IO_LVDS_B_OUT, 7},
        {ZNX_CAMTRIG_SRC, ZNX_EXP_SRC, ZNX_CAMTRIG_SRC_SWTRIG_CHX},
        {ZNX_RESET_ON_CLOSE, ZNX_RESET_ON_CLOSE, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set32(h, c.set, c.value), 0) << std::hex << c.set << ' ' << lastReport();
        EXPECT_EQ(get32(h, c.get), c.value) << std::hex << c.get;
    }
    // The loop wrote 7 to the B output. If the two outputs shared a word without proper masking,
    // the A output would no longer read 1.
    EXPECT_EQ(get32(h, ZNX_IO_CCIO_A_OUT), 1u) << "the A output keeps its own field";
}

TEST_F(ClientTest, ASetWaitsForTheCommitFlagBeforeTheBoardChanges)
{
    ZnxHandle h = open();
    constexpr uint32_t kRegList = 0xB5A0F36Du; // register-list request of a DMA child
    // Counted after the open, because opening submits register lists of its own.
    const size_t before = vhkd::vboard::requestCount("vhldma0_0", kRegList);
    ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH, 320), 0);
    EXPECT_EQ(vhkd::vboard::requestCount("vhldma0_0", kRegList), before) << "no register written yet";
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 320u);
    // The count is taken again because the get itself may submit a list. Measured against the
    // older count, the check below could pass without the commit writing anything.
    const size_t afterGet = vhkd::vboard::requestCount("vhldma0_0", kRegList); // a get reads back
    // The dummy parameter stores nothing and serves to carry the commit flag, which is why a null
    // value is accepted here.
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();
    EXPECT_GT(vhkd::vboard::requestCount("vhldma0_0", kRegList), afterGet) << "the commit writes the change";
    // A failed set commits nothing, even with the commit flag.
    const size_t after = vhkd::vboard::requestCount("vhldma0_0", kRegList);
    EXPECT_EQ(set32(h, ZNX_REV_HW | ZNX_PARAM_FLAG_COMMIT, 1), ZNX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(vhkd::vboard::requestCount("vhldma0_0", kRegList), after);
}

TEST_F(ClientTest, ABitShiftAtEitherEndOfItsRangeIsRefusedAtTheCommit)
{
    ZnxHandle h = open();
    // Values within 10 of either end of int32_t matter because adding an offset to them can
    // overflow. A sum that wrapped round could land inside the accepted range, while 100 and -100
    // are refused without any wrapping.
    for (const int32_t shift : {INT32_MAX, INT32_MAX - 10, INT32_MIN, INT32_MIN + 10, 100, -100}) {
        SCOPED_TRACE(shift);
        // The set succeeds even for a bad shift, since the range is judged at the commit.
        ASSERT_EQ(set32(h, ZNX_BIT_SHIFT, static_cast<uint32_t>(shift)), 0);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), ZNX_STATUS_OUT_OF_RANGE);
        EXPECT_NE(lastReport().find("overall bit shift"), std::string::npos) << lastReport();
    }
    // After six refusals a shift of 0 commits, so a refused value does not block the channel once
    // it has been replaced.
    ASSERT_EQ(set32(h, ZNX_BIT_SHIFT, 0), 0);
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();
}

TEST_F(ClientTest, TimesInMicrosecondsAndNanoseconds)
{
    ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PERIOD, 5), 0);
    // Microseconds and nanoseconds are two views of one period: 5 us reads as 5000 ns. In the
    // other direction 5999 ns reads as 5 us, because the remainder is dropped and not rounded.
    EXPECT_EQ(get64(h, ZNX_TIMERA1_PERIOD_NS), 5000u);
    uint64_t ns = 5999;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS, &ns), 0);
    EXPECT_EQ(get32(h, ZNX_TIMERA1_PERIOD), 5u);
    ns = 4321;
    // One set through the D2 name reaches both camera delays, D1CAM and D2CAM.
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_TIMERD2_VALUE_NS, &ns), 0);
    EXPECT_EQ(get64(h, ZNX_TIMERD1CAM_VALUE_NS), 4321u);
    EXPECT_EQ(get64(h, ZNX_TIMERD2CAM_VALUE_NS), 4321u);
    ASSERT_EQ(set32(h, ZNX_CAMTRIG_DELAY_MODE, ZNX_CAMTRIG_DELAY_TIME), 0);
    EXPECT_EQ(get32(h, ZNX_CAMTRIG_DELAY_MODE_D2CAM), ZNX_CAMTRIG_DELAY_TIME);
    ns = 17;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_CAMTRIG_ENCODER_FILTER_NS, &ns), 0);
    // The set of 17 returned success, yet the value reads back as 2000. Status 0 does not prove
    // that this parameter took the number it was given.
    EXPECT_EQ(get64(h, ZNX_CAMTRIG_ENCODER_FILTER_NS), 2000u);
}

TEST_F(ClientTest, InterruptWordsSetClearAndComplement)
{
    ZnxHandle h = open();
    EXPECT_EQ(get32(h, ZNX_INTRPT_SET), 0x80000002u);
    // Setting ORs bits into the enable word: 0x80000002 with 0x10 gives 0x80000012. Clearing takes
    // out just the named bits, so neither call needs to know the others.
    ASSERT_EQ(set32(h, ZNX_INTRPT_SET, 0x10), 0);
    EXPECT_EQ(get32(h, ZNX_INTRPT_SET), 0x80000012u);
    ASSERT_EQ(set32(h, ZNX_INTRPT_CLR, 0x10), 0);
    EXPECT_EQ(get32(h, ZNX_INTRPT_SET), 0x80000002u);
    // Reading the clear parameter gives the complement of the enable word, here 0x7FFFFFFD, which
    // are the interrupts now disabled.
    EXPECT_EQ(get32(h, ZNX_INTRPT_CLR), ~0x80000002u);
}

TEST_F(ClientTest, OutputLinesByMethod)
{
    ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_IO_TTLOUT_CH1, ZNX_IO_METHOD_BIT_SET | 1), 0);
    // The variable is both question and answer, so it must be loaded before each get. A method
    // asks which lines use it, and a line bit asks for that line's method; here both end in the
    // same word.
    uint64_t v = ZNX_IO_METHOD_BIT_SET;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &v), 0);
    EXPECT_EQ(v, ZNX_IO_METHOD_BIT_SET | 1u);
    v = 1;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &v), 0);
    EXPECT_EQ(v, ZNX_IO_METHOD_BIT_SET | 1u);
    EXPECT_EQ(set32(h, ZNX_IO_TTLOUT_CH1, 0x03000000 | 1), ZNX_STATUS_BAD_VALUE);
    v = 1;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &v), 0);
    EXPECT_EQ(v, ZNX_IO_METHOD_BIT_SET | 1u) << "a refused method changes nothing";
    // The channel's own line: channel 1 for the _CHX form.
    ASSERT_EQ(set32(h, ZNX_IO_OPTOOUT_CHX, 0x04000000 | 1), 0);
    v = 0x04000000;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_OPTOOUT_CH1, &v), 0);
    EXPECT_EQ(v, 0x04000001u);
}

TEST_F(ClientTest, ReadOnlyUnknownAndNullValueAreReported)
{
    ZnxHandle h = open();
    clearReports();
    EXPECT_EQ(set32(h, ZNX_REV_HW, 1), ZNX_STATUS_NOT_SUPPORTED);
    // An assertion and not an expectation, because back() on an empty list is undefined.
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().function, "SXN_ParameterSet");
    EXPECT_EQ(reports().back().text, "Parameter : ZNX_REV_HW\n(Read Only Parameter)");

    clearReports();
    // An unknown identifier has a status of its own, distinct from a known parameter that cannot
    // be set. The report shows it as lower-case hex because there is no name to print.
    EXPECT_EQ(set32(h, 0xC002FE00u, 1), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(reported("Unknown Parameter : 0xc002fe00")) << lastReport();

    clearReports();
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_ROI_XLENGTH, nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(reported("NULL pParamValue pointer"));
    // The refused null set leaves the region width at 640.
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 640u);
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();

    EXPECT_EQ(set32(h, ZNX_DST_PTRS_PHYS, 0), ZNX_STATUS_NOT_SUPPORTED);
    // The status is the same as for a read-only parameter, so the report text is what tells the
    // two apart.
    EXPECT_TRUE(reported("(Not Supported in this Release)"));
    EXPECT_EQ(set32(h, ZNX_ACQ_SKIP, 3), 0) << "accepted without effect";
    // The third argument of get32 receives the status, which the returned value alone would not
    // show. Setting this parameter succeeds while getting it fails.
    ZnxStatus st = 0;
    get32(h, ZNX_ACQ_SKIP, &st);
    EXPECT_EQ(st, ZNX_STATUS_NOT_SUPPORTED);
}

TEST_F(ClientTest, RevisionsAndErrorTexts)
{
    ZnxHandle h = open();
    EXPECT_EQ(get32(h, ZNX_REV_SW_MAJOR), 0x8u);
    EXPECT_EQ(get32(h, ZNX_REV_SW_MINOR), 0x39u);
    EXPECT_EQ(get32(h, ZNX_REV_SW_SUBMINOR), 0x2u);
    const uint32_t hw = get32(h, ZNX_REV_HW);
    // The major hardware revision is the upper 16 bits of the full word.
    EXPECT_EQ(get32(h, ZNX_REV_HW_MAJOR), hw >> 16);
    // Filled with 'x' so that the terminator checked below must come from the get. Four bytes are
    // enough here because a freshly opened channel has an empty error text.
    char text[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_ERROR_LAST_ERRSTRING, text), 0);
    EXPECT_EQ(text[0], '\0');
}

TEST_F(ClientTest, ErrorHandlerCanBeReadAndReplaced)
{
    ZnxHandle h = open();
    void* handler = nullptr;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_ERROR_HANDLER, &handler), 0);
    EXPECT_NE(handler, nullptr);
    // A null value is legal for this parameter and removes the handler. To install one, the caller
    // passes the address of a variable holding the function pointer, the same form in which the
    // get returned it.
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_ERROR_HANDLER, nullptr), 0); // no reports any more
    clearReports();
    EXPECT_EQ(set32(h, ZNX_REV_HW, 1), ZNX_STATUS_NOT_SUPPORTED);
    // The set still returns its status with no handler in place, so callers must check statuses
    // and not depend on reports.
    EXPECT_TRUE(reports().empty());
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_ERROR_HANDLER, &handler), 0);
    EXPECT_EQ(set32(h, ZNX_REV_HW, 1), ZNX_STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(reports().empty());
}

// A report callback that calls back into the channel whose call is reporting: the callback runs once
// the call has let its lock go, before the call returns, so the nested call answers, another
// thread's call on the channel is not held up by the callback, and the outer call finds its lock as
// it left it.
std::atomic<ZnxHandle> g_nestedHandle{0};
// -1 means that the nested get has not run yet.
std::atomic<int> g_nestedStatus{-1};
std::atomic<bool> g_otherDone{false};
// Records whether the other thread finished while the callback was still running. g_otherDone
// alone cannot tell, since it also becomes true when the thread gets through later.
std::atomic<bool> g_otherDoneInCallback{false};
// Started inside the callback and joined in the test body. A global thread still joinable when it
// is destroyed ends the program.
std::thread g_other;

// The callback type has no context argument, so test and callback share their state through the
// globals above. It first passes the report on to the fixture's collector, which keeps reported()
// and lastReport() working.
void reportAndCallBack(const char* function, uint32_t status, const char* text)
{
    sxntest::collectReport(function, status, text);
    // Taking the handle also keeps a second report from assigning to g_other while it is joinable,
    // which would call std::terminate.
    const ZnxHandle h = g_nestedHandle.exchange(0); // once: the nested call may report as well
    if (h == 0)
        return;
    uint64_t v = 0;
    g_nestedStatus = ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, &v);
    g_other = std::thread([h] {
        uint64_t w = 0;
        ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, &w);
        g_otherDone = true;
    });
    // The wait is bounded because a channel lock still held by the outer call would block the
    // other thread until this callback returned. The test then fails after 20 seconds instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_otherDone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_otherDoneInCallback = g_otherDone.load();
}

TEST_F(ClientTest, ReportCallbackCallingBackIntoTheChannelRunsOnceTheLockIsLetGo)
{
    ZnxHandle h = 0;
    ASSERT_EQ(ZNX_Create(&h, reportAndCallBack), 0);
    handles_.push_back(h);
    ASSERT_EQ(ZNX_Open(h), 0) << lastReport();
    // Reset after the open, whose reports are merely collected because no handle is armed yet. The
    // handle is stored right before the failing set, so the nested call belongs to that set.
    g_nestedStatus = -1;
    g_otherDone = false;
    g_otherDoneInCallback = false;
    // A commit with a zero binning fails and reports while the set holds the channel's lock.
    g_nestedHandle = h;
    EXPECT_NE(set32(h, ZNX_CAM_XBINNING | ZNX_PARAM_FLAG_COMMIT, 0), 0);
    // Joining a thread that was never started throws, hence the assertion. The join comes before
    // the flags are read, so the other thread is finished with the channel.
    ASSERT_TRUE(g_other.joinable()) << "the commit's report had not reached the callback when it returned";
    g_other.join();
    EXPECT_EQ(g_nestedStatus.load(), ZNX_STATUS_OK) << "the nested get answers";
    EXPECT_TRUE(g_otherDoneInCallback.load()) << "another thread's call waited for the report callback";
    EXPECT_FALSE(reported("Count is NOT")) << "the outer set found its lock changed: " << lastReport();
    // A further set and get show that the outer call released the lock and that the channel still
    // works.
    ASSERT_EQ(set32(h, ZNX_CAM_XBINNING, 1), 0) << lastReport();
    EXPECT_EQ(get32(h, ZNX_CAM_XBINNING), 1u);
}

TEST_F(ClientTest, ThreadsSetAndGetOnTwoChannelsAtOnce)
{
    configure({sxntest::Board{0, {"CameraLink", "CameraLink"}}});
    const ZnxHandle a = open();
    const ZnxHandle b = open();
    // Worker threads count failures here, and the test body judges the total after the joins.
    std::atomic<int> mismatches{0};
    auto worker = [&](ZnxHandle h, uint32_t param, uint32_t base) {
        for (uint32_t i = 0; i < 200; ++i) {
            // Each thread owns its parameter on its handle, so no other thread may change the
            // value between set and get. The ranges start 1000 apart and span 200, so a value that
            // crossed over is recognisable.
            if (set32(h, param, base + i) != 0 || get32(h, param) != base + i)
                ++mismatches;
            // A constant shared by both channels: major 8, minor 0x39 and subminor 2 packed into
            // one word.
            if (get32(h, ZNX_REV_SW) != 0x00083902u)
                ++mismatches;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(worker, a, ZNX_ROI_XLENGTH, 1000);
    threads.emplace_back(worker, a, ZNX_ROI_YLENGTH, 2000);
    threads.emplace_back(worker, b, ZNX_ROI_XLENGTH, 3000);
    threads.emplace_back(worker, b, ZNX_TIMEOUT_DMA, 4000);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
    // The last pass has i = 199, giving 1199 on one channel and 3199 on the other. The same
    // parameter therefore holds separate values per channel.
    EXPECT_EQ(get32(a, ZNX_ROI_XLENGTH), 1199u);
    EXPECT_EQ(get32(b, ZNX_ROI_XLENGTH), 3199u);
}

TEST_F(ClientTest, ControlOperationsOnBoardRegistersAndUnknownSources)
{
    ZnxHandle h = open();
    ASSERT_TRUE(vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Dma, 0, 0x2004, 0x11223344));
    uint32_t address = 0x2004;
    uint8_t bytes[6] = {};
    uint32_t count = 6;
    // The register is read as big-endian bytes. Six bytes from a four-byte register repeat it from
    // the start, 11 22 33 44 11 22, without moving on to the next address.
    ASSERT_EQ(ZNX_ControlRead(h, ZNX_CONTROL_REGISTER, &address, bytes, &count, 100), 0);
    EXPECT_EQ(count, 6u);
    const uint8_t expected[6] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 6));
    uint8_t data[5] = {0x99, 0xAA, 0xBB, 0xCC, 0xDD};
    count = 5;
    // Five bytes go in and a 32-bit register keeps the last four, so 0x99 drops out and 0xAABBCCDD
    // remains.
    ASSERT_EQ(ZNX_ControlWrite(h, ZNX_CONTROL_REGISTER, &address, data, &count, 100), 0);
    uint32_t value = 0;
    ASSERT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, 0x2004, value));
    EXPECT_EQ(value, 0xAABBCCDDu) << "only the last four bytes count";
    // A Camera Link channel has no CoaXPress device: nothing moves.
    count = 6;
    EXPECT_EQ(ZNX_ControlRead(h, ZNX_CONTROL_CXP, &address, bytes, &count, 100), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(count, 0u);
    clearReports();
    EXPECT_EQ(ZNX_ControlRead(h, 0xC0080007u, &address, bytes, &count, 100), ZNX_STATUS_BAD_VALUE);
    EXPECT_TRUE(reported("Unrecognised eSource value"));
    EXPECT_EQ(ZNX_ControlWrite(h, 0xC0080007u, &address, bytes, &count, 100), ZNX_STATUS_BAD_VALUE);
    EXPECT_TRUE(reported("Unrecognised eDestination value"));
    // The register space can be read and written but has no reset, so a known source still gives
    // the bad-value status.
    EXPECT_EQ(ZNX_ControlReset(h, ZNX_CONTROL_REGISTER), ZNX_STATUS_BAD_VALUE);
    EXPECT_TRUE(reported("Reset not implemented for this eSource value"));
}

} // namespace
