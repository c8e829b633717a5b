// Configuration files and the software trigger of the current stream's device over the system's
// producer on the virtual board: ".zcf" names in any case go to the producer, other names become
// GenICam configuration zips (judged by Python's zipfile); a stream whose device is not open, and
// rows other than streams, are left alone.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "first_rows.h"
#include "reported_errors.h"
#include "system_producer_test.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes of a register of any DMA channel in the virtual board's request log.
size_t WritesOf(uint32_t address)
{
    size_t writes = 0;
    for (const auto& request : vhkd::vboard::requestLog())
        for (size_t i = 0; i + sizeof(vhkd::RegOp) <= request.input.size(); i += sizeof(vhkd::RegOp)) {
            vhkd::RegOp op;
            std::memcpy(&op, request.input.data() + i, sizeof op);
            if (request.device.rfind("vhldma", 0) == 0 &&
                vhkd::regop::opClass(op.op) == vhkd::regop::ClassWrite && op.address == address)
                ++writes;
        }
    return writes;
}

constexpr uint32_t kSoftwareTriggerRegister = 0x18318;

class ConfigurationFiles : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        model_.UpdateQtModel();
        device_ = capturetest::FirstDeviceRow(model_.invisibleRootItem());
        stream_ = capturetest::FirstStreamRow(device_);
    }
    void OpenDevice()
    {
        model_.SelectItem(device_);
        model_.OpenDevice();
        ASSERT_TRUE(device_->IsOpen());
        model_.SelectItem(stream_);
    }
    std::string PortText(const char* name)
    {
        std::string value;
        device_->GetDevice()->GetDevice()->GetPort()->GetStdString(name, value);
        return value;
    }
    uint64_t PortNumber(const char* name)
    {
        uint64_t value = 0;
        device_->GetDevice()->GetDevice()->GetPort()->GetUint64(name, value);
        return value;
    }
    QString Name(const std::string& name) const
    {
        return QString::fromStdString((dir_.path() / name).string());
    }
    fs::path File(const std::string& name) const { return dir_.path() / name; }
    // The messages of the error rows reported since the first `first` rows.
    std::vector<std::string> ErrorsSince(size_t first)
    {
        std::vector<std::string> errors;
        for (size_t i = first; i < reports_.records().size(); ++i)
            if (reports_.records()[i].GetSeverity() == ErrorSeverity::Error)
                errors.push_back(reports_.records()[i].GetMessage());
        return errors;
    }
    // One error a part, in order, each holding its part.
    static void ExpectEach(const std::vector<std::string>& errors, const std::vector<std::string>& parts)
    {
        ASSERT_EQ(errors.size(), parts.size()) << ::testing::PrintToString(errors);
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(parts[i]), std::string::npos) << errors[i];
    }
    // The entry names of a zip as Python's zipfile lists them, one a line; empty when it cannot.
    static std::string ZipEntries(const fs::path& zip)
    {
        return vhtest::commandOutput(
            "/usr/bin/python3 -c \"import sys, zipfile; "
            "print('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))\" '" +
            zip.string() + "' 2>/dev/null");
    }

    vhtest::ScopedTempDir dir_{"configfiles"};
    capturetest::ReportedErrors reports_;
    CGenTLModel model_;
    CGenTLItemDevice* device_ = nullptr;
    CGenTLItemStream* stream_ = nullptr;
};

} // namespace

TEST_F(ConfigurationFiles, CameraConfigurationFilesOfAnyCaseGoThroughTheProducer)
{
    OpenDevice();
    model_.SaveConfigurationFile(Name("CAMERA.ZCF"));
    ASSERT_TRUE(fs::exists(File("CAMERA.ZCF")));
    const std::string saved = vhtest::readFile(File("CAMERA.ZCF"));
    EXPECT_FALSE(saved.empty());
    EXPECT_NE(saved.rfind("PK", 0), 0u) << "the producer's text, not a zip";
    EXPECT_FALSE(fs::exists(File("CAMERA.ZCF.zgcf")));
    EXPECT_EQ(PortText("ZNX_CONFIG_FILE"), "") << "the path is cleared after the command";

    // Mixed case loads through the producer too.
    fs::copy_file(File("CAMERA.ZCF"), File("camera.Zcf"));
    model_.LoadConfigurationFile(Name("camera.Zcf"));
    EXPECT_EQ(PortText("ZNX_CONFIG_FILE"), "");

    // The producer's own refusal reaches the caller; the path stays in the feature.
    try {
        model_.LoadConfigurationFile(Name("missing.ZcF"));
        ADD_FAILURE() << "loading a missing camera configuration file threw nothing";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Configuration file specified does not exist"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(PortText("ZNX_CONFIG_FILE"), File("missing.ZcF").string());
}

TEST_F(ConfigurationFiles, OtherNamesAreGenICamConfigurationZips)
{
    OpenDevice();
    model_.SaveConfigurationFile(Name("board.zgcf"));
    // Without a camera and with the stream closed: the producer's, interface's and device's maps.
    EXPECT_EQ(ZipEntries(File("board.zgcf")), "board.dev.gcf\nboard.int.gcf\nboard.sys.gcf\n");
    EXPECT_NO_THROW(model_.LoadConfigurationFile(Name("board.zgcf")));

    // ".gcf" is not the producer's: CConfigurationFile puts its zip beside the name.
    model_.SaveConfigurationFile(Name("camera.gcf"));
    EXPECT_FALSE(fs::exists(File("camera.gcf")));
    EXPECT_EQ(ZipEntries(File("camera.gcf.zgcf")),
              "camera.gcf.dev.gcf\ncamera.gcf.int.gcf\ncamera.gcf.sys.gcf\n");
    EXPECT_EQ(PortText("ZNX_CONFIG_FILE"), "") << "the producer was not asked";
}

TEST_F(ConfigurationFiles, TheSoftwareTriggerReachesTheBoard)
{
    OpenDevice();
    vhkd::vboard::clearRequestLog();
    model_.SoftwareTrigger();
    EXPECT_EQ(WritesOf(kSoftwareTriggerRegister), 1u);
}

TEST_F(ConfigurationFiles, NothingHappensWithoutAnOpenDeviceOrOnOtherRows)
{
    // A stream row whose device is closed.
    model_.SelectItem(stream_);
    vhkd::vboard::clearRequestLog();
    model_.SaveConfigurationFile(Name("closed.zcf"));
    model_.SaveConfigurationFile(Name("closed.zgcf"));
    model_.LoadConfigurationFile(Name("closed.zgcf"));
    model_.SoftwareTrigger();
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_EQ(WritesOf(kSoftwareTriggerRegister), 0u);

    // The open device's own row, its interface and its producer are no streams.
    OpenDevice();
    vhkd::vboard::clearRequestLog();
    for (QStandardItem* row : {static_cast<QStandardItem*>(device_), device_->QStandardItem::parent(),
                               device_->QStandardItem::parent()->QStandardItem::parent()}) {
        model_.SelectItem(row);
        model_.SaveConfigurationFile(Name("other.zcf"));
        model_.SaveConfigurationFile(Name("other.zgcf"));
        model_.SoftwareTrigger();
    }
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_EQ(WritesOf(kSoftwareTriggerRegister), 0u);
    EXPECT_TRUE(reports_.records().empty() ||
                reports_.records().back().GetMessage() != "Image saved to disk.");

    // A closed stream of an open device keeps the preset size.
    int width = 0, height = 0;
    model_.GetImageResolution(stream_, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480));
}

// A camera configuration file whose lines the board refused, wholly or in part, is never a load that
// succeeded: each line not applied is reported on its own with the board's reason, as each refused value of
// a GenICam file is, and the load fails; a good file loads without a word.
TEST_F(ConfigurationFiles, RefusedLinesOfACameraConfigurationFileAreNamedAndTheLoadFails)
{
    OpenDevice();
    std::string bytes(3000, '\0');
    uint32_t seed = 103;
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> errors; // a part of each error reported, in order
    } cases[] = {
        {"an unknown parameter",
         "ZNX_NOT_A_PARAMETER 1\n",
         {"Configuration File Line 1 Not Applied: ZNX_NOT_A_PARAMETER 1 (Invalid Parameter "
          "(ZNX_NOT_A_PARAMETER)",
          "No Line of Configuration File "}},
        {"random bytes",
         bytes,
         {"Configuration File Line ", "Later Lines of Configuration File ",
          "No Line of Configuration File "}},
        {"one refused value",
         "ZNX_CAM_ACTIVE_XLENGTH 640\nZNX_REV_SW_MAJOR 9\n",
         {"Configuration File Line 2 Not Applied: ZNX_REV_SW_MAJOR 9 ("}},
        // A number is read whole or not at all: every such line is named, and the lines after it apply.
        {"numbers read only in part",
         "ZNX_ROI_YLENGTH, 4.8e2\nZNX_TIMERA1_PERIOD_NS, 25e3\n# hand-edited\nZNX_ROI_XLENGTH 700abc\n"
         "ZNX_ROI_SRC_YOFFSET 0x10\nZNX_ROI_YLENGTH 1.\nZNX_ROI_XLENGTH -\n",
         {"Configuration File Line 1 Not Applied: ZNX_ROI_YLENGTH 4.8e2 (Invalid Number (4.8e2)",
          "Configuration File Line 2 Not Applied: ZNX_TIMERA1_PERIOD_NS 25e3 (Invalid Number (25e3)",
          "Configuration File Line 4 Not Applied: ZNX_ROI_XLENGTH 700abc (Invalid Number (700abc)",
          "Configuration File Line 5 Not Applied: ZNX_ROI_SRC_YOFFSET 0x10 (Invalid Number (0x10)",
          "Configuration File Line 6 Not Applied: ZNX_ROI_YLENGTH 1. (Invalid Number (1.)",
          "Configuration File Line 7 Not Applied: ZNX_ROI_XLENGTH - (Invalid Number (-)",
          "No Line of Configuration File "}},
        {"numbers outside the parameter's range",
         "ZNX_ROI_XLENGTH -5\nZNX_ROI_YLENGTH 4294967296\nZNX_TIMERA1_PERIOD_NS 18446744073709551616\n"
         "ZNX_BIT_SHIFT -2147483649\nZNX_CAM_ACTIVE_XLENGTH 640\n",
         {"Configuration File Line 1 Not Applied: ZNX_ROI_XLENGTH -5 (Number (-5) Out of Range",
          "Configuration File Line 2 Not Applied: ZNX_ROI_YLENGTH 4294967296 (Number (4294967296) Out of "
          "Range",
          "Configuration File Line 3 Not Applied: ZNX_TIMERA1_PERIOD_NS 18446744073709551616 (Number",
          "Configuration File Line 4 Not Applied: ZNX_BIT_SHIFT -2147483649 (Number"}},
        {"a number no entry of the parameter has",
         "ZNX_ACQ_FIELD_MODE, 99\nZNX_CAM_ACTIVE_XLENGTH 640\nZNX_ACQ_FIELD_MODE, 99\n",
         {"Configuration File Line 1 Not Applied: ZNX_ACQ_FIELD_MODE 99 (Invalid Value (99) for Parameter "
          "ZNX_ACQ_FIELD_MODE",
          "Configuration File Line 3 Not Applied: ZNX_ACQ_FIELD_MODE 99 (Invalid Value (99)"}},
        {"a line cut to its name",
         "ZNX_CAM_ACTIVE_XLENGTH 640\nZNX_ROI_YLENGTH\nZNX_BOARD_TYPE\n",
         {"Configuration File Line 2 Not Applied: ZNX_ROI_YLENGTH (Missing Value for Parameter "
          "ZNX_ROI_YLENGTH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(File("refused.zcf"), std::ios::binary) << c.text;
        const size_t before = reports_.records().size();
        EXPECT_THROW(model_.LoadConfigurationFile(Name("refused.zcf")), Varnholt::RuntimeException);
        const std::vector<std::string> errors = ErrorsSince(before);
        ExpectEach(errors, c.errors);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().back(), ')') << errors.back();
        // A refused line sets nothing: the settings a save wrote before stand.
        EXPECT_EQ(PortNumber("ZNX_ROI_XLENGTH"), 640u);
        EXPECT_EQ(PortNumber("ZNX_ROI_YLENGTH"), 480u);
        EXPECT_EQ(PortNumber("ZNX_ROI_SRC_YOFFSET"), 0u);
    }

    std::ofstream(File("good.zcf")) << "# camera\nZNX_CAM_ACTIVE_XLENGTH 640\n";
    const size_t before = reports_.records().size();
    EXPECT_NO_THROW(model_.LoadConfigurationFile(Name("good.zcf")));
    EXPECT_EQ(reports_.records().size(), before);
    EXPECT_EQ(PortText("ZNX_CONFIG_FILE"), "");
}

// A camera configuration file that the board refuses when it applies the settings together leaves the
// channel as it was before the load: its settings stand, and the files it loaded before load again.
TEST_F(ConfigurationFiles, AFileRefusedAtItsFinalApplyKeepsTheChannelsSettings)
{
    OpenDevice();
    std::ofstream(File("narrow.zcf")) << "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_CAM_ACTIVE_YLENGTH 600\n"
                                         "ZNX_ROI_XLENGTH 320\nZNX_ROI_YLENGTH 200\nZNX_ROI_SRC_YOFFSET 7\n";
    ASSERT_NO_THROW(model_.LoadConfigurationFile(Name("narrow.zcf")));
    ASSERT_EQ(PortNumber("ZNX_ROI_XLENGTH"), 320u);
    model_.SaveConfigurationFile(Name("narrow.zgcf"));
    ASSERT_NO_THROW(model_.LoadConfigurationFile(Name("narrow.zgcf")));

    // Each line behind the refusal is named with the board's reason; the failure keeps the reason.
    const struct {
        const char* text;
        std::vector<std::string> errors; // a part of each error row, in order
        const char* reason;
    } cases[] = {
        {"ZNX_ROI_SRC_XOFFSET 5000\n",
         {"Configuration File Line 1 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 5000 (Source "
          "ROI "
          "X Offset (5000) Exceeds Active Area"},
         "Source ROI X Offset (5000) Exceeds Active Area"},
        {"ZNX_ROI_XLENGTH 100\nZNX_ROI_SRC_YOFFSET 600\n",
         {"Configuration File Line 2 Refused with the File's Other Values: ZNX_ROI_SRC_YOFFSET 600 (Source "
          "ROI "
          "Y Offset (600)"},
         "Source ROI Y Offset (600)"},
        // Three reasons, one after the other: every line behind them is named, not only the first.
        {"ZNX_ROI_SRC_XOFFSET 5000\nZNX_ACQ_NUM_BUFFERS 3\nZNX_ROI_SRC_YOFFSET 600\nZNX_BIT_SHIFT 40\n",
         {"Configuration File Line 1 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 5000 (Source "
          "ROI "
          "X Offset",
          "Configuration File Line 3 Refused with the File's Other Values: ZNX_ROI_SRC_YOFFSET 600 (Source "
          "ROI "
          "Y Offset",
          "Configuration File Line 4 Refused with the File's Other Values: ZNX_BIT_SHIFT 40 (The overall bit "
          "shift value"},
         "The overall bit shift value"},
        // Lines not applied are named as well, as the board reports them.
        {"ZNX_ROI_SRC_XOFFSET 5000\nZNX_ROI_YLENGTH 4.8e2\nZNX_NOT_A_PARAMETER 1\nZNX_ROI_XLENGTH 100\n",
         {"Configuration File Line 2 Not Applied: ZNX_ROI_YLENGTH 4.8e2 (Invalid Number (4.8e2)",
          "Configuration File Line 3 Not Applied: ZNX_NOT_A_PARAMETER 1 (Invalid Parameter",
          "1 Later Lines of Configuration File ",
          "Configuration File Line 1 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 5000 (Source "
          "ROI "
          "X Offset"},
         "Source ROI X Offset (5000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(File("outside.zcf")) << c.text;
        const size_t first = reports_.records().size();
        std::string failure;
        try {
            model_.LoadConfigurationFile(Name("outside.zcf"));
            ADD_FAILURE() << "the load succeeded";
        } catch (const Varnholt::RuntimeException& e) {
            failure = e.what();
        }
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_EQ(failure.find("Configuration File"), std::string::npos) << failure;
        ExpectEach(ErrorsSince(first), c.errors);
        EXPECT_EQ(PortNumber("ZNX_CAM_ACTIVE_XLENGTH"), 800u);
        EXPECT_EQ(PortNumber("ZNX_CAM_ACTIVE_YLENGTH"), 600u);
        EXPECT_EQ(PortNumber("ZNX_ROI_XLENGTH"), 320u);
        EXPECT_EQ(PortNumber("ZNX_ROI_YLENGTH"), 200u);
        EXPECT_EQ(PortNumber("ZNX_ROI_SRC_XOFFSET"), 0u);
        EXPECT_EQ(PortNumber("ZNX_ROI_SRC_YOFFSET"), 7u);
        const size_t before = reports_.records().size();
        EXPECT_NO_THROW(model_.LoadConfigurationFile(Name("narrow.zgcf")));
        EXPECT_EQ(reports_.records().size(), before);
    }
}
