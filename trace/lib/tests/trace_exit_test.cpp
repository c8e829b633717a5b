// Autosave at process exit: a child process traces and ends with the library still open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vh_testing.h"

namespace {

namespace fs = std::filesystem;

using vhtest::readFile;

// Runs the helper beside this test program with TMPDIR pointing at tmpdir, its files limited
// to fileSizeLimit bytes when that is not 0 (SIGXFSZ at its default, as a shell leaves it). A
// child that has not ended after 30 s hangs: it is killed and the answer is -2; one that a
// signal ended answers -1.
int runChild(const std::string& tmpdir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
{
    const fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "trace_exit_child";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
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
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= 30000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        ::usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char kHeader[] = "Timestamp,Thread Id,Thread Priority,Message\r\n";

// A process that ends under a file-size limit below its ring's text, with SIGXFSZ at its
// default: the autosave stops at the limit and the process still ends as it meant to.
TEST(TraceAutosave, AnAutosavePastTheFileSizeLimitDoesNotEndTheProcessBySignal)
{
    vhtest::ScopedTempDir tmp("vhtrace-exit-limit");
    const std::string line(100, 'x');
    EXPECT_EQ(runChild(tmp.str(), {"1", line, line, line}, 100), 0) << "-1: ended by SIGXFSZ";
    EXPECT_LE(fs::file_size(tmp.path() / "znx_trace_autosave.log"), 100u);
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

} // namespace
