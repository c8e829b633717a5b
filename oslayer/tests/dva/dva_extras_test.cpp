// Driver-access extras over the virtual board: capability search, named codes, single
// reads, queued operations, child management, and the logging handler.
#include "dva_extras.h"
#include "dva_fixture.h"
#include "vhl_trace.h"

#include <cstdarg>
#include <cstdio>

using namespace vhkd;

namespace {

// Runs driver-access calls on board 1, the single board the base fixture configures by default,
// and compares the returned status with what the virtual board holds: configuration space,
// registers and request log. The base SetUp comes first because openBoard() needs its error record
// and board table, and the board is closed before the base TearDown destroys that record. The
// trace entries are process-wide, so the logging test swaps in fakes and copies the saved table
// back at its end.
class DvaExtras : public dvatest::DvaTest {
protected:
    void SetUp() override
    {
        dvatest::DvaTest::SetUp();
        board_ = openBoard(1);
        ASSERT_TRUE(board_);
    }
    void TearDown() override
    {
        DVA_Close(&board_);
        dvatest::DvaTest::TearDown();
    }
    static void putWord(uint32_t offset, uint32_t value) { vboard::pciConfigWrite(0, offset, &value, 4); }

    DVA_Drv* board_ = nullptr;
};

TEST_F(DvaExtras, VendorCapabilitySearchWalksTheExtendedList)
{
    // Id 9 is carried by no capability: the search still returns OK, with offset and revision 0.
    // The 0xDEAD presets show that both outputs are written in that case too.
    struct Case {
        uint32_t id;
        uint32_t offset;
        uint32_t revision;
    } cases[] = {{1, 0x188, 1}, {2, 0x1C8, 2}, {9, 0, 0}};
    for (const auto& c : cases) {
        uint32_t offset = 0xDEAD, revision = 0xDEAD;
        EXPECT_EQ(DVA_PciVsecFind(board_, c.id, &offset, &revision), ZNX_STATUS_OK) << c.id;
        EXPECT_EQ(offset, c.offset) << c.id;
        EXPECT_EQ(revision, c.revision) << c.id;
    }
    uint32_t offset = 0;
    EXPECT_EQ(DVA_PciVsecFind(board_, 1, &offset, nullptr), ZNX_STATUS_BAD_PARAMETER);
}

TEST_F(DvaExtras, MalformedCapabilityChainStopsWithAFailure)
{
    // Bits 31 to 20 of a PCI Express extended capability header hold the offset of the next
    // header. In the third case that is 0xFFE, where a 4-byte header would run past the 4096 bytes
    // of configuration space.
    struct Case {
        const char* what;
        uint32_t header;
    } cases[] = {
        {"points back", 0x1000000B | (0x100u << 20)},
        {"points at itself", 0x0001000B | (0x1C0u << 20)},
        {"leaves the space", 0x0001000B | (0xFFEu << 20)},
    };
    for (const auto& c : cases) {
        putWord(0x1C0, c.header);
        uint32_t offset = 0, revision = 0;
        clearReports();
        // Searching for an id that is not there keeps a match from ending the walk before it
        // follows the broken link.
        EXPECT_EQ(DVA_PciVsecFind(board_, 9, &offset, &revision), ZNX_STATUS_SYSTEM_FAILURE) << c.what;
        EXPECT_EQ(offset, 0u);
        auto r = takeReports();
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].routine, "DVA_PciVsecFind");
    }
}

TEST_F(DvaExtras, NamedCodesAndSingleReads)
{
    EXPECT_STREQ(DVA_IOCTL_NAME_TABLE(DVA_IOCTL_DVA_EVENT), "DVA_IOCTL_DVA_EVENT");
    EXPECT_STREQ(DVA_IOCTL_NAME_TABLE(DVACXP_IOCTL_RESET_DEVICE), "DVACXP_IOCTL_RESET_DEVICE");
    EXPECT_STREQ(DVA_IOCTL_NAME_TABLE(QVA_IOCTL_MEMORY_UNLOCK), "QVA_IOCTL_MEMORY_UNLOCK");
    // A code without a table entry yields this fixed text, not a null pointer.
    EXPECT_STREQ(DVA_IOCTL_NAME_TABLE(DVA_IOCTL_EVENT_CANCEL), "Unknown Ioctl");
    EXPECT_STREQ(DVA_IOCTL_NAME_TABLE(0), "Unknown Ioctl");

    uint32_t value = 0;
    EXPECT_EQ(DVA_PortInfoGet(board_->hPort, &value), ZNX_STATUS_OK);
    EXPECT_EQ(value, board_->ulPortInfo);
    EXPECT_EQ(DVA_IoctlRead32(board_->hPort, DVA_IOCTL_BOARD_ORDER, &value), ZNX_STATUS_OK);
    EXPECT_EQ(value, 0u);
    // The injected status is Success and the read must still fail, so the request's status alone
    // does not decide the result.
    vboard::injectFault({"vhlenum0", DVA_IOCTL_PORT_INFO, status::Success, 2});
    EXPECT_EQ(DVA_PortInfoGet(board_->hPort, &value), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(DVA_IoctlRead32(nullptr, DVA_IOCTL_BOARD_ORDER, &value), ZNX_STATUS_SYSTEM_FAILURE);

    DvaRegKey key = nullptr;
    EXPECT_EQ(DVA_DRV_RegKeyClose(&key), ZNX_STATUS_OPEN_FAILED);
    ASSERT_EQ(DVA_DRV_RegKeyOpen("SYSTEM\\CurrentControlSet\\SERVICES\\vhlenum", &key), ZNX_STATUS_OK);
    EXPECT_EQ(DVA_DRV_RegKeyClose(&key), ZNX_STATUS_OK);
    EXPECT_EQ(key, nullptr);
}

TEST_F(DvaExtras, QueuedOperationWithTheSubmitFlagGoesAtOnce)
{
    vboard::clearRequestLog();
    DvaRegOp plain{DVA_REGOP_WRITE32, 0x200, 1};
    DvaRegOp submit{DVA_REGOP_WRITE32 | DVA_REGOP_FLAG_SUBMIT, 0x204, 2};
    ASSERT_EQ(DVA_RegQueue(board_, &plain), ZNX_STATUS_OK);
    // The plain write only waits in the queue; the flagged one below brings the count of list
    // requests to 1.
    EXPECT_EQ(vboard::requestCount("vhlenum0", DVAENUM_IOCTL_REGLIST), 0u);
    ASSERT_EQ(DVA_RegQueue(board_, &submit), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::requestCount("vhlenum0", DVAENUM_IOCTL_REGLIST), 1u);
    uint32_t value = 0;
    vboard::registerRead(0, vboard::Space::Enum, 0, 0x204, value);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(DVA_RegQueue(board_, nullptr), ZNX_STATUS_BAD_PARAMETER);
}

TEST_F(DvaExtras, ManageChildDevicesAndFreeingARecord)
{
    // Zero is sent to the driver like any other value, as the request count of 1 shows.
    EXPECT_EQ(DVA_ManageChildDevices(board_, 0), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::requestCount("vhlenum0", DVAENUM_IOCTL_MANAGE_CHILD_DEVICES), 1u);
    EXPECT_EQ(DVA_ManageChildDevices(board_, 3), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::manageChildDevicesValue(0), 3u);

    DVA_Drv* drv = nullptr;
    ASSERT_EQ(DVA_Create(&drv, "Free", err_), ZNX_STATUS_OK);
    EXPECT_EQ(DVA_DrvFree(&drv), ZNX_STATUS_OK);
    EXPECT_EQ(drv, nullptr);
    EXPECT_EQ(DVA_DrvFree(nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_ListLast(nullptr), nullptr);
}

// Stand-ins for the bound trace library's entries.
std::vector<std::string>& traced()
{
    // Shared by the whole process, so a test has to clear it before counting lines.
    static std::vector<std::string> lines;
    return lines;
}
int32_t enabled = 1;
int32_t fakeIsEnabled()
{
    return enabled;
}
uint32_t fakeTraceF(const char* format, ...)
{
    // vsnprintf cuts a longer line to 1023 characters and still terminates it.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    traced().push_back(line);
    return 0;
}

TEST_F(DvaExtras, EnumerationOpenInstallsTheLoggingHandler)
{
    const VhlTraceEntries saved = g_sVhlTrace;
    g_sVhlTrace.VH_TraceIsEnabled = fakeIsEnabled;
    g_sVhlTrace.VH_TraceF = fakeTraceF;
    traced().clear();
    // The handler is already there because SetUp opened board 1 with this error record.
    EXPECT_EQ(err_->pfnLog, &DVA_LoggingHandler);

    // A report on the record now also reaches the trace ring.
    openBoard(5, ZNX_STATUS_BAD_ARGUMENT);
    ASSERT_EQ(traced().size(), 1u);
    EXPECT_EQ(traced()[0],
              "DVA_LoggingHandler : DVA_OpenEnumDrv 0x00000002 Requested Board Number 5 Exceeds the "
              "Board Count of 1 [Test Enum]\n");
    // With tracing reported as off, the same failing open must leave the line count at 1.
    enabled = 0;
    openBoard(5, ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(traced().size(), 1u);
    enabled = 1;
    g_sVhlTrace = saved;
    DVA_LoggingHandlerInstall(nullptr);
}

} // namespace
