// The core library over the board library and the virtual board: the board library of each board's
// family and of this width, and the firmware-mismatch status of a communication-only open.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "vhl_width.h"
#include "znx.h"

namespace {

struct Report {
    std::string function;
    uint32_t status;
    std::string text;
};
std::vector<Report> g_reports;

void collect(const char* function, uint32_t status, const char* text)
{
    g_reports.push_back({function ? function : "", status, text ? text : ""});
}

class ZnxBoard : public ::testing::Test {
protected:
    // One board of the family whose secondary FPGAs carry their own revision.
    void board(uint32_t secondary)
    {
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        ASSERT_TRUE(key);
        key->setDword("Variant", 0xC0015009);
        key->setDword("FirmwareRevision", 0x021901);
        key->setDword("SecondaryRevision", secondary);
        if (sizeof(void*) == 4) // no 32-bit library serves the default family, 05
            key->setString("Family", "Strixon-CL-Deca");
        vhkd::vboard::reload();
    }

    ZnxStatus open(ZnxHandle& h, uint32_t mode, uint32_t board = ZNX_BOARD_NUMBER_1)
    {
        g_reports.clear();
        EXPECT_EQ(ZNX_Create(&h, collect), 0u);
        uint32_t channel = ZNX_CHANNEL_NUMBER_1, variant = ZNX_BOARD_DIGITAL;
        ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board);
        ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel);
        ZNX_ParameterSet(h, ZNX_BOARD_VARIANT, &variant);
        ZNX_ParameterSet(h, ZNX_CONFIG_MODE, &mode);
        return ZNX_Open(h);
    }

    vhtest::ScopedRegistry registry;
};

TEST_F(ZnxBoard, CommsOnlyOpenOfMismatchedFirmwareAnswersItsStatusWithTheReport)
{
    board(0x020909);
    ZnxHandle h = 0;
    ASSERT_EQ(open(h, ZNX_CONFIG_COMMS_ONLY), ZNX_STATUS_FIRMWARE_MISMATCH);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].function, "ZNX_Open");
    EXPECT_EQ(g_reports[0].status, ZNX_STATUS_FIRMWARE_MISMATCH);
    EXPECT_EQ(g_reports[0].text.rfind("Board Firmware Mismatch\nPrimary FPGA Contains Firmware [2.19.1]", 0),
              0u)
        << g_reports[0].text;
    uint32_t variant = 0;
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_BOARD_VARIANT, &variant), 0u) << "the channel is open";
    EXPECT_EQ(ZNX_Close(&h), 0u);
    EXPECT_EQ(ZNX_Destroy(&h), 0u);

    // Other modes keep the report a warning and open normally.
    ASSERT_EQ(open(h, ZNX_CONFIG_NO_CHILDREN), 0u);
    bool warned = false;
    for (const Report& r : g_reports)
        warned = warned || r.text.rfind("Board Firmware Mismatch", 0) == 0;
    EXPECT_TRUE(warned);
    EXPECT_EQ(ZNX_Destroy(&h), 0u);
}

TEST_F(ZnxBoard, CommsOnlyOpenOfMatchingFirmwareSucceeds)
{
    board(0x030600);
    ZnxHandle h = 0;
    ASSERT_EQ(open(h, ZNX_CONFIG_COMMS_ONLY), 0u);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(ZNX_Destroy(&h), 0u);
}

// A board as installed (no FirmwareRevision setting) runs the firmware its library carries: the
// communication-only open, which refuses a mismatch, succeeds silently for each family.
TEST_F(ZnxBoard, ABoardWithoutAFirmwareSettingRunsWhatItsLibraryCarries)
{
    const bool w32 = sizeof(void*) == 4;
    const struct {
        const char* family;
        uint32_t boardVariant;
        bool built;
    } cases[] = {
        {"Strixon-CL-Dual", 0xC0015009, !w32}, // znxsx05, 2.19.01
        {"Strixon-CL-Deca", 0xC0015009, true}, // znxsx01, 2.19.01
        {"Strixon-CL-Deca", 0xC0015017, true}, // znxsx13, 2.21.00
    };
    for (const auto& c : cases) {
        if (!c.built)
            continue;
        SCOPED_TRACE(std::string(c.family) + (c.boardVariant == 0xC0015017 ? " CompactPCI Serial" : " PCI Express"));
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        ASSERT_TRUE(key);
        key->setDword("Variant", c.boardVariant);
        key->setString("Family", c.family);
        vhkd::vboard::reload();
        ZnxHandle h = 0;
        EXPECT_EQ(open(h, ZNX_CONFIG_COMMS_ONLY), 0u) << (g_reports.empty() ? "" : g_reports.back().text);
        EXPECT_TRUE(g_reports.empty()) << g_reports.front().text;
        uint32_t running = 0, carried = 0;
        EXPECT_EQ(ZNX_ParameterGet(h, ZNX_REV_FW_FLASH, &running), 0u);
        EXPECT_EQ(ZNX_ParameterGet(h, ZNX_REV_FW_LIB, &carried), 0u);
        EXPECT_EQ(running, carried);
        EXPECT_EQ(ZNX_Destroy(&h), 0u);
    }
    // Without any board setting: the one default board, of the CompactPCI Serial library.
    ASSERT_EQ(vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey), vhreg::Status::Ok);
    vhkd::vboard::reload();
    ZnxHandle h = 0;
    EXPECT_EQ(open(h, ZNX_CONFIG_COMMS_ONLY), 0u) << (g_reports.empty() ? "" : g_reports.back().text);
    uint32_t running = 0;
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_REV_FW_FLASH, &running), 0u);
    EXPECT_EQ(running, 0x022100u);
    EXPECT_EQ(ZNX_Destroy(&h), 0u);
}

bool loaded(const char* library)
{
    void* dl = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (dl != nullptr)
        dlclose(dl);
    return dl != nullptr;
}

bool reported(const std::string& text)
{
    for (const Report& r : g_reports)
        if (r.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Each board opens with the library of its family and of this width, loaded for it and for no
// other board; family 05 has no 32-bit library, so a 32-bit open of its board fails with the
// core's report that the library is not there.
TEST_F(ZnxBoard, EachBoardOpensWithTheLibraryOfItsFamilyAndWidth)
{
    // The libraries a process has loaded stay loaded: this test needs a process that loaded none.
    vhtest::inOwnProcess([&] {
        struct Case {
            const char* family;
            uint32_t boardVariant; // PCI device 0x0600, or 0x7024 for the CompactPCI Serial board
            uint32_t firmware;
            const char* library;
            bool built;
        };
        const bool w32 = sizeof(void*) == 4;
        const Case cases[] = {
            {"Strixon-CL-Dual", 0xC0015009, 0x021901, VHL_LIBRARY_NAME("znxsx05"), !w32},
            {"Strixon-CL-Deca", 0xC0015009, 0x021901, VHL_LIBRARY_NAME("znxsx01"), true},
            {"Strixon-CL-Deca", 0xC0015017, 0x022100, VHL_LIBRARY_NAME("znxsx13"), true},
        };
        for (unsigned i = 0; i < 3; ++i) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(i));
            ASSERT_TRUE(key);
            key->setDword("Variant", cases[i].boardVariant);
            key->setDword("FirmwareRevision", cases[i].firmware);
            key->setString("Family", cases[i].family); // the variant is the device's: PCIe or CPCIS
        }
        vhkd::vboard::reload();
        for (unsigned i = 0; i < 3; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.library);
            EXPECT_FALSE(loaded(c.library)) << "loaded before its board opened";
            ZnxHandle h = 0;
            const ZnxStatus st = open(h, ZNX_CONFIG_NO_CHILDREN, ZNX_BOARD_NUMBER_1 + i);
            if (c.built) {
                EXPECT_EQ(st, 0u) << (g_reports.empty() ? "" : g_reports.back().text);
                EXPECT_FALSE(reported("Info Not Found for Board Type"));
                EXPECT_TRUE(loaded(c.library));
            } else {
                EXPECT_EQ(st, ZNX_STATUS_OPEN_FAILED);
                EXPECT_TRUE(reported(std::string("Board library ") + c.library + " not found"));
            }
            EXPECT_EQ(ZNX_Destroy(&h), 0u);
        }
    });
}

} // namespace
