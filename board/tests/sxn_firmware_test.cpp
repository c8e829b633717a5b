// Board properties, the revision check at open and the firmware update, on virtual boards of both
// families: channels opened on the library's internals with the board table of the build chosen
// by each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sxn_boardid.h"
#include "sxn_channel.h"
#include "sxn_entry.h"
#include "sxn_firmware.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "vh_virtual_flash.h"

namespace {

using vhkd::vboard::Flash;

constexpr uint32_t kVariant0600 = 0xC0015009;
constexpr uint32_t kVariant7024 = 0xC0015017;
// Used for an open that must fail: the refusal names device ID 0x00000300.
constexpr uint32_t kVariant0300 = 0xC0014008;

// Holds copies of the strings, so a report stays readable after the callback has returned.
struct Report {
    std::string routine;
    int32_t status;
    std::string text;
};
// Global because the callback is a plain function with no context argument to carry a fixture
// pointer.
std::vector<Report> g_reports;
// Null pointers become empty strings, since a std::string can't be built from null.
void collect(const char* routine, int32_t status, const char* text)
{
    g_reports.push_back({routine ? routine : "", status, text ? text : ""});
}

// A test calls board() to describe the hardware and choose the library's table, then open().
// Calling board() again between a close and the next open switches to other hardware within one
// test.
class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SXN_GlobalInit(), 0);
        g_reports.clear();
    }
    // Handles are closed first, while the library and the test's table are still in place; then
    // the table is dropped and the library shut down. Entries that close() has set to 0 are
    // skipped.
    void TearDown() override
    {
        for (uint32_t& h : handles)
            if (h != 0)
                SXN_Close(&h);
        SXN_BoardTableSet(nullptr);
        SXN_GlobalFini();
    }

    // Revisions are packed one part per byte and read as hex digits: 0x021901 is reported as
    // 2.19.1. The default secondary revision, 0x030600, is the one the two-port board's table
    // carries, so by default no mismatch is reported for that board.
    void board(uint32_t variant, uint32_t firmware, const SxnFpgaModelInfo* table, uint32_t revisionId = 0,
               uint32_t secondary = 0x030600)
    {
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        ASSERT_TRUE(key);
        key->setDword("Variant", variant);
        key->setDword("FirmwareRevision", firmware);
        key->setDword("RevisionId", revisionId);
        key->setDword("SecondaryRevision", secondary);
        // The registry values must be complete before the reload, which brings them into the
        // virtual board.
        vhkd::vboard::reload();
        SXN_BoardTableSet(table);
    }

    // Opens any channel of any digital board and sends the library's reports to collect(). A
    // handle that comes back non-zero is noted for TearDown, even if the test stops early at a
    // failed assertion.
    ZnxStatus open(uint32_t& handle, uint32_t mode = ZNX_CONFIG_FULL)
    {
        ZnxApiLibIf lib{};
        lib.ulSize = sizeof lib;
        lib.ulBoardVariant = ZNX_BOARD_DIGITAL;
        lib.ulBoardNumber = ZNX_BOARD_ANY;
        lib.ulChannelNumber = ZNX_CHANNEL_ANY;
        lib.ulConfigMode = mode;
        ErrInfo* e = nullptr;
        // Cleared first, so that an open that fails without writing a handle leaves nothing to
        // note.
        handle = 0;
        const ZnxStatus st = SXN_Open(&handle, &lib, &e, collect);
        if (handle != 0)
            handles.push_back(handle);
        return st;
    }

    // Closes through the noted entry and sets it to 0, so TearDown won't close it again. The
    // caller's own variable keeps its old value until the next open().
    void close(uint32_t handle)
    {
        for (uint32_t& h : handles)
            if (h == handle)
                SXN_Close(&h), h = 0;
    }

    // Searches the reports gathered since the list was last cleared. A test that expects a text to
    // be absent must clear the list first if an earlier open could have reported it.
    static bool warned(const std::string& fragment)
    {
        for (const Report& r : g_reports)
            if (r.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // The library hands back a string parameter as an address in a 64-bit value. The text is
    // copied here, so the result doesn't depend on the handle staying open.
    static std::string text(uint32_t handle, uint32_t param)
    {
        uint64_t p = 0;
        EXPECT_EQ(SXN_ParameterGet(handle, param, &p), 0u);
        return p ? reinterpret_cast<const char*>(p) : "(null)";
    }

    // As a member it outlives TearDown, so the registry is still there while the handles are being
    // closed.
    vhtest::ScopedRegistry registry;
    std::vector<uint32_t> handles;
};

TEST_F(Firmware, BoardsOfBothFamiliesOpenWithTheirRecords)
{
    // The firmware revision equals the one in the table, so the open must not warn about it.
    board(kVariant0600, 0x021901, SXN_BoardTable_05());
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u) << (g_reports.empty() ? "" : g_reports.back().text);
    EXPECT_EQ(text(h, ZNX_BOARD_PROPERTIES),
              "Name=Strixon\nFamily=Strixon-CL-Dual\nVariant=PCIe\nModel=SXN05-CL-Dual\nSimu=No\n");
    EXPECT_EQ(text(h, ZNX_SERIAL_NUMBER), "VB0000");
    EXPECT_EQ(text(h, ZNX_STR_DESIGN_FLASH), "CL-2CH: Standard");
    EXPECT_FALSE(warned("Board Contains Firmware"));
    close(h);

    // The revision ID is 1 here because the identity rules tell boards of device 0x7024 apart by
    // it.
    board(kVariant7024, 0x022100, SXN_BoardTable_13(), 1);
    ASSERT_EQ(open(h), 0u) << (g_reports.empty() ? "" : g_reports.back().text);
    EXPECT_EQ(text(h, ZNX_BOARD_PROPERTIES),
              "Name=Strixon\nFamily=Strixon-CL-Deca\nVariant=CPCIS\nModel=SXN13-CL-Deca\nSimu=No\n");
    EXPECT_EQ(text(h, ZNX_STR_DESIGN_FLASH), "CL-1CH: Dual Base");
    EXPECT_FALSE(warned("Board Contains Firmware"));
    close(h);

    board(kVariant0300, 0x021901, SXN_BoardTable_05());
    g_reports.clear();
    EXPECT_EQ(open(h), ZNX_STATUS_BOARD_UNSUPPORTED);
    EXPECT_TRUE(warned("Unsupported PCI Device ID [0x00000300]"));
}

TEST_F(Firmware, DamagedPropertyRecordFailsTheOpenAndAMissingSerialDoesNot)
{
    board(kVariant0600, 0x021901, SXN_BoardTable_05());
    // Serial number of 16 characters: too long for its record.
    const uint8_t sixteen[2] = {0, 16};
    // The offset is a 16-bit word address doubled to bytes: 0x3EFFE0 becomes 0x7DFFC0.
    ASSERT_TRUE(vhkd::vboard::flashWrite(0, Flash::Parallel, 2 * 0x3EFFE0, sixteen, 2));
    uint32_t h = 0;
    // An unusable serial number is tolerated: the open succeeds and the parameter reads as an
    // empty string.
    ASSERT_EQ(open(h), 0u);
    EXPECT_EQ(text(h, ZNX_SERIAL_NUMBER), "");
    close(h);

    const uint8_t bad[2] = {0, 0x55};
    // One wrong word in the property record is enough to break its checksum, and unlike the serial
    // number this record is required for the open.
    ASSERT_TRUE(vhkd::vboard::flashWrite(0, Flash::Parallel, 2 * (0x3F0000 + 4), bad, 2));
    g_reports.clear();
    EXPECT_EQ(open(h), ZNX_STATUS_HARDWARE_FAILURE);
    EXPECT_TRUE(warned("Invalid Flash Property String CheckSum"));
}

TEST_F(Firmware, RevisionMismatchWarnsOnlyWithAcquisition)
{
    // The board runs 2.18.0 against 2.19.1 in the table. The difference is only a warning, and the
    // open still returns 0.
    board(kVariant0600, 0x021800, SXN_BoardTable_05());
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    EXPECT_TRUE(
        warned("Board Contains Firmware [2.18.0] - DLL Contains Firmware [2.19.1]\nPlease Update Board "
               "Firmware with SxnProg"));
    close(h);
    g_reports.clear();
    // The same board opened for communication only stays silent about the mismatch.
    ASSERT_EQ(open(h, ZNX_CONFIG_COMMS_ONLY), 0u);
    EXPECT_FALSE(warned("Board Contains Firmware"));
    close(h);

    // A board the table does not know: its library revision reads 0.
    board(kVariant0600, 0x021901, SXN_BoardTable_13());
    g_reports.clear();
    ASSERT_EQ(open(h), 0u);
    EXPECT_TRUE(warned("Board Contains Firmware [2.19.1] - DLL Contains Firmware [0.0.0]"));
    uint64_t v = 9;
    // Setting this parameter starts the firmware update; reading it returns the board's revision.
    // With no record for the board in the table there is no design to write, so the update is
    // refused.
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_BAD_PARAMETER);
}

TEST_F(Firmware, SecondaryRevisionMismatchWarns)
{
    // The primary revision matches the table, which leaves the secondary's 2.9.9 as the only cause
    // for a warning.
    board(kVariant0600, 0x021901, SXN_BoardTable_05(), 0, 0x020909);
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    EXPECT_TRUE(
        warned("Board Firmware Mismatch\nPrimary FPGA Contains Firmware [2.19.1]\nSecondary FPGA Contains "
               "Firmware [2.9.9]\nPlease Update Board Firmware with SxnProg"));
    close(h);
    board(kVariant0600, 0x021901, SXN_BoardTable_05(), 0, 0x030600);
    g_reports.clear();
    ASSERT_EQ(open(h), 0u);
    EXPECT_FALSE(warned("Board Firmware Mismatch"));
}

TEST_F(Firmware, UpdateRefusedBeforeAnythingIsWritten)
{
    // 0x0A1400 reads as va.14.00, just below the va.15.00 that the update asks for.
    board(kVariant0600, 0x0A1400, SXN_BoardTable_05());
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    uint64_t v = 0;
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_INCOMPATIBLE);
    EXPECT_TRUE(warned("FW Version va.15.00 or later Required; Found va.14.00"));
    uint8_t byte = 0;
    // 0x800000 is where the main image goes. A byte still at 0xFF, the erased state of flash,
    // shows that the refusal came before any write there.
    ASSERT_TRUE(vhkd::vboard::flashRead(0, Flash::Parallel, 0x800000, &byte, 1));
    EXPECT_EQ(byte, 0xFF);
    // The design number is accepted when set and judged only when the update starts. The board
    // still runs va.14.00, so getting BAD_PARAMETER rather than INCOMPATIBLE shows that the design
    // is checked before the revision.
    uint64_t design = 2;
    ASSERT_EQ(SXN_ParameterSet(h, 0xC0094200u, &design), 0u);
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(warned("Requested Firmware (2) Exceeds the Maximum Number of Designs (1)"));
}

TEST_F(Firmware, DamagedImageEndsTheUpdateWith18)
{
    // The two-port board's record with a main image whose stream is cut short.
    static SxnFpgaModelInfo table[2];
    // The table is static because the library is given its address and TearDown still closes the
    // handle after the test body has ended.
    table[0] = SXN_BoardTable_05()[0];
    // The image descriptor is copied too, since the record only points to it; halving the size in
    // place would damage the library's own table for later tests.
    static SxnFpgaData data = *table[0].asDesigns[0].psImage;
    // The expected image size stays as it was, so the shortened stream ends before the image is
    // complete.
    data.ullStoredSize /= 2;
    table[0].asDesigns[0].psImage = &data;
    board(kVariant0600, 0x021901, table);
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    uint64_t v = 0;
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_FILE_INVALID);
    EXPECT_TRUE(warned("Failed to Uncompress FPGA Data"));
}

TEST_F(Firmware, PrimaryTooOldForTheSecondaryDesignsWritesTheMainDesignOnly)
{
    // A small main design with the two-port board's chain of secondary designs.
    static std::vector<uint8_t> bytes(0x4000);
    // 13 is odd, so each run of 256 bytes holds every byte value once, and data shifted by less
    // than 256 bytes won't compare equal.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    static const SxnFpgaData data{bytes.data(), bytes.size(), 0x021901};
    static SxnFpgaModelInfo table[2];
    table[0] = SXN_BoardTable_05()[0];
    // The image size has to change together with the image; here it equals the stored size,
    // 0x4000, and the bytes are written as they lie.
    table[0].asDesigns[0].ulImageSize = static_cast<uint32_t>(bytes.size());
    table[0].asDesigns[0].psImage = &data;
    board(kVariant0600, 0x0A1502, table);
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    uint64_t v = 0;
    // The main design is written although the call doesn't return 0: the status asks for a reboot
    // and a second run to program the secondary FPGAs.
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_WARNING_RETRY);
    EXPECT_TRUE(warned("Version of Primary FPGA (va.15.00) does NOT support programming Secondary "
                       "FPGA(va.15.02).\nPlease Reboot and Rerun the Programming Utility."));
    std::vector<uint8_t> stored(bytes.size());
    ASSERT_TRUE(vhkd::vboard::flashRead(0, Flash::Parallel, 0x800000, stored.data(), stored.size()));
    EXPECT_EQ(stored, bytes);
    // The copied record still links to the secondary designs, so it is the update that passes them
    // over: both SPI flashes must still read as erased.
    for (Flash f : {Flash::Spi1Mask8, Flash::Spi2Mask8}) {
        uint8_t first[16];
        ASSERT_TRUE(vhkd::vboard::flashRead(0, f, 0, first, sizeof first));
        EXPECT_EQ(std::vector<uint8_t>(first, first + 16), std::vector<uint8_t>(16, 0xFF));
    }
}

TEST_F(Firmware, SpiImageThatNeverProgramsGivesUpAfterThreeAttempts)
{
    // A small SPI main design on the board whose main images lie in SPI flash.
    static std::vector<uint8_t> bytes(0x3000, 0x5A);
    static const SxnFpgaData data{bytes.data(), bytes.size(), 0x022100};
    static SxnFpgaModelInfo table[2];
    table[0] = SXN_BoardTable_13()[0];
    table[0].asDesigns[0].ulImageSize = static_cast<uint32_t>(bytes.size());
    table[0].asDesigns[0].psImage = &data;
    board(kVariant7024, 0x022100, table);
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    ASSERT_TRUE(vhkd::vboard::spiProgramIgnored(0, true));
    // Counted after the open, so that only claims made by the update enter the difference: 1 + 3 x
    // (1 + 3) = 13.
    const size_t programs = vhkd::vboard::requestCount("vhlenum0", 0xB5B0F374u); // flash claims
    uint64_t v = 0;
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), ZNX_STATUS_HARDWARE_FAILURE);
    // One erase, then three rounds of a program and a verify that reads the first 4 KiB block three
    // times before it gives up: each open of the flash claims it once.
    EXPECT_EQ(vhkd::vboard::requestCount("vhlenum0", 0xB5B0F374u) - programs, 1u + 3u * (1u + 3u));
    // With programming working again, the same handle completes the update, so a failed attempt
    // doesn't force the channel to be reopened.
    vhkd::vboard::spiProgramIgnored(0, false);
    EXPECT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), 0u);
    std::vector<uint8_t> stored(bytes.size());
    ASSERT_TRUE(vhkd::vboard::flashRead(0, Flash::Spi1Mask10, 0, stored.data(), stored.size()));
    EXPECT_EQ(stored, bytes);
}

// The whole road: an old board is updated, keeps running its old firmware until power-cycled,
// then runs the library's.
TEST_F(Firmware, UpdateTakesEffectAfterAPowerCycle)
{
    // Primary and secondary revisions are both older than the table's, so the update has the whole
    // chain of designs to write.
    board(kVariant0600, 0x021800, SXN_BoardTable_05(), 0, 0x030500);
    uint32_t h = 0;
    ASSERT_EQ(open(h), 0u);
    ASSERT_TRUE(warned("Board Contains Firmware [2.18.0]"));
    uint64_t v = 0;
    ASSERT_EQ(SXN_ParameterSet(h, ZNX_REV_FW_FLASH, &v), 0u)
        << (g_reports.empty() ? "" : g_reports.back().text);
    close(h);

    // The flashes hold the library's images: the main design and both secondary designs.
    const SxnFpgaDesignInfo& main = SXN_BoardTable_05()[0].asDesigns[0];
    const uint8_t* image = nullptr;
    // The main image may be stored compressed, so the comparison needs the expanded bytes from
    // this call. They must stay valid until std::equal is done, hence the release after it.
    ASSERT_EQ(SXN_FpgaDataGet(&main, &image, nullptr), 0u);
    std::vector<uint8_t> stored(main.ulImageSize);
    ASSERT_TRUE(vhkd::vboard::flashRead(0, Flash::Parallel, 0x800000, stored.data(), stored.size()));
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), image));
    SXN_FpgaDataRelease(&main, &image);
    // One secondary design serves both chips: the same image is expected in each SPI flash, and
    // its stored bytes can be compared directly.
    const SxnFpgaDesignInfo& chip = *main.psNext;
    for (Flash f : {Flash::Spi1Mask8, Flash::Spi2Mask8}) {
        std::vector<uint8_t> s(chip.ulImageSize);
        ASSERT_TRUE(vhkd::vboard::flashRead(0, f, 0, s.data(), s.size()));
        EXPECT_TRUE(std::equal(s.begin(), s.end(), chip.psImage->pbData));
    }

    // Without a power cycle the board still runs 2.18.00.
    g_reports.clear();
    // The new image is already in flash, but the revision reported at open is that of the running
    // firmware.
    ASSERT_EQ(open(h), 0u);
    EXPECT_TRUE(warned("Board Contains Firmware [2.18.0] - DLL Contains Firmware [2.19.1]"));
    close(h);

    // The power cycle makes the board load from flash, which brings both secondary FPGAs from
    // 3.5.0 to 3.6.0 and the primary to 2.19.1.
    ASSERT_TRUE(vhkd::vboard::powerCycle(0));
    EXPECT_EQ(vhkd::vboard::secondaryRevision(0, 1), 0x030600u);
    EXPECT_EQ(vhkd::vboard::secondaryRevision(0, 2), 0x030600u);
    g_reports.clear();
    ASSERT_EQ(open(h), 0u);
    EXPECT_FALSE(warned("Board Contains Firmware"));
    uint64_t rev = 0;
    ASSERT_EQ(SXN_ParameterGet(h, ZNX_REV_FW_FLASH, &rev), 0u);
    EXPECT_EQ(rev, 0x021901u);
    close(h);

    // The board goes on running it in a later process: the registry says so.
    vhkd::vboard::reload();
    g_reports.clear();
    // The reload would bring back 2.18.0 if the new revision had been kept only in memory, and the
    // warning would return.
    ASSERT_EQ(open(h), 0u);
    EXPECT_FALSE(warned("Board Contains Firmware"));
}

} // namespace
