// Autosave at process exit: a child process traces and ends with the library still open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vh_rounds.h"
#include "vh_save_places.h"
#include "vh_testing.h"

namespace {

namespace fs = std::filesystem;

using vhtest::readFile;

// Starts the helper beside this test program with TMPDIR pointing at tmpdir, its files limited
// to fileSizeLimit bytes when that is not 0 (SIGXFSZ at its default, as a shell leaves it), and
// the variables of `extraEnv` ("NAME=value") set.
pid_t startChild(const std::string& tmpdir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0,
                 const std::vector<std::string>& extraEnv = {})
{
    const fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "trace_exit_child";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        for (const std::string& variable : extraEnv)
            ::putenv(const_cast<char*>(variable.c_str()));
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit;
        if (fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(child.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(child.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a started child: its exit status, -1 when a signal ended it, or -2 when it hangs (it
// is then killed).
int waitChild(pid_t pid)
{
    const int status = vhtest::waitForChild(pid);
    return status == -1000 ? -2 : status < 0 ? -1 : status;
}

int runChild(const std::string& tmpdir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
{
    return waitChild(startChild(tmpdir, args, fileSizeLimit));
}

const char kHeader[] = "Timestamp,Thread Id,Thread Priority,Message\r\n";

// A process that ends under a file-size limit below its ring's text, with SIGXFSZ at its
// default: the process still ends as it meant to, and the earlier autosave stays whole.
TEST(TraceAutosave, AnAutosavePastTheFileSizeLimitDoesNotEndTheProcessBySignal)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit-limit");
    const fs::path autosave = tmp.path() / "znx_trace_autosave.log";
    const std::string earlier = std::string(kHeader) + "1,2,3,an earlier process's line\r\n";
    std::ofstream(autosave, std::ios::binary) << earlier;
    ::chmod(autosave.c_str(), 0600);
    const std::string line(100, 'x');
    EXPECT_EQ(runChild(tmp.str(), {"1", line, line, line}, 100), 0) << "-1: ended by SIGXFSZ";
    EXPECT_EQ(readFile(autosave), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(TraceAutosave, RingIsSavedWhenAProcessEndsWithTheLibraryOpen)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit");
    const fs::path autosave = tmp.path() / "znx_trace_autosave.log";
    // An earlier autosave, longer than the new one, is replaced as a whole.
    std::ofstream(autosave) << std::string(4096, 'z');
    ::chmod(autosave.c_str(), 0600);
    ASSERT_EQ(runChild(tmp.str(), {"1", "first line", "second line"}), 0);
    const std::string text = readFile(autosave);
    ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
    EXPECT_NE(text.find(",first line\r\n"), std::string::npos);
    EXPECT_NE(text.find(",second line\r\n"), std::string::npos);
    EXPECT_EQ(text.find('z'), std::string::npos);
}

TEST(TraceAutosave, DisabledTracingWritesNoAutosave)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit");
    ASSERT_EQ(runChild(tmp.str(), {"0", "ignored"}), 0);
    EXPECT_FALSE(fs::exists(tmp.path() / "znx_trace_autosave.log"));
}

TEST(TraceAutosave, ALinkInTheTemporaryFolderIsNotFollowed)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit");
    vhtest::ScopedTempDir other("vhtrace-victim");
    const fs::path victim = other.path() / "precious.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, tmp.path() / "znx_trace_autosave.log");
    const fs::path hardVictim = other.path() / "hard.txt";
    std::ofstream(hardVictim) << "keep me too";

    ASSERT_EQ(runChild(tmp.str(), {"1", "must not land in the victim"}), 0);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "znx_trace_autosave.log"));

    // A second name for one of our files is refused as well.
    fs::remove(tmp.path() / "znx_trace_autosave.log");
    fs::create_hard_link(hardVictim, tmp.path() / "znx_trace_autosave.log");
    ASSERT_EQ(runChild(tmp.str(), {"1", "nor in this one"}), 0);
    EXPECT_EQ(readFile(hardVictim), "keep me too");
}

// Anyone can plant a FIFO or a device node at the autosave path: opening either for
// writing could block the exit for ever or write into a device.
TEST(TraceAutosave, AFifoOrADeviceAtTheAutosavePathIsLeftAlone)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit");
    const fs::path autosave = tmp.path() / "znx_trace_autosave.log";
    ASSERT_EQ(::mkfifo(autosave.c_str(), 0600), 0);
    ASSERT_EQ(runChild(tmp.str(), {"1", "not into a fifo"}), 0) << "the exit hung on the fifo";
    EXPECT_TRUE(fs::is_fifo(autosave));

    fs::remove(autosave);
    if (::mknod(autosave.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "this user may not make device nodes; the fifo case passed";
    ASSERT_EQ(runChild(tmp.str(), {"1", "not into a device"}), 0);
    EXPECT_TRUE(fs::is_character_file(autosave));
}

TEST(TraceAutosave, AnotherUsersFileIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a file to another user";
    vhtest::ScopedTempDir tmp("vhtrace-exit");
    const fs::path autosave = tmp.path() / "znx_trace_autosave.log";
    std::ofstream(autosave) << "someone else's";
    ASSERT_EQ(::chown(autosave.c_str(), 65534, 65534), 0);
    ASSERT_EQ(runChild(tmp.str(), {"1", "not here"}), 0);
    EXPECT_EQ(readFile(autosave), "someone else's");
}

// Processes that end together each save their whole ring over the one autosave: what stays is one
// process's ring, every line of it and no other's, and nothing beside it.
TEST(TraceAutosave, ProcessesEndingTogetherLeaveOneWholeRing)
{
    constexpr int kProcesses = 20;
    constexpr int kLines = 4;
    constexpr int kRepeat = 500; // rings of some hundred kilobytes: long writes that would overlap
    const int rounds = vhtest::confidenceRounds(5, 2);
    for (int round = 0; round < rounds; ++round) {
        vhtest::ScopedTempDir tmp("vhtrace-exit-together");
        int ready[2], start[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(start), 0);
        // The children keep only their own ends, so that closing the parent's ends tells them.
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(start[1], F_SETFD, FD_CLOEXEC);
        const std::vector<std::string> env{"VH_TRACE_EXIT_CHILD_FDS=" + std::to_string(ready[1]) + "," +
                                               std::to_string(start[0]),
                                           "VH_TRACE_EXIT_CHILD_REPEAT=" + std::to_string(kRepeat)};
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            // Rings of different lengths: a shorter one written over a longer would keep its tail.
            std::vector<std::string> args{"1"};
            for (int l = 0; l < kLines; ++l)
                args.push_back("process " + std::to_string(p) + " line " + std::to_string(l) + " " +
                               std::string(size_t(20 + 4 * p), char('a' + p)));
            children.push_back(startChild(tmp.str(), args, 0, env));
        }
        ::close(ready[1]);
        ::close(start[0]);
        // Every child has traced its lines; closing the pipe lets all of them end at once.
        char byte = 0;
        int traced = 0;
        while (traced < kProcesses && ::read(ready[0], &byte, 1) == 1)
            ++traced;
        ::close(start[1]);
        ::close(ready[0]);
        for (pid_t child : children)
            EXPECT_EQ(waitChild(child), 0);
        ASSERT_EQ(traced, kProcesses);

        const std::string text = readFile(tmp.path() / "znx_trace_autosave.log");
        ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text.substr(0, 200);
        const size_t first = text.find(",process ");
        ASSERT_NE(first, std::string::npos) << text.substr(0, 200);
        const std::string process = text.substr(first, text.find(" line ", first) - first) + " line ";
        size_t at = sizeof kHeader - 1;
        int lines = 0, others = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                break;
            const std::string line = text.substr(at, end - at);
            others += line.find(process) == std::string::npos;
            ++lines;
            at = end + 2;
        }
        EXPECT_EQ(lines, kLines * kRepeat) << "round " << round;
        EXPECT_EQ(others, 0) << "round " << round << ": lines of other processes";
        EXPECT_EQ(at, text.size()) << "round " << round << ": a cut line at the end";
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1)
            << "round " << round << ": files beside the autosave";
    }
}

} // namespace
