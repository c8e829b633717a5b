// Camera configuration files loaded into an open channel by re-opening it.
#include "TLErrors.h"
#include "vh_watchdog.h"
#include "ZnxStreamHandle.h"

#include "vh_kdriver_wire.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace GenICam_GenTL::Client;

namespace {

class LoadZcf : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
    static uint32_t xLength(CZnxStreamHandle& h)
    {
        uint32_t v = 0;
        h.ParameterGet(ZNX_CAM_ACTIVE_XLENGTH, &v);
        return v;
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"zcf"};
};

TEST_F(LoadZcf, QuotedPathLoadsTheUnquotedFile)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string path = write("camera.cfg", "ZNX_CAM_ACTIVE_XLENGTH 1024\n");
    h.LoadZcf(("\"" + path + "\"").c_str());
    EXPECT_EQ(xLength(h), 1024u);
}

TEST_F(LoadZcf, MissingFileIsReportedWithThePathAsGiven)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string quoted = "\"" + (dir_.path() / "none.cfg").string() + "\"";
    try {
        h.LoadZcf(quoted.c_str());
        FAIL();
    } catch (const invalidparameter_error& e) {
        EXPECT_EQ(std::string(e.what()), "Configuration file specified does not exist: " + quoted);
    }
    EXPECT_THROW(h.LoadZcf(nullptr), unknown_error);
}

// A pipe or a device is refused by name, at once: the load never waits in a pipe for a writer. A load
// that waited is let go (a writer opens and closes the pipe) after a generous deadline, and the row
// fails.
TEST_F(LoadZcf, APipeOrADeviceIsRefusedWithoutWaiting)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string pipe = (dir_.path() / "pipe.cfg").string();
    const std::string device = (dir_.path() / "device.cfg").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    for (const std::string& path : {pipe, device}) {
        vhtest::PipeRelease release({pipe});
        std::string what;
        try {
            h.LoadZcf(path.c_str());
        } catch (const invalidparameter_error& e) {
            what = e.what();
        } catch (const std::exception& e) {
            what = std::string("other: ") + e.what();
        }
        EXPECT_FALSE(release.finish()) << path << ": the load waited";
        EXPECT_EQ(what, "Configuration file specified is not a regular file: " + path);
    }
}

// The channel comes back with the settings it had before the load, not its defaults.
TEST_F(LoadZcf, FailedReloadLeavesTheChannelReopenedOnAFreshHandle)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    h.LoadZcf(write("before.cfg", "ZNX_CAM_ACTIVE_XLENGTH 800\n").c_str());
    ASSERT_EQ(xLength(h), 800u);
    const std::string path = write("camera.cfg", "ZNX_CAM_ACTIVE_XLENGTH 1024\n");
    // The re-open's claim of the DMA channel fails once.
    vhkd::vboard::Fault fault;
    fault.device = "vhldma0_0";
    fault.code = vhkd::ioctl::Claim;
    fault.status = vhkd::status::DeviceBusy;
    vhkd::vboard::injectFault(fault);
    try {
        h.LoadZcf(path.c_str());
        FAIL();
    } catch (const unknown_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(
            text.rfind("Failed loading ZCF file (BoardNumber = c0010001 , ChannelNumber = c0010010): ", 0),
            0u)
            << text;
        EXPECT_EQ(text.find("put back"), std::string::npos) << "the settings came back whole: " << text;
    }
    vhkd::vboard::clearFaults();
    EXPECT_NE(h.Handle(), 0u);
    uint32_t variant = 0;
    EXPECT_NO_THROW(h.ParameterGet(ZNX_BOARD_VARIANT, &variant)) << "the channel is open again";
    EXPECT_EQ(xLength(h), 800u);
}

// A file whose values the board refuses together names the board's reason and each line behind it, and
// the channel keeps what it held before the load.
TEST_F(LoadZcf, AFileRefusedWhenAppliedNamesEveryLineBehindTheRefusal)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    h.LoadZcf(write("before.cfg", "ZNX_CAM_ACTIVE_XLENGTH 700\n").c_str());
    ASSERT_EQ(xLength(h), 700u);
    std::string text;
    try {
        h.LoadZcf(write("together.cfg", "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_ROI_SRC_XOFFSET 900\n"
                                        "ZNX_ACQ_NUM_BUFFERS 3\nZNX_ROI_SRC_YOFFSET 700\n")
                      .c_str());
        ADD_FAILURE() << "the load succeeded";
    } catch (const unknown_error& e) {
        text = e.what();
    }
    EXPECT_NE(text.find("Source ROI X Offset (900) Exceeds Active Area (800)"), std::string::npos) << text;
    for (const char* line :
         {"Line 1 Refused with the File's Other Values: ZNX_CAM_ACTIVE_XLENGTH 800 (",
          "Line 2 Refused with the File's Other Values: ZNX_ROI_SRC_XOFFSET 900 (",
          "Line 4 Refused with the File's Other Values: ZNX_ROI_SRC_YOFFSET 700 (Source ROI Y"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("Line 3"), std::string::npos) << text;
    EXPECT_EQ(xLength(h), 700u);
}

// When the settings the channel held cannot be put back either, the failure says the channel came back
// with its defaults.
TEST_F(LoadZcf, AFailedReloadThatCannotRestoreSaysTheChannelHoldsItsDefaults)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    h.LoadZcf(write("before.cfg", "ZNX_CAM_ACTIVE_XLENGTH 800\n").c_str());
    ASSERT_EQ(xLength(h), 800u);
    // The re-open with the file and the one with the settings before it both fail.
    vhkd::vboard::Fault fault;
    fault.device = "vhldma0_0";
    fault.code = vhkd::ioctl::Claim;
    fault.status = vhkd::status::DeviceBusy;
    fault.count = 2;
    vhkd::vboard::injectFault(fault);
    std::string text;
    try {
        h.LoadZcf(write("camera.cfg", "ZNX_CAM_ACTIVE_XLENGTH 1024\n").c_str());
        ADD_FAILURE() << "the load succeeded";
    } catch (const unknown_error& e) {
        text = e.what();
    }
    vhkd::vboard::clearFaults();
    EXPECT_NE(text.find("The channel was reopened with its defaults"), std::string::npos) << text;
    uint32_t variant = 0;
    EXPECT_NO_THROW(h.ParameterGet(ZNX_BOARD_VARIANT, &variant)) << "the channel is open again";
    EXPECT_EQ(xLength(h), 640u);
}

// A file whose lines the board library refused, wholly or in part, is no load that succeeded: the load
// says which lines were not applied and why (or that none was), and the channel stays open with the lines
// that were. A file wholly applied reports nothing.
TEST_F(LoadZcf, RefusedLinesAreNamedAndTheLoadFails)
{
    std::string bytes(3000, '\0');
    std::mt19937 random(103);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> said; // each in the exception's text
        uint32_t xLength;              // ZNX_CAM_ACTIVE_XLENGTH afterwards
    } cases[] = {
        {"an unknown parameter",
         "ZNX_NOT_A_PARAMETER 1\n",
         {"Configuration File Line 1 Not Applied: ZNX_NOT_A_PARAMETER 1 (Invalid Parameter "
          "(ZNX_NOT_A_PARAMETER) in "
          "Configuration File)",
          "No Line of Configuration File "},
         640},
        {"random bytes", bytes, {"Configuration File Line ", "No Line of Configuration File "}, 640},
        {"one refused value among good ones",
         "# camera\nZNX_CAM_ACTIVE_XLENGTH 1024\nZNX_REV_SW_MAJOR 9\nZNX_CAM_ACTIVE_YLENGTH 600\n",
         {"Configuration File Line 3 Not Applied: ZNX_REV_SW_MAJOR 9 (", "(Read Only Parameter)"},
         1024},
        {"a line that ends the file",
         "ZNX_CAM_ACTIVE_XLENGTH 1024\nZNX_CAM_TYPE ZNX_NOT_A_VALUE\nZNX_CAM_ACTIVE_YLENGTH 600\n",
         {"Invalid Parameter Value (ZNX_NOT_A_VALUE)",
          "Configuration File Line 2 Not Applied: ZNX_CAM_TYPE ZNX_NOT_A_VALUE",
          "1 Later Lines of Configuration File ", "Processing Ended at Line 2"},
         1024},
        {"comments only", "# nothing set\n", {"No Line of Configuration File "}, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
        ASSERT_TRUE(h.IsValid());
        const std::string path = write("refused.zcf", c.text);
        try {
            h.LoadZcf(path.c_str());
            ADD_FAILURE() << "loaded";
        } catch (const invalidparameter_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Not every line of the ZCF file was applied:\n", 0), 0u) << text;
            for (const std::string& said : c.said)
                EXPECT_NE(text.find(said), std::string::npos) << said << " in " << text;
            for (const char byte : text)
                EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20)
                    << "a control byte in " << text;
        }
        EXPECT_EQ(xLength(h), c.xLength) << "the lines applied stay applied";
    }

    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    try {
        h.LoadZcf(write("good.zcf", "# camera\nZNX_CAM_ACTIVE_XLENGTH 800\n").c_str());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(xLength(h), 800u);
}

// A file of many refused lines names a bounded number of them: its size decides no memory of the load.
TEST_F(LoadZcf, AFileOfManyRefusedLinesGivesABoundedReport)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "ZNX_REV_SW_MAJOR 9\n";
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    try {
        h.LoadZcf(write("many.zcf", text).c_str());
        FAIL() << "loaded";
    } catch (const invalidparameter_error& e) {
        const std::string what = e.what();
        EXPECT_LT(what.size(), 64u * 1024u);
        EXPECT_NE(what.find("More Lines of Configuration File "), std::string::npos) << what.substr(0, 2000);
        EXPECT_NE(what.find("Configuration File Line 32 Not Applied"), std::string::npos);
        EXPECT_EQ(what.find("Configuration File Line 33 Not Applied"), std::string::npos);
        EXPECT_NE(what.find("19968 More Lines of Configuration File "), std::string::npos);
    }
}

} // namespace

namespace {

// What one thread's loads met that they should not have.
struct LoadRun {
    int refusals = 0;       // loads of the file with a refused line that named that line
    std::string foreign;    // the first text that named a line of the other thread's files
    std::string unexpected; // the first other outcome: a refused file loaded, a good one refused
};

// One thread's files: one with a refused line of its own name, one whose only line ends the processing, a
// good one; and the marker that names its lines.
struct ThreadFiles {
    std::string refused;
    std::string ended;
    std::string good;
    std::string marker;
};

void LoadRepeatedly(CZnxStreamHandle& h, const ThreadFiles& own, const ThreadFiles& other, LoadRun& run)
{
    for (int round = 0; round < 12; ++round) {
        for (const std::string* path : {&own.refused, &own.ended, &own.good}) {
            try {
                h.LoadZcf(path->c_str());
                if (path != &own.good && run.unexpected.empty())
                    run.unexpected = "loaded " + *path;
            } catch (const std::exception& e) {
                const std::string text = e.what();
                if (path == &own.good && run.unexpected.empty())
                    run.unexpected = text;
                if (path == &own.refused && text.find(own.marker) != std::string::npos)
                    ++run.refusals;
                if (run.foreign.empty() && (text.find(other.marker) != std::string::npos ||
                                            text.find(other.ended) != std::string::npos))
                    run.foreign = text;
            }
        }
    }
}

} // namespace

// Loads on two channels at once, each on its own thread: each load's refusal names the lines of its own file
// only, never those of the other thread's load nor of an earlier load of the same thread, and a good file
// after a refused one loads without a word.
TEST_F(LoadZcf, ConcurrentLoadsOnTwoChannelsReportOnlyTheirOwnLines)
{
    // One board with two Camera Link channels, the board of the other tests again afterwards.
    struct TwoChannels {
        TwoChannels()
        {
            const std::string key = std::string(vhkd::kVirtualBoardKey) + "\\Board0";
            if (auto board = vhreg::Key::create(vhreg::Hive::LocalMachine, key))
                board->setMultiString("Cameras", {"CameraLink", "CameraLink"});
            vhkd::vboard::reload();
        }
        ~TwoChannels()
        {
            vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
            vhkd::vboard::reload();
        }
    } const twoChannels;
    CZnxStreamHandle first(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    CZnxStreamHandle second(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_2, true, true);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    const std::string good = write("good.zcf", "ZNX_CAM_ACTIVE_XLENGTH 640\n");
    const ThreadFiles a{write("a.zcf", "ZNX_CAM_ACTIVE_XLENGTH 1024\nZNX_NOT_A_PARAMETER_OF_A 1\n"),
                        write("a-ended.zcf", "ZNX_CAM_SRC_DEPTH -\n"), good, "ZNX_NOT_A_PARAMETER_OF_A"};
    const ThreadFiles b{write("b.zcf", "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_NOT_A_PARAMETER_OF_B 1\n"),
                        write("b-ended.zcf", "ZNX_CAM_SRC_DEPTH -\n"), good, "ZNX_NOT_A_PARAMETER_OF_B"};
    LoadRun runA;
    LoadRun runB;
    std::thread other([&] { LoadRepeatedly(second, b, a, runB); });
    LoadRepeatedly(first, a, b, runA);
    other.join();
    for (const LoadRun* run : {&runA, &runB}) {
        EXPECT_EQ(run->refusals, 12);
        EXPECT_EQ(run->foreign, "");
        EXPECT_EQ(run->unexpected, "");
    }
    EXPECT_EQ(xLength(first), 640u);
    EXPECT_EQ(xLength(second), 640u);
}

// Files in the forms a hand edit or a damaged copy leaves: line ends of another system, no final line end, a
// zero byte, very long lines and bytes that are no text. A good line loads in each of them; a refused one is
// named in a report of bounded size that is plain text.
TEST_F(LoadZcf, DamagedAndForeignFormsOfAFile)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        const char* said; // in the refusal; none when the file loads
    } cases[] = {
        {"line ends of two bytes", "# camera\r\nZNX_CAM_ACTIVE_XLENGTH 800\r\n", nullptr},
        {"no final line end", "# camera\nZNX_CAM_ACTIVE_XLENGTH 800", nullptr},
        {"a zero byte in a comment", "# came\0ra\nZNX_CAM_ACTIVE_XLENGTH 800\n"s, nullptr},
        {"a comment of a megabyte", "#" + std::string(1 << 20, 'c') + "\nZNX_CAM_ACTIVE_XLENGTH 800\n",
         nullptr},
        // A line longer than the parser keeps loses its later tokens: it is refused by name, never passed
        // over as a line of one token.
        {"a name of a megabyte", "ZNX_CAM_ACTIVE_XLENGTH 800\n" + std::string(1 << 20, 'N') + " 1\n",
         "Configuration File Line 2 Not Applied: NNNN"},
        {"a value past the kept part of its line",
         "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_CAM_ACTIVE_XLENGTH" + std::string(100000, ' ') + "900\n",
         "Configuration File Line 2 Not Applied: ZNX_CAM_ACTIVE_XLENGTH ("},
        {"bytes that are no text in a name", "ZNX_CAM_ACTIVE_XLENGTH 800\nZNX_CAM_\xFF\xFE\x01 1\n",
         "Configuration File Line 2 Not Applied: ZNX_CAM_\\xFF\\xFE\\x01 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
        ASSERT_TRUE(h.IsValid());
        const std::string path = (dir_.path() / "damaged.zcf").string();
        std::ofstream(path, std::ios::binary) << c.text;
        try {
            h.LoadZcf(path.c_str());
            EXPECT_EQ(c.said, nullptr) << "loaded";
        } catch (const invalidparameter_error& e) {
            const std::string text = e.what();
            ASSERT_NE(c.said, nullptr) << text;
            EXPECT_NE(text.find(c.said), std::string::npos) << text.substr(0, 2000);
            EXPECT_LT(text.size(), 64u * 1024u);
            for (const char byte : text)
                EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "a byte that is no text";
        }
        EXPECT_EQ(xLength(h), 800u) << "the good line applied";
    }
}
