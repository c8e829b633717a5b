// The outside-tool launcher: the search order over the program's folder and the per-user tool
// folders, the start without a shell (arguments and working folder as the tool itself records
// them), the failures, and the wait that leaves no zombie behind.
#include "launcher/UtilityLauncher.h"
#include "launcher/UtilityTools.h"
#include "launcher/WinProcess.h"

#include "shell_settings.h"

#include "QualifiedError.h"
#include "VHLExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using capturetest::PrivateSettings;

namespace {

// Writes the tool as a shell script the launcher can start.
void MakeTool(const fs::path& folder, const std::string& name, const std::string& body,
              bool executable = true)
{
    fs::create_directories(folder);
    std::ofstream(folder / name) << "#!/bin/sh\n" << body;
    fs::permissions(folder / name,
                    executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Records its working folder and then each argument on a line of its own in record.<pid>, which
// appears whole (renamed into place) once everything is written.
const char* const kRecordingTool = "out=./record.$$\n"
                                   "pwd > \"$out.tmp\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                   "mv \"$out.tmp\" \"$out\"\n";

std::vector<fs::path> Records(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("record.", 0) == 0 && name.find(".tmp") == std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

std::vector<std::string> Lines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The processes whose parent is this one, running or zombie.
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

// Turns the event loop (and the deferred deletions) until the condition holds or half a minute passes.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Launcher : public ::testing::Test {
protected:
    void SetSearchPath(const std::vector<std::string>& folders)
    {
        std::string joined;
        for (const std::string& folder : folders)
            joined += (joined.empty() ? "" : ":") + folder;
        QSettings().setValue(kToolSearchPathKey, QString::fromStdString(joined));
    }
    fs::path Folder(const std::string& name) const { return tools_.path() / name; }

    PrivateSettings settings_;
    vhtest::ScopedTempDir tools_{"kivo-tools"};
};

} // namespace

TEST_F(Launcher, SearchesTheProgramFolderFirstThenTheConfiguredFoldersInOrder)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    MakeTool(Folder("first"), "ratecheck_x64", "exit 0\n");
    MakeTool(Folder("second"), "ratecheck_x64", "exit 0\n");
    MakeTool(Folder("second"), "sxnprog64", "exit 0\n");
    MakeTool(Folder("second"), self.toStdString(), "exit 0\n");
    MakeTool(Folder("relative"), "clsetup_planted", "exit 0\n");
    SetSearchPath({Folder("first").string(), "", Folder("second").string(), "relative"});
    // A relative entry would be looked up from here.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(tools_.str())));

    struct Case {
        QString tool;
        QString folder;
    } cases[] = {
        {self, QCoreApplication::applicationDirPath()},
        {"ratecheck_x64", QString::fromStdString(Folder("first").string())},
        {"sxnprog64", QString::fromStdString(Folder("second").string())},
        {"clsetup_planted", QString()}, // only in a relative entry: never searched
        {"ZnxSettingsGui", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindUtilityDirectory(c.tool), c.folder) << c.tool.toStdString();
    QDir::setCurrent(previous);

    QSettings().remove(kToolSearchPathKey);
    EXPECT_EQ(UtilitySearchList(), QStringList{QCoreApplication::applicationDirPath()});
    EXPECT_TRUE(FindUtilityDirectory("ratecheck_x64").isEmpty());
}

TEST_F(Launcher, AToolFoundNowhereRaisesCouldntFindAndStartsNothing)
{
    SetSearchPath({Folder("empty").string()});
    bool launched = false;
    auto launcher = [&](const QString&, const QStringList&, const QString&) { return launched = true; };
    try {
        StartUtility(launcher, "ratecheck_x64", {"-b", "0"});
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Couldn't find ratecheck_x64 in any of the directories searched.");
    }
    EXPECT_FALSE(launched);
}

TEST_F(Launcher, StartsTheToolInItsFolderWithTheArgumentsAsTheyAre)
{
    MakeTool(Folder("bin"), "ratecheck_x64", kRecordingTool);
    SetSearchPath({Folder("bin").string()});

    struct Case {
        QStringList arguments;
    } cases[] = {
        {{"-b", "2", "-c", "1"}},
        {{}},
        {{"two words", "'quoted\"", "$HOME", "*", "; rm -rf /", ""}},
    };
    for (const Case& c : cases) {
        for (const fs::path& old : Records(Folder("bin")))
            fs::remove(old);
        std::vector<std::string> passed;
        StartUtility([&](const QString& file, const QStringList& arguments,
                         const QString& directory) { return LaunchWinProcess(file, arguments, directory); },
                     "ratecheck_x64", c.arguments);
        ASSERT_TRUE(WaitUntil([&] { return Records(Folder("bin")).size() == 1; }));
        std::vector<std::string> expected{fs::canonical(Folder("bin")).string()};
        for (const QString& a : c.arguments)
            expected.push_back(a.toStdString());
        EXPECT_EQ(Lines(Records(Folder("bin")).front()), expected);
    }
    EXPECT_TRUE(WaitUntil([] { return Children().empty(); }));
}

TEST_F(Launcher, TwoStartsRunTwoProcessesAndLeaveNoZombie)
{
    // Each tool waits until the test has seen both running (at most a minute), then records.
    MakeTool(Folder("bin"), "tracedesk",
             std::string("i=0; while [ ! -e ./go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n") +
                 kRecordingTool);
    const QString folder = QString::fromStdString(Folder("bin").string());
    EXPECT_TRUE(LaunchWinProcess("tracedesk", {"one"}, folder));
    EXPECT_TRUE(LaunchWinProcess("tracedesk", {"two"}, folder));
    // Both run at once: the launcher returned before either ended.
    // Looked for a few times: a single scan of /proc on a busy machine has missed a child.
    EXPECT_TRUE(WaitUntil([] { return Children().size() == 2u; }));
    std::ofstream(Folder("bin") / "go").put('\n');
    ASSERT_TRUE(WaitUntil([&] { return Records(Folder("bin")).size() == 2; }));
    std::vector<std::string> seen;
    for (const fs::path& record : Records(Folder("bin")))
        seen.push_back(Lines(record).back());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    // Each waiting thread reaps its own process: none is left behind, not even as a zombie.
    EXPECT_TRUE(WaitUntil([] { return Children().empty(); }));
}

TEST_F(Launcher, AWaitThatTimesOutStillFinishesAndTheProcessIsReapedLater)
{
    // The tool outlives the wait by far: a wait that held on until the tool ended would find it
    // gone, even on a loaded machine.
    MakeTool(Folder("bin"), "clsetup", "sleep 5\n");
    CWinProcess process("clsetup", {}, QString::fromStdString(Folder("bin").string()));
    ASSERT_GT(process.GetProcessId(), 0);
    QSignalSpy finished(&process, &CWinProcess::Finished);
    process.WaitForCompletion(50);
    EXPECT_FALSE(Children().empty()) << "the wait held on until the tool had ended";
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(process.GetProcessId(), 0);
    EXPECT_TRUE(WaitUntil([] { return Children().empty(); }));
}

// A tool whose failure is shown: its output and status are collected, and the wait ends with the
// tool even while a program it started (an editor) still holds its output open.
TEST_F(Launcher, ACapturedToolGivesItsOutputAndStatusWhenItEnds)
{
    MakeTool(Folder("bin"), "vh_sysinfo",
             "echo 'Failed to create log file'\necho 'why' >&2\nsleep 30 &\necho $! > holder.pid\nexit 4\n");
    CWinProcess process("vh_sysinfo", {}, QString::fromStdString(Folder("bin").string()), nullptr,
                        CWinProcess::Output::Captured);
    const auto start = std::chrono::steady_clock::now();
    process.WaitForCompletion();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(process.Failed());
    EXPECT_EQ(process.CapturedOutput().toStdString(), "Failed to create log file\nwhy\n");
    EXPECT_EQ(ToolFailureDetails("vh_sysinfo", process.CapturedOutput(), process.Status()),
              "Failed to create log file\nwhy");

    MakeTool(Folder("bin"), "quiet", "exit 0\n");
    CWinProcess quiet("quiet", {}, QString::fromStdString(Folder("bin").string()), nullptr,
                      CWinProcess::Output::Captured);
    quiet.WaitForCompletion();
    EXPECT_FALSE(quiet.Failed());
    EXPECT_EQ(ToolFailureDetails("quiet", "", 3 << 8), "quiet ended with exit status 3.");
    EXPECT_EQ(ToolFailureDetails("quiet", "\n", 9), "quiet ended on signal 9.");
    // The program the tool left running, by its id.
    std::ifstream holder(Folder("bin") / "holder.pid");
    pid_t left = 0;
    if (holder >> left && left > 0)
        ::kill(left, SIGTERM);
}

TEST_F(Launcher, AFileThatCannotBeStartedGivesFailedLaunchingWithTheSystemText)
{
    MakeTool(Folder("bin"), "ZnxSettingsGui", "exit 0\n", false);
    const QString folder = QString::fromStdString(Folder("bin").string());
    try {
        LaunchWinProcess("ZnxSettingsGui", {}, folder);
        FAIL() << "no exception";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Failed launching ZnxSettingsGui located in " + folder.toStdString());
        EXPECT_EQ(e.GetDetails(), "Permission denied");
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
    }
    EXPECT_TRUE(Children().empty());
}
