// vh_sysinfo run for real: a private registry and documents folder, test scripts as its commands,
// its report checked against the machine, against the virtual boards configured and against
// outside readers (uname, date, readelf, stat, a Python reader of the registry files).
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
const std::string kSeparator(72, '=');

std::string BinFolder()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What a shell command prints.
std::string Capture(const std::string& command)
{
    return vhtest::commandOutput(command);
}

Lines SplitLines(const std::string& text, const std::string& end)
{
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos)
            stop = text.size();
        lines.push_back(text.substr(start, stop - start));
        start = stop + end.size();
    }
    return lines;
}

// What the outside reader says; with a registry folder, of the hive files in it instead of the
// test's registry.
Lines Expect(const std::string& arguments, const std::string& registryFolder = "")
{
    const std::string script = (vhtest::sourceDir() / "tools/sysinfo/tests/sysinfo_expect.py").string();
    const std::string environment =
        registryFolder.empty() ? "" : "VARNHOLT_REGISTRY_DIR=" + Quote(registryFolder) + " ";
    return SplitLines(Capture(environment + "/usr/bin/python3 " + Quote(script) + " " + arguments), "\n");
}

bool IsLowerHex(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "|- CLSER port <name> at bus <b>, channel <c>"; false for any other line.
bool ParsePortLine(const std::string& line, std::string& name, int& bus, int& port)
{
    char text[128] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "|- CLSER port %127s at bus %d, channel %d%n", text, &bus, &port, &used) !=
            3 ||
        static_cast<size_t>(used) != line.size())
        return false;
    name = text;
    return name.rfind("/dev/pts/", 0) == 0;
}

// " YYYY-MM-DD HH:MM" or nothing.
// The version in the file's note as readelf shows it (four little-endian 16-bit parts), as text;
// empty when readelf shows none.
std::string NoteVersion(const fs::path& file)
{
    const std::string note = Capture("readelf -n " + Quote(file.string()) + " | grep -A1 '^ *Varnholt'");
    const size_t data = note.find("description data: ");
    unsigned bytes[8] = {};
    if (data == std::string::npos ||
        std::sscanf(note.c_str() + data, "description data: %x %x %x %x %x %x %x %x", &bytes[0], &bytes[1],
                    &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]) != 8)
        return {};
    std::string version;
    for (int part = 0; part < 4; ++part)
        version += (part ? "." : "") + std::to_string(bytes[2 * part] | bytes[2 * part + 1] << 8);
    return version;
}

bool IsTimeSuffix(const std::string& s)
{
    std::tm tm{};
    return s.empty() || (s.size() == 17 && ::strptime(s.c_str(), " %Y-%m-%d %H:%M", &tm) == s.c_str() + 17);
}

void WriteScript(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

struct Outcome {
    int exitCode = -1;
    std::string console;
    std::string raw; // the report file's bytes
    Lines lines;     // split at CR LF
    time_t before = 0;
    time_t after = 0;

    // The lines between a heading (and its closing separator) and the line before `next`.
    Lines Block(const std::string& title, const std::string& next) const
    {
        auto start = std::find(lines.begin(), lines.end(), title);
        if (start == lines.end() || start + 2 > lines.end())
            return {"<no heading " + title + ">"};
        auto stop = std::find(start + 2, lines.end(), next);
        if (stop == lines.end())
            return {"<no heading " + next + ">"};
        return Lines(start + 2, stop - 1);
    }
};

class SysinfoRun : public ::testing::Test {
protected:
    SysinfoRun() : docsEnv_("XDG_DOCUMENTS_DIR", docs_.str())
    {
        ::unsetenv("GENICAM_GENTL64_PATH");
        ::unsetenv("GENICAM_GENTL32_PATH");
        // The editor checks, while the report program still runs, that every port the report
        // names is a terminal, and keeps the arguments it was given.
        editor_ = work_.str() + "/editor.sh";
        WriteScript(
            editor_,
            "printf '%s\\n' \"$#\" \"$1\" > " + Quote(work_.str() + "/editor-args") +
                "\nfor p in $(grep -o '/dev/pts/[0-9]*' \"$1\" | sort -u); do\n"
                "  if stty -F \"$p\" >/dev/null 2>&1; then echo \"tty $p\"; else echo \"not $p\"; fi\n"
                "done > " +
                Quote(work_.str() + "/editor-ttys") +
                // The registry as the report saw it: the report's serial-port entries are gone
                // once it has ended.
                "\nrm -rf " + Quote(AsReported()) + " && mkdir " + Quote(AsReported()) +
                " && cp \"$VARNHOLT_REGISTRY_DIR\"/*.hive " + Quote(AsReported()) + "\nexit 0\n");
        SetCommand("TextEditorCommand", editor_);
    }

    // The copy of the registry's hive files that the editor takes while the report program runs.
    std::string AsReported() const { return work_.str() + "/registry-as-reported"; }

    static void SetCommand(const std::string& name, const std::string& value)
    {
        auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo");
        ASSERT_TRUE(key);
        ASSERT_EQ(key->setString(name, value), vhreg::Status::Ok);
    }

    // Boards of the virtual machine: one entry per board, its cameras.
    static void ConfigureBoards(const std::vector<std::vector<std::string>>& boards)
    {
        vhreg::Key::remove(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\VirtualBoard");
        ASSERT_TRUE(vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\VirtualBoard"));
        for (size_t b = 0; b < boards.size(); ++b) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine,
                                          "SOFTWARE\\Varnholt\\VirtualBoard\\Board" + std::to_string(b));
            ASSERT_TRUE(key);
            key->setMultiString("Cameras", boards[b]);
        }
    }

    Outcome Run(const std::string& program = BinFolder() + "/vh_sysinfo", const std::string& prefix = "",
                const std::string& reportPath = "")
    {
        Outcome o;
        const std::string console = work_.str() + "/console";
        o.before = std::time(nullptr);
        const int rc = std::system((prefix + " " + Quote(program) + " </dev/null >" + Quote(console) + " 2>" +
                                    Quote(work_.str() + "/stderr"))
                                       .c_str());
        o.after = std::time(nullptr);
        o.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.console = vhtest::readFile(console);
        o.raw = vhtest::readFile(reportPath.empty() ? docs_.str() + "/vh_sysinfo.txt" : reportPath);
        o.lines = SplitLines(o.raw, "\r\n");
        return o;
    }

    // The program run with a limit on the size of the files it writes (0: none), as `ulimit -f` sets
    // it, with SIGXFSZ ignored or, as a shell leaves it, at its default (which ends a process that
    // writes past the limit unless the process ignores it itself).
    Outcome RunWithFileSizeLimit(rlim_t limit, bool ignoreSizeSignal = true)
    {
        const std::string program = BinFolder() + "/vh_sysinfo";
        const std::string console = work_.str() + "/console";
        const std::string errors = work_.str() + "/stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            const rlimit size{limit, limit};
            if (limit != 0 && ::setrlimit(RLIMIT_FSIZE, &size) != 0)
                ::_exit(126);
            ::signal(SIGXFSZ, ignoreSizeSignal ? SIG_IGN : SIG_DFL);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        Outcome o;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.console = vhtest::readFile(console);
        const std::string report = docs_.str() + "/vh_sysinfo.txt";
        if (fs::is_regular_file(fs::symlink_status(report))) // not the endless /dev/full
            o.raw = vhtest::readFile(report);
        o.lines = SplitLines(o.raw, "\r\n");
        return o;
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir docs_{"sysinfo-docs"};
    vhtest::ScopedEnv docsEnv_;
    vhtest::ScopedTempDir work_{"sysinfo-work"};
    std::string editor_;
};

// The report's frame, the machine's own facts and the one-board sections.
TEST_F(SysinfoRun, ReportOfOneBoardMatchesTheMachine)
{
    const Outcome o = Run();
    ASSERT_EQ(o.exitCode, 0) << o.console << vhtest::readFile(work_.path() / "stderr");
    EXPECT_EQ(o.console, "Log file created in: " + docs_.str() + "/vh_sysinfo.txt\n");
    ASSERT_FALSE(o.raw.empty());
    EXPECT_EQ(o.raw.substr(o.raw.size() - 2), "\r\n");
    for (size_t i = o.raw.find('\n'); i != std::string::npos; i = o.raw.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && o.raw[i - 1] == '\r') << "every line ends in CR LF, not at byte " << i;

    // Frame and date line (local time, within a second of the run).
    ASSERT_GE(o.lines.size(), 6u);
    EXPECT_EQ(o.lines[0], kSeparator);
    EXPECT_EQ(o.lines[1], "Varnholt System Information Report");
    std::tm tm{};
    ASSERT_NE(::strptime(o.lines[2].c_str(), "%Y/%m/%d-%H:%M:%S", &tm), nullptr) << o.lines[2];
    tm.tm_isdst = -1;
    const time_t stamp = std::mktime(&tm);
    EXPECT_GE(stamp, o.before - 1);
    EXPECT_LE(stamp, o.after + 1);
    EXPECT_EQ(o.lines[3], "");
    EXPECT_EQ(o.lines[4], kSeparator);
    EXPECT_EQ(o.lines.end()[-3], kSeparator);
    EXPECT_EQ(o.lines.end()[-2], "End");
    EXPECT_EQ(o.lines.end()[-1], kSeparator);

    // The system summary is the command's output as it came, then an end of line.
    Lines expectedInfo = SplitLines(Capture("uname -a"), "\n");
    expectedInfo.push_back("");
    EXPECT_EQ(o.Block("System Info", "DLLs installed"), expectedInfo);

    // The program's own folder's block equals an outside listing of it. The 32-bit folder beside it
    // may still be filled by a build that runs beside the tests: its block is judged on a folder
    // laid out by the test (SecondLibraryFolderLaidOutByTheTest).
    const fs::path w32 = fs::path(BinFolder()).parent_path() / "w32/bin";
    const Lines libraries = o.Block("DLLs installed", "Components from Install Directory");
    auto ownEnd = std::find(libraries.begin(), libraries.end(), "Shared Components from " + w32.string());
    if (ownEnd != libraries.end() && ownEnd != libraries.begin())
        --ownEnd; // the empty line that opens the second block
    EXPECT_EQ(Lines(libraries.begin(), ownEnd), Expect("libraries " + Quote(BinFolder())));
    EXPECT_NE(std::find(libraries.begin(), libraries.end(), ""), libraries.end());
    EXPECT_TRUE(std::any_of(libraries.begin(), libraries.end(),
                            [](const std::string& l) { return l.rfind("libznxlx64.so: ", 0) == 0; }));
    // The display library, known by its Windows name kdl_x64.dll, once.
    EXPECT_EQ(std::count_if(libraries.begin(), libraries.end(),
                            [](const std::string& l) { return l.rfind("libkdl.so: ", 0) == 0; }),
              1);

    EXPECT_EQ(o.Block("Components from Install Directory", "GenTL Producer"), Lines{});
    EXPECT_EQ(o.Block("GenTL Producer", "Varnholt Hardware Info"), Lines{""});

    // One board: the core library opens board 1 only.
    const Lines hardware = o.Block("Varnholt Hardware Info", "Varnholt Drivers Info");
    ASSERT_GE(hardware.size(), 8u);
    EXPECT_EQ(hardware[0], kSeparator);
    EXPECT_EQ(hardware[1], "Board 0xc0010001 - Channel 0xc0010010");
    EXPECT_EQ(hardware[2], kSeparator);
    EXPECT_EQ(hardware[3].rfind("ZNX_REV_HW = 0x", 0), 0u) << hardware[3];
    EXPECT_TRUE(IsLowerHex(hardware[3].substr(15))) << hardware[3];
    EXPECT_EQ(hardware[4].rfind("ZNX_REV_SW = 0x", 0), 0u) << hardware[4];
    EXPECT_TRUE(IsLowerHex(hardware[4].substr(15))) << hardware[4];
    EXPECT_EQ(hardware[5], "");
    EXPECT_EQ(hardware[6], "ZNX_BOARD_PROPERTIES = ");
    EXPECT_EQ(std::count(hardware.begin(), hardware.end(), kSeparator), 2);

    EXPECT_EQ(o.Block("Varnholt Drivers Info", "Varnholt Serial Ports"),
              (Lines{"vhlenum0: 0.1.0.0", "|- DVA channel 0: 0.1.0.0", ""}));

    // The registered port is the camera's pseudo-terminal, a terminal while the program runs.
    const Lines serial = o.Block("Varnholt Serial Ports", "Varnholt Installed Products");
    ASSERT_EQ(serial.size(), 3u);
    EXPECT_EQ(serial[0], "Found 1 port(s):");
    std::string pty;
    int bus = -1, port = -1;
    ASSERT_TRUE(ParsePortLine(serial[1], pty, bus, port)) << serial[1];
    EXPECT_EQ(bus, 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(serial[2], "");
    EXPECT_EQ(vhtest::readFile(work_.path() / "editor-ttys"), "tty " + pty + "\n");

    // Nothing installed; the trace defaults in decimal (after "Found"), and written back.
    EXPECT_EQ(o.Block("Varnholt Installed Products", "Global Settings"), Lines{});
    EXPECT_EQ(o.Block("Global Settings", "Registry Info"),
              (Lines{"Trace Max Message Length: 256", "Trace Max Message Count: 65536",
                     "Trace Log Directory: .", "Trace Server Port: 8005", "Trace Server IP: 127.0.0.1"}));
    auto trace = vhreg::Key::open(vhreg::Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(trace);
    uint32_t value = 0;
    std::string text;
    EXPECT_EQ(trace->getDword("LogMaxMessageLength", value), vhreg::Status::Ok);
    EXPECT_EQ(value, 256u);
    EXPECT_EQ(trace->getDword("LogMaxMessageCount", value), vhreg::Status::Ok);
    EXPECT_EQ(trace->getDword("LogRegistrationServerPort", value), vhreg::Status::Ok);
    EXPECT_EQ(trace->getString("LogFileName", text), vhreg::Status::Ok);
    EXPECT_EQ(trace->getString("LogRegistrationServerAddress", text), vhreg::Status::Ok);

    EXPECT_EQ(o.Block("Registry Info", "End"), Expect("registry dec", AsReported()));

    // The editor got the report path as its one argument.
    EXPECT_EQ(vhtest::readFile(work_.path() / "editor-args"), "1\n" + docs_.str() + "/vh_sysinfo.txt\n");
}

// The serial-port entries of the registry: "Count", then each port's instance id and PortName.
Lines SerialEntries()
{
    auto ports =
        vhreg::Key::open(vhreg::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum");
    if (!ports)
        return {};
    uint32_t count = 0;
    if (ports->getDword("Count", count) != vhreg::Status::Ok)
        return {"<no Count>"};
    Lines entries = {"Count " + std::to_string(count)};
    for (uint32_t i = 0; i < count; ++i) {
        std::string instance = "<missing>";
        std::string name = "<missing>";
        ports->getString(std::to_string(i), instance);
        if (auto parameters =
                vhreg::Key::open(vhreg::Hive::LocalMachine,
                                 "SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters"))
            parameters->getString("PortName", name);
        entries.push_back(instance + " " + name);
    }
    return entries;
}

// The serial-port entries belong to a process that runs: the report beside a running process
// that loaded the boards (this test) leaves that process's entries and reports its ports; the
// report alone removes its own entries when it ends; entries of a process that has ended are
// replaced by the next process that loads the boards.
TEST_F(SysinfoRun, SerialPortEntriesNameThePortsOfARunningProcess)
{
    vhkd::vboard::reload(); // this process loads the boards first, as a running capture application
    const Lines mine = SerialEntries();
    ASSERT_EQ(mine.size(), 2u) << ::testing::PrintToString(mine);
    const std::string myPort = mine[1].substr(mine[1].find(' ') + 1);
    ASSERT_EQ(myPort.rfind("/dev/pts/", 0), 0u) << myPort;

    Outcome o = Run();
    ASSERT_EQ(o.exitCode, 0) << o.console;
    EXPECT_EQ(SerialEntries(), mine) << "the report's own ports replaced those of a running process";
    Lines serial = o.Block("Varnholt Serial Ports", "Varnholt Installed Products");
    ASSERT_EQ(serial.size(), 3u) << ::testing::PrintToString(serial);
    std::string pty;
    int bus = -1, port = -1;
    ASSERT_TRUE(ParsePortLine(serial[1], pty, bus, port)) << serial[1];
    EXPECT_EQ(pty, myPort);
    EXPECT_EQ(vhtest::readFile(work_.path() / "editor-ttys"), "tty " + myPort + "\n");

    // Entries whose owner has ended (its process id now names another process, or it ran in an
    // earlier boot), or that name no owner at all, are replaced; the report removes its own at its end.
    const struct {
        const char* what;
        std::function<void(vhreg::Key&)> owner;
    } stale[] = {
        {"an ended owner",
         [](vhreg::Key& k) {
             k.setDword("OwnerProcessId", static_cast<uint32_t>(::getpid()));
             k.setQword("OwnerStartTime", 1);
             k.setString("OwnerBootId", vhtest::readFile("/proc/sys/kernel/random/boot_id").substr(0, 36));
         }},
        {"an owner of an earlier boot",
         [](vhreg::Key& k) {
             k.setDword("OwnerProcessId", 1);
             k.setQword("OwnerStartTime", 1);
             k.setString("OwnerBootId", "00000000-0000-0000-0000-000000000000");
         }},
        {"no owner", [](vhreg::Key&) {}},
    };
    for (const auto& c : stale) {
        SCOPED_TRACE(c.what);
        vhreg::Key::remove(vhreg::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum");
        auto ports = vhreg::Key::create(vhreg::Hive::LocalMachine,
                                        "SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum");
        ASSERT_TRUE(ports);
        ports->setDword("Count", 1);
        ports->setString("0", "DVA\\VHLSX01SER_CL\\DVA00000000");
        c.owner(*ports);
        vhreg::Key::create(
            vhreg::Hive::LocalMachine,
            "SYSTEM\\CurrentControlSet\\Enum\\DVA\\VHLSX01SER_CL\\DVA00000000\\Device Parameters")
            ->setString("PortName", "/dev/pts/999999");
        o = Run();
        ASSERT_EQ(o.exitCode, 0) << o.console;
        serial = o.Block("Varnholt Serial Ports", "Varnholt Installed Products");
        ASSERT_EQ(serial.size(), 3u) << ::testing::PrintToString(serial);
        ASSERT_TRUE(ParsePortLine(serial[1], pty, bus, port)) << serial[1];
        EXPECT_NE(pty, "/dev/pts/999999");
        EXPECT_EQ(vhtest::readFile(work_.path() / "editor-ttys"), "tty " + pty + "\n");
        EXPECT_EQ(SerialEntries(), Lines{}) << "the report's entries outlived it";
    }
}

// Three boards: a CoaXPress channel without UART name, eleven channels (hexadecimal numbers),
// serial ports ordered by bus and port; installed products and a registry dump of fixtures.
TEST_F(SysinfoRun, ThreeBoardsProductsAndRegistryDump)
{
    ConfigureBoards({{"CameraLink", "CameraLink"}, {"CoaXPress", "CameraLink"}, Lines(11, "CameraLink")});
    const std::string un = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    auto entry = vhreg::Key::create(vhreg::Hive::LocalMachine, un + "{11111111-2222}");
    entry->setString("Publisher", "Varnholt");
    auto other = vhreg::Key::create(vhreg::Hive::LocalMachine, un + "{99}");
    other->setString("Publisher", "Varnholt Ltd");
    auto product =
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Classes\\Installer\\Products\\A1");
    product->setString("ProductIcon", "C:\\Windows\\Installer\\{11111111-2222}\\p.ico");
    vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Classes\\Installer\\Products\\A1\\SourceList")
        ->setString("PackageName", "Strixon Runtime x64.msi");
    auto fixture = vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Fixture\\Deeper");
    fixture->setBinary("Blob", {1, 2, 3});
    fixture->setQword("Big", 0x123456789ull);
    fixture->setString("Unicode", "caf\xC3\xA9 \xE2\x82\xAC");
    vhreg::Key::create(vhreg::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\services\\vhldma")
        ->setDword("Start", 3);

    const Outcome o = Run();
    ASSERT_EQ(o.exitCode, 0) << o.console;

    const Lines hardware = o.Block("Varnholt Hardware Info", "Varnholt Drivers Info");
    Lines boards;
    for (const std::string& line : hardware)
        if (line.rfind("Board ", 0) == 0)
            boards.push_back(line);
    EXPECT_EQ(boards, (Lines{"Board 0xc0010001 - Channel 0xc0010010", "Board 0xc0010002 - Channel 0xc0010010",
                             "Board 0xc0010003 - Channel 0xc0010010"}));

    Lines tree = {"vhlenum0: 0.1.0.0",
                  "|- DVA channel 0: 0.1.0.0",
                  "|- DVA channel 1: 0.1.0.1",
                  "",
                  "vhlenum1: 0.1.0.1",
                  "|- DVA channel 0: 0.1.1.0",
                  "|- DVA channel 1: 0.1.1.1",
                  "|- CXP channel 0: 0.2.1.0",
                  "|  |- UART Port: vhlcxpuart1_0",
                  "",
                  "vhlenum2: 0.1.0.2"};
    for (int c = 0; c < 11; ++c) {
        char line[64];
        std::snprintf(line, sizeof line, "|- DVA channel %x: 0.1.2.%x", c, c);
        tree.push_back(line);
    }
    tree.push_back("");
    EXPECT_EQ(o.Block("Varnholt Drivers Info", "Varnholt Serial Ports"), tree);

    const Lines serial = o.Block("Varnholt Serial Ports", "Varnholt Installed Products");
    ASSERT_EQ(serial.size(), 1u + 14u + 1u);
    EXPECT_EQ(serial[0], "Found 14 port(s):");
    std::vector<std::pair<int, int>> order;
    for (size_t i = 1; i + 1 < serial.size(); ++i) {
        std::string pty;
        int bus = -1, port = -1;
        ASSERT_TRUE(ParsePortLine(serial[i], pty, bus, port)) << serial[i];
        order.emplace_back(bus, port);
    }
    std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 11; ++c)
        expected.emplace_back(2, c);
    EXPECT_EQ(order, expected) << "bus, then port, in decimal";
    const std::string ttys = vhtest::readFile(work_.path() / "editor-ttys");
    EXPECT_EQ(std::count(ttys.begin(), ttys.end(), '\n'), 14);
    EXPECT_EQ(ttys.find("not "), std::string::npos) << ttys;

    EXPECT_EQ(o.Block("Varnholt Installed Products", "Global Settings"), Expect("products", AsReported()));
    EXPECT_EQ(o.Block("Varnholt Installed Products", "Global Settings"),
              (Lines{"Strixon Runtime x64.msi", ""}));
    const Lines dump = o.Block("Registry Info", "End");
    EXPECT_EQ(dump, Expect("registry dec", AsReported()));
    EXPECT_NE(std::find(dump.begin(), dump.end(), "|     |     |- Blob: "), dump.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "|     |     |- Big: 4886718345"), dump.end());
}

// Without a board and without a serial port, the numbers after the hardware section stay
// hexadecimal; with them, the "Found" line switched them to decimal (the test above).
TEST_F(SysinfoRun, NumbersStayHexadecimalWithoutSerialPorts)
{
    ConfigureBoards({});
    vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Numbers")->setDword("Twenty", 20);
    const Outcome o = Run();
    ASSERT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.Block("Varnholt Hardware Info", "Varnholt Drivers Info"), Lines{});
    EXPECT_EQ(o.Block("Varnholt Drivers Info", "Varnholt Serial Ports"), Lines{});
    EXPECT_EQ(o.Block("Varnholt Serial Ports", "Varnholt Installed Products"), Lines{});
    EXPECT_EQ(o.Block("Global Settings", "Registry Info"),
              (Lines{"Trace Max Message Length: 100", "Trace Max Message Count: 10000",
                     "Trace Log Directory: .", "Trace Server Port: 1f45", "Trace Server IP: 127.0.0.1"}));
    const Lines dump = o.Block("Registry Info", "End");
    EXPECT_EQ(dump, Expect("registry hex", AsReported()));
    EXPECT_NE(std::find(dump.begin(), dump.end(), "|     |- Twenty: 14"), dump.end());
}

// GenTL search paths with empty pieces, install folders from the installer's folder list.
TEST_F(SysinfoRun, GenTLProducersAndInstallFolders)
{
    const fs::path a = work_.path() / "a";
    const fs::path b = work_.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    fs::copy_file(fs::path(BinFolder()) / "TLVarnholt_SXN02.cti", b / "TLVarnholt_SXN02.cti");
    std::ofstream(a / "TLVarnholt.cti") << "no version here";
    vhtest::ScopedEnv gentl64("GENICAM_GENTL64_PATH", a.string() + "::" + b.string());
    vhtest::ScopedEnv gentl32("GENICAM_GENTL32_PATH", work_.str() + "/nothing:");

    // Install folders: a text ending in '/', one without (its pattern is "...Win64*").
    const fs::path bin = work_.path() / "Varnholt/Bin/Win64";
    fs::create_directories(bin);
    fs::copy_file(fs::path(BinFolder()) / "vhinstall", bin / "vhinstall");
    fs::copy_file(fs::path(BinFolder()) / "libvhregistry.so", bin / "libvhregistry.so");
    std::ofstream(bin / "readme.txt") << "not a program";
    fs::copy_file(fs::path(BinFolder()) / "vhinstall", work_.path() / "Varnholt/Bin/Win64tool");
    auto folders = vhreg::Key::create(vhreg::Hive::LocalMachine,
                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders");
    folders->setString(bin.string() + "/", "");
    folders->setString(work_.str() + "/Varnholt/Bin/Win64", "");
    folders->setString(work_.str() + "/Other/Bin/Win64/", "");  // not the maker's
    folders->setString(work_.str() + "/Varnholt/Win/Bin/", ""); // "Win" before "Bin"

    const Outcome o = Run();
    ASSERT_EQ(o.exitCode, 0);
    const std::string producer = b.string() + "/TLVarnholt_SXN02.cti";
    const Lines gentl = o.Block("GenTL Producer", "Varnholt Hardware Info");
    ASSERT_EQ(gentl.size(), 5u);
    EXPECT_EQ(gentl[0], "GenTL Search Path: " + a.string() + "::" + b.string());
    // The version is the one readelf shows in the producer's note.
    const std::string version = NoteVersion(producer);
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(gentl[1].rfind(producer + ": " + version, 0), 0u) << gentl[1];
    EXPECT_TRUE(
        IsTimeSuffix(gentl[1].substr(std::min(gentl[1].size(), producer.size() + 2 + version.size()))))
        << gentl[1] << " (a file without a note prints nothing and no \"not found\" line)";
    EXPECT_EQ(gentl[2], "GenTL Search Path: " + work_.str() + "/nothing:");
    EXPECT_EQ(gentl[3], "No Varnholt GenTL Producer found.");
    EXPECT_EQ(gentl[4], "");

    const Lines install = o.Block("Components from Install Directory", "GenTL Producer");
    // The folder text without '/' searches ".../Bin/Win64*": Win64tool matches and is collected as
    // ".../Win64Win64tool", which does not exist, so it prints nothing.
    ASSERT_EQ(install.size(), 2u) << ::testing::PrintToString(install);
    EXPECT_EQ(install[0].rfind(bin.string() + "/vhinstall: " + NoteVersion(bin / "vhinstall"), 0), 0u)
        << install[0];
    EXPECT_EQ(
        install[1].rfind(bin.string() + "/libvhregistry.so: " + NoteVersion(bin / "libvhregistry.so"), 0), 0u)
        << install[1];
}

// The 32-bit deliverables' folder beside the program's: a second block, names matched with
// letter case ignored, files without a note or unreadable left out.
TEST_F(SysinfoRun, SecondLibraryFolderLaidOutByTheTest)
{
    const fs::path root = work_.path() / "tree";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "w32/bin");
    const fs::path program = root / "bin/vh_sysinfo";
    fs::copy_file(fs::path(BinFolder()) / "vh_sysinfo", program);
    fs::copy_file(fs::path(BinFolder()) / "libznxlx64.so", root / "bin/libznxlx64.so");
    fs::copy_file(fs::path(BinFolder()) / "libvhtlx64.so", root / "w32/bin/LIBVHTLW32.SO");
    fs::copy_file(fs::path(BinFolder()) / "libvhtlx64.so", root / "w32/bin/libznxsx0aw32.so");
    fs::copy_file(fs::path(BinFolder()) / "libvhtlx64.so", root / "w32/bin/libznxsx6363x64.so");
    std::ofstream(root / "w32/bin/libvhtcw32.so") << "not an ELF file";
    std::ofstream(root / "w32/bin/libunknown.so") << "not a known name";

    const Outcome o = Run(program.string(), "LD_LIBRARY_PATH=" + Quote(BinFolder()));
    ASSERT_EQ(o.exitCode, 0) << vhtest::readFile(work_.path() / "stderr");
    const Lines libraries = o.Block("DLLs installed", "Components from Install Directory");
    EXPECT_EQ(libraries, Expect("libraries " + Quote((root / "bin").string()) + " " +
                                Quote((root / "w32/bin").string())));
    Lines names;
    for (const std::string& l : libraries)
        if (l.find(": ") != std::string::npos)
            names.push_back(l.substr(0, l.find(": ")));
    EXPECT_EQ(names, (Lines{"libznxlx64.so", "LIBVHTLW32.SO", "libznxsx0aw32.so", "libznxsx6363x64.so"}));
    EXPECT_NE(std::find(libraries.begin(), libraries.end(),
                        "Shared Components from " + (root / "w32/bin").string()),
              libraries.end());
}

// Where the report goes and what the console says when it cannot.
TEST_F(SysinfoRun, ReportFolderAndFailures)
{
    // A "Varnholt" sub-folder takes the report.
    fs::create_directories(docs_.path() / "Varnholt");
    Outcome o = Run(BinFolder() + "/vh_sysinfo", "", docs_.str() + "/Varnholt/vh_sysinfo.txt");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.console, "Log file created in: " + docs_.str() + "/Varnholt/vh_sysinfo.txt\n");
    EXPECT_FALSE(o.lines.empty());
    EXPECT_FALSE(fs::exists(docs_.path() / "vh_sysinfo.txt"));

    // A system summary command that cannot start; an editor that cannot start: the report is
    // complete, and the program says what failed and ends with 1.
    SetCommand("SystemInfoCommand", "no-such-summary-program --all");
    SetCommand("TextEditorCommand", "no-such-editor-program -w");
    o = Run(BinFolder() + "/vh_sysinfo", "", docs_.str() + "/Varnholt/vh_sysinfo.txt");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.Block("System Info", "DLLs installed"), (Lines{"Error running command."}));
    EXPECT_EQ(o.lines.end()[-2], "End") << "the report is complete";
    EXPECT_NE(o.console.find("Could not start the text editor \"no-such-editor-program -w\": " +
                             std::string(std::strerror(ENOENT))),
              std::string::npos)
        << o.console;
    EXPECT_EQ(std::count(o.console.begin(), o.console.end(), '\n'), 2);

    // An editor that starts but fails (xdg-open without an application for text files ends with 3).
    const std::string failing = work_.str() + "/failing-editor.sh";
    WriteScript(failing, "exit 3\n");
    SetCommand("TextEditorCommand", failing);
    o = Run(BinFolder() + "/vh_sysinfo", "", docs_.str() + "/Varnholt/vh_sysinfo.txt");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.console.find("The text editor \"" + failing + "\" failed with exit status 3."),
              std::string::npos)
        << o.console;
    SetCommand("TextEditorCommand", editor_);

    // A documents folder that does not exist yet is made, with its parents.
    {
        vhtest::ScopedEnv missing("XDG_DOCUMENTS_DIR", work_.str() + "/missing/Documents");
        o = Run(BinFolder() + "/vh_sysinfo", "", work_.str() + "/missing/Documents/vh_sysinfo.txt");
        EXPECT_EQ(o.exitCode, 0) << o.console;
        EXPECT_EQ(o.console, "Log file created in: " + work_.str() + "/missing/Documents/vh_sysinfo.txt\n");
        EXPECT_EQ(o.lines.end()[-2], "End");
    }

    // A documents folder that cannot be made (a file stands in its way): the console names the
    // path and the reason, nothing is written, and the program ends with 1.
    std::ofstream(work_.path() / "plain-file") << "in the way";
    const std::string blocked = work_.str() + "/plain-file/Documents";
    vhtest::ScopedEnv blockedEnv("XDG_DOCUMENTS_DIR", blocked);
    fs::remove(work_.path() / "editor-args");
    o = Run(BinFolder() + "/vh_sysinfo", "", blocked + "/vh_sysinfo.txt");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.console, "Failed to create log file \"" + blocked +
                             "/vh_sysinfo.txt\": cannot create the folder \"" + blocked +
                             "\": " + std::strerror(ENOTDIR) + "\nPress any key to exit.\n");
    EXPECT_FALSE(fs::exists(work_.path() / "editor-args")) << "no editor without a report";

    // A report file that cannot be created in an existing folder.
    const fs::path readOnly = work_.path() / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    vhtest::ScopedEnv readOnlyEnv("XDG_DOCUMENTS_DIR", readOnly.string());
    if (::access(readOnly.c_str(), W_OK) != 0) { // a privileged user writes anywhere
        o = Run(BinFolder() + "/vh_sysinfo", "", (readOnly / "vh_sysinfo.txt").string());
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.console, "Failed to create log file \"" + readOnly.string() + "/vh_sysinfo.txt\": " +
                                 std::strerror(EACCES) + "\nPress any key to exit.\n");
    }
    fs::permissions(readOnly, fs::perms::owner_all);
}

// A report that cannot be written whole: a full device (the report file a link to /dev/full) and a
// file-size limit that cuts it after its first lines, also where the limit's signal would end the
// program before it could say so. The console names the path and the reason, no editor opens,
// the program ends with 1, and the last complete report stays as it was, with no part of the new
// one beside it.
TEST_F(SysinfoRun, AReportThatCannotBeWrittenWholeIsAFailure)
{
    const std::string path = docs_.str() + "/vh_sysinfo.txt";
    struct Case {
        const char* what;
        bool toFullDevice;
        rlim_t sizeLimit;
        bool ignoreSizeSignal;
        int error;
    };
    const Case cases[] = {
        {"a full device", true, 0, true, ENOSPC},
        {"a file-size limit", false, 2048, true, EFBIG},
        {"a file-size limit, the signal at its default", false, 2048, false, EFBIG},
    };
    // An editor that only notes that it was started: the test's usual editor reads the report, which
    // a link to /dev/full would make endless.
    const std::string noting = work_.str() + "/noting-editor.sh";
    WriteScript(noting, "echo \"$1\" > " + Quote(work_.str() + "/editor-args") + "\n");
    SetCommand("TextEditorCommand", noting);
    const std::string earlier = "an earlier report, complete\r\n" + std::string(3000, 'r') + "\r\nEnd\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        fs::remove(work_.path() / "editor-args");
        if (c.toFullDevice)
            fs::create_symlink("/dev/full", path);
        else
            std::ofstream(path, std::ios::binary) << earlier;
        const Outcome o = RunWithFileSizeLimit(c.sizeLimit, c.ignoreSizeSignal);
        EXPECT_EQ(o.exitCode, 1) << o.console << vhtest::readFile(work_.path() / "stderr");
        EXPECT_EQ(o.console, "Log file created in: " + path + "\nFailed to write log file \"" + path +
                                 "\": " + std::strerror(c.error) + "\n");
        EXPECT_FALSE(fs::exists(work_.path() / "editor-args")) << "no editor on a cut report";
        if (c.toFullDevice)
            EXPECT_TRUE(fs::is_symlink(path)) << "the link is kept";
        else
            EXPECT_EQ(o.raw, earlier) << "the earlier report is kept whole";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(docs_.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"vh_sysinfo.txt"}) << "no part of the new report is left";
    }
    // Without the limit the same run writes the whole report and shows it.
    fs::remove(path);
    const Outcome whole = RunWithFileSizeLimit(0);
    EXPECT_EQ(whole.exitCode, 0) << whole.console;
    EXPECT_EQ(whole.lines.end()[-2], "End");
    EXPECT_TRUE(fs::exists(work_.path() / "editor-args"));
}

// A new account: no documents folder. The one the user's folder settings name is made; without
// settings the report goes into the home folder.
TEST_F(SysinfoRun, NewAccountWithoutADocumentsFolder)
{
    ::unsetenv("XDG_DOCUMENTS_DIR");
    const fs::path home = work_.path() / "home";
    fs::create_directories(home);
    vhtest::ScopedEnv homeEnv("HOME", home.string());
    vhtest::ScopedEnv configEnv("XDG_CONFIG_HOME", (work_.path() / "config").string());

    Outcome o = Run(BinFolder() + "/vh_sysinfo", "", (home / "vh_sysinfo.txt").string());
    EXPECT_EQ(o.exitCode, 0) << o.console;
    EXPECT_EQ(o.console, "Log file created in: " + home.string() + "/vh_sysinfo.txt\n");
    EXPECT_EQ(o.lines.end()[-2], "End");

    fs::create_directories(work_.path() / "config");
    std::ofstream(work_.path() / "config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    o = Run(BinFolder() + "/vh_sysinfo", "", (home / "Dokumente/vh_sysinfo.txt").string());
    EXPECT_EQ(o.exitCode, 0) << o.console;
    EXPECT_EQ(o.console, "Log file created in: " + home.string() + "/Dokumente/vh_sysinfo.txt\n");
    EXPECT_EQ(o.lines.end()[-2], "End");
    EXPECT_EQ(vhtest::readFile(work_.path() / "editor-args"),
              "1\n" + home.string() + "/Dokumente/vh_sysinfo.txt\n");
}

} // namespace
