// The device port's register table: each register of the description found by XPath at its
// address with its length and access, and each read through the port as the register map holds it
// (missing registers fail, stored ones hold their values, computed ones answer).
#include "device_fixture.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <vector>

using tltest::DeviceFixture;

namespace {

// One register as both sides should show it. The XPath test compares node, bytes and
// descriptionAccess with the description; the port test reads bytes at address and judges the
// outcome by portAccess and kind.
struct Row {
    uint32_t address;
    const char* node; // empty: a register the description does not name
    // Also the size of the read through the port, where 0 is replaced by four bytes, so the
    // description text is only sampled by its first word there.
    uint32_t bytes;   // 0: the description text
    // Compared literally with the node's AccessMode text. Rows without a node carry "-", which is
    // never compared because the XPath test skips them.
    const char* descriptionAccess;
    // What the register map allows, which may be wider than the description: 0x1408 is "RO" there
    // and "RW" here. "R" also makes the port test try a write that must be refused, "W" makes the
    // read itself the refusal, and "RW" registers are read but not written.
    const char* portAccess;
    // Selects the expected result of a read. "stored" and "callback" must succeed, while "virtual"
    // may fail as long as the error is not one from the register map.
    const char* kind; // stored, callback, virtual, missing
};

// Both tests walk this table, so a new register needs one row to be covered on both sides. A span
// may contain another row's address: 0x144C with 1024 bytes reaches up to 0x184C and so covers
// 0x1504.
const Row kRows[] = {
    {0x0000, "DeviceID_Reg", 256, "RO", "R", "stored"},
    {0x0100, "DeviceVendorName_Reg", 64, "RO", "R", "stored"},
    {0x0140, "DeviceModelName_Reg", 64, "RO", "R", "stored"},
    {0x01C0, "DeviceType_Reg", 4, "RO", "R", "stored"},
    {0x02E0, "DeviceDisplayName_Reg", 256, "RO", "R", "stored"},
    {0x03E4, "", 4, "-", "R", "stored"},
    {0x03E8, "StreamCount", 4, "RO", "R", "stored"},
    {0x03EC, "r_StreamSelector", 4, "RW", "RW", "callback"},
    {0x03F0, "StreamID_Reg", 256, "RO", "R", "stored"},
    {0x04F0, "ZNX_Register_Address", 4, "RW", "RW", "virtual"},
    {0x04F4, "ZNX_Register_Data", 4, "RW", "RW", "virtual"},
    {0x04F8, "ZNX_Register_Command", 4, "RW", "RW", "virtual"},
    {0x04FC, "ZNX_Handle", 4, "RO", "R", "virtual"},
    {0x0500, "ZNX_INTRPT_TEST", 4, "RO", "R", "virtual"},
    {0x0508, "DataStreamOpen_Reg", 4, "RO", "R", "stored"},
    {0x050C, "ZNX_Intrpt_Fifo_Overflow_Reg", 4, "RW", "RW", "virtual"},
    {0x0510, "ZNX_Intrpt_Sync_lost_Reg", 4, "RW", "RW", "virtual"},
    {0x0514, "ZNX_Intprt_Frame_Lost_Reg", 4, "RW", "RW", "virtual"},
    {0x0518, "DeviceIsCxp_Reg", 4, "RO", "R", "stored"},
    {0x051C, "Baud_Rate_Reg", 4, "RW", "RW", "virtual"},
    {0x0520, "DeviceSerialSupportedPortBaudRates", 4, "RO", "R", "virtual"},
    {0x0524, "DevConfigAvailable_Reg", 4, "RO", "R", "stored"},
    {0x0530, "ZNX_CL_LVAL_FILTER_Reg", 4, "RW", "RW", "virtual"},
    {0x0600, "DeviceScanType_Reg", 4, "RW", "RW", "virtual"},
    {0x0604, "Width_Reg", 4, "RW", "RW", "virtual"},
    {0x0608, "", 4, "-", "RW", "virtual"},
    {0x060C, "Height_Reg", 4, "RW", "RW", "virtual"},
    {0x0610, "", 4, "-", "RW", "virtual"},
    {0x0614, "IncomingWidth_Reg", 4, "RW", "RW", "virtual"},
    {0x0618, "IncomingHeight_Reg", 4, "RW", "RW", "virtual"},
    {0x061C, "IncomingPixelFormat_Reg", 4, "RW", "RW", "virtual"},
    {0x0620, "PixelFormat_Reg", 4, "RW", "RW", "virtual"},
    {0x0624, "DecimationHorizontal_Reg", 4, "RW", "RW", "virtual"},
    {0x0628, "DecimationVertical_Reg", 4, "RW", "RW", "virtual"},
    {0x062C, "OffsetX_Reg", 4, "RW", "RW", "virtual"},
    {0x0630, "OffsetY_Reg", 4, "RW", "RW", "virtual"},
    {0x0634, "DeviceTapGeometry_Reg", 4, "RW", "RW", "virtual"},
    {0x1000, "ZNX_BOARD_INFO", 4, "RO", "R", "virtual"},
    {0x1004, "ZNX_BOARD_PROPERTIES", 1024, "RO", "R", "virtual"},
    {0x1408, "ZNX_REV_HW_MAJOR", 4, "RO", "RW", "virtual"},
    {0x140C, "ZNX_REV_HW_MINOR", 4, "RO", "RW", "virtual"},
    {0x1410, "ZNX_REV_HW_SUBMINOR", 4, "RO", "RW", "virtual"},
    {0x1414, "ZNX_REV_HW", 4, "RO", "RW", "virtual"},
    {0x1418, "ZNX_Cam_TypeReg", 4, "RO", "RW", "virtual"},
    {0x141C, "ZNX_Cam_Src_Depth_Reg", 4, "RO", "RW", "virtual"},
    {0x1420, "ZNX_Cam_Active_XLength_Reg", 4, "RO", "RW", "virtual"},
    {0x1424, "ZNX_Cam_Active_YLength_Reg", 4, "RO", "RW", "virtual"},
    {0x1428, "ZNX_Acq_XSub_Reg", 4, "RO", "RW", "virtual"},
    {0x142C, "ZNX_Acq_YSub_Reg", 4, "RO", "RW", "virtual"},
    {0x1430, "ZNX_ROI_XLength_Reg", 4, "RO", "RW", "virtual"},
    {0x1434, "ZNX_ROI_YLength_Reg", 4, "RO", "RW", "virtual"},
    {0x143C, "ZNX_Cam_Src_Col_Reg", 4, "RO", "RW", "virtual"},
    {0x1440, "ZNX_PCIE_INFO", 4, "RO", "RW", "virtual"},
    {0x1444, "ZNX_BIT_Shift_Reg", 4, "RW", "RW", "virtual"},
    {0x1448, "ZNX_Config_File_Load_Reg", 4, "WO", "RW", "callback"},
    {0x144C, "ZNX_CONFIG_FILE", 1024, "RW", "RW", "stored"},
    {0x1504, "ZNX_Intrpt_Test_Test_Reg", 4, "RW", "-", "missing"},
    {0x184C, "ZNX_Acq_Blocking_Reg", 4, "RW", "RW", "virtual"},
    {0x1850, "ZNX_IO_Out_Port_Reg", 4, "RW", "RW", "virtual"},
    {0x1858, "ZNX_IO_Out_Method_Reg", 4, "RW", "RW", "virtual"},
    {0x185C, "ZNX_IO_Out_Bit_Reg", 4, "RW", "RW", "virtual"},
    {0x1860, "ZNX_Io_In_Port_Reg", 4, "RW", "RW", "virtual"},
    {0x1864, "ZNX_IO_In_Value_Reg", 4, "RO", "R", "virtual"},
    {0x186C, "ZNX_ROI_SRC_XOFFSET_Reg", 4, "RO", "RW", "virtual"},
    {0x1870, "ZNX_ROI_SRC_YOFFSET_Reg", 4, "RO", "RW", "virtual"},
    {0x1874, "ZNX_REV_SW_MAJOR", 4, "RO", "R", "virtual"},
    {0x1878, "ZNX_REV_SW_MINOR", 4, "RO", "R", "virtual"},
    {0x187C, "ZNX_REV_SW_SUBMINOR", 4, "RO", "R", "virtual"},
    {0x1880, "ZNX_REV_SW", 4, "RO", "R", "virtual"},
    {0x1C84, "ZNX_Config_File_Save_Name_Reg", 4, "WO", "RW", "callback"},
    {0x1C88, "ZNX_Cam_Format_Reg", 4, "RW", "RW", "virtual"},
    {0x1C8C, "ZNX_Acq_Field_Reg", 4, "RW", "RW", "virtual"},
    {0x1C90, "", 4, "-", "RW", "virtual"},
    {0x1C94, "ZNX_Roi_Dst_XOffset_Reg", 4, "RW", "RW", "virtual"},
    {0x1C98, "ZNX_Roi_Dst_YOffset_Reg", 4, "RW", "RW", "virtual"},
    {0x1C9C, "ZNX_DataStreamValid_Reg", 4, "RW", "RW", "virtual"},
    {0x1CA0, "ZNX_Cache_Flush_Reg", 4, "WO", "W", "virtual"},
    {0x1CA4, "ZNX_Bus_Format_Reg", 4, "RO", "R", "virtual"},
    {0x1CA8, "ZNX_Usr_Format_Reg", 4, "RO", "R", "virtual"},
    {0x1CAC, "ZNX_Cam_Data_Valid_Reg", 4, "RW", "RW", "virtual"},
    {0x1CB0, "ZNX_REV_FW_FLASH", 4, "RO", "R", "virtual"},
    {0x1CB4, "ZNX_REV_FW_LIB", 4, "RO", "R", "virtual"},
    {0x1CB8, "ZNX_STR_DESIGN_FLASH", 32, "RO", "R", "virtual"},
    {0x1CD8, "ZNX_SERIAL_NUMBER", 32, "RO", "R", "virtual"},
    {0x1CDC, "ZNX_FPGA_CORE_TEMP_SELECTOR_reg", 4, "RW", "RW", "virtual"},
    {0x1CE0, "ZNX_FPGA_CORE_TEMP_reg", 4, "RO", "R", "virtual"},
    {0x1CE4, "AcqBufferMemSetMode_Reg", 4, "RW", "RW", "virtual"},
    {0x2004, "ZNX_CamTrig_Src_Reg", 4, "RW", "RW", "virtual"},
    {0x2008, "ZNX_CamTrig_Encoder_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x200C, "ZNX_CamTrig_Encoder_Src_Reg", 4, "RW", "RW", "virtual"},
    {0x2010, "ZNX_CamTrig_Multiplier_Reg", 4, "RW", "RW", "virtual"},
    {0x2014, "ZNX_CamTrig_Divider_Reg", 4, "RW", "RW", "virtual"},
    {0x2018, "ZNX_CamTrig_Delay_Mode_D1Cam_Reg", 4, "RW", "RW", "virtual"},
    {0x201C, "ZNX_CamTrig_CxpTrig_Src_Reg", 4, "RW", "RW", "virtual"},
    {0x2020, "ZNX_CamTrig_CxpTrig_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x2024, "ZNX_FgTrig_Src_Reg", 4, "RW", "RW", "virtual"},
    {0x2028, "ZNX_FgTrig_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x202C, "ZNX_FgTrig_Delay_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x2030, "", 4, "-", "RW", "virtual"},
    {0x2034, "ZNX_TimerA1_Period_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x203C, "ZNX_TimerD1Fg_Value_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x2044, "ZNX_TimerD1Cam_Value_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x204C, "ZNX_TimerM1_Width_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x2054, "ZNX_TimerM2_Width_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x205C, "ZNX_FgTrig_Filter_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x2064, "ZNX_CamTrig_Filter_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x206C, "ZNX_CamTrig_Encoder_Filter_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x2074, "ZNX_SwTrig_Reg", 4, "WO", "RW", "virtual"},
    {0x2078, "ZNX_CamTrig_Delay_Mode_D2Cam_Reg", 4, "RW", "RW", "virtual"},
    {0x207C, "ZNX_TimerD1Fg_Count_Reg", 8, "RW", "RW", "virtual"},
    {0x208C, "ZNX_TimerD2Cam_Value_Ns_Reg", 8, "RW", "RW", "virtual"},
    {0x209C, "ZNX_TimerA1_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x20A0, "ZNX_TimerA1_Pulse_Count_Reg", 4, "RW", "RW", "virtual"},
    {0x20A4, "ZNX_TimerA1_Swtrig_Reg", 4, "WO", "RW", "virtual"},
    {0x20B4, "", 4, "-", "R", "virtual"},
    {0x2204, "ZNX_CxP_Bitrate_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x2208, "ZNX_CxP_Bitrate_Reg", 4, "RO", "R", "virtual"},
    {0x220C, "ZNX_CxP_PoCxP_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x2210, "ZNX_CxP_Discovery_Mode_Reg", 4, "RW", "RW", "virtual"},
    {0x2214, "ZNX_CxP_Discovery_Reg", 4, "RO", "R", "virtual"},
    {0x2220, "ZNX_CXP_INFO_Reg", 4, "RO", "RW", "virtual"},
    {0x2224, "CxpLinkConfiguration_Reg", 4, "RW", "RW", "virtual"},
    {0x2228, "CxpLinkConfigurationStatus_Reg", 4, "RO", "R", "virtual"},
    {0x222C, "CxpConnectionSelector_Reg", 4, "RW", "RW", "virtual"},
    {0x2230, "CxpConnectionSelectorMax_Reg", 4, "RO", "R", "virtual"},
    {0x2234, "CxpErrorCounterSelector_Reg", 4, "RW", "RW", "virtual"},
    {0x2238, "CxpConnectionTestErrorCount_Reg", 4, "RO", "R", "virtual"},
    {0x2404, "DeviceSerialPortIsCLProtocol_Reg", 4, "RO", "R", "virtual"},
    {0x2500, "ZNX_Register_Data_Array", 1024, "RW", "RW", "virtual"},
    {0x2900, "ZNX_Register_Data_Length_Reg", 4, "RW", "RW", "virtual"},
    {0x2904, "", 0, "-", "R", "stored"},
};

// The expected value of each base address node, also used to turn a register's relative Address
// into an absolute one. Lookups use at(), which throws for an unknown name, so a new base in the
// description fails the test until it is entered here.
const std::map<std::string, uint32_t> kBases = {
    {"DeviceRegistersBaseAddress", 0x0000}, {"DeviceGenICamBaseAddress", 0x0600},
    {"DeviceZarnicBaseAddress", 0x1000},    {"DeviceZarnicTriggerBaseAddress", 0x2000},
    {"DeviceCxPBaseAddress", 0x2200},       {"DeviceSerialPortBaseAddress", 0x2400}};

// Gives each table test a device already opened with control access, so the port can be read
// through dev_ from the first line of the test.
class DevicePortTable : public DeviceFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp only returns from that function, so the failure
        // has to be asked for before the device is opened on top of a half-built fixture.
        DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        open(GenTL::DEVICE_ACCESS_CONTROL);
    }
};

// Checks the description against the table without reading the port. The lookup runs from rows to
// nodes, so a register added to the description is checked only once it has a row.
TEST_F(DevicePortTable, DescriptionNodesByXPath)
{
    // The same resource that the port serves from 0x2904, as StoredValuesAfterTheOpen confirms
    // byte for byte.
    const GenICam_GenTL::Client::Resource r = GenICam_GenTL::Client::LoadModuleResource("DEVTLREGS", 118);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(r.data, r.size));
    // Selects by a part of the name, so each Integer with BaseAddress in its name must have an
    // entry in kBases. Values are parsed as hexadecimal, with or without a 0x prefix.
    for (const pugi::xpath_node base :
         doc.select_nodes("/RegisterDescription/Integer[contains(@Name, 'BaseAddress')]"))
        EXPECT_EQ(std::stoul(base.node().child_value("Value"), nullptr, 16),
                  kBases.at(base.node().attribute("Name").value()));
    for (const Row& row : kRows) {
        // A nameless row has no node to find and would stop the test at the assertion below.
        if (*row.node == '\0')
            continue;
        SCOPED_TRACE(row.node);
        // The wildcard accepts an element of whatever type directly under the root, which leaves
        // the element type to be checked separately at the end of the loop.
        const pugi::xml_node node =
            doc.select_node((std::string("/RegisterDescription/*[@Name='") + row.node + "']").c_str()).node();
        // Fatal on purpose of the lines after it: an absent node yields empty strings, and both
        // kBases.at and std::stoul would throw on those.
        ASSERT_TRUE(node);
        // The description stores an offset and the name of its base. With pAddress naming
        // DeviceCxPBaseAddress and an Address of 0x24, the sum is 0x2200 + 0x24 = 0x2224.
        const uint32_t address = kBases.at(node.child_value("pAddress")) +
                                 static_cast<uint32_t>(std::stoul(node.child_value("Address"), nullptr, 16));
        EXPECT_EQ(address, row.address);
        // This register takes its length from another register, so there is no fixed Length to
        // compare. The 1024 in its row serves only as the size of the port read.
        if (row.address == 0x2500)
            EXPECT_STREQ(node.child_value("pLength"), "ZNX_Register_Data_Length_Reg");
        else
            EXPECT_EQ(std::stoul(node.child_value("Length")), row.bytes);
        EXPECT_STREQ(node.child_value("AccessMode"), row.descriptionAccess);
        // The element type follows from the size: 32 bytes at 0x1CB8 must be a StringReg, 4 or 8
        // bytes an IntReg, as for the timer at 0x2034. The array at 0x2500 is long but not text,
        // hence the exception in both conditions.
        EXPECT_STREQ(node.name(), row.bytes > 8 && row.address != 0x2500 ? "StringReg"
                                  : row.address == 0x2500                ? "Register"
                                                                         : "IntReg");
    }
}

// Reads each row once and picks the expectation by the first matching branch, so the order
// matters: 0x1504 is tested before its kind "missing", and access "W" before "virtual", because
// 0x1CA0 is both.
TEST_F(DevicePortTable, EveryRegisterReadThroughThePort)
{
    for (const Row& row : kRows) {
        // Names the failing row by its hexadecimal address as well as its node, since several rows
        // have an empty name.
        SCOPED_TRACE(::testing::Message() << std::hex << row.address << " " << row.node);
        const std::string kind = row.kind, access = row.portAccess;
        // The buffer has exactly the register's length, because a read longer than the register
        // may be refused; only the description text, with its 0, gets a plain word.
        std::vector<uint8_t> buffer(row.bytes == 0 ? 4 : row.bytes);
        size_t size = buffer.size();
        const GenTL::GC_ERROR st = GenTL::GCReadPort(dev_, row.address, buffer.data(), &size);
        // Fetched right after the read, before another call can replace it. On success the text
        // stays empty, so the searches below find nothing and the negative checks hold.
        const std::string error = st == 0 ? "" : lastError();
        // The address is 0xB8, or 184 bytes, into the block at 0x144C, so a four-byte read stays
        // well inside it.
        if (row.address == 0x1504) {
            // Named by the description, but inside the 1024 bytes of the configuration-file name.
            EXPECT_EQ(st, GenTL::GC_ERR_SUCCESS) << error;
        } else if (kind == "missing") {
            EXPECT_EQ(st, GenTL::GC_ERR_ERROR);
            EXPECT_NE(error.find("is not available (does not exist)."), std::string::npos) << error;
        } else if (access == "W") {
            // The refusal must come from the access check, which the wording of the message shows.
            EXPECT_EQ(st, GenTL::GC_ERR_ERROR);
            EXPECT_NE(error.find("is not readable."), std::string::npos) << error;
        } else if (kind == "virtual") {
            // Computed: the register map let the read through; what the core library says is its own.
            EXPECT_EQ(error.find("Register "), std::string::npos) << error;
            // Rows without a read: the two unnamed words and the two commands.
            const bool noRead = row.address == 0x0608 || row.address == 0x0610 || row.address == 0x2074 ||
                                row.address == 0x20A4;
            // An equality of two conditions: the four addresses must report an unknown parameter,
            // and the other computed rows must not. Those others may still fail for a different
            // reason, so the status is not checked here.
            EXPECT_EQ(error.find("unknown parameter") != std::string::npos, noRead) << error;
        } else {
            // Stored and callback registers have to answer with success, including the first word
            // of the description text.
            EXPECT_EQ(st, GenTL::GC_ERR_SUCCESS) << error;
        }
        // The comparison is with the whole string, so "RW" rows do not enter and nothing on the
        // device is changed by this loop.
        if (access == "R" && kind != "missing") {
            // Offers the register the bytes just read. The refusal must be about access, whether
            // the value is stored or computed.
            EXPECT_EQ(GenTL::GCWritePort(dev_, row.address, buffer.data(), &size), GenTL::GC_ERR_ERROR);
            EXPECT_NE(lastError().find("is not writable."), std::string::npos);
        }
    }
}

// Pins the values the open leaves in the stored registers, then compares the description block
// with the resource it is built from.
TEST_F(DevicePortTable, StoredValuesAfterTheOpen)
{
    char text[256] = {};
    // Each read of a text is a fatal check because the buffer is reused: after a failed read it
    // would still hold the string before it.
    ASSERT_EQ(read(0x0000, text, 256), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Cam0");
    ASSERT_EQ(read(0x0100, text, 64), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Varnholt");
    ASSERT_EQ(read(0x02E0, text, 256), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Virtual camera");
    ASSERT_EQ(read(0x03F0, text, 256), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Stream #1");
    EXPECT_EQ(read32(0x03E4), 1u);
    EXPECT_EQ(read32(0x03E8), 1u);
    EXPECT_EQ(read32(0x01C0), 2u);
    // The description block: the resource's bytes, then zeros up to the length in the URL.
    char url[512];
    // Passed in as the capacity of the buffer.
    size_t n = sizeof url;
    ASSERT_EQ(GenTL::GCGetPortURL(dev_, url, &n), GenTL::GC_ERR_SUCCESS);
    const std::string u = url;
    // The length is the last semicolon-separated field of the URL, written in hexadecimal.
    const uint32_t length = static_cast<uint32_t>(std::stoul(u.substr(u.rfind(';') + 1), nullptr, 16));
    const GenICam_GenTL::Client::Resource r = GenICam_GenTL::Client::LoadModuleResource("DEVTLREGS", 118);
    // Rounds up to a whole word and adds a full word when the size is already a multiple of four:
    // 1001 bytes give 1004, and 1000 bytes give 1004 too. At least one zero therefore follows the
    // text.
    EXPECT_EQ(length, (r.size / 4 + 1) * 4);
    std::vector<uint8_t> block(length);
    ASSERT_EQ(read(0x2904, block.data(), length), GenTL::GC_ERR_SUCCESS);
    EXPECT_TRUE(std::equal(r.data, r.data + r.size, block.begin()));
    // Checks the one to four padding bytes, which also terminate the text for a reader that treats
    // it as a string.
    EXPECT_TRUE(std::all_of(block.begin() + static_cast<long>(r.size), block.end(),
                            [](uint8_t b) { return b == 0; }));
}

} // namespace
