// Interface discovery over virtual boards, through the exported functions as a consumer calls them.
#include "ModuleFile.h"
#include "TLVarnholt.h"

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GenTL;

namespace {

// One virtual board as boards() writes it to the registry. The tests fill it positionally, so the
// field order matters. A zero variant, firmware or secondary means the value is not written at
// all, rather than written as zero.
struct Board {
    unsigned index;
    std::string model;
    std::string simulation = "No";
    std::vector<std::string> cameras = {"CameraLink"};
    uint32_t variant = 0;
    uint32_t firmware = 0;
    uint32_t secondary = 0;
};

class Discovery : public ::testing::Test {
protected:
    // The system handle is closed before the library. It is still null when boards() stopped
    // before TLOpen succeeded. registry_ is a member, so it outlives both calls.
    void TearDown() override
    {
        if (tl_)
            TLClose(tl_);
        GCCloseLib();
    }

    void boards(const std::vector<Board>& list)
    {
        // The parent key is created even for an empty list. Every board key is written before the
        // reload, and the reload comes before the library starts, so discovery meets the finished
        // set.
        vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        for (const Board& b : list) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(b.index));
            key->setString("Model", b.model);
            key->setString("Simulation", b.simulation);
            key->setMultiString("Cameras", b.cameras);
            if (b.variant)
                key->setDword("Variant", b.variant);
            if (b.firmware)
                key->setDword("FirmwareRevision", b.firmware);
            if (b.secondary)
                key->setDword("SecondaryRevision", b.secondary);
        }
        vhkd::vboard::reload();
        GenICam_GenTL::Client::SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
        // A fatal assertion leaves only this helper, not the calling test; tl_ then stays null.
        ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(TLOpen(&tl_), GC_ERR_SUCCESS);
    }

    std::vector<std::string> interfaceIds()
    {
        uint32_t n = 0;
        EXPECT_EQ(TLGetNumInterfaces(tl_, &n), GC_ERR_SUCCESS);
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < n; ++i) {
            char id[256];
            // The size is both input and output, so it is set back to the full buffer for each id.
            size_t size = sizeof id;
            EXPECT_EQ(TLGetInterfaceID(tl_, i, id, &size), GC_ERR_SUCCESS);
            ids.push_back(id);
        }
        return ids;
    }

    // Suits only commands that answer with a string, since the buffer is returned as
    // zero-terminated text. The numeric INTERFACE_INFO_CUSTOM_ID is therefore queried directly in
    // the test.
    std::string interfaceText(const std::string& id, INTERFACE_INFO_CMD cmd)
    {
        char text[256];
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(TLGetInterfaceInfo(tl_, id.c_str(), cmd, &type, text, &size), GC_ERR_SUCCESS);
        return text;
    }

    // Call it right after the failure it should explain, because a later error replaces the text.
    static std::string lastError(GC_ERROR* code = nullptr)
    {
        GC_ERROR c = 0;
        char text[1024];
        size_t size = sizeof text;
        GCGetLastError(&c, text, &size);
        if (code)
            *code = c;
        return text;
    }

    vhtest::ScopedRegistry registry_;
    TL_HANDLE tl_ = nullptr;
};

TEST_F(Discovery, BoardsAreListedInBoardOrderWithIdsAndNames)
{
    vhtest::inOwnProcess([&] {
        // Key index 1 is skipped on purpose. The number in an id counts the boards found, not the
        // key index, so Board2 becomes "#2".
        boards({{0, "SXN05-cl-a"}, {2, "SXN05-cl-b"}});
        const auto ids = interfaceIds();
        ASSERT_EQ(ids, (std::vector<std::string>{"SXN05-cl-a-#1", "SXN05-cl-b-#2"}));
        EXPECT_EQ(interfaceText(ids[1], INTERFACE_INFO_DISPLAYNAME), "Strixon SXN05-CL-B #2");
        EXPECT_EQ(interfaceText(ids[0], INTERFACE_INFO_TLTYPE), "CL");
        int32_t board = 0;
        size_t size = 4;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(TLGetInterfaceInfo(tl_, ids[1].c_str(), INTERFACE_INFO_CUSTOM_ID, &type, &board, &size),
                  GC_ERR_SUCCESS);
        // The value has its top bit set and is negative as int32_t, so the bits are compared as
        // unsigned.
        EXPECT_EQ(static_cast<uint32_t>(board), 0xC0010002u);
        EXPECT_EQ(TLGetInterfaceInfo(tl_, ids[1].c_str(), 3, &type, &board, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(lastError(), "Invalid INTERFACE_INFO_CMD 0x00000003 [TLGetInterfaceInfo]");

        // Register view of the system port: InterfaceCount, then the selected interface's id.
        uint32_t count = 0;
        size = 4;
        ASSERT_EQ(GCReadPort(tl_, 0x4, &count, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(count, 2u);
        // The selector counts from zero: writing 1 picks the second interface, whose id is then
        // read at 0x740.
        const uint32_t one = 1;
        ASSERT_EQ(GCWritePort(tl_, 0x8, &one, &size), GC_ERR_SUCCESS);
        char id[256];
        size = sizeof id;
        ASSERT_EQ(GCReadPort(tl_, 0x740, id, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(id, "SXN05-cl-b-#2");
        const uint32_t five = 5;
        size = 4;
        // With two boards only 0 and 1 are valid. The refused write must leave the earlier
        // selection in place, which the next read confirms.
        EXPECT_EQ(GCWritePort(tl_, 0x8, &five, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(lastError(), "Child #5 does not exist. [GCWritePort]");
        size = sizeof id;
        ASSERT_EQ(GCReadPort(tl_, 0x740, id, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(id, "SXN05-cl-b-#2") << "InterfaceID keeps its text";
    });
}

TEST_F(Discovery, MismatchedFirmwareIsListedButItsInterfaceRefusesToOpen)
{
    vhtest::inOwnProcess([&] {
        // Each firmware byte is shown by its hex digits: 0x021901 reads as 2.19.1, not 2.25.1.
        boards({{0, "SXN05-CL-Dual", "No", {"CameraLink"}, 0xC0015009, 0x021901, 0x020909}});
        const auto ids = interfaceIds();
        ASSERT_EQ(ids.size(), 1u);
        IF_HANDLE iface = nullptr;
        EXPECT_EQ(TLOpenInterface(tl_, ids[0].c_str(), &iface), GC_ERR_ACCESS_DENIED);
        GC_ERROR code = 0;
        const std::string text = lastError(&code);
        EXPECT_EQ(code, GC_ERR_ACCESS_DENIED);
        // Searching backwards from position 0 matches only a prefix, so the rest of the message is
        // left open.
        EXPECT_EQ(text.rfind("Board Firmware Mismatch\nPrimary FPGA Contains Firmware [2.19.1]", 0), 0u)
            << text;
        EXPECT_NE(text.find("[TLOpenInterface]"), std::string::npos);
    });
}

TEST_F(Discovery, SimulatedCoaXPressAndUnknownTechnologyBoards)
{
    vhtest::inOwnProcess([&] {
        // A simulation board names its technology in its model alone; its channels are Camera Link.
        boards({{0, "SXN-4XCXP", "Yes"}, {1, "SXN-4XCXP", "No"}, {2, "SXN-XYZ"}});
        const auto ids = interfaceIds();
        // The real CoaXPress board is not listed but still uses up number 2, so the third board is
        // "#3".
        ASSERT_EQ(ids, (std::vector<std::string>{"SXN-4XCXP-#1", "SXN-XYZ-#3"}))
            << "a real CoaXPress board is left out";
        EXPECT_EQ(interfaceText(ids[0], INTERFACE_INFO_TLTYPE), "CXP");
        EXPECT_EQ(interfaceText(ids[1], INTERFACE_INFO_TLTYPE), "UnknownTech");
        IF_HANDLE iface = nullptr;
        // An unknown technology does not stop the interface from opening; its port reports the
        // type as a number and as text.
        ASSERT_EQ(TLOpenInterface(tl_, ids[1].c_str(), &iface), GC_ERR_SUCCESS);
        uint32_t type = 0;
        size_t size = 4;
        ASSERT_EQ(GCReadPort(iface, 0x200, &type, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, 2u);
        char text[32];
        size = sizeof text;
        ASSERT_EQ(GCReadPort(iface, 0x508, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "UnknownTech");
        EXPECT_EQ(IFClose(iface), GC_ERR_SUCCESS);
        // IFClose takes the handle by value, so iface still holds the old one and the second call
        // tests exactly that.
        EXPECT_EQ(IFClose(iface), GC_ERR_INVALID_HANDLE) << "a closed interface's handle is stale";
    });
}

} // namespace
