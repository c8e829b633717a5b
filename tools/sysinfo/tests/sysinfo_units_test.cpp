// The system report's rules one by one: serial-port records, library names, search paths,
// commands, the report file's line ends, installed products and the registry dump.
#include "Commands.h"
#include "CrLfFileBuf.h"
#include "Report.h"
#include "SerialPortInfo.h"
#include "Settings.h"
#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace sysinfo;

namespace {

// Each row sets an instance id, runs ClassifySerialPort and then ParseSerialBusPort on the same
// record, and compares what they left in it. The digits after the last "DVA" are one hexadecimal
// 32-bit number: its top byte is the bus and its second-lowest byte the port. So DVA0A000B00 gives
// bus 0x0A = 10 and port 0x0B = 11.
TEST(SerialPortRecord, TypeBusAndPortFromTheInstanceId)
{
    struct Case {
        const char* id;
        // Expected return value of ClassifySerialPort: 0 when a rule matched the id, -1 when none
        // did.
        int classify;
        uint32_t type;
        // 255 in bus or port marks a value that could not be taken from the id.
        int bus;
        int port;
    };
    const Case cases[] = {
        {"DVA\\VHLSX01SER_RS232\\DVA05000100", 0, 1, 5, 1},
        {"DVA\\VHLSX01SER_RS485\\DVA0A000B00", 0, 2, 10, 11},
        {"DVA\\VHLSX01SER_CL\\DVA03000200", 0, 0, 3, 2},
        {"DVA\\VHLSX01SER\\dva07000000", 0, 0, 7, 0},     // the last "DVA" in any letter case
        {"DVACXP\\CXPUART\\DVA05000100", 0, 3, 255, 255}, // a CoaXPress UART keeps 255
        {"DVA\\ZNXSX01SER_RS232\\DVA01000300", 0, 1, 1, 3},
        {"DVA\\ZNXSX01SER_RS485\\DVA01000300", 0, 2, 1, 3},
        {"DVA\\ZNXSX01SER_CL\\DVA01000300&1", 0, 0, 1, 3},    // the number ends at the '&'
        {"DVA\\VHLSX01SER_CL", 0, 0, 255, 255},               // the last "DVA" starts the id
        {"DVA\\VHLSX01SER_CL\\DVAxyz", 0, 0, 255, 255},       // no number after it
        {"DVA\\VHLSX01SER_CL\\DVA123456789", 0, 0, 255, 255}, // more than 32 bits
        {"PCI\\VEN_10EE\\DVA05000100", -1, 0, 5, 1},          // no rule matches
        {"dva\\vhlsx01ser_rs232\\DVA05000100", -1, 0, 5, 1},  // the rules are case-sensitive
    };
    for (const Case& c : cases) {
        SerialPortInfo info;
        info.instanceId = c.id;
        EXPECT_EQ(ClassifySerialPort(info), c.classify) << c.id;
        // The type means something only after a match, so the 0 in the type column of the -1 rows
        // is never compared.
        if (c.classify == 0) {
            EXPECT_EQ(info.type, c.type) << c.id;
        }
        // Parsing returns 0 even for ids without a usable number; callers can tell those only by
        // the 255 left in bus and port.
        EXPECT_EQ(ParseSerialBusPort(info), 0);
        EXPECT_EQ(info.bus, c.bus) << c.id;
        EXPECT_EQ(info.port, c.port) << c.id;
    }
    EXPECT_STREQ(SerialPortTypeName(0), "CLSER");
    EXPECT_STREQ(SerialPortTypeName(3), "CXP");
    EXPECT_STREQ(SerialPortTypeName(4), "Unknown");

    SerialPortInfo a, b;
    a.bus = 7;
    b.bus = 3;
    // The bus decides first: 7 against 3 gives 1. The port counts only between equal buses, as the
    // next comparison shows with ports 1 and 2.
    EXPECT_EQ(CompareSerialPorts(a, b), 1);
    b.bus = 7;
    a.port = 1;
    b.port = 2;
    EXPECT_EQ(CompareSerialPorts(a, b), -1);
    EXPECT_EQ(CompareSerialPorts(a, a), 0);
}

TEST(KnownLibraries, ListOrderAndLinuxNames)
{
    const auto& names = KnownLibraries();
    // 42 fixed names come first, then 100 groups. Each group has NN in two flavours (w32, x64) and
    // NN followed by each of 100 MM values in both, which is 2 + 200 = 202 names. 42 + 100 * 202 =
    // 20242, so adding a fixed name changes this count and the indices below.
    ASSERT_EQ(names.size(), 20242u);
    EXPECT_EQ(names.front(), "znxlw32.dll");
    EXPECT_EQ(names[41], "KrtZnx64.dll");
    EXPECT_EQ(names[42], "znxsx00w32.dll");
    EXPECT_EQ(names[43], "znxsx00x64.dll");
    EXPECT_EQ(names[44], "znxsx0000w32.dll");
    // The numbers are two lower-case hex digits, so 10 is written 0a and the last one, 99, is 63.
    EXPECT_NE(std::find(names.begin(), names.end(), "znxsx0aw32.dll"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "znxsx64w32.dll"), names.end()) << "NN stops at 99 (63)";
    EXPECT_EQ(names[names.size() - 2], "znxsx6363w32.dll");
    EXPECT_EQ(names.back(), "znxsx6363x64.dll");
    EXPECT_EQ(LinuxLibraryName("KrtZnx32.dll"), "libKrtZnx32.so");
    EXPECT_EQ(LinuxLibraryName("clserVhl.dll"), "libclserVhl.so");
    // For this library the _x64 or _x32 ending is dropped along with .dll, so both Windows names
    // lead to one Linux file. The 32 in KrtZnx32 has no such underscore form and stays.
    EXPECT_EQ(LinuxLibraryName("kdl_x64.dll"), "libkdl.so");
    EXPECT_EQ(LinuxLibraryName("kdl_x32.dll"), "libkdl.so");
}

TEST(GenTLSearchPath, PiecesAtColons)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitSearchPath(""), V{});
    EXPECT_EQ(SplitSearchPath("a"), (V{"a"}));
    // Empty pieces at the front or in the middle are kept.
    EXPECT_EQ(SplitSearchPath("a::b"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitSearchPath("a::b:"), (V{"a", "", "b"})) << "a trailing empty piece does not count";
    EXPECT_EQ(SplitSearchPath(":a"), (V{"", "a"}));
}

TEST(Commands, SplitAndLookUpWithoutTheCurrentFolder)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCommand("  uname   -a "), (V{"uname", "-a"}));
    EXPECT_EQ(SplitCommand("a\tb"), (V{"a", "b"}));
    EXPECT_EQ(SplitCommand(""), V{});

    vhtest::ScopedTempDir dir("sysinfo-path");
    const std::string tool = dir.str() + "/tool";
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before it is made executable and run.
    std::ofstream(tool) << "#!/bin/sh\necho hi\n";
    ::chmod(tool.c_str(), 0755);
    const std::string plain = dir.str() + "/plain";
    std::ofstream(plain) << "data";
    EXPECT_EQ(FindProgram("tool", (dir.str() + ":/bin").c_str()), tool);
    EXPECT_EQ(FindProgram("plain", dir.str().c_str()), "") << "not executable";
    EXPECT_EQ(FindProgram(tool, ""), tool) << "a name with a slash is a path";
    // Empty and relative entries name the current folder: never searched.
    const auto cwd = std::filesystem::current_path();
    // Moving into the folder that holds the tool gives the check its force: if the empty or "."
    // entry were searched, the tool would be found.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(FindProgram("tool", ":.:relative"), "");
    // The current folder belongs to the whole process, so it is put back before later checks run
    // and before the temporary folder goes away.
    std::filesystem::current_path(cwd);

    EXPECT_EQ(RunCommand(tool), "hi\n");
    EXPECT_EQ(RunCommand("no-such-program-of-ours"), "Error running command.");
    EXPECT_EQ(RunCommand(""), "Error running command.");
    // Arguments stay words: shell characters are not interpreted.
    EXPECT_EQ(RunCommand("echo a;touch " + dir.str() + "/owned $HOME"),
              "a;touch " + dir.str() + "/owned $HOME\n");
    // A shell would have split the line at the semicolon and run touch, creating this file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "owned"));
    EXPECT_TRUE(RunAndWait("true", "x"));
    EXPECT_FALSE(RunAndWait("no-such-program-of-ours", "x"));
}

TEST(ReportFile, LinesEndInCrLfAndBytesStay)
{
    vhtest::ScopedTempDir dir("sysinfo-file");
    const std::string path = dir.str() + "/r.txt";
    {
        CrLfFileBuf buf;
        ASSERT_TRUE(buf.Open(path));
        // Declared after the buffer, so the stream is destroyed first and never outlives the
        // buffer it points to.
        std::ostream out(&buf);
        out << "one\n\ntwo \xE2\x82\xAC\xC3\xA9" << std::string(5000, 'x') << "\n";
        // Flushing first makes the next check meaningful: the report is still missing under its
        // name although its text has left the stream.
        out.flush();
        EXPECT_FALSE(std::filesystem::exists(path)) << "the report takes its name only when whole";
        EXPECT_TRUE(buf.Close());
    }
    EXPECT_EQ(vhtest::readFile(path),
              "one\r\n\r\ntwo \xE2\x82\xAC\xC3\xA9" + std::string(5000, 'x') + "\r\n");
    CrLfFileBuf bad;
    EXPECT_FALSE(bad.Open(dir.str() + "/missing/r.txt"));

    // A report never closed (the program stopped short) leaves the earlier one and nothing else.
    {
        CrLfFileBuf dropped;
        ASSERT_TRUE(dropped.Open(path));
        std::ostream out(&dropped);
        out << "half a report\n";
        out.flush();
    }
    EXPECT_EQ(vhtest::readFile(path),
              "one\r\n\r\ntwo \xE2\x82\xAC\xC3\xA9" + std::string(5000, 'x') + "\r\n");
    // Counting the folder's entries shows that the dropped report left no working file beside the
    // earlier one.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

// A device that takes nothing: the failure shows in the stream and in Close, with its reason, whether
// the text was still in the buffer at Close or flushed on the way.
TEST(ReportFile, AWriteThatFailsIsKeptUntilClose)
{
    // /dev/full opens normally but fails every write with ENOSPC. With 10 characters and no flush
    // the error first surfaces in Close; with 100000 and a flush the stream already turns bad, and
    // Close must still report it.
    for (const bool flushFirst : {false, true}) {
        SCOPED_TRACE(flushFirst ? "flushed on the way" : "flushed by Close");
        CrLfFileBuf buf;
        ASSERT_TRUE(buf.Open("/dev/full"));
        std::ostream out(&buf);
        out << "one\n" << std::string(flushFirst ? 100000 : 10, 'x') << "\n";
        if (flushFirst) {
            out.flush();
            EXPECT_TRUE(out.bad());
        }
        EXPECT_FALSE(buf.Close());
        EXPECT_EQ(buf.Error(), ENOSPC);
    }
}

class RegistryFixture : public ::testing::Test {
protected:
    // Creates a key under LocalMachine and returns it for setting values. Tests pass whole paths
    // without making the parents first, so create has to supply the levels in between.
    static vhreg::Key Make(const std::string& path)
    {
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, path);
        EXPECT_TRUE(key);
        return *key;
    }
    // GoogleTest builds a new fixture object for each test, so this member is set up and torn down
    // around every one.
    vhtest::ScopedRegistry registry_;
};

TEST_F(RegistryFixture, InstalledProducts)
{
    std::ostringstream none;
    ReportInstalledProducts(none);
    EXPECT_EQ(none.str(), "") << "no Uninstall key: nothing at all";

    const std::string un = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    Make(un + "{AAA}").setString("Publisher", "Varnholt");
    Make(un + "{BBB}").setString("Publisher", "Varnholt GmbH"); // only the exact text counts
    Make(un + "{CCC}").setString("Publisher", "varnholt");
    Make(un + "NoBraces").setString("Publisher", "Varnholt");
    // The text after the brace does not disqualify the key: {DDD} is taken as the product code,
    // and P3 below is listed through it.
    Make(un + "{DDD}x").setString("Publisher", "Varnholt");
    Make(un + "{EEE}"); // no Publisher
    std::ostringstream empty;
    ReportInstalledProducts(empty);
    // Once the Uninstall key exists, finding no package gives this message instead of silence.
    // Here the codes are present but there are no Products entries yet.
    EXPECT_EQ(empty.str(), "No installers found.\n\n");

    const std::string pr = "SOFTWARE\\Classes\\Installer\\Products\\";
    // A Products entry is tied to a product code by its ProductIcon text containing that code; the
    // name printed comes from PackageName in its SourceList subkey.
    Make(pr + "P1").setString("ProductIcon", "C:\\Installer\\{AAA}\\icon.exe");
    Make(pr + "P1\\SourceList").setString("PackageName", "Strixon Runtime.msi");
    Make(pr + "P2").setString("ProductIcon", "{BBB}");
    Make(pr + "P2\\SourceList").setString("PackageName", "Other.msi");
    Make(pr + "P3").setString("ProductIcon", "{DDD}");
    Make(pr + "P3\\SourceList").setString("PackageName", "Strixon SDK.msi");
    std::ostringstream out;
    ReportInstalledProducts(out);
    EXPECT_EQ(out.str(), "Strixon Runtime.msi\nStrixon SDK.msi\n\n");

    // Two product codes matching one Products entry list its package twice.
    Make(un + "Second {AAA}").setString("Publisher", "Varnholt");
    std::ostringstream twice;
    ReportInstalledProducts(twice);
    // The order shows that product codes form the outer loop and Products entries the inner one:
    // {AAA} gives Runtime, {DDD} gives SDK, and "Second {AAA}" gives Runtime again.
    EXPECT_EQ(twice.str(), "Strixon Runtime.msi\nStrixon SDK.msi\nStrixon Runtime.msi\n\n");
}

TEST_F(RegistryFixture, RegistryDumpLayout)
{
    auto top = Make("SYSTEM\\CurrentControlSet\\services\\vhldma");
    top.setBinary("Blob", {1, 2});
    top.setDword("Start", 26);
    // One more than 32 bits can hold, so a value cut to a DWORD would print as 0.
    top.setQword("Big", 0x100000000ull);
    top.setMultiString("Multi", {"first", "second"});
    Make("SYSTEM\\CurrentControlSet\\services\\vhldma\\Parameters").setString("Mode", "x");
    Make("SYSTEM\\CurrentControlSet\\services\\vhldma\\Parameters\\Deep");
    Make("SYSTEM\\CurrentControlSet\\services\\vhldma\\Zeta");

    std::ostringstream out;
    // The numbers follow the stream's base, so 26 is expected as 1a.
    out << std::hex;
    DumpRegistryKey(out, "SYSTEM\\CurrentControlSet\\services\\vhldma");
    DumpRegistryKey(out, "SYSTEM\\CurrentControlSet\\services\\missing");
    // A key prints its full path, then its values, then its subkeys depth first, each level
    // indented by another bar. Binary values show only their name, and a multi-string only its
    // first entry. A missing key still gets its path line before the error text.
    EXPECT_EQ(out.str(), "SYSTEM\\CurrentControlSet\\services\\vhldma\n"
                         "|- Blob: \n"
                         "|- Start: 1a\n"
                         "|- Big: 100000000\n"
                         "|- Multi: first\n"
                         "|     SYSTEM\\CurrentControlSet\\services\\vhldma\\Parameters\n"
                         "|     |- Mode: x\n"
                         "|     |     SYSTEM\\CurrentControlSet\\services\\vhldma\\Parameters\\Deep\n"
                         "|     SYSTEM\\CurrentControlSet\\services\\vhldma\\Zeta\n"
                         "SYSTEM\\CurrentControlSet\\services\\missing\n"
                         "!!! Key could not be read !!!\n");
}

} // namespace
