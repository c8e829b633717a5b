// Channels opened and closed through the core library on one and two virtual boards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "sxn_channel.h"
#include "sxn_client_fixture.h"
#include "sxn_entry.h"
#include "vh_kdriver_wire.h"
#include "vh_own_process.h"

namespace {

using sxntest::Board;
using sxntest::ClientTest;
using vhkd::vboard::isClaimed;

// Follows one core handle through open, close and reopen. The board's own claim state is checked
// alongside the returned status, so a close that answered success but kept the channel claimed
// would still fail here.
TEST_F(ClientTest, OpenClaimsTheChannelAndCloseReleasesIt)
{
    ZnxHandle h = open();
    EXPECT_TRUE(isClaimed(0, 0));
    EXPECT_EQ(get32(h, ZNX_REV_SW), 0x00083902u);
    // The firmware information comes back as an address carried in the 64-bit parameter value,
    // hence the cast to a string pointer.
    const char* info = reinterpret_cast<const char*>(get64(h, ZNX_FIRMWARE_INFO));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ZNX_Close(&h), 0);
    EXPECT_FALSE(isClaimed(0, 0));
    uint64_t v = 0;
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE) << "closed handle";
    // ZNX_Close leaves the number in h, so the same variable can be opened again. The reopened
    // channel stays open at the end of the test, and the fixture's teardown destroys it through
    // handles_.
    EXPECT_EQ(ZNX_Open(h), 0) << "a closed handle opens again: " << lastReport();
}

TEST_F(ClientTest, ASecondClaimOfAGivenChannelIsRefused)
{
    // The returned handle is dropped on purpose: handles_ still holds it, so the channel stays
    // claimed while the second handle tries to open it.
    open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1);
    ZnxHandle second = create(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1);
    // Reports accumulate across calls, so they are cleared just before the open under test; a
    // match below then comes from that open.
    clearReports();
    EXPECT_EQ(ZNX_Open(second), ZNX_STATUS_OPEN_FAILED);
    EXPECT_TRUE(reported("Board 1, Channel 1 Already In Use")) << lastReport();
}

TEST_F(ClientTest, AnyChannelSkipsAChannelHeldElsewhere)
{
    // Replaces the default single-channel board from SetUp with one board of two channels. Board
    // and channel codes count from one while isClaimed counts from zero, so ZNX_CHANNEL_NUMBER_1
    // is channel 0 in the checks below.
    configure({Board{0, {"CameraLink", "CameraLink"}}});
    open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1);
    open(); // any board, any channel: the second channel
    EXPECT_TRUE(isClaimed(0, 0));
    EXPECT_TRUE(isClaimed(0, 1));
    ZnxHandle third = create();
    clearReports();
    EXPECT_EQ(ZNX_Open(third), ZNX_STATUS_OPEN_FAILED);
    EXPECT_TRUE(reported("No Boards or Channels Available")) << lastReport();
}

TEST_F(ClientTest, ChannelsOnTwoBoards)
{
    vhtest::inOwnProcess([&] {
        configure({Board{0}, Board{1}});
        ZnxHandle a = open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1);
        ZnxHandle b = open(ZNX_BOARD_NUMBER_1 + 1, ZNX_CHANNEL_NUMBER_1);
        EXPECT_TRUE(isClaimed(0, 0));
        EXPECT_TRUE(isClaimed(1, 0));
        // Settings of one channel do not leak into the other.
        ASSERT_EQ(set32(a, ZNX_ROI_XLENGTH, 320), 0);
        EXPECT_EQ(get32(a, ZNX_ROI_XLENGTH), 320u);
        // No length was set on b, so 640 is the value its channel starts with; 320 here would mean
        // that the two channels share storage.
        EXPECT_EQ(get32(b, ZNX_ROI_XLENGTH), 640u);
        EXPECT_EQ(ZNX_Close(&a), 0);
        EXPECT_FALSE(isClaimed(0, 0));
        EXPECT_TRUE(isClaimed(1, 0));
    });
}

TEST_F(ClientTest, GivenBoardThatDoesNotExistIsNotFound)
{
    // The board codes are consecutive, so adding 3 asks for board 4, while SetUp configured a
    // single board with index 0.
    ZnxHandle h = create(ZNX_BOARD_NUMBER_1 + 3, ZNX_CHANNEL_NUMBER_1);
    clearReports();
    EXPECT_EQ(ZNX_Open(h), ZNX_STATUS_OPEN_FAILED);
    EXPECT_TRUE(reported("Board 4, Channel 1 Not Found")) << lastReport();
}

TEST_F(ClientTest, ConfigurationModesOpenOnlyWhatTheyName)
{
    struct Case {
        uint32_t mode;
        bool dma;
        bool serial;
    } cases[] = {
        {ZNX_CONFIG_FULL, true, true},
        {ZNX_CONFIG_COMMS_ONLY, false, true},
        {ZNX_CONFIG_ACQ_ONLY, true, false},
        {ZNX_CONFIG_NO_CHILDREN, false, false},
    };
    // The default board has one channel, so each round must close its handle before the next mode
    // can claim it. The closed handles keep their core numbers until teardown.
    for (const Case& c : cases) {
        ZnxHandle h = open(ZNX_BOARD_ANY, ZNX_CHANNEL_ANY, c.mode);
        // Each mode is judged by two visible effects: the claim on the board shows whether the DMA
        // side was opened, and a non-empty port name shows whether the serial side was. The name
        // pointer must be non-null in all four modes, even where the name is empty.
        EXPECT_EQ(isClaimed(0, 0), c.dma) << std::hex << c.mode;
        const char* port = reinterpret_cast<const char*>(get64(h, ZNX_COMMS_PORT_NAME));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port[0] != '\0', c.serial) << std::hex << c.mode;
        ASSERT_EQ(ZNX_Close(&h), 0);
    }
}

TEST_F(ClientTest, BadVariantAndChannelCodesFailTheOpen)
{
    // create expects its parameter sets to succeed, so an unknown channel code is accepted when
    // stored and refused at the open, where the channel is looked up.
    ZnxHandle h = create(ZNX_BOARD_ANY, 0xC0010011u);
    clearReports();
    EXPECT_EQ(ZNX_Open(h), ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(reported("Unrecognised Channel Number Requested [0xc0010011]")) << lastReport();
    ZnxHandle v = create();
    uint32_t variant = 0xC001501Cu; // no row in the variant table
    ASSERT_EQ(ZNX_ParameterSet(v, ZNX_BOARD_VARIANT, &variant), 0);
    EXPECT_EQ(ZNX_Open(v), ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(reported("Unrecognised Board Type Requested [0xc001501c]")) << lastReport();
    // The handle whose open has just failed is used again: a refused open must leave it closed and
    // able to open once its variant is corrected.
    variant = 0xC0015017u; // the virtual board's own variant
    ASSERT_EQ(ZNX_ParameterSet(v, ZNX_BOARD_VARIANT, &variant), 0);
    EXPECT_EQ(ZNX_Open(v), 0) << lastReport();
}

TEST_F(ClientTest, CoreHandleLifecycle)
{
    ZnxHandle h = open();
    clearReports();
    EXPECT_EQ(ZNX_Open(h), ZNX_STATUS_BUSY) << "an open handle is not opened twice";
    EXPECT_TRUE(reported("already open"));
    EXPECT_EQ(ZNX_Action(h, 0xC0040200u, ZNX_SAVE_ALL, nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(reported("Unknown action"));
    uint32_t variant = 0;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_BOARD_VARIANT, &variant), 0) << "core settings answer while open";
    EXPECT_EQ(variant, 0xC0015017u) << "an open handle answers the variant of the board it found";
    // ZNX_Destroy zeroes the variable it is given. Destroying through a copy keeps the old number
    // in h, so the last check can show that this number no longer answers.
    ZnxHandle copy = h;
    EXPECT_EQ(ZNX_Destroy(&copy), 0);
    EXPECT_EQ(copy, 0u);
    EXPECT_FALSE(isClaimed(0, 0)) << "destroying an open handle closes its channel";
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_BOARD_VARIANT, &variant), ZNX_STATUS_BAD_HANDLE);
}

TEST_F(ClientTest, CloseFromTheChannelsOwnEventThreadIsRefused)
{
    ZnxHandle h = open();
    // The callback is passed as a plain function pointer and so cannot capture; it shares its data
    // with the test through statics. s_closeStatus needs no atomic of its own because it is
    // written before s_called is set and read after s_called is seen true.
    static ZnxHandle s_handle;
    static ZnxStatus s_closeStatus;
    static std::atomic<bool> s_called;
    s_handle = h;
    // Statics outlive the test body, so the flag is reset before the callback is installed; a
    // value left from a repeated run would end the wait too early.
    s_called = false;
    auto callback = [](uint32_t, uint32_t, void*) {
        ZnxHandle copy = s_handle;
        s_closeStatus = ZNX_Close(&copy);
        s_called = true;
    };
    // The unary plus turns the captureless lambda into a function pointer, which reinterpret_cast
    // can then convert to the void* argument.
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_EVENT_HANDLER, reinterpret_cast<void*>(+callback)), 0);
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST | ZNX_INTRPT_BUFFER_READY),
              vhkd::status::Success);
    // The event arrives on another thread, so the test polls: 1000 sleeps of 10 ms give it about
    // ten seconds before the assertion below fails.
    for (int i = 0; i < 1000 && !s_called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s_called) << "the test event reaches the user callback";
    EXPECT_EQ(s_closeStatus, ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_TRUE(reported("Unable to Close Channel from Event Thread"));
    EXPECT_EQ(get32(h, ZNX_REV_SW), 0x00083902u) << "the channel keeps working";
}

// The table, the slot lookups and the 65th open, on the library's internals.
class SxnTable : public ::testing::Test {
protected:
    // The library's global state is set up and torn down around each test, so no channel table
    // entry carries over. registry_ is a member, so it exists before SetUp runs and outlives
    // TearDown.
    void SetUp() override { ASSERT_EQ(SXN_GlobalInit(), 0); }
    void TearDown() override { SXN_GlobalFini(); }
    vhtest::ScopedRegistry registry_;
};

// The open record of any channel of any board, opening the ports `mode` names.
ZnxApiLibIf anyChannel(uint32_t mode)
{
    // Value initialisation zeroes the fields not set below, and ulSize carries the size of the
    // record itself.
    ZnxApiLibIf lib{};
    lib.ulSize = sizeof lib;
    lib.ulBoardVariant = ZNX_BOARD_DIGITAL;
    lib.ulBoardNumber = ZNX_BOARD_ANY;
    lib.ulChannelNumber = ZNX_CHANNEL_ANY;
    lib.ulConfigMode = mode;
    return lib;
}

// Shared by the tests that pass tableReport and appended to by each report, so a test that counts
// entries must clear it first.
std::vector<std::string> g_tableReports;
void tableReport(const char*, int32_t, const char* text)
{
    g_tableReports.push_back(text);
}

TEST_F(SxnTable, SixtyFifthOpenFindsNoFreeEntry)
{
    vhkd::vboard::reload();
    const ZnxApiLibIf lib = anyChannel(ZNX_CONFIG_NO_CHILDREN);
    std::vector<uint32_t> handles;
    // ZNX_CONFIG_NO_CHILDREN claims no DMA channel, so 64 opens can succeed on the same board and
    // the table is what runs out. Slots count from one: i = 0 gives slot 1 and i = 63 gives slot
    // 64.
    for (int i = 0; i < 64; ++i) {
        uint32_t h = 0;
        ErrInfo* e = nullptr;
        ASSERT_EQ(SXN_Open(&h, &lib, &e, tableReport), 0);
        EXPECT_EQ(SXN_HandleSlot(h), static_cast<uint32_t>(i + 1));
        handles.push_back(h);
    }
    // A non-zero start value makes the later comparison with 0 prove that the failed open wrote
    // the handle.
    uint32_t h = 99;
    ErrInfo* e = nullptr;
    g_tableReports.clear();
    EXPECT_EQ(SXN_Open(&h, &lib, &e, tableReport), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(h, 0u);
    ASSERT_EQ(g_tableReports.size(), 1u);
    EXPECT_EQ(g_tableReports[0], "No Free Entries in gapsSxnChan");
    SxnChan* c = nullptr;
    EXPECT_EQ(SXN_ChanFromHandle(handles.back(), &c), 0) << "the 64 channels stay";
    // Links the last channel to core handle 7, then looks it up by that number; both lookups must
    // lead to the same channel record.
    EXPECT_EQ(SXN_CoreHandleSet(handles.back(), 7), 0);
    EXPECT_EQ(SXN_ChanFromCoreHandle(7, &c), 0);
    EXPECT_EQ(c->ulHandle, handles.back());
    for (uint32_t& x : handles)
        EXPECT_EQ(SXN_Close(&x), 0);
    EXPECT_EQ(SXN_ChanFromHandle(handles.front(), &c), ZNX_STATUS_BAD_HANDLE);
}

// A channel opened into the slot a closed one left has a handle of its own: a call made with the
// closed channel's handle fails and never reaches it.
TEST_F(SxnTable, TheHandleOfAClosedChannelNeverReachesTheNextInItsSlot)
{
    vhkd::vboard::reload();
    const ZnxApiLibIf lib = anyChannel(ZNX_CONFIG_NO_CHILDREN);
    uint32_t first = 0, second = 0;
    ErrInfo* e = nullptr;
    ASSERT_EQ(SXN_Open(&first, &lib, &e, tableReport), 0);
    // The close gets a copy, so first keeps the old number for the stale calls below, whatever the
    // close writes to its argument.
    uint32_t closing = first;
    ASSERT_EQ(SXN_Close(&closing), 0);
    ASSERT_EQ(SXN_Open(&second, &lib, &e, tableReport), 0);
    EXPECT_EQ(SXN_HandleSlot(second), SXN_HandleSlot(first)) << "the first free slot again";
    // With handles composed as onlyBoardHandle does it, slot in the low eight bits and a count of
    // opens above, 0x001 and 0x101 both name slot 1 yet differ.
    EXPECT_NE(second, first);
    uint32_t v = 0;
    EXPECT_EQ(SXN_ParameterGet(first, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    v = 48;
    EXPECT_EQ(SXN_ParameterSet(first, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    SxnChan* c = nullptr;
    EXPECT_EQ(SXN_ChanFromHandle(first, &c), ZNX_STATUS_BAD_HANDLE);
    closing = first;
    EXPECT_EQ(SXN_Close(&closing), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(SXN_ChanFromHandle(second, &c), 0) << "the channel opened since is untouched";
    EXPECT_EQ(SXN_Close(&second), 0);
}

TEST_F(SxnTable, LookupsOutsideTheTableAndWithoutMatchFail)
{
    // A non-null marker, so that the null check after the call proves a failed lookup clears the
    // caller's pointer.
    SxnChan* c = reinterpret_cast<SxnChan*>(0x1);
    EXPECT_EQ(SXN_ChanFromCoreHandle(0, &c), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(c, nullptr);
    c = reinterpret_cast<SxnChan*>(0x1);
    EXPECT_EQ(SXN_ChanFromCoreHandle(65, &c), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(SXN_ChanFromCoreHandle(5, &c), ZNX_STATUS_BAD_HANDLE) << "no match is a failure";
    // Three ways to miss: 0 lies below the first slot, 65 lies one past the 64 entries, and 3 is
    // inside the table but has no open channel.
    for (uint32_t bad : {0u, 65u, 3u}) {
        uint32_t h = bad;
        EXPECT_EQ(SXN_Close(&h), ZNX_STATUS_BAD_HANDLE);
        EXPECT_EQ(SXN_ParameterGet(bad, ZNX_ROI_XLENGTH, &h), ZNX_STATUS_BAD_HANDLE);
        EXPECT_EQ(SXN_Acquire(bad, ZNX_START, nullptr), ZNX_STATUS_BAD_HANDLE);
        EXPECT_EQ(SXN_CoreHandleSet(bad, 1), ZNX_STATUS_BAD_HANDLE);
    }
}

// A call already inside the library when another thread closes its channel: the close waits until
// the call has left (here a parameter set whose report callback is held while the lock is taken),
// so the call never touches a freed channel; calls made once the close has begun are refused.
std::atomic<bool> g_holdReport{false};
// Tells the test that a library call has reached the callback and is being held there.
std::atomic<bool> g_inReport{false};
// Runs on the thread of the library call that reports, so looping here keeps that call inside the
// library until the test drops g_holdReport. With the flag down, reports return at once and do not
// delay the opens.
void holdingReport(const char*, int32_t, const char*)
{
    if (!g_holdReport)
        return;
    g_inReport = true;
    while (g_holdReport)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(SxnTable, CloseWaitsForACallAlreadyInsideTheChannel)
{
    vhkd::vboard::reload();
    const ZnxApiLibIf lib = anyChannel(ZNX_CONFIG_NO_CHILDREN);
    uint32_t a = 0, b = 0;
    ErrInfo* e = nullptr;
    ASSERT_EQ(SXN_Open(&a, &lib, &e, holdingReport), 0);
    ASSERT_EQ(SXN_Open(&b, &lib, &e, holdingReport), 0);
    // The merge master is given as a core handle, so the channels are numbered 1 and 2 first. With
    // b's master set to 1 (a), giving a the master 2 (b) closes the loop a to b to a.
    ASSERT_EQ(SXN_CoreHandleSet(a, 1), 0);
    ASSERT_EQ(SXN_CoreHandleSet(b, 2), 0);
    uint32_t master = 1;
    ASSERT_EQ(SXN_ParameterSet(b, ZNX_MERGE_MASTER, &master), 0);

    // The set of a's master makes a cycle: it reports with a's parameter lock held, and the
    // report is held until the close has had its chance.
    g_holdReport = true;
    // Must be reset before the thread starts; otherwise the wait below could pass before the call
    // is inside the library.
    g_inReport = false;
    ZnxStatus setStatus = 0;
    std::thread call([&] {
        uint32_t cycle = 2;
        setStatus = SXN_ParameterSet(a, ZNX_MERGE_MASTER, &cycle);
    });
    while (!g_inReport)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Atomic because it is read while the closer is still running; closeStatus and setStatus are
    // read after the joins, which order those accesses.
    std::atomic<bool> closed{false};
    ZnxStatus closeStatus = 0;
    std::thread closer([&] {
        uint32_t h = a;
        closeStatus = SXN_Close(&h);
        closed = true;
    });
    // Gives the closer time to enter SXN_Close. Both checks that follow depend on the close having
    // begun and still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed) << "the close waits for the call inside the channel";
    uint64_t v = 0;
    EXPECT_EQ(SXN_ParameterGet(a, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE)
        << "a closing channel takes no new call";
    // The hold must end before the joins: the call stays in its report until then and the close
    // waits for the call, so joining first would block for good.
    g_holdReport = false;
    call.join();
    closer.join();
    // The held call still ends with its own verdict on the cycle, not with a bad handle, although
    // the close began while it was inside.
    EXPECT_EQ(setStatus, ZNX_STATUS_BAD_VALUE);
    EXPECT_EQ(closeStatus, 0);
    EXPECT_EQ(SXN_ParameterGet(a, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(SXN_Close(&b), 0);
}

// The CoaXPress control path of the board library. This family's open never opens a channel's
// CoaXPress device (its boards are Camera Link boards), so the test opens it itself on a virtual
// board whose channel has a CoaXPress camera: a transfer goes in packets of at most 104 bytes and
// leaves no packet under four bytes.
class SxnCxpControl : public sxntest::ClientTest {
protected:
    void SetUp() override
    {
        // The base SetUp configures a Camera Link board, so the CoaXPress board must be configured
        // after it, and before the library is initialised.
        ClientTest::SetUp();
        configure({sxntest::Board{0, {"CoaXPress"}}});
        ASSERT_EQ(SXN_GlobalInit(), 0);
    }
    void TearDown() override
    {
        SXN_GlobalFini();
        ClientTest::TearDown();
    }
    // The payload sizes of the CoaXPress requests `code` in the request log.
    static std::vector<uint32_t> packets(uint32_t code)
    {
        std::vector<uint32_t> sizes;
        for (const auto& rq : vhkd::vboard::requestLog())
            if (rq.device == "vhlcxp0_0" && rq.code == code && rq.input.size() >= sizeof(vhkd::CxpOpHeader)) {
                // Each logged input begins with a header; inputs too short to hold one are skipped
                // above. The size collected is the header's own field, so the header bytes are not
                // counted as payload.
                vhkd::CxpOpHeader h{};
                std::memcpy(&h, rq.input.data(), sizeof h);
                sizes.push_back(h.size);
            }
        return sizes;
    }
};

TEST_F(SxnCxpControl, TransfersGoInPacketsOfAtMost104BytesWithNoShortTail)
{
    const ZnxApiLibIf lib = anyChannel(ZNX_CONFIG_ACQ_ONLY);
    uint32_t h = 0;
    ErrInfo* e = nullptr;
    ASSERT_EQ(SXN_Open(&h, &lib, &e, tableReport), 0);
    SxnChan* c = nullptr;
    ASSERT_EQ(SXN_ChanFromHandle(h, &c), 0);
    std::vector<uint8_t> data(250);
    uint32_t address = 0x6000, count = uint32_t(data.size());
    EXPECT_EQ(SXN_ControlWrite(h, ZNX_CONTROL_CXP, &address, data.data(), &count, 100),
              ZNX_STATUS_BAD_PARAMETER)
        << "no CoaXPress device opened";
    // ulChannelIndex counts from one and the child request from zero, hence the subtraction.
    DvaChildRequest req{c->ulChannelIndex - 1, 0, DVA_CHILD_CXP};
    DvaReqHwInfo hw = c->sHwInfo;
    ASSERT_EQ(DVA_OpenChildDrv(c->psEnumDrv, &c->psCxpDrv, "DVA CXP Driver", &req, &hw, c->psErrInfo), 0);

    // Multiplying by 7 gives values that repeat after 256 steps, so all 250 bytes differ and data
    // placed at a wrong offset would show when read back.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    // Drops what opening the device logged, so the packet list covers this one transfer. Address
    // and count are set again because the calls take them by pointer.
    vhkd::vboard::clearRequestLog();
    address = 0x6000;
    count = uint32_t(data.size());
    ASSERT_EQ(SXN_ControlWrite(h, ZNX_CONTROL_CXP, &address, data.data(), &count, 100), 0)
        << (g_tableReports.empty() ? "" : g_tableReports.back());
    EXPECT_EQ(count, 250u);
    // 250 bytes split as 104 + 104 + 42; the tail is well above four bytes, so no packet is
    // shortened.
    EXPECT_EQ(packets(vhkd::ioctl::CxpWrite), (std::vector<uint32_t>{104, 104, 42}));

    vhkd::vboard::clearRequestLog();
    // A full first packet of 104 would leave 2 of the 106 bytes, so it is cut to 102 and the tail
    // becomes 4. That tail covers offsets 102 to 105 and so crosses the boundary at 104 between
    // two written packets.
    std::vector<uint8_t> back(106);
    address = 0x6000;
    count = uint32_t(back.size());
    ASSERT_EQ(SXN_ControlRead(h, ZNX_CONTROL_CXP, &address, back.data(), &count, 100), 0);
    EXPECT_EQ(count, 106u);
    EXPECT_EQ(packets(vhkd::ioctl::CxpRead), (std::vector<uint32_t>{102, 4}));
    EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 106))
        << "each packet at its own address";
    EXPECT_EQ(SXN_Close(&h), 0);
}

TEST_F(SxnTable, EntryAndAcquireDispatch)
{
    EXPECT_EQ(ZHD_Entry(nullptr), ZNX_STATUS_NULL_POINTER);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(ZHD_Entry(&a), 0);
    ASSERT_EQ(ZHD_Entry(&b), 0);
    EXPECT_EQ(a, b);
    // Both sizes fit an 8-byte size field followed by 28 pointers: 8 + 28 * 4 = 0x78 and 8 + 28 *
    // 8 = 0xE8.
    EXPECT_EQ(static_cast<ZhdOpTable*>(a)->ullSize, sizeof(void*) == 4 ? 0x78u : 0xE8u); // the whole record
    EXPECT_EQ(static_cast<ZhdOpTable*>(a)->ZHD_Reserved2, nullptr);

    vhkd::vboard::reload();
    const ZnxApiLibIf lib = anyChannel(ZNX_CONFIG_NO_CHILDREN);
    uint32_t h = 0;
    ErrInfo* e = nullptr;
    ASSERT_EQ(SXN_Open(&h, &lib, &e, tableReport), 0);
    // Operations the dispatcher knows but does not offer answer differently from an unknown code,
    // which gets ZNX_STATUS_BAD_PARAMETER below.
    for (uint32_t op : {ZNX_BUFFER_ABORT, ZNX_AUTO_WHITE_BALANCE, ZNX_AUTO_RESTART, ZNX_BUFFER_GET_MERGED})
        EXPECT_EQ(SXN_Acquire(h, op, nullptr), ZNX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SXN_Acquire(h, 0xC0031400u, nullptr), ZNX_STATUS_BAD_PARAMETER);
    // Here the operation is a valid one and the null destination is what gets refused.
    EXPECT_EQ(SXN_Acquire(h, ZNX_BUFFER_OBJECT_GET, nullptr), ZNX_STATUS_BAD_PARAMETER);
    // Supplies a non-null buffer pointer, so the calls with a bad index are refused for the index,
    // while the null calls use index 0 to test the pointer alone.
    int dummy = 0;
    uint64_t v = 0;
    EXPECT_EQ(SXN_BufferParameterGet(h, &dummy, 6, &v), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_BufferParameterGet(h, &dummy, -1, &v), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_BufferParameterGet(h, nullptr, 0, &v), ZNX_STATUS_BAD_PARAMETER);
    // Index 3 is known but cannot be written, whereas index 4 is refused as a parameter
    // altogether.
    EXPECT_EQ(SXN_BufferParameterSet(h, &dummy, 3), ZNX_STATUS_READ_ONLY);
    EXPECT_EQ(SXN_BufferParameterSet(h, &dummy, 4), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_BufferParameterSet(h, nullptr, 0), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_Close(&h), 0);
}

} // namespace
