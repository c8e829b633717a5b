// Configuration files applied at open and written by the configuration save, then applied again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sxn_client_fixture.h"
#include "sxn_config_file.h"
#include "sxn_params.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_board.h"

namespace {

using sxntest::ClientTest;
using sxntest::Report;
namespace fs = std::filesystem;

class ConfigFileTest : public ClientTest {
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Opens a channel that applies the file; returns the handle and the open's status.
    ZnxHandle openWithFile(const std::string& path, ZnxStatus* status, uint32_t mode = ZNX_CONFIG_FULL)
    {
        ZnxHandle h = create(ZNX_BOARD_ANY, ZNX_CHANNEL_ANY, mode);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_CONFIG_FILE, const_cast<char*>(path.c_str())), 0);
        *status = ZNX_Open(h);
        return h;
    }

    // A kind of request to the board: the device and the request's code.
    using RequestKind = std::pair<std::string, uint32_t>;
    using RequestCounts = std::map<RequestKind, size_t>;
    // Opens a channel that applies the file, expecting the open to succeed or not as `taken` says, and
    // answers the requests of each kind the open made of the board; closes the channel.
    RequestCounts openCounting(const std::string& file, bool taken, const std::vector<RequestKind>& kinds)
    {
        clearReports();
        vhkd::vboard::clearRequestLog();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(write("counted.cfg", file), &st);
        EXPECT_EQ(st == 0, taken) << file << lastReport();
        RequestCounts counts;
        for (const RequestKind& kind : kinds)
            counts[kind] = vhkd::vboard::requestCount(kind.first, kind.second);
        ZNX_Close(&h);
        return counts;
    }

    vhtest::ScopedTempDir dir_{"sxncfg"};
};

TEST_F(ConfigFileTest, FileIsAppliedByNameAndNumberWhateverTheCase)
{
    const std::string path = write("camera.cfg", "# a comment\n"
                                                 "\n"
                                                 "ZNX_BOARD_TYPE,                 ZNX_DIGITAL\n"
                                                 "znx_cam_active_xlength, 1024\n"
                                                 "ZNX_CAM_ACTIVE_YLENGTH\t768\r\n"
                                                 "ZNX_CAM_TYPE   ZNX_CAM_AREASCAN_ROI   \n"
                                                 "ZNX_IO_TTLOUT_CH1,ZNX_IO_METHOD_BIT_SET,1\n"
                                                 "ZNX_ACQ_NUM_BUFFERS 3\n"
                                                 "ZNX_BIT_SHIFT -2\n"
                                                 "ZNX_ACQ_FIELD_MODE 3221358082\n"
                                                 "ZNX_TIMERA1_PERIOD_NS 123456\n"
                                                 "ZNX_ACQ_BLOCKING ZNX_DISABLE\n");
    ZnxStatus st = 0;
    ZnxHandle h = openWithFile(path, &st);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_XLENGTH), 1024u);
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_YLENGTH), 768u);
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 1024u) << "completed from the active length";
    EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), 768u);
    EXPECT_EQ(get32(h, ZNX_CAM_TYPE), ZNX_CAM_AREASCAN_ROI);
    EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), 3u);
    EXPECT_EQ(static_cast<int32_t>(get32(h, ZNX_BIT_SHIFT)), -2);
    EXPECT_EQ(get32(h, ZNX_ACQ_FIELD_MODE), ZNX_ACQ_FRAME_21) << "an entry's number";
    EXPECT_EQ(get64(h, ZNX_TIMERA1_PERIOD_NS) / 1000, 123u);
    EXPECT_EQ(get32(h, ZNX_ACQ_BLOCKING), 2u);
    uint64_t v = ZNX_IO_METHOD_BIT_SET;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &v), 0);
    EXPECT_EQ(v, ZNX_IO_METHOD_BIT_SET | 1u);
}

TEST_F(ConfigFileTest, ABadLineEndsTheFileAndSkipsTheCompletion)
{
    struct Case {
        const char* line;
        const char* report;
    } cases[] = {
        {"ZNX_IO_TTLOUT_CH1, ZNX_IO_METHOD_BIT_SET\n", "Expected 2, Actual 1"},
        {"ZNX_NOT_A_PARAMETER 1\n", "Invalid Parameter (ZNX_NOT_A_PARAMETER) in Configuration File"},
        {"ZNX_CAM_TYPE ZNX_NOT_A_VALUE\n", "Invalid Parameter Value (ZNX_NOT_A_VALUE) in Configuration File"},
        // Names whose value is an address are not file settings: a number never becomes a pointer.
        {"ZNX_ERROR_HANDLER, 4096\n", "Invalid Parameter (ZNX_ERROR_HANDLER) in Configuration File"},
        {"ZNX_EVENT_CONTEXT 4096\n", "Invalid Parameter (ZNX_EVENT_CONTEXT) in Configuration File"},
        {"ZNX_DST_PTRS_VIRT 4096\n", "Invalid Parameter (ZNX_DST_PTRS_VIRT) in Configuration File"},
        {"ZNX_DST_PTRS_PHYS64 4096\n", "Invalid Parameter (ZNX_DST_PTRS_PHYS64) in Configuration File"},
    };
    for (const Case& c : cases) {
        const std::string path = write("bad.cfg", std::string("ZNX_CAM_ACTIVE_XLENGTH 800\n") + c.line +
                                                      "ZNX_CAM_ACTIVE_YLENGTH 600\n");
        clearReports();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(path, &st);
        EXPECT_EQ(st, 0) << "the final commit's status";
        EXPECT_TRUE(reported(c.report)) << c.line << " -> " << lastReport();
        for (const sxntest::Report& r : reports()) {
            if (r.text.find("Invalid Parameter (") == 0) {
                EXPECT_EQ(r.status, ZNX_STATUS_FILE_INVALID) << c.line;
            }
        }
        EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_XLENGTH), 800u) << "lines before stay applied";
        EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_YLENGTH), 480u) << "lines after are not applied";
        EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 640u) << "no completion after a bad line";
        ZNX_Close(&h);
    }
}

// A number is read whole, within its parameter's range and, for a parameter of named values, as one of
// them; a line of a name alone sets nothing. Each such line is named with its line number and text, and
// the file goes on.
TEST_F(ConfigFileTest, ANumberNotReadWholeOrAMissingValueIsNamedAndTheFileGoesOn)
{
    struct Case {
        const char* line;
        const char* report;
    } cases[] = {
        {"ZNX_ACQ_NUM_BUFFERS 3x10", "Invalid Number (3x10) for Parameter ZNX_ACQ_NUM_BUFFERS"},
        {"ZNX_ACQ_NUM_BUFFERS 0x10", "Invalid Number (0x10)"},
        {"ZNX_ROI_YLENGTH 4.8e2", "Invalid Number (4.8e2)"},
        {"ZNX_CAM_SRC_DEPTH -", "Invalid Number (-)"},
        {"ZNX_CAM_SRC_DEPTH --8", "Invalid Number (--8)"},
        {"ZNX_ACQ_XSUB", "Missing Value for Parameter ZNX_ACQ_XSUB"},
        {"ZNX_ROI_XLENGTH -5", "Number (-5) Out of Range for Parameter ZNX_ROI_XLENGTH"},
        {"ZNX_ROI_XLENGTH 4294967296", "Number (4294967296) Out of Range"},
        {"ZNX_TIMERA1_PERIOD_NS -1", "Number (-1) Out of Range"},
        {"ZNX_TIMERA1_PERIOD_NS 18446744073709551616", "Number (18446744073709551616) Out of Range"},
        {"ZNX_BIT_SHIFT 2147483648", "Number (2147483648) Out of Range"},
        {"ZNX_ACQ_BLOCKING 99999999999999999999", "Out of Range"},
        {"ZNX_ACQ_FIELD_MODE 99", "Invalid Value (99) for Parameter ZNX_ACQ_FIELD_MODE"},
        {"ZNX_ACQ_FIELD_MODE 3221358336", "Invalid Value (3221358336)"}, // another parameter's entry
        // Another parameter's entry, or a value name of no parameter, by name.
        {"ZNX_ACQ_FIELD_MODE ZNX_CAM_AREASCAN_ROI",
         "Invalid Value (ZNX_CAM_AREASCAN_ROI) for Parameter ZNX_ACQ_FIELD_MODE"},
        {"ZNX_ACQ_FIELD_MODE ZNX_ENABLE", "Invalid Value (ZNX_ENABLE) for Parameter ZNX_ACQ_FIELD_MODE"},
        // The source colour takes its own entries, mono and RGB: any other fails the settings together.
        {"ZNX_CAM_SRC_COL 99", "Invalid Value (99) for Parameter ZNX_CAM_SRC_COL"},
        {"ZNX_CAM_SRC_COL ZNX_ACQ_FRAME_21",
         "Invalid Value (ZNX_ACQ_FRAME_21) for Parameter ZNX_CAM_SRC_COL"},
        // The save writes a value, and an IO method's mask, and nothing after them.
        {"ZNX_ROI_YLENGTH 480 junk", "Unexpected Text (junk) after the Value of Parameter ZNX_ROI_YLENGTH"},
        {"ZNX_ROI_YLENGTH 480 #note", "Unexpected Text (#note) after the Value"},
        {"ZNX_ACQ_NUM_BUFFERS 3 5 7", "Unexpected Text (5) after the Value of Parameter ZNX_ACQ_NUM_BUFFERS"},
        {"ZNX_ACQ_FIELD_MODE ZNX_ACQ_FRAME_21 x", "Unexpected Text (x) after the Value"},
        {"ZNX_IO_TTLOUT_CH1 ZNX_IO_METHOD_BIT_SET 1 junk",
         "Unexpected Text (junk) after the Value of Parameter ZNX_IO_TTLOUT_CH1"},
        {"ZNX_IO_TTLOUT_CH1 ZNX_IO_METHOD_BIT_SET 1x", "Invalid Mask (1x) for Parameter ZNX_IO_TTLOUT_CH1"},
        {"ZNX_IO_TTLOUT_CH1 ZNX_IO_METHOD_BIT_SET 256", "Invalid Mask (256)"},
        {"ZNX_IO_TTLOUT_CH1 ZNX_IO_METHOD_BIT_SET -1", "Invalid Mask (-1)"},
        // A sign or a point first is a number written wrong, never a value name that ends the file.
        {"ZNX_ROI_YLENGTH +480", "Invalid Number (+480) for Parameter ZNX_ROI_YLENGTH"},
        {"ZNX_ACQ_NUM_BUFFERS .5", "Invalid Number (.5)"},
        {"ZNX_TIMERA1_PERIOD_NS +40000", "Invalid Number (+40000)"},
        {"ZNX_BIT_SHIFT +2", "Invalid Number (+2)"},
        {"ZNX_IO_TTLOUT_CH1 ZNX_IO_METHOD_BIT_SET +1", "Invalid Mask (+1)"},
        // Parameters named by another parameter's values, by the generic names, or by values of no name
        // take those values alone: a number or name of none is named, never stored or left to fail the
        // final commit (and with it the whole file).
        {"ZNX_ACQ_YSUB 5", "Invalid Value (5) for Parameter ZNX_ACQ_YSUB"},
        {"ZNX_ACQ_YSUB ZNX_ENABLE", "Invalid Value (ZNX_ENABLE) for Parameter ZNX_ACQ_YSUB"},
        {"ZNX_CAMTRIG_DELAY_MODE_D1CAM -5", "Invalid Value (-5) for Parameter ZNX_CAMTRIG_DELAY_MODE_D1CAM"},
        {"ZNX_CAMTRIG_DELAY_MODE_D2CAM 7", "Invalid Value (7) for Parameter ZNX_CAMTRIG_DELAY_MODE_D2CAM"},
        {"ZNX_ACQ_BLOCKING -5", "Invalid Value (-5) for Parameter ZNX_ACQ_BLOCKING"},
        {"ZNX_ACQ_BLOCKING 0", "Invalid Value (0) for Parameter ZNX_ACQ_BLOCKING"},
        {"ZNX_ACQ_CONTINUOUS 3", "Invalid Value (3) for Parameter ZNX_ACQ_CONTINUOUS"},
        {"ZNX_ACQ_CHAIN ZNX_ACQ_X2", "Invalid Value (ZNX_ACQ_X2) for Parameter ZNX_ACQ_CHAIN"},
        {"ZNX_CAM_DATA_VALID 9", "Invalid Value (9) for Parameter ZNX_CAM_DATA_VALID"},
        {"ZNX_IO_CCIO_OUT 9", "Invalid Value (9) for Parameter ZNX_IO_CCIO_OUT"},
        {"ZNX_IO_TTL_OUT -5", "Invalid Value (-5) for Parameter ZNX_IO_TTL_OUT"},
        {"ZNX_LUT_CORRECT 4", "Invalid Value (4) for Parameter ZNX_LUT_CORRECT"},
        {"ZNX_LUT_BYPASS 4", "Invalid Value (4) for Parameter ZNX_LUT_BYPASS"},
        {"ZNX_DATARATE_TEST 4", "Invalid Value (4) for Parameter ZNX_DATARATE_TEST"},
        {"ZNX_IO_OPTO_A_OUT 4", "Invalid Value (4) for Parameter ZNX_IO_OPTO_A_OUT"},
        {"ZNX_DST_ALIGNMENT 1", "Invalid Value (1) for Parameter ZNX_DST_ALIGNMENT"},
        {"ZNX_FIFO_BUFFER_COUNT -5", "Number (-5) Out of Range for Parameter ZNX_FIFO_BUFFER_COUNT"},
        // The timers in microseconds and nanoseconds are numbers.
        {"ZNX_TIMERA1_PERIOD -5", "Number (-5) Out of Range for Parameter ZNX_TIMERA1_PERIOD"},
        {"ZNX_LINETRIG_TIMER_PERIOD -5", "Number (-5) Out of Range"},
        {"ZNX_TIMERM1_WIDTH -5", "Number (-5) Out of Range for Parameter ZNX_TIMERM1_WIDTH"},
        {"ZNX_TIMERM2_WIDTH 4294967296", "Number (4294967296) Out of Range for Parameter ZNX_TIMERM2_WIDTH"},
        {"ZNX_TIMERD1_VALUE -5", "Number (-5) Out of Range for Parameter ZNX_TIMERD1_VALUE"},
        {"ZNX_TIMERD2_VALUE -5", "Number (-5) Out of Range for Parameter ZNX_TIMERD2_VALUE"},
        {"ZNX_TIMERD2_VALUE_NS -5", "Number (-5) Out of Range for Parameter ZNX_TIMERD2_VALUE_NS"},
        // A count is a number: never negative, within 32 bits, never a name.
        {"ZNX_ACQ_SKIP -5", "Number (-5) Out of Range for Parameter ZNX_ACQ_SKIP"},
        {"ZNX_ACQ_SKIP 4294967296", "Number (4294967296) Out of Range for Parameter ZNX_ACQ_SKIP"},
        {"ZNX_ACQ_SKIP ZNX_ENABLE", "Invalid Value (ZNX_ENABLE) for Parameter ZNX_ACQ_SKIP"},
        {"ZNX_ACQ_NUM_BUFFERS ZNX_ENABLE", "Invalid Value (ZNX_ENABLE) for Parameter ZNX_ACQ_NUM_BUFFERS"},
        {"ZNX_TIMERA1_PERIOD_NS ZNX_ACQ_FRAME_21", "Invalid Value (ZNX_ACQ_FRAME_21) for Parameter"},
        {"ZNX_BIT_SHIFT ZNX_DISABLE", "Invalid Value (ZNX_DISABLE) for Parameter ZNX_BIT_SHIFT"},
        // Actions and the board's own values are no settings of a file, whatever the value.
        {"ZNX_INTRPT_SET 2", "Parameter ZNX_INTRPT_SET is Not a Setting a Configuration File may Hold"},
        {"ZNX_INTRPT_CLR -5", "Parameter ZNX_INTRPT_CLR is Not a Setting"},
        {"ZNX_MERGE_INTRPT_SET 2", "Parameter ZNX_MERGE_INTRPT_SET is Not a Setting"},
        {"ZNX_MERGE_INTRPT_CLR 2", "Parameter ZNX_MERGE_INTRPT_CLR is Not a Setting"},
        {"ZNX_BUF_SET 0", "Parameter ZNX_BUF_SET is Not a Setting"},
        {"ZNX_BUF_SET_COLOUR 255", "Parameter ZNX_BUF_SET_COLOUR is Not a Setting"},
        {"ZNX_DUMMY_PARAM 0", "Parameter ZNX_DUMMY_PARAM is Not a Setting"},
        {"ZNX_REV_FW_FLASH 1", "Parameter ZNX_REV_FW_FLASH is Not a Setting"},
        {"ZNX_NUM_BOARDS 5", "Parameter ZNX_NUM_BOARDS is Not a Setting"},
        {"ZNX_LUT_INFO ZNX_ENABLE", "Parameter ZNX_LUT_INFO is Not a Setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = write("bad.cfg", std::string("ZNX_CAM_ACTIVE_XLENGTH 800\n") + c.line +
                                                      "\nZNX_CAM_ACTIVE_YLENGTH 600\n");
        clearReports();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(path, &st);
        EXPECT_EQ(st, 0) << "the final commit's status";
        EXPECT_TRUE(reported(c.report)) << lastReport();
        EXPECT_TRUE(reported(std::string("Configuration File Line 2 Not Applied: ") + c.line + " ("))
            << lastReport();
        EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_YLENGTH), 600u) << "lines after are applied";
        EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 800u) << "completed";
        EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), 600u);
        EXPECT_NE(get32(h, ZNX_ACQ_NUM_BUFFERS), 3u);
        EXPECT_NE(get32(h, ZNX_ACQ_NUM_BUFFERS), 16u);
        EXPECT_EQ(get32(h, ZNX_ACQ_FIELD_MODE), ZNX_ACQ_FRAME_12);
        uint64_t io = ZNX_IO_METHOD_BIT_SET;
        ASSERT_EQ(ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &io), 0);
        EXPECT_EQ(io & 0xFFu, 0u);
        ZNX_Close(&h);
        destroyHandles();
    }
}

// A camera reports an active width that is no image width (the save writes it as it reads it): a file
// whose width line is refused, empty or missing fills the width from what the channel holds, never from
// that length, so the file's other values apply and only the bad line is named.
TEST_F(ConfigFileTest, AWidthLineRefusedOrMissingIsFilledFromWhatTheChannelHolds)
{
    const char* widths[] = {"ZNX_ROI_XLENGTH 700abc\n", "ZNX_ROI_XLENGTH 4.8e2\n", "ZNX_ROI_XLENGTH 0x10\n",
                            "ZNX_ROI_XLENGTH\n", ""};
    for (const char* width : widths) {
        SCOPED_TRACE(*width != '\0' ? width : "no width line");
        const std::string file = std::string("ZNX_CAM_ACTIVE_XLENGTH 4294967295\nZNX_ACQ_NUM_BUFFERS 5\n") +
                                 width + "ZNX_ROI_YLENGTH 240\nZNX_TIMERA1_PERIOD_NS 40000\n";
        clearReports();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(write("width.cfg", file), &st);
        EXPECT_EQ(st, 0) << lastReport();
        EXPECT_FALSE(reported("Refused with the File's Other Values")) << lastReport();
        EXPECT_FALSE(reported("exceeds the Memory")) << lastReport();
        EXPECT_EQ(reported("Line 3 Not Applied: ZNX_ROI_XLENGTH"), *width != '\0') << lastReport();
        EXPECT_FALSE(reported("Line 1 Not Applied")) << lastReport();
        EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 640u) << "the width the channel held";
        EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), 5u);
        EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), 240u);
        ZNX_Close(&h);
    }
}

// The values of a file that the board refuses together: each line behind the refusal is named with its
// number, text and reason, also those of reasons the commit meets only once the first is out of the way;
// lines of no part in it are not named; the open returns the commit's refusal.
TEST_F(ConfigFileTest, LinesRefusedTogetherAreEachNamedWithTheirReason)
{
    struct Case {
        const char* file;
        std::vector<std::string> named;
        std::vector<std::string> unnamed;
    } cases[] = {
        {"ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_ROI_SRC_XOFFSET 900\nZNX_CAM_ACTIVE_YLENGTH 600\n",
         {"Line 1 Refused with the File's Other Values: ZNX_CAM_ACTIVE_XLENGTH 800 (Source ROI X Offset "
          "(900) "
          "Exceeds Active Area (800))",
          "Line 2 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 900 (Source ROI X Offset (900) "
          "Exceeds Active Area (800))"},
         {"Line 3 Refused", "Not Applied"}},
        {"ZNX_ROI_SRC_XOFFSET 900\nZNX_ACQ_NUM_BUFFERS 3\nZNX_ROI_SRC_YOFFSET 700\nZNX_BIT_SHIFT 40\n",
         {"Line 1 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 900 (Source ROI X Offset",
          "Line 3 Refused with the File's Other Values: ZNX_ROI_SRC_YOFFSET 700 (Source ROI Y Offset",
          "Line 4 Refused with the File's Other Values: ZNX_BIT_SHIFT 40 (The overall bit shift value"},
         {"Line 2 Refused", "Not Applied"}},
        // A line refused at its own set has no part in the refusal of the values together.
        {"ZNX_REV_SW_MAJOR 9\nZNX_ROI_SRC_XOFFSET 900\n",
         {"Line 1 Not Applied: ZNX_REV_SW_MAJOR 9 (",
          "Line 2 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 900 (Source ROI X Offset"},
         {"Line 1 Refused"}},
        // The buffers' host reordering refuses the image: its reason too is the lines' reason, and the
        // board reports it once, for the commit.
        {"ZNX_CAM_HTAP_NUM 4\nZNX_CAM_HTAP_TYPE ZNX_CAM_HTAP_OFFSET_1\nZNX_CAM_ACTIVE_XLENGTH 642\n"
         "ZNX_ROI_XLENGTH 642\nZNX_TIMERA1_PERIOD_NS 40000\n",
         {"Line 3 Refused with the File's Other Values: ZNX_CAM_ACTIVE_XLENGTH 642 (Image width 642 does not "
          "split into the taps of processing mode 14)",
          "Line 4 Refused with the File's Other Values: ZNX_ROI_XLENGTH 642 (Image width 642 does not split"},
         {"Line 5 Refused", "Not Applied", " ()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clearReports();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(write("together.cfg", c.file), &st);
        EXPECT_NE(st, 0) << "the commit's refusal";
        for (const std::string& text : c.named)
            EXPECT_TRUE(reported(text)) << text;
        for (const std::string& text : c.unnamed)
            EXPECT_FALSE(reported(text)) << text;
        ASSERT_FALSE(reports().empty());
        const Report last = reports().back();
        EXPECT_EQ(last.text.find("Configuration File"), std::string::npos)
            << "the commit's own reason comes last: " << last.text;
        // The trials of the search report nothing: the board's reason comes once, from the commit.
        size_t own = 0;
        for (const Report& r : reports())
            own += r.text == last.text;
        EXPECT_EQ(own, 1u) << last.text;
        ZNX_Close(&h);
    }
}

TEST_F(ConfigFileTest, ALongLineIsOneLine)
{
    // A comment long enough to have been cut into pieces, with a setting in its tail.
    const std::string path =
        write("long.cfg", "#" + std::string(300, 'c') + " ZNX_CAM_ACTIVE_XLENGTH 100\n" + "ZNX_COMMS_SPEED," +
                              std::string(400, ' ') + "19200" + std::string(600, ' ') + "\n");
    ZnxStatus st = 0;
    ZnxHandle h = openWithFile(path, &st);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_XLENGTH), 640u) << "the tail of a comment is never a setting";
    EXPECT_EQ(get32(h, ZNX_COMMS_SPEED), 19200u);
}

TEST_F(ConfigFileTest, CompletionFillsLengthsAndColourFormat)
{
    ZnxStatus st = 0;
    ZnxHandle h = openWithFile(write("comments.cfg", "# nothing but comments\n#\n"), &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 640u);
    ZNX_Close(&h);

    h = openWithFile(write("rgb.cfg", "ZNX_CAM_SRC_COL 3\nZNX_CAM_ACTIVE_XLENGTH 320\nZNX_ROI_YLENGTH 10\n"),
                     &st);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_EQ(get32(h, ZNX_BUS_FORMAT), ZNX_BUS_FORMAT_RGB8);
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 320u);
    EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), 10u) << "set by the file, not completed";
    ZNX_Close(&h);

    h = openWithFile(write("serial.cfg", "ZNX_CAM_ACTIVE_XLENGTH 320\n"), &st, ZNX_CONFIG_COMMS_ONLY);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 640u) << "a serial-only channel gets no completion";
}

TEST_F(ConfigFileTest, UnreadableEmptyAndGarbageFilesAreReportedNotFatal)
{
    ZnxStatus st = 0;
    clearReports();
    ZnxHandle h = openWithFile((dir_.path() / "missing.cfg").string(), &st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(reported("Failed to Open Configuration File")) << lastReport();
    ZNX_Close(&h);

    clearReports();
    h = openWithFile(write("empty.cfg", ""), &st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(reported("Zero Lines in Configuration File")) << lastReport();
    ZNX_Close(&h);

    std::mt19937 random(7);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    h = openWithFile(write("garbage.cfg", garbage), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_XLENGTH), 640u);
}

TEST_F(ConfigFileTest, ParserRefusesMissingArguments)
{
    SxnConfigLine* lines = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(ZNX_ConfigFileParse(nullptr, &count, "x", nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(ZNX_ConfigFileParse(&lines, nullptr, "x", nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(ZNX_ConfigFileParse(&lines, &count, nullptr, nullptr), ZNX_STATUS_BAD_PARAMETER);
    SxnConfigLine* notNull = reinterpret_cast<SxnConfigLine*>(&count);
    EXPECT_EQ(ZNX_ConfigFileParse(&notNull, &count, "x", nullptr), ZNX_STATUS_BAD_PARAMETER);
    ASSERT_EQ(
        ZNX_ConfigFileParse(&lines, &count, write("two.cfg", "A B C D\nonly\n# c\nE,F\n").c_str(), nullptr),
        0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(lines[0].szExtra, "C");
    EXPECT_STREQ(lines[1].szName, "E");
    EXPECT_STREQ(lines[1].szExtra, "");
    VHL_Free(reinterpret_cast<void**>(&lines));
}

TEST_F(ConfigFileTest, SaveWritesTheGrammarAndLoadsBackToTheSameSettings)
{
    ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_CAM_SRC_COL, 3), 0);
    ASSERT_EQ(set32(h, ZNX_CAM_ACTIVE_XLENGTH, 1280), 0);
    ASSERT_EQ(set32(h, ZNX_IO_TTLOUT_CH1, ZNX_IO_METHOD_BIT_SET | 1), 0);
    ASSERT_EQ(set32(h, ZNX_IO_422OUT_CH2, 0x23000000 | 1), 0); // bit 0 is the parameter's own line
    ASSERT_EQ(set32(h, ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_RGB8), 0);
    ASSERT_EQ(set32(h, ZNX_COMMS_SPEED | ZNX_PARAM_FLAG_COMMIT, 57600), 0);
    ASSERT_EQ(set32(h, ZNX_BIT_SHIFT, static_cast<uint32_t>(-2)), 0);
    uint64_t ns = 8000; // a whole number of board clocks
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_TIMERM1_WIDTH_NS, &ns), 0);
    const std::string path = (dir_.path() / "saved.cfg").string();
    ASSERT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(path.c_str())), 0)
        << lastReport();
    const std::string text = read(path);
    EXPECT_EQ(text.rfind("# ==========================\n# Zarnic Configuration File\n# " + path + "\n", 0),
              0u);
    EXPECT_NE(text.find("\nZNX_BOARD_TYPE,                 ZNX_DIGITAL\n"), std::string::npos);
    EXPECT_NE(text.find("\nZNX_IO_TTLOUT_CH1," + std::string(14, ' ') + "ZNX_IO_METHOD_BIT_SET," +
                        std::string(10, ' ') + "1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("\nZNX_IO_422OUT_CH2," + std::string(14, ' ') + "ZNX_IO_METHOD_BIT_TIMERM2_NEG_CH4,1\n"),
        std::string::npos);
    EXPECT_NE(text.find("\nZNX_ACQ_BLOCKING," + std::string(15, ' ') + "ZNX_ENABLE\n"), std::string::npos);
    EXPECT_NE(text.find("\nZNX_CAM_SRC_COL," + std::string(16, ' ') + "ZNX_CAM_SRC_RGB\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nZNX_BIT_SHIFT," + std::string(18, ' ') + "-2\n"), std::string::npos);
    EXPECT_EQ(text.find("ZNX_DST_ALIGNMENT"), std::string::npos) << "no value name, no line";
    EXPECT_EQ(text.find("ZNX_IO_CCIO,"), std::string::npos) << "line levels 0 have no name";
    EXPECT_EQ(text.back(), '\n');

    // Every saved line comes back on a fresh channel.
    ASSERT_EQ(ZNX_Close(&h), 0);
    ZnxStatus st = 0;
    clearReports();
    ZnxHandle again = openWithFile(path, &st);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_FALSE(reported("Not Applied")) << lastReport();
    const std::string path2 = (dir_.path() / "saved2.cfg").string();
    ASSERT_EQ(ZNX_Action(again, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(path2.c_str())), 0);
    std::string text2 = read(path2);
    text2.replace(text2.find(path2), path2.size(), path);
    EXPECT_EQ(text2, text);
    EXPECT_EQ(get32(again, ZNX_COMMS_SPEED), 57600u);
    EXPECT_EQ(get32(again, ZNX_CAM_ACTIVE_XLENGTH), 1280u);
}

TEST_F(ConfigFileTest, SaveSectionsAndFailures)
{
    ZnxHandle h = open();
    const std::string path = (dir_.path() / "two.cfg").string();
    ASSERT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_CAMERA | ZNX_SAVE_SYSTEM,
                         const_cast<char*>(path.c_str())),
              0);
    EXPECT_EQ(read(path), "# ==========================\n# Zarnic Configuration File\n# " + path +
                              "\n# ==========================\n\n");
    ASSERT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_APPLICATION, const_cast<char*>(path.c_str())),
              0);
    EXPECT_NE(read(path).find("# Application Specific Settings\n# -----------------------------\n"),
              std::string::npos);
    EXPECT_EQ(read(path).find("# Camera Specific Settings"), std::string::npos);

    clearReports();
    const std::string nowhere = (dir_.path() / "no-such-folder" / "x.cfg").string();
    EXPECT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(nowhere.c_str())),
              ZNX_STATUS_FILE_OPEN_FAILED);
    EXPECT_TRUE(reports().empty()) << "a file that cannot be created is not reported";
}

TEST_F(ConfigFileTest, SaveThroughASymbolicLinkReplacesItsTargetAndKeepsPermissions)
{
    ZnxHandle h = open();
    const fs::path target = dir_.path() / "real.cfg";
    const fs::path link = dir_.path() / "link.cfg";
    write("real.cfg", "old contents\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("real.cfg", link);
    ASSERT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(link.c_str())), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read(target.string()).find("# Zarnic Configuration File"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        files += entry.path().filename().string().rfind("real.cfg.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 0u);
    // Links that name each other name no file: the save fails and both stay links.
    fs::create_symlink("loop.b", dir_.path() / "loop.a");
    fs::create_symlink("loop.a", dir_.path() / "loop.b");
    const std::string loop = (dir_.path() / "loop.a").string();
    EXPECT_EQ(ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(loop.c_str())),
              ZNX_STATUS_FILE_OPEN_FAILED);
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "loop.a"));
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "loop.b"));
}

// Every change of the process umask to 0, seen through this definition: the board library binds
// to it (the test program exports it). Other threads would create world-writable files meanwhile.
std::atomic<int> g_umaskZero{0};

} // namespace

extern "C" __attribute__((visibility("default"))) mode_t umask(mode_t mask) noexcept
{
    if (mask == 0)
        ++g_umaskZero;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

TEST_F(ConfigFileTest, SaveLeavesTheProcessUmaskAloneAndANewFileTakesIt)
{
    ZnxHandle h = open();
    const mode_t previous = ::umask(027);
    g_umaskZero = 0;
    const fs::path path = dir_.path() / "fresh.cfg";
    const ZnxStatus st = ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(path.c_str()));
    ::umask(previous);
    ASSERT_EQ(st, 0) << lastReport();
    EXPECT_EQ(g_umaskZero.load(), 0) << "the save never clears the umask";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

} // namespace

// The search for the lines behind a refused file works out the board's settings only: it builds no
// buffers and reaches nothing of the board, so what the board sees of a refused open is the same however
// many lines the file changes, and the same as for a file the board takes.
TEST_F(ConfigFileTest, TheSearchBehindARefusalReachesNothingOfTheBoard)
{
    const std::string head =
        "ZNX_ACQ_NUM_BUFFERS 4\nZNX_CAM_ACTIVE_XLENGTH 640\nZNX_CAM_ACTIVE_YLENGTH 480\n";
    const std::string lines =
        "ZNX_TIMERA1_PERIOD_NS 40000\nZNX_TIMERM1_WIDTH_NS 8000\nZNX_TIMERM2_WIDTH_NS 8000\n"
        "ZNX_BIT_SHIFT -2\nZNX_ACQ_FIELD_MODE ZNX_ACQ_FRAME_21\nZNX_ROI_YLENGTH 240\n";
    const std::vector<RequestKind> kinds = {{"vhldma0_0", vhkd::ioctl::MemoryLockImage},
                                            {"vhldma0_0", vhkd::ioctl::MemoryLockRisc},
                                            {"vhldma0_0", vhkd::ioctl::MemoryUnlock},
                                            {"vhldma0_0", vhkd::ioctl::MemoryFlush}};
    const RequestCounts taken = openCounting(head + lines + "ZNX_CAMTRIG_MULTIPLIER 1\n", true, kinds);
    const RequestCounts alone = openCounting(head + "ZNX_CAMTRIG_MULTIPLIER 0\n", false, kinds);
    EXPECT_TRUE(reported("Line 4 Refused with the File's Other Values: ZNX_CAMTRIG_MULTIPLIER 0"))
        << lastReport();
    const RequestCounts more = openCounting(head + lines + "ZNX_CAMTRIG_MULTIPLIER 0\n", false, kinds);
    EXPECT_TRUE(reported("Line 10 Refused with the File's Other Values: ZNX_CAMTRIG_MULTIPLIER 0"))
        << lastReport();
    ASSERT_NE(taken.at(kinds[0]), 0u) << "the open builds the buffers";
    for (const auto& kind : kinds)
        EXPECT_EQ(more.at(kind), alone.at(kind)) << kind.first << " " << kind.second;
    // The refused open's own commit finds its refusal before it builds any buffers; the open of a file
    // the board takes builds them.
    for (const auto& kind : {kinds[0], kinds[1]})
        EXPECT_LT(alone.at(kind), taken.at(kind)) << kind.first << " " << kind.second;
}

// A line of the firmware update is an action, no setting: it is refused by name, the file's other lines
// apply, and opening the channel writes nothing to the board's flash.
TEST_F(ConfigFileTest, AFirmwareUpdateLineIsRefusedByNameAndNeverRuns)
{
    const RequestKind writeEnable{"vhlenum0", vhkd::ioctl::EnumWriteEnable};
    const std::string flash = "ZNX_REV_FW_FLASH 1\nZNX_CAM_ACTIVE_XLENGTH 800\n";
    for (const char* last : {"ZNX_ROI_SRC_XOFFSET 100\n", "ZNX_ROI_SRC_XOFFSET 900\n"}) {
        SCOPED_TRACE(last);
        const bool taken = std::strstr(last, "900") == nullptr;
        const size_t without =
            openCounting(std::string("ZNX_CAM_ACTIVE_XLENGTH 800\n") + last, taken, {writeEnable})
                .at(writeEnable);
        EXPECT_EQ(openCounting(flash + last, taken, {writeEnable}).at(writeEnable), without)
            << "the flash was written";
        EXPECT_TRUE(reported("Configuration File Line 1 Not Applied: ZNX_REV_FW_FLASH 1 (")) << lastReport();
    }
}

// The save writes only what a file line may set.
TEST_F(ConfigFileTest, TheSaveWritesOnlyWhatALineMaySet)
{
    for (const ParamNameEntry* p = g_asSxnParamNames; p->ulId != 0; ++p)
        if (SXN_ConfigSaveWrites(p->ulId)) {
            EXPECT_TRUE(SXN_ConfigFileMaySet(p->ulId))
                << p->szName << ": the save writes what the load refuses";
        }
}

// Two channels that apply refused files at once, each open on a thread of its own: each names its own
// lines, and neither search's trials report anything.
TEST_F(ConfigFileTest, TwoChannelsRefusingTheirFilesAtOnceEachNameTheirOwnLines)
{
    const std::string files[2] = {
        write("first.cfg", "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_ROI_SRC_XOFFSET 900\nZNX_BIT_SHIFT -2\n"),
        write("second.cfg", "ZNX_ACQ_NUM_BUFFERS 3\nZNX_CAM_ACTIVE_YLENGTH 400\nZNX_ROI_SRC_YOFFSET 500\n")};
    configure({sxntest::Board{0, {"CameraLink", "CameraLink"}}});
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        clearReports();
        ZnxHandle h[2] = {create(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_1),
                          create(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2)};
        ZnxStatus st[2] = {0, 0};
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(ZNX_ParameterSet(h[k], ZNX_CONFIG_FILE, const_cast<char*>(files[k].c_str())), 0);
        std::thread other([&] { st[1] = ZNX_Open(h[1]); });
        st[0] = ZNX_Open(h[0]);
        other.join();
        EXPECT_NE(st[0], 0);
        EXPECT_NE(st[1], 0);
        for (const char* text : {"Line 1 Refused with the File's Other Values: ZNX_CAM_ACTIVE_XLENGTH 800 "
                                 "(Source ROI X Offset (900)",
                                 "Line 2 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 900 "
                                 "(Source ROI X Offset (900)",
                                 "Line 2 Refused with the File's Other Values: ZNX_CAM_ACTIVE_YLENGTH 400 "
                                 "(Source ROI Y Offset (500)",
                                 "Line 3 Refused with the File's Other Values: ZNX_ROI_SRC_YOFFSET 500 "
                                 "(Source ROI Y Offset (500)"})
            EXPECT_TRUE(reported(text)) << text << "\n" << lastReport();
        for (const char* text : {"Line 3 Refused with the File's Other Values: ZNX_BIT_SHIFT",
                                 "Line 1 Refused with the File's Other Values: ZNX_ACQ_NUM_BUFFERS"})
            EXPECT_FALSE(reported(text)) << text;
        size_t own = 0;
        for (const Report& r : reports())
            own += r.text.find("Configuration File") == std::string::npos;
        EXPECT_EQ(own, 2u) << "each commit's reason once";
        for (ZnxHandle& handle : h)
            ZNX_Close(&handle);
    }
}

// Every parameter whose values are names, given a number of none of them: the line is named, and never
// refuses the whole file by failing its final commit (the timers in microseconds once stored -5 as
// 4294967291 and the file's commit refused it). The parameters whose lines take such a number (-5, or
// 1234567) are only those named below.
TEST_F(ConfigFileTest, ANumberOutOfAParametersSetNeverRefusesTheWholeFile)
{
    std::vector<std::string> anyNumber;
    for (const ParamNameEntry* p = g_asSxnParamNames; p->ulId != 0; ++p) {
        if (SXN_ConfigValueForm(p->ulId) != SxnValueForm::Named)
            continue;
        const std::string line = std::string(p->szName) + " -5";
        SCOPED_TRACE(line);
        clearReports();
        ZnxStatus st = 0;
        ZnxHandle h = openWithFile(
            write("set.cfg", "ZNX_CAM_ACTIVE_XLENGTH 800\n" + line + "\n" + p->szName + " 1234567\n"), &st);
        EXPECT_EQ(st, 0) << "the file was refused: " << lastReport();
        // Named, or refused as no parameter of a file (an address) with the rest of the file.
        const bool judged = (reported("Configuration File Line 2 Not Applied") &&
                             reported("Configuration File Line 3 Not Applied")) ||
                            reported(std::string("Invalid Parameter (") + p->szName + ")");
        if (!judged)
            anyNumber.push_back(p->szName);
        ZNX_Close(&h);
        destroyHandles();
    }
    // The IO lines' states and the outputs' method words (a number stands for a method and its mask).
    const std::vector<std::string> expected = {
        "ZNX_IO_CCIO_A",      "ZNX_IO_LVDS_A",      "ZNX_IO_CCIO_B",      "ZNX_IO_LVDS_B",
        "ZNX_IO_OPTO",        "ZNX_IO_CCIO",        "ZNX_IO_CCOUT",       "ZNX_IO_OPTO_A",
        "ZNX_IO_OPTO_B",      "ZNX_IO_422OUT_CHX",  "ZNX_IO_422OUT_CH1",  "ZNX_IO_422OUT_CH2",
        "ZNX_IO_422OUT_CH3",  "ZNX_IO_422OUT_CH4",  "ZNX_IO_OPTOOUT_CHX", "ZNX_IO_OPTOOUT_CH1",
        "ZNX_IO_OPTOOUT_CH2", "ZNX_IO_OPTOOUT_CH3", "ZNX_IO_OPTOOUT_CH4", "ZNX_IO_TTLOUT_CHX",
        "ZNX_IO_TTLOUT_CH1",  "ZNX_IO_TTLOUT_CH2",  "ZNX_IO_TTLOUT_CH3",  "ZNX_IO_TTLOUT_CH4",
        "ZNX_IO_CCOUT_CHX",   "ZNX_IO_CCOUT_CH1",   "ZNX_IO_CCOUT_CH2",   "ZNX_IO_CCOUT_CH3",
        "ZNX_IO_CCOUT_CH4"};
    EXPECT_EQ(anyNumber, expected);
}
