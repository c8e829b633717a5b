// Configuration flash access over the virtual board: parallel-flash erase, program and verify with
// the bytes checked in the board's flash, status decoding, string records, and the SPI flashes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sxn_channel.h"
#include "sxn_flash.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "vh_virtual_flash.h"

namespace {

using vhkd::vboard::Flash;

constexpr uint32_t kVariant0600 = 0xC0015009; // device id 0x0600: parallel flash
constexpr uint32_t kVariant7024 = 0xC0015017; // device id 0x7024: SPI flash

// Fixture that builds a channel by hand on board 0 of the virtual board. Each test calls open()
// with the variant it needs before touching chan, since until then its pointers are null. Tests
// act through the driver routines and check the result either in chan.psErrInfo or directly in the
// board's flash memory.
class FlashBoard : public ::testing::Test {
protected:
    // The default firmware 0x021901 lies above 2.14.00 (0x021400), so a failed verify or a busy
    // timeout counts as an error. Tests that want the older, milder result lower
    // chan.sParams.ulFirmwareRevision afterwards.
    void open(uint32_t variant, uint32_t firmware = 0x021901)
    {
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        ASSERT_TRUE(key);
        key->setDword("Variant", variant);
        key->setDword("FirmwareRevision", firmware);
        // Must follow the registry writes, so that the board is set up from the variant and
        // firmware just stored.
        vhkd::vboard::reload();
        ASSERT_EQ(VHL_ErrInfoCreate(&chan.psErrInfo, nullptr, nullptr), ZNX_STATUS_OK);
        DvaReqHwInfo hw{};
        // The driver counts boards from 1 while the vboard calls count from 0: number 1 here is
        // the Board0 key and the 0 passed to flashRead().
        hw.ulBoardNumber = 1;
        ASSERT_EQ(DVA_OpenEnumDrv(&chan.psEnumDrv, "DVA Enum Driver", &hw, chan.psErrInfo), ZNX_STATUS_OK);
        chan.sHwInfo = chan.psEnumDrv->sReqHwInfo;
        chan.sParams.ulFirmwareRevision = firmware;
    }
    // Runs after a failed open() too, and once more by hand in the two-channel test, so each
    // pointer is checked first. The driver goes before the error info it was opened with.
    void TearDown() override
    {
        // The stuck state belongs to the board, not to the channel, and two tests leave it set;
        // without this it would outlast them.
        vhkd::vboard::flashStuckBusy(0, false);
        if (chan.psEnumDrv)
            DVA_Close(&chan.psEnumDrv);
        if (chan.psErrInfo)
            VHL_ErrInfoDestroy(&chan.psErrInfo);
    }
    std::string message() const { return chan.psErrInfo->szMessage; }
    // Reads the board's memory without going through the driver, so a driver fault cannot hide
    // itself. Offsets are bytes from the start of the chosen flash, for the parallel flash too,
    // where the driver's low-level calls take word addresses.
    std::vector<uint8_t> flash(Flash f, uint32_t offset, size_t size)
    {
        std::vector<uint8_t> v(size);
        EXPECT_TRUE(vhkd::vboard::flashRead(0, f, offset, v.data(), v.size()));
        return v;
    }
    // Running total of one driver request, so tests compare it with a value taken earlier. A claim
    // followed by its release adds one, not two.
    size_t claims() { return vhkd::vboard::requestCount("vhlenum0", 0xB5B0F374u); }

    vhtest::ScopedRegistry registry;
    SxnChan chan{};
};

// Test data in which a shifted or misplaced chunk shows up. The product alone would repeat every
// 256 bytes; the two shifted terms vary it from one stretch to the next. With seed 1, byte 0 is
// 0x01 but byte 512 is (0 + 1 + 1) ^ 0x40 = 0x42.
std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 31 + seed + (i >> 9)) ^ (i >> 3));
    return v;
}

TEST(FlashBlocks, BlockOfAWordAddress)
{
    struct Case {
        uint32_t layout, word, base, length;
    };
    // Everything here is in 16-bit words, so 0x10000 is a 128 KiB block. Layout 2 has small blocks
    // of 0x4000 words at 0x1F5000, layout 1 has them at the bottom, and layout 0 has none:
    // 0x1F5000 rounds down to 0x1F4000 under layout 2 but to 0x1F0000 under layout 0.
    const Case cases[] = {
        {2, 0x1F5000, 0x1F4000, 0x4000}, {2, 0x400000, 0x400000, 0x10000}, {2, 0x1EFFFF, 0x1E0000, 0x10000},
        {1, 0x5000, 0x4000, 0x4000},     {1, 0x15000, 0x10000, 0x10000},   {0, 0x1F5000, 0x1F0000, 0x10000},
    };
    for (const Case& c : cases) {
        // A copy, because the layout is changed and the global description is shared with the
        // other tests.
        SxnFlashDev dev = g_sSxnXcf128x;
        dev.ulBootLayout = c.layout;
        uint32_t base = 0, length = 0;
        ASSERT_EQ(SXN_FlashAddrToBlock(nullptr, c.word, &base, &length, &dev), ZNX_STATUS_OK);
        EXPECT_EQ(base, c.base) << std::hex << c.word;
        EXPECT_EQ(length, c.length);
    }
    SxnFlashDev bad = g_sSxnXcf128x;
    bad.ulBootLayout = 3;
    uint32_t base = 0, length = 0;
    // The channel may be null even when the call is refused and there is nowhere to put a message.
    EXPECT_EQ(SXN_FlashAddrToBlock(nullptr, 0, &base, &length, &bad), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_FlashAddrToBlock(nullptr, 0, nullptr, &length, &bad), ZNX_STATUS_BAD_PARAMETER);
}

TEST_F(FlashBoard, ParallelImageRoundTripErasesOnlyTheBlocksItTouches)
{
    open(kVariant0600);
    // 1.5 blocks of 128 KiB from byte 0x800000; the block after the image holds older data.
    const std::vector<uint8_t> image = pattern(0x30000, 1);
    const std::vector<uint8_t> neighbour = pattern(64, 9);
    // The image ends at byte 0x82FFFF, inside the block that starts at 0x820000, so 0x840000 is
    // the first byte an erase in whole blocks must leave alone.
    ASSERT_TRUE(vhkd::vboard::flashWrite(0, Flash::Parallel, 0x840000, neighbour.data(), neighbour.size()));
    SxnFlashPage page = kSxnFlashPageNone;
    ASSERT_EQ(SXN_XcfFlashErase(&chan, &page, 0x800000, image.size(), &g_sSxnXcf128x), ZNX_STATUS_OK);
    EXPECT_EQ(flash(Flash::Parallel, 0x800000, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(flash(Flash::Parallel, 0x840000, neighbour.size()), neighbour);
    // A chunk of fewer than 16 words at the end goes word by word: 0x30000 bytes + 2 words.
    std::vector<uint8_t> longer = image;
    longer.insert(longer.end(), {0x12, 0x34, 0x56, 0x78});
    // Programming flash can only clear bits, so the longer range is erased before it is written.
    // It ends at 0x830003, still within the second block.
    ASSERT_EQ(SXN_XcfFlashErase(&chan, &page, 0x800000, longer.size(), &g_sSxnXcf128x), ZNX_STATUS_OK);
    ASSERT_EQ(SXN_XcfFlashProgram(&chan, &page, 0x800000, longer.size(), &g_sSxnXcf128x, longer.data()),
              ZNX_STATUS_OK);
    EXPECT_EQ(flash(Flash::Parallel, 0x800000, longer.size()), longer);
    EXPECT_EQ(SXN_XcfFlashVerify(&chan, &page, 0x800000, longer.size(), longer.data()), ZNX_STATUS_OK);
    std::vector<uint8_t> other = longer;
    // Flips a bit in the expected data only; the flash keeps the right image.
    other[0x1234] ^= 0x01;
    EXPECT_EQ(SXN_XcfFlashVerify(&chan, &page, 0x800000, other.size(), other.data()),
              ZNX_STATUS_HARDWARE_FAILURE);
    // "Wrote" is the caller's word and "Read" the flash's, both little-endian, and the offset is a
    // word address. Here the bytes 0x10 0x33 are in flash and 0x11 0x33 are expected, giving
    // "Wrote 0x3311, Read 0x3310 at Offset 0x0040091a".
    EXPECT_EQ(
        message(), "Error : Wrote 0x" + [&] {
            char t[64];
            std::snprintf(t, sizeof t, "%04x, Read 0x%04x at Offset 0x%08x",
                          other[0x1234] | (other[0x1235] << 8), longer[0x1234] | (longer[0x1235] << 8),
                          0x400000 + 0x1234 / 2);
            return std::string(t);
        }());
    chan.sParams.ulFirmwareRevision = 0x021300; // older firmware: a warning
    EXPECT_EQ(SXN_XcfFlashVerify(&chan, &page, 0x800000, other.size(), other.data()),
              ZNX_STATUS_WARNING_VERIFY);
}

// The parallel flash is written in 16-bit words, so a byte count of 5 has no valid meaning. The
// unchanged claim count shows that the refusal comes before the board is involved.
TEST_F(FlashBoard, OddCountsAreRefusedBeforeTheFlashIsClaimed)
{
    open(kVariant0600);
    const std::vector<uint8_t> image = pattern(5, 2);
    const size_t before = claims();
    SxnFlashPage page = kSxnFlashPageNone;
    EXPECT_EQ(SXN_XcfFlashErase(&chan, &page, 0x800000, 5, &g_sSxnXcf128x), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_XcfFlashProgram(&chan, &page, 0x800000, 5, &g_sSxnXcf128x, image.data()),
              ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_XcfFlashVerify(&chan, &page, 0x800000, 5, image.data()), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(claims(), before);
    // A count below 2 programs nothing, but claims and releases.
    EXPECT_EQ(SXN_XcfFlashProgram(&chan, &page, 0x800000, 0, &g_sSxnXcf128x, image.data()), ZNX_STATUS_OK);
    EXPECT_EQ(claims(), before + 1);
}

TEST_F(FlashBoard, StatusWordsAreDecoded)
{
    open(kVariant0600);
    SxnFlashPage page = kSxnFlashPageNone;
    // The test sends raw flash commands instead of using the erase and program routines, so it has
    // to enable writing itself.
    ASSERT_EQ(DVA_DeviceControl(chan.psEnumDrv, DVA_CTL_WRITE_ENABLE, nullptr), ZNX_STATUS_OK);
    // Erasing a block that was never unlocked.
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0x20), ZNX_STATUS_OK);
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0xD0), ZNX_STATUS_OK);
    uint32_t status = 0;
    EXPECT_EQ(SXN_XcfWaitNotBusy(&chan, &page, 0x500000, 100000, &status), ZNX_STATUS_HARDWARE_FAILURE);
    // 0xA2 is ready (0x80), erase error (0x20) and block locked (0x02).
    EXPECT_EQ(status & 0xFF, 0xA2u);
    EXPECT_EQ(message(), "Erase Flash Error");
    // A broken command sequence.
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0x50), ZNX_STATUS_OK);
    // Error bits stay set until 0x50 clears them, hence the write before this one. 0x20 must be
    // followed by the confirmation 0xD0; the 0x11 that follows instead breaks the sequence.
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0x20), ZNX_STATUS_OK);
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0x11), ZNX_STATUS_OK);
    EXPECT_EQ(SXN_XcfWaitNotBusy(&chan, &page, 0x500000, 100000, &status), ZNX_STATUS_HARDWARE_FAILURE);
    EXPECT_EQ(message(), "Erase Flash Command Sequence Error");
    // Programming a locked block.
    ASSERT_EQ(SXN_XcfWriteWord(&chan, &page, 0x500000, 0x50), ZNX_STATUS_OK);
    const uint16_t word = 0x1234;
    uint32_t one = 1;
    EXPECT_EQ(SXN_XcfProgramFlashWord(&chan, &page, &word, 0x500000, &one), ZNX_STATUS_HARDWARE_FAILURE);
    EXPECT_EQ(message(), "Erase Flash Program to Protected Block Error");
    // One more than the limit. The source holds a single word, so the refusal has to come before
    // any data is read.
    uint32_t n = 33;
    EXPECT_EQ(SXN_XcfProgramFlashWord(&chan, &page, &word, 0x500000, &n), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(message(), "Cannot Write More Than 32 Words at Once - Aborting");
    ASSERT_EQ(SXN_XcfFlashClose(&chan), ZNX_STATUS_OK);

    // A flash that stays busy: an error from 2.14.00 on, a silent warning before.
    vhkd::vboard::flashStuckBusy(0, true);
    EXPECT_EQ(SXN_XcfWaitNotBusy(&chan, &page, 0x500000, 2000, nullptr), ZNX_STATUS_HARDWARE_FAILURE);
    EXPECT_EQ(message(), "Flash Still Busy After Timeout");
    chan.sParams.ulFirmwareRevision = 0x021300;
    // Cleared because the timeout error above left its text here; the warning path writes none,
    // and the check below relies on that.
    chan.psErrInfo->szMessage[0] = '\0';
    EXPECT_EQ(SXN_XcfWaitNotBusy(&chan, &page, 0x500000, 2000, nullptr), ZNX_STATUS_WARNING_FLASH_BUSY);
    EXPECT_EQ(message(), "");
}

TEST_F(FlashBoard, ParallelStringRecords)
{
    open(kVariant0600);
    char* text = nullptr;
    ASSERT_EQ(SXN_ReadStringFromXcf(&chan, "Flash Property", 0x3F0000, 4132, &text, 1), ZNX_STATUS_OK);
    EXPECT_STREQ(text, "Name=Strixon\nFamily=Strixon-CL-Dual\nVariant=PCIe\nModel=SXN05-CL-Dual\nSimu=No\n");
    ASSERT_EQ(SXN_ReadStringFromXcf(&chan, "Serial Number", 0x3EFFE0, 16, &text, 0), ZNX_STATUS_OK);
    EXPECT_STREQ(text, "VB0000");
    // A checksum that does not add up: 11, the text still handed over.
    const uint8_t bad[2] = {0, 0x77};
    // flashWrite() takes bytes, so the word address is doubled. The word overwritten lies outside
    // the text, which is why the string still compares equal below.
    ASSERT_TRUE(vhkd::vboard::flashWrite(0, Flash::Parallel, 2 * (0x3F0000 + 4), bad, 2));
    EXPECT_EQ(SXN_ReadStringFromXcf(&chan, "Flash Property", 0x3F0000, 4132, &text, 1),
              ZNX_STATUS_HARDWARE_FAILURE);
    EXPECT_EQ(message().rfind("Invalid Flash Property String CheckSum [0x", 0), 0u) << message();
    EXPECT_STREQ(text, "Name=Strixon\nFamily=Strixon-CL-Dual\nVariant=PCIe\nModel=SXN05-CL-Dual\nSimu=No\n");
    // A length at the limit.
    EXPECT_EQ(SXN_ReadStringFromXcf(&chan, "Serial Number", 0x3EFFE0, 6, &text, 1),
              ZNX_STATUS_HARDWARE_FAILURE);
    // The serial number "VB0000" has 6 characters, so a limit of 6 is already too small: the
    // length must stay below the limit. The same record reads well with 16 above.
    EXPECT_EQ(message(), "Invalid Serial Number String Length : 0x00000006");
    VHL_Free(reinterpret_cast<void**>(&text));
}

TEST_F(FlashBoard, SpiImageRoundTripAndStrings)
{
    open(kVariant7024);
    char* text = nullptr;
    ASSERT_EQ(SXN_ReadStringFromSpi(&chan, "Flash Property", 0x3FF000, 4132, &text, 1), ZNX_STATUS_OK);
    EXPECT_STREQ(text, "Name=Strixon\nFamily=Strixon-CL-Deca\nVariant=CPCIS\nModel=SXN13-CL-Deca\nSimu=No\n");
    ASSERT_EQ(SXN_ReadStringFromSpi(&chan, "Serial Number", 0x3FEFE0, 16, &text, 0), ZNX_STATUS_OK);
    EXPECT_STREQ(text, "VB0000");
    VHL_Free(reinterpret_cast<void**>(&text));

    // An odd length on purpose: the SPI flash is handled in bytes, so the even-count rule of the
    // parallel flash does not apply.
    const std::vector<uint8_t> image = pattern(0x12345, 3);
    ASSERT_EQ(SPI_FlashErase(&chan, 1, 0x10, image.size()), ZNX_STATUS_OK);
    // Erased but not programmed: 0xFF where the image has other bytes.
    EXPECT_EQ(SPI_FlashVerify(&chan, 1, 0x10, image.size(), image.data()), ZNX_STATUS_WARNING_RETRY);
    ASSERT_EQ(SPI_FlashProgram(&chan, 1, 0x10, image.size(), image.data()), ZNX_STATUS_OK);
    EXPECT_EQ(flash(Flash::Spi1Mask10, 0, image.size()), image);
    EXPECT_EQ(SPI_FlashVerify(&chan, 1, 0x10, image.size(), image.data()), ZNX_STATUS_OK);
    std::vector<uint8_t> other = image;
    // The flash holds 0x83 here and 0x03 is now expected. As the flash byte is not the erased
    // value 0xFF, the mismatch is a hardware failure and not the retry warning seen above.
    other[0x10000] ^= 0x80;
    EXPECT_EQ(SPI_FlashVerify(&chan, 1, 0x10, other.size(), other.data()), ZNX_STATUS_HARDWARE_FAILURE);
    // The property flash was not touched.
    EXPECT_EQ(SXN_ReadStringFromSpi(&chan, "Serial Number", 0x3FEFE0, 16, &text, 0), ZNX_STATUS_OK);
    VHL_Free(reinterpret_cast<void**>(&text));

    uint8_t b = 0;
    EXPECT_EQ(SPI_FlashReadData(&chan, 3, 8, 0, 1, &b), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(message(), "Only 2 channels Supported");
    // The error info names the inner routine that refused the channel, not the SPI_FlashReadData()
    // that was called.
    EXPECT_STREQ(chan.psErrInfo->szRoutine, "SPI_FlashGetSpiCtrlBaseAddr");
}

// Two cameras of one board opening at once each read the board's strings through their own
// channel: the reads share the board's flash window or SPI controller, and neither may read under
// the other's page or chip select.
TEST_F(FlashBoard, ChannelsOfOneBoardReadTheStringsAtOnce)
{
    struct Case {
        uint32_t variant;
        ZnxStatus (*read)(SxnChan*, const char*, uint32_t, uint32_t, char**, int);
        uint32_t property;
        uint32_t serial;
    };
    const Case cases[] = {{kVariant0600, SXN_ReadStringFromXcf, 0x3F0000, 0x3EFFE0},
                          {kVariant7024, SXN_ReadStringFromSpi, 0x3FF000, 0x3FEFE0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Closes what the previous case opened, as open() would overwrite the pointers. On the
        // first pass there is nothing to close.
        TearDown();
        chan = SxnChan{};
        open(c.variant);
        SxnChan other{};
        ASSERT_EQ(VHL_ErrInfoCreate(&other.psErrInfo, nullptr, nullptr), ZNX_STATUS_OK);
        DvaReqHwInfo hw{};
        hw.ulBoardNumber = 1;
        ASSERT_EQ(DVA_OpenEnumDrv(&other.psEnumDrv, "DVA Enum Driver", &hw, other.psErrInfo), ZNX_STATUS_OK);
        other.sHwInfo = other.psEnumDrv->sReqHwInfo;
        other.sParams.ulFirmwareRevision = chan.sParams.ulFirmwareRevision;
        // One board index with two channel indices: the two channels share the hardware but have
        // their own driver handle and error info.
        chan.ulBoardIndex = other.ulBoardIndex = 1;
        chan.ulChannelIndex = 1;
        other.ulChannelIndex = 2;

        std::atomic<int> failed{0};
        std::string firstFailure;
        std::mutex failureMutex;
        auto reader = [&](SxnChan* ch) {
            for (int round = 0; round < 40; ++round) {
                char* property = nullptr;
                char* serial = nullptr;
                const ZnxStatus a = c.read(ch, "Flash Property", c.property, 4132, &property, 1);
                const ZnxStatus b = c.read(ch, "Serial Number", c.serial, 16, &serial, 0);
                // The strings are built only once both reads have succeeded, as the pointers may
                // still be null after a failure.
                const bool right = a == ZNX_STATUS_OK && b == ZNX_STATUS_OK &&
                                   std::string(serial) == "VB0000" &&
                                   std::string(property).rfind("Name=Strixon\n", 0) == 0;
                // Only the first failure of either thread gets through, so the message kept is the
                // earliest one counted. It is read after both joins.
                if (!right && failed++ == 0) {
                    std::lock_guard<std::mutex> lock(failureMutex);
                    firstFailure = ch->psErrInfo->szMessage;
                }
                VHL_Free(reinterpret_cast<void**>(&property));
                VHL_Free(reinterpret_cast<void**>(&serial));
            }
        };
        std::thread first(reader, &chan);
        std::thread second(reader, &other);
        first.join();
        second.join();
        EXPECT_EQ(failed.load(), 0) << firstFailure;
        // TearDown() knows only chan, so the second channel is closed here, in the same order.
        DVA_Close(&other.psEnumDrv);
        VHL_ErrInfoDestroy(&other.psErrInfo);
    }
}

TEST_F(FlashBoard, SecondaryFpgaRevisionAndStuckSpiFlash)
{
    open(kVariant0600);
    uint32_t rev = 0;
    ASSERT_EQ(SPI_SpartanReadRev(&chan, 1, &rev), ZNX_STATUS_OK);
    EXPECT_EQ(rev, 0x030600u);
    ASSERT_EQ(SPI_SpartanReadRev(&chan, 2, &rev), ZNX_STATUS_OK);
    EXPECT_EQ(rev, 0x030600u);
    EXPECT_EQ(SPI_SpartanReadRev(&chan, 1, nullptr), ZNX_STATUS_BAD_PARAMETER);

    vhkd::vboard::flashStuckBusy(0, true);
    SpiCtrl ctrl{};
    // Opening succeeds although the flash is stuck; the busy state shows only when a command is
    // waited for.
    ASSERT_EQ(SPI_FlashOpen(&chan, &ctrl, 1, 8), ZNX_STATUS_OK);
    EXPECT_EQ(SPI_FlashCmdWait(&ctrl, 2000), ZNX_STATUS_HARDWARE_FAILURE);
    // The number in the message is the timeout passed in, in hexadecimal: 2000 is 0x7d0. The
    // controller can still be closed after it.
    EXPECT_EQ(message(), "Timed Out Waiting for SPI Command to Complete[0x 000007d0]");
    EXPECT_EQ(SPI_CtrlClose(&ctrl), ZNX_STATUS_OK);
}

} // namespace
