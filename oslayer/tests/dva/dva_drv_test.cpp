// Driver records over the virtual board: board table, opening enumeration and child
// devices, claims and siblings, device controls, requests and status mapping.
#include "dva_fixture.h"

#include <cstring>

using dvatest::BoardSpec;
using namespace vhkd;

namespace {

// Checks how driver records are opened, claimed, used and closed over virtual boards, and how
// driver failures come back to the caller. Most tests lay out their boards with configure, open a
// board by its one-based number and open child devices from that record; the others use the
// fixture's own layout. Children are closed before the board they point to. Faults injected for a
// named device and request stand in for driver errors, and the reports are emptied before the
// calls whose messages are compared.
class DvaDrv : public dvatest::DvaTest {};

// The two kinds differ in both device and subsystem id, so a search for one must pass over the
// other.
constexpr uint32_t kVariantA = 0xC0015017; // 0x7024 / 0xD710
constexpr uint32_t kVariantB = 0xC001500E; // 0x0600 / 0xD704

TEST_F(DvaDrv, BoardTableOrdersBoardsByTheirOrderValue)
{
    // The second value decides the position: device 1 has order 3 and becomes board 1, device 0
    // has order 7 and becomes board 2. The port names keep the device's own index.
    configure({BoardSpec{0, 7}, BoardSpec{1, 3}});
    EXPECT_EQ(DVA_BoardCountGet(), 2u);
    DVA_Drv* first = openBoard(1);
    DVA_Drv* second = openBoard(2);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first->szPortName, "vhlenum1");
    EXPECT_STREQ(second->szPortName, "vhlenum0");
    EXPECT_STREQ(first->szName, "vhlenum1");
    EXPECT_EQ(first->ulPortInfo, 0x00010001u);
    EXPECT_EQ(first->ulRegListIoctl, DVAENUM_IOCTL_REGLIST);
    EXPECT_EQ(first->sReqHwInfo.ulDeviceId, 0x7024u);
    EXPECT_EQ(first->sReqHwInfo.ulSubsystemId, 0xD710u);
    // At this frequency one tick is one nanosecond.
    EXPECT_EQ(first->ullCounterFrequency, 1000000000u);
    DVA_Close(&first);
    DVA_Close(&second);
    // Closing also clears the caller's pointer.
    EXPECT_EQ(first, nullptr);

    clearReports();
    // Numbers start at 1. With two boards, 3 is refused against the count, while 9 is refused as a
    // number in itself and gets a different message.
    openBoard(3, ZNX_STATUS_BAD_ARGUMENT);
    openBoard(9, ZNX_STATUS_BAD_ARGUMENT);
    openBoard(0, ZNX_STATUS_BAD_ARGUMENT);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].message, "Requested Board Number 3 Exceeds the Board Count of 2 [Test Enum]");
    EXPECT_EQ(r[1].message, "Requested Board Number 9 Invalid [Test Enum]");
    EXPECT_EQ(r[0].routine, "DVA_OpenEnumDrv");
}

TEST_F(DvaDrv, WithoutDevicesEveryBoardExceedsTheCount)
{
    configure({});
    EXPECT_EQ(DVA_BoardCountGet(), 0u);
    EXPECT_EQ(openBoard(1, ZNX_STATUS_BAD_ARGUMENT), nullptr);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message, "Requested Board Number 1 Exceeds the Board Count of 0 [Test Enum]");
}

TEST_F(DvaDrv, DirectOpenCountsTheOrdinalAmongBoardsOfItsKind)
{
    // The kinds run A, B, A, A. Board 4 is therefore the third A and gets number 3, and board 2 is
    // the only B and gets number 1.
    configure({BoardSpec{0, 0, kVariantA}, BoardSpec{1, 1, kVariantB}, BoardSpec{2, 2, kVariantA},
               BoardSpec{3, 3, kVariantA}});
    DVA_Drv* drv = openBoard(4);
    ASSERT_TRUE(drv);
    EXPECT_EQ(drv->sReqHwInfo.ulBoardNumber, 3u);
    DVA_Close(&drv);
    drv = openBoard(2);
    ASSERT_TRUE(drv);
    EXPECT_EQ(drv->sReqHwInfo.ulBoardNumber, 1u);
    DVA_Close(&drv);
}

TEST_F(DvaDrv, SearchOpensTheNthBoardOfAKindOrLeavesAClosedRecord)
{
    configure({BoardSpec{0, 0, kVariantA}, BoardSpec{1, 1, kVariantB}, BoardSpec{2, 2, kVariantA}});
    // Asks for the second board with these ids. Device 1 is of the other kind and is not counted,
    // so the match is vhlenum2.
    DvaReqHwInfo req{2, 0, 0x10EE, 0x7024, 0, 0x5648, 0xD710, 0};
    DVA_Drv* drv = nullptr;
    ASSERT_EQ(DVA_OpenEnumDrv(&drv, "Search", &req, err_), ZNX_STATUS_OK);
    ASSERT_TRUE(drv && drv->hPort);
    EXPECT_STREQ(drv->szPortName, "vhlenum2");
    EXPECT_EQ(req.ulRevisionId, 0u);
    DVA_Close(&drv);

    req.ulBoardNumber = 3; // only two such boards
    ASSERT_EQ(DVA_OpenEnumDrv(&drv, "Search", &req, err_), ZNX_STATUS_OK);
    ASSERT_TRUE(drv);
    // A search without a match still returns OK and a record, so the port handle is what tells
    // whether a board was found. The record has to be closed like an open one.
    EXPECT_EQ(drv->hPort, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(DVA_RegRead(drv, DVA_REGOP_READ32, 0x4, &value), ZNX_STATUS_SYSTEM_FAILURE);
    DVA_Close(&drv);
}

TEST_F(DvaDrv, ChildDevicesOpenByTypeWithTheirRegisterListRequest)
{
    // The channel's interface decides which children exist: channel 0 offers the DMA device here
    // and channel 1 the CoaXPress device.
    configure({BoardSpec{0, 0, kVariantA, {"CameraLink", "CoaXPress"}}});
    DVA_Drv* board = openBoard(1);
    ASSERT_TRUE(board);
    DVA_Drv* dma = openChild(board, 0, DVA_CHILD_DMA);
    DVA_Drv* cxp = openChild(board, 1, DVA_CHILD_CXP);
    ASSERT_TRUE(dma && cxp);
    // The name ends in the board and channel index, here board 0 and channel 0.
    EXPECT_STREQ(dma->szPortName, "vhldma0_0");
    EXPECT_EQ(dma->ulRegListIoctl, QVA_IOCTL_REGLIST);
    EXPECT_EQ(dma->psParent, board);
    EXPECT_EQ(dma->ulChildType, DVA_CHILD_DMA);
    EXPECT_STREQ(cxp->szPortName, "vhlcxp0_1");
    EXPECT_EQ(cxp->ulRegListIoctl, DVACXP_IOCTL_REGLIST);
    char name[DVA_NAME_SIZE] = {};
    DvaChildRequest sub{1, 0, DVA_CHILD_CXP};
    EXPECT_EQ(DVA_GetCxpChildName(cxp, name, sizeof name, &sub), ZNX_STATUS_OK);
    EXPECT_STREQ(name, "vhlcxpuart0_1");
    // Room for five characters and the terminator; the name is cut and the call still returns OK.
    char small[6] = {};
    EXPECT_EQ(DVA_GetCxpChildName(cxp, small, sizeof small, &sub), ZNX_STATUS_OK);
    EXPECT_STREQ(small, "vhlcx");

    clearReports();
    EXPECT_EQ(openChild(board, 0, DVA_CHILD_ENUM, ZNX_STATUS_BAD_PARAMETER), nullptr);
    EXPECT_EQ(openChild(board, 0, 7, ZNX_STATUS_BAD_PARAMETER), nullptr);
    // The type is valid, but channel 0 is Camera Link and has no such device, so the open itself
    // fails instead of the parameter check.
    EXPECT_EQ(openChild(board, 0, DVA_CHILD_CXP, ZNX_STATUS_SYSTEM_FAILURE), nullptr);
    auto r = takeReports();
    // Only the first two messages are fixed; how many the failed open adds is left open.
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].message, "Enum driver Can NOT have an Enum Child Driver");
    EXPECT_EQ(r[1].message, "Unknown Child Device Type [0x00000007]");

    DVA_Close(&cxp);
    DVA_Close(&dma);
    DVA_Close(&board);
}

TEST_F(DvaDrv, ClaimIsExclusiveAndTheSiblingHoldsTheNextChannel)
{
    configure({BoardSpec{0, 0, kVariantA, {"CameraLink", "CameraLink"}}});
    DVA_Drv* board = openBoard(1);
    DVA_Drv* first = openChild(board, 0, DVA_CHILD_DMA);
    // A second record on the same channel: opening is shared, and only the claim is exclusive.
    DVA_Drv* again = openChild(board, 0, DVA_CHILD_DMA);
    DVA_Drv* second = openChild(board, 1, DVA_CHILD_DMA);
    ASSERT_TRUE(first && again && second);
    EXPECT_EQ(DVA_DeviceControl(first, DVA_CTL_CLAIM, nullptr), ZNX_STATUS_OK);
    clearReports();
    EXPECT_EQ(DVA_DeviceControl(again, DVA_CTL_CLAIM, nullptr), ZNX_STATUS_IN_USE);
    // A refused claim is an ordinary answer and leaves no report.
    EXPECT_TRUE(takeReports().empty());

    // Opens channel 1 and claims it as well, which is why the separate record on that channel is
    // refused until the sibling is closed.
    ASSERT_EQ(DVA_OpenSiblingDrv(first), ZNX_STATUS_OK);
    ASSERT_TRUE(first->psSibling);
    EXPECT_STREQ(first->psSibling->szPortName, "vhldma0_1");
    EXPECT_TRUE(vboard::isClaimed(0, 1));
    EXPECT_EQ(DVA_DeviceControl(second, DVA_CTL_CLAIM, nullptr), ZNX_STATUS_IN_USE);
    EXPECT_EQ(DVA_CloseSiblingDrv(first), ZNX_STATUS_OK);
    EXPECT_FALSE(vboard::isClaimed(0, 1));
    EXPECT_EQ(DVA_DeviceControl(second, DVA_CTL_CLAIM, nullptr), ZNX_STATUS_OK);

    // The sibling of a channel held by someone else is refused and not kept.
    DVA_Close(&first);
    // Channel 1 is now claimed through the other record, so this one cannot have it as its
    // sibling.
    DVA_Drv* third = openChild(board, 0, DVA_CHILD_DMA);
    EXPECT_EQ(DVA_OpenSiblingDrv(third), ZNX_STATUS_IN_USE);
    EXPECT_EQ(third->psSibling, nullptr);
    DVA_Close(&third);
    DVA_Close(&second);
    DVA_Close(&again);
    DVA_Close(&board);
}

TEST_F(DvaDrv, DeviceControlCodesAndTheirFailures)
{
    DVA_Drv* board = openBoard(1);
    DVA_Drv* dma = openChild(board, 0, DVA_CHILD_DMA);
    ASSERT_TRUE(dma);
    clearReports();
    EXPECT_EQ(DVA_DeviceControl(dma, 4, nullptr), ZNX_STATUS_BAD_ARGUMENT);
    // This code needs a value to send, while the write enable and queue clear below accept null.
    EXPECT_EQ(DVA_DeviceControl(dma, DVA_CTL_EVENT_PUT, nullptr), ZNX_STATUS_BAD_ARGUMENT);
    uint64_t value = 0x0102030405060708ull;
    EXPECT_EQ(DVA_DeviceControl(dma, DVA_CTL_EVENT_PUT, &value), ZNX_STATUS_OK);
    // The caller's value comes back unchanged.
    EXPECT_EQ(value, 0x0102030405060708ull);
    EXPECT_EQ(DVA_DeviceControl(board, DVA_CTL_WRITE_ENABLE, nullptr), ZNX_STATUS_OK);
    EXPECT_EQ(DVA_DeviceControl(dma, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr), ZNX_STATUS_OK);
    // The same request has just succeeded, so the failure below comes from the fault alone.
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_CLEAR_EVENT_QUEUE, status::DeviceNotReady});
    EXPECT_EQ(DVA_DeviceControl(dma, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr), ZNX_STATUS_SYSTEM_FAILURE);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].message, "Unsupported IOCTL 0x00000004 [vhldma0_0]");
    EXPECT_EQ(r[1].message, "IOCTL [0x00000001] Called with NULL Pointer [vhldma0_0]");
    // The report carries the raw driver status, while the caller gets ZNX_STATUS_SYSTEM_FAILURE.
    // Only the start is compared, as more text follows the line break.
    EXPECT_EQ(r[2].message.rfind("IOCTL [0x0000000b] Failed with Error 0xc00000a3 [vhldma0_0]\n", 0), 0u)
        << r[2].message;
    DVA_Close(&dma);
    DVA_Close(&board);
}

TEST_F(DvaDrv, AnswerLongerThanTheOutputIsRefused)
{
    DVA_Drv* board = openBoard(1);
    DVA_Drv* dma = openChild(board, 0, DVA_CHILD_DMA);
    // The driver claims success with 60 bytes, more than the structure holds.
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_DMA_INFO, status::Success, 60});
    DvaDmaInfo info{};
    uint64_t bytes = 0;
    EXPECT_EQ(DVA_DeviceIoControl(dma, DVA_IOCTL_DMA_INFO, nullptr, 0, &info, sizeof info, &bytes),
              ZNX_STATUS_WARNING);
    // The count is what the driver answered, not what fits the buffer.
    EXPECT_EQ(bytes, 60u);
    // The opposite case: two bytes cannot fill the four-byte order value, so success from the
    // driver is still turned into a failure.
    vboard::injectFault({"vhlenum0", DVA_IOCTL_BOARD_ORDER, status::Success, 2});
    uint32_t order = 0;
    EXPECT_EQ(DVA_BoardOrderGet(board, &order), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(DVA_DeviceIoControl(nullptr, DVA_IOCTL_DMA_INFO, nullptr, 0, nullptr, 0, nullptr),
              ZNX_STATUS_NULL_POINTER);
    DVA_Close(&dma);
    DVA_Close(&board);
}

TEST_F(DvaDrv, DriverStatusesMapToZnxStatus)
{
    // Pairs of driver status and expected result. Both 0 and 0x103, the pending status, count as
    // success. 0x80000005 and 0x40000000 get the general failure 15, so a status without the error
    // bits is not taken as success by itself.
    const std::pair<uint32_t, ZnxStatus> table[] = {
        {0x00000000, 0},          {0x00000102, 0x8000}, {0x00000080, 29}, {0xC0000120, 29},
        {0xC000004B, 0x40000000}, {0x80000011, 28},     {0xC0000005, 27}, {0xC000000D, 2},
        {0xC0000023, 2},          {0xC0000017, 14},     {0xC00000A3, 30}, {0xC0000186, 33},
        {0xC0000001, 15},         {0x80000005, 15},     {0x40000000, 15}, {0x00000103, 0},
    };
    for (auto [driver, expected] : table)
        EXPECT_EQ(DVA_DRV_StatusToError(driver), expected) << std::hex << driver;
}

TEST_F(DvaDrv, PciIdentityAndMatching)
{
    DVA_Drv* board = openBoard(1);
    uint32_t id[6] = {};
    ASSERT_EQ(DVA_PciIdRead(board, id), ZNX_STATUS_OK);
    const uint32_t expected[6] = {0x10EE, 0x7024, 0, 0x5648, 0xD710, 0};
    EXPECT_EQ(std::memcmp(id, expected, sizeof id), 0);
    // All ones in the pattern accept any value in that place; here this frees the revision.
    const uint32_t anyRevision[6] = {0x10EE, 0x7024, 0xFFFFFFFF, 0x5648, 0xD710, 0};
    // Differs from the board only in the subsystem id, 0xD711 against 0xD710, which is enough to
    // fail the match.
    const uint32_t other[6] = {0x10EE, 0x7024, 0xFFFFFFFF, 0x5648, 0xD711, 0};
    EXPECT_EQ(DVA_PciIdMatch(anyRevision, id), 1u);
    EXPECT_EQ(DVA_PciIdMatch(other, id), 0u);
    DVA_Close(&board);
}

TEST_F(DvaDrv, LoggingSettingsComeFromTheServiceKey)
{
    // Written before the board is opened, because opening reads the settings into the record.
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, kServiceKey);
    key->setDword("LoggingEnabled", 1);
    key->setString("LogFileName", std::string(300, 'x'));
    DVA_Drv* board = openBoard(1);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->ulLoggingEnabled, 1u);
    EXPECT_EQ(board->ulDebuggerAttached, 0u);
    // The 300 characters are cut to 143 plus the terminator.
    EXPECT_EQ(std::strlen(board->szLogFileName), 143u);
    // With the key gone, reading the settings again on the open record must fail.
    vhreg::Key::remove(vhreg::Hive::LocalMachine, kServiceKey);
    clearReports();
    EXPECT_EQ(DVA_DRV_GetLoggingInformation(board), ZNX_STATUS_SYSTEM_FAILURE);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message, "Failed to Open vhlenum Key");
    DVA_Close(&board);
}

} // namespace
