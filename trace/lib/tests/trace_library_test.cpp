// Trace library exports: open counting, the ring through the exports, saving, threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vh_testing.h"
#include "vh_trace.h"
#include "vh_trace_settings.h"
#include "vhl_os.h"

#if defined(__SANITIZE_ADDRESS__)
// The tests ask for rings too large to allocate: the library must answer "out of memory",
// so the sanitizer hands back NULL instead of stopping the program. The second option is
// that of every test program (platform/testing/src/asan_defaults.cpp).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1:intercept_tls_get_addr=0";
}
#endif

namespace {

// The array's size includes the terminator, so the tests take sizeof kHeader - 1, which is 45
// bytes with the CR LF, as the place where the first line starts.
constexpr char kHeader[] = "Timestamp,Thread Id,Thread Priority,Message\r\n";

using vhtest::readFile;

// access follows symbolic links, so a link whose target is missing counts as no file.
bool fileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// The message parts of a trace file, after the header; every line must end in CR LF.
std::vector<std::string> messages(const std::string& file)
{
    std::vector<std::string> out;
    EXPECT_EQ(file.compare(0, sizeof kHeader - 1, kHeader), 0) << file;
    size_t pos = sizeof kHeader - 1;
    while (pos < file.size()) {
        size_t end = file.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "unterminated line";
        // EXPECT only records the failure and goes on, so the loop has to leave by itself;
        // otherwise the position would be computed from npos.
        if (end == std::string::npos)
            break;
        std::string line = file.substr(pos, end - pos);
        size_t comma = std::string::npos;
        // Finds the third comma, the one that ends the prefix. Commas inside the message stay:
        // "12,   7, 0,a,b" gives "a,b". With fewer than three commas the search ends at npos, and
        // the line comes back marked as malformed, so that a comparison shows it.
        for (size_t i = 0, from = 0; i < 3; ++i, from = comma + 1)
            if ((comma = line.find(',', from)) == std::string::npos)
                break;
        out.push_back(comma == std::string::npos ? "<malformed:" + line + ">" : line.substr(comma + 1));
        pos = end + 2;
    }
    return out;
}

// Gives each test a registry and a folder of its own. The library's open count and ring belong to
// the whole process, so tests share them and must leave the library closed. The fixture's members
// outlive TearDown, so the closing takes place while the registry and the folder are still there.
class TraceLibrary : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Opens are counted, and a test may stop early with several of them outstanding. Closing
        // until the library refuses brings the count to zero whatever the test left.
        while (VH_TraceClose() == VH_TraceNoError) {
        }
    }
    // Opens with explicit settings instead of those in the registry. A null dir leaves the save
    // folder to the log file name setting, which matters only to VH_TraceSave.
    VH_TraceError open(uint32_t length, uint32_t count, bool enabled = true, const char* dir = nullptr)
    {
        VH_TraceSettings settings{length, count, enabled ? 1 : 0, dir};
        return VH_TraceOpenPriv(&settings);
    }
    // Saves under a new name on each call, trace0.log and then trace1.log, so no save has to
    // replace an earlier file. A successful save empties the ring, so a second call returns only
    // what was traced since the first.
    std::string save()
    {
        const std::string path = dir_.str() + "/trace" + std::to_string(saves_++) + ".log";
        EXPECT_EQ(VH_TraceSaveToFile(path.c_str()), VH_TraceNoError);
        return readFile(path);
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"vhtrace"};
    int saves_ = 0;
};

TEST_F(TraceLibrary, CallsBeforeOpenAnswerNotInitialised)
{
    EXPECT_EQ(VH_TraceF("x"), VH_TraceNotInitialised);
    EXPECT_EQ(VH_TraceTimestampF(1, "x"), VH_TraceNotInitialised);
    EXPECT_EQ(VH_TraceClose(), VH_TraceNotInitialised);
    const std::string path = dir_.str() + "/never.log";
    EXPECT_EQ(VH_TraceSaveToFile(path.c_str()), VH_TraceNotInitialised);
    // A refused save must not have created its file either.
    EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(VH_TraceIsEnabled(), 0);
}

TEST_F(TraceLibrary, DisabledOpenStoresAndSavesNothing)
{
    ASSERT_EQ(open(64, 4, false), VH_TraceNoError);
    EXPECT_EQ(VH_TraceIsEnabled(), 0);
    // Turned-off tracing is not an error to the caller: the line is dropped and the answer is
    // still success. The save below also succeeds, and writes no file, not even one with the
    // header alone.
    EXPECT_EQ(VH_TraceF("line %d", 1), VH_TraceNoError);
    const std::string path = dir_.str() + "/disabled.log";
    EXPECT_EQ(VH_TraceSaveToFile(path.c_str()), VH_TraceNoError);
    EXPECT_FALSE(fileExists(path));
}

// The ring sizes the library takes are the bounds in its header (the trace desk offers the
// same): each bound is taken, one past it is refused and opens nothing.
TEST_F(TraceLibrary, OpenTakesRingSizesWithinTheBoundsOnly)
{
    EXPECT_EQ(VH_TraceOpenPriv(nullptr), VH_TraceInvalidArgument);
    const struct {
        uint32_t length;
        uint32_t count;
        VH_TraceError expected;
    } cases[] = {
        {0, 4, VH_TraceInvalidArgument},
        {64, 0, VH_TraceInvalidArgument},
        {VH_TRACE_MIN_MESSAGE_LENGTH, VH_TRACE_MIN_MESSAGE_COUNT, VH_TraceNoError},
        {VH_TRACE_MAX_MESSAGE_LENGTH, 4, VH_TraceNoError},
        {16, VH_TRACE_MAX_MESSAGE_COUNT, VH_TraceNoError},
        {VH_TRACE_MAX_MESSAGE_LENGTH + 1, 4, VH_TraceInvalidArgument},
        {16, VH_TRACE_MAX_MESSAGE_COUNT + 1, VH_TraceInvalidArgument},
        {2000000000u, 4, VH_TraceInvalidArgument},
        {16, 2000000000u, VH_TraceInvalidArgument},
        {0xFFFFFFFFu, 0xFFFFFFFFu, VH_TraceInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.count));
        EXPECT_EQ(open(c.length, c.count), c.expected);
        // Closing shows whether the open was counted. After a refused open there must be nothing
        // to close, or a later open would join a ring that was never made.
        EXPECT_EQ(VH_TraceClose(), c.expected == VH_TraceNoError ? VH_TraceNoError : VH_TraceNotInitialised);
    }
    // The longest line fits a ring of the longest length whole.
    ASSERT_EQ(open(VH_TRACE_MAX_MESSAGE_LENGTH, 2), VH_TraceNoError);
    // With its prefix this text is longer than the longest line, so the line is cut to exactly the
    // bound and the file size below can be worked out in advance.
    const std::string longest(2000, 'x');
    VH_TraceF("%s", longest.c_str());
    const std::string file = save();
    EXPECT_EQ(file.size(), sizeof kHeader - 1 + VH_TRACE_MAX_MESSAGE_LENGTH + 2) << "header, line, CR LF";
}

// The largest ring the library takes, every line at the longest length, saves whole in either
// width: a 32-bit process has no one block of the text's size beside the ring.
TEST_F(TraceLibrary, TheLargestRingFullOfLongestLinesSavesWhole)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's shadow of the ring and its text is beyond a test machine";
#endif
    // Kept in 64 bits so that the product with the line count is too; a 32-bit size type might not
    // hold it.
    const uint64_t lineSize = VH_TRACE_MAX_MESSAGE_LENGTH + 2;
    const uint64_t fileSize = sizeof kHeader - 1 + lineSize * VH_TRACE_MAX_MESSAGE_COUNT;
    // A machine without the room for the file (and a margin for its other tests) cannot judge the
    // save: it says so rather than failing as if the library had.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dir_.str().c_str(), &disk), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // before the product so that it cannot wrap in a 32-bit build.
    const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (room < fileSize + (uint64_t{1} << 30))
        GTEST_SKIP() << "the test folder has " << (room >> 20) << " MiB free, the file needs " << (fileSize >> 20)
                     << " MiB and a margin of 1 GiB";
    ASSERT_EQ(open(VH_TRACE_MAX_MESSAGE_LENGTH, VH_TRACE_MAX_MESSAGE_COUNT), VH_TraceNoError);
    // The message alone has the maximum length, so the prefix pushes its end off and each line
    // fills its slot. That makes the file size exact, whatever the widths of timestamp and thread
    // id.
    const std::string longest(VH_TRACE_MAX_MESSAGE_LENGTH, 'x');
    for (uint32_t i = 0; i < VH_TRACE_MAX_MESSAGE_COUNT; ++i)
        ASSERT_EQ(VH_TraceF("%s", longest.c_str()), VH_TraceNoError);
    const std::string path = dir_.str() + "/largest.log";
    ASSERT_EQ(VH_TraceSaveToFile(path.c_str()), VH_TraceNoError);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), fileSize);
    // The file's first and last lines, read from it in place (not the whole of it).
    std::ifstream in(path, std::ios::binary);
    // Room for the header and exactly one line, so messages() finds a whole line and no cut one
    // after it.
    std::string head(sizeof kHeader - 1 + lineSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(messages(head).size(), 1u);
    std::string tail(lineSize, '\0');
    // The size is unsigned, so it becomes signed before it is negated; otherwise the offset would
    // be a huge positive number.
    in.seekg(-static_cast<std::streamoff>(lineSize), std::ios::end);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail.substr(tail.size() - 6), "xxxx\r\n");
    ::unlink(path.c_str());
}

// Four lines in three slots: the oldest goes, and the file lists the rest in the order they were
// traced.
TEST_F(TraceLibrary, FullRingSavesTheNewestLinesOldestFirst)
{
    ASSERT_EQ(open(64, 3), VH_TraceNoError);
    for (const char* m : {"a", "b", "c", "d"})
        ASSERT_EQ(VH_TraceF("%s", m), VH_TraceNoError);
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(TraceLibrary, LineHasTimestampThreadAndPriorityAndIsCutWithItsPrefix)
{
    // The 40 characters include the prefix. With a thread id of up to four digits and a priority
    // of up to two characters, the prefix takes 13 + 5 + 3 = 21, which leaves 19 for the message:
    // "Handle 4 : a messag".
    ASSERT_EQ(open(40, 8), VH_TraceNoError);
    uint32_t tid = 0;
    int32_t priority = 0;
    VHL_ThreadIdGet(&tid);
    VHL_ThreadPriorityGet(&priority);
    ASSERT_EQ(VH_TraceTimestampF(123456789012ull, "Handle %d : %s", 4, "a message that is long"),
              VH_TraceNoError);
    // VH_TraceF takes its own time, so the clock is read before and after the call and the stamp
    // must lie between the two.
    uint64_t before = 0, after = 0;
    VHL_TimeNsGet(&before);
    ASSERT_EQ(VH_TraceF("now"), VH_TraceNoError);
    VHL_TimeNsGet(&after);

    const std::string file = save();
    char first[128];
    std::snprintf(first, sizeof first, "123456789012,%4d,%2d,Handle 4 : a message that is long",
                  static_cast<int>(tid), priority);
    const std::string lines = file.substr(sizeof kHeader - 1);
    const std::string expectedFirst = std::string(first).substr(0, 40);
    EXPECT_EQ(lines.substr(0, lines.find("\r\n")), expectedFirst);

    const std::string second = lines.substr(lines.find("\r\n") + 2);
    unsigned long long stamp = 0;
    int thread = 0, prio = 0, consumed = 0;
    // sscanf answers 3 as soon as the numbers are read, whether or not ",now" follows. Only
    // consumed tells: it stays 0 when the text does not match, and comparing it with the size also
    // rules out anything after the line.
    ASSERT_EQ(std::sscanf(second.c_str(), "%llu,%d,%d,now\r\n%n", &stamp, &thread, &prio, &consumed), 3)
        << second;
    EXPECT_EQ(static_cast<size_t>(consumed), second.size()) << second;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(thread, static_cast<int>(tid));
    EXPECT_EQ(prio, priority);
}

// The child starts with a copy of the parent's memory, including anything remembered about the
// calling thread, yet its line must carry the child's own id. It ends with _exit so that neither
// the test program's exit handling nor the library's save at unload runs in it.
TEST_F(TraceLibrary, AForkedChildTracesWithItsOwnThreadId)
{
    ASSERT_EQ(open(64, 8), VH_TraceNoError);
    VH_TraceF("parent"); // the parent's thread has its stamp now
    const std::string path = dir_.str() + "/child.log";
    pid_t child = ::fork();
    if (child == 0) {
        VH_TraceF("child");
        ::_exit(VH_TraceSaveToFile(path.c_str()) == VH_TraceNoError ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string file = readFile(path);
    const size_t line = file.find(",child\r\n");
    ASSERT_NE(line, std::string::npos) << file;
    // The child's file also holds the "parent" line from the copied ring, so the search goes back
    // from the child's message to the line end before it. The header ends in CR LF, so there is
    // one to find.
    const size_t start = file.rfind("\r\n", line) + 2;
    unsigned long long stamp = 0;
    int thread = 0;
    ASSERT_EQ(std::sscanf(file.c_str() + start, "%llu,%d,", &stamp, &thread), 2);
    EXPECT_EQ(thread, static_cast<int>(child)); // a process's first thread has the process's id
}

// The second open asks for 100 lines and tracing off, and neither takes effect: tracing stays on
// and two slots keep "2" and "3". Only the close that matches the first of the two opens ends the
// ring.
TEST_F(TraceLibrary, LaterOpensAreCountedAndKeepTheFirstSettings)
{
    ASSERT_EQ(open(64, 2), VH_TraceNoError);
    ASSERT_EQ(open(64, 100, false), VH_TraceNoError);
    EXPECT_EQ(VH_TraceIsEnabled(), 1);
    for (const char* m : {"1", "2", "3"})
        VH_TraceF("%s", m);
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(VH_TraceClose(), VH_TraceNoError);
    // One open is still outstanding after the first close, so tracing goes on.
    EXPECT_EQ(VH_TraceF("still open"), VH_TraceNoError);
    EXPECT_EQ(VH_TraceClose(), VH_TraceNoError);
    EXPECT_EQ(VH_TraceF("closed"), VH_TraceNotInitialised);
    EXPECT_EQ(VH_TraceClose(), VH_TraceNotInitialised);
    // A new ring starts empty, with the new settings.
    ASSERT_EQ(open(64, 5), VH_TraceNoError);
    VH_TraceF("fresh");
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"fresh"}));
}

TEST_F(TraceLibrary, SavedLinesLeaveTheRingButAFailedSaveKeepsThem)
{
    ASSERT_EQ(open(64, 8), VH_TraceNoError);
    VH_TraceF("kept");
    // Cleared first, so that a value left by an earlier call cannot pass for the reason of this
    // failure.
    errno = 0;
    EXPECT_EQ(VH_TraceSaveToFile((dir_.str() + "/missing/folder.log").c_str()), VH_TraceInvalidArgument);
    EXPECT_EQ(errno, ENOENT) << "why the file could not be created";
    EXPECT_EQ(VH_TraceSaveToFile(nullptr), VH_TraceInvalidArgument);
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"kept"}));
    // The save before took the line out of the ring. With tracing on, an empty ring still makes a
    // file, holding just the header.
    EXPECT_EQ(save(), kHeader);
    VH_TraceF("next");
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"next"}));
}

TEST_F(TraceLibrary, FileWithShortWriteReportsIoErrorAndKeepsTheLines)
{
    if (!fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(open(64, 8), VH_TraceNoError);
    VH_TraceF("survives");
    errno = 0;
    // Opening /dev/full works and writing to it fails with ENOSPC. So the answer is the I/O error
    // and not the invalid argument given for a file that cannot be created.
    EXPECT_EQ(VH_TraceSaveToFile("/dev/full"), VH_TraceIOError);
    EXPECT_EQ(errno, ENOSPC) << "why the file could not be written whole";
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"survives"}));
}

// A process under a file-size limit below its trace's size that keeps SIGXFSZ at its default,
// as every program does unless it says otherwise: each save fails with EFBIG and the process
// goes on. A save under a name leaves no cut file; a save over a file the caller had keeps it.
TEST_F(TraceLibrary, SavesPastTheFileSizeLimitFailAndNeverEndTheProcess)
{
    // The named save gets a folder of its own, so that a leftover from it can be told from one
    // beside earlier.log.
    const std::string named = dir_.str() + "/named";
    ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
    const std::string earlier = dir_.str() + "/earlier.log";
    const std::string earlierText = std::string(kHeader) + "1,   1, 0,an earlier trace of the user's\r\n";
    std::ofstream(earlier, std::ios::binary) << earlierText;
    // A failed check in the child would not reach the parent's test result, so each step has its
    // own exit code, counted up from 10.
    enum Exit { kDone = 0, kOpenFailed = 10, kNamedNotRefused, kCutFileLeft, kReplaceNotRefused, kNoLimit };
    const pid_t child = ::fork();
    // The limit and the signal setting hold for a whole process, so they are changed in a child
    // and the test program keeps its own.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        if (open(256, 64, true, named.c_str()) != VH_TraceNoError)
            ::_exit(kOpenFailed);
        // Twenty messages of at least 39 characters come to 780 bytes or more, well past the 200
        // allowed below.
        for (int i = 0; i < 20; ++i)
            VH_TraceF("line %d of a trace longer than the limit", i);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered, which needs no privilege. It is set after opening and
        // tracing, so that it can affect nothing but the saves.
        limit.rlim_cur = 200;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(kNoLimit);
        char* path = nullptr;
        errno = 0;
        if (VH_TraceSave("app", &path) != VH_TraceIOError || errno != EFBIG)
            ::_exit(kNamedNotRefused);
        // Even a failed save hands back the path it tried, and that is how the child can check
        // that no cut file stayed there. The path has to be freed all the same.
        if (path == nullptr || fileExists(path))
            ::_exit(kCutFileLeft);
        VH_TraceFree(path);
        errno = 0;
        if (VH_TraceSaveToFile(earlier.c_str()) != VH_TraceIOError || errno != EFBIG)
            ::_exit(kReplaceNotRefused);
        ::_exit(kDone);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first because an exit status means something only when the process ended by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kDone);
    EXPECT_EQ(readFile(earlier), earlierText) << "the file the caller had stays whole";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        left.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"earlier.log", "named"})) << "no temporary file is left";
    EXPECT_TRUE(std::filesystem::is_empty(named));
}

// Over a file the caller had, a save writes a new file and puts it in its place whole; through
// a symbolic link, the link stays and its target is replaced.
TEST_F(TraceLibrary, SaveToFileReplacesAnEarlierFileWholeAndKeepsALink)
{
    ASSERT_EQ(open(64, 8), VH_TraceNoError);
    const std::string target = dir_.str() + "/target.log";
    const std::string link = dir_.str() + "/link.log";
    // Much longer than the new trace, so text left over from it would show up after the new line.
    std::ofstream(target, std::ios::binary) << std::string(4096, 'z');
    ::chmod(target.c_str(), 0640);
    // The link's target is relative, so it has to be resolved from the link's folder and not from
    // the current one.
    ASSERT_EQ(::symlink("target.log", link.c_str()), 0);
    VH_TraceF("new");
    ASSERT_EQ(VH_TraceSaveToFile(link.c_str()), VH_TraceNoError);
    struct stat info {};
    // lstat looks at the link itself, to show that it was not replaced by a file; the stat below
    // follows it to the target.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the earlier file's permissions";
    EXPECT_EQ(messages(readFile(target)), std::vector<std::string>{"new"});
}

TEST_F(TraceLibrary, SaveUnderANameWritesIntoTheSaveDirectory)
{
    ASSERT_EQ(open(64, 8, true, dir_.str().c_str()), VH_TraceNoError);
    VH_TraceF("named");
    char* path = nullptr;
    ASSERT_EQ(VH_TraceSave("app", &path), VH_TraceNoError);
    ASSERT_NE(path, nullptr);
    // The library allocated the path, so it is copied and then handed back through VH_TraceFree.
    const std::string text(path);
    VH_TraceFree(path);
    // <dir>/YYYY_MM_DD-hh_mm_ss-app-<pid>.log
    const std::string prefix = dir_.str() + "/";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string name = text.substr(prefix.size());
    const std::string tail = "-app-" + std::to_string(::getpid()) + ".log";
    // The time stamp takes 19 characters. This has to be an ASSERT, because the loop below reads
    // the name by index.
    ASSERT_EQ(name.size(), 19 + tail.size()) << name;
    EXPECT_EQ(name.substr(19), tail);
    // A pattern in which d stands for a digit and any other character for itself.
    const std::string stamp = "dddd_dd_dd-dd_dd_dd";
    for (size_t i = 0; i < stamp.size(); ++i) {
        if (stamp[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
        else
            EXPECT_EQ(name[i], stamp[i]) << name;
    }
    EXPECT_EQ(messages(readFile(text)), (std::vector<std::string>{"named"}));
}

// The name of a save comes from a peer and its folder may be shared: a link planted under
// that name is not followed and an existing file is never truncated; the save goes to the
// next free name instead.
TEST_F(TraceLibrary, SaveUnderANameNeverWritesThroughALinkOrOverAFile)
{
    ASSERT_EQ(open(64, 8, true, dir_.str().c_str()), VH_TraceNoError);
    VH_TraceF("fresh");
    // The link's target lies in another folder, so it cannot be mistaken for a save.
    vhtest::ScopedTempDir other("vhtrace-victim");
    const std::string victim = other.str() + "/precious.txt";
    std::ofstream(victim) << "keep me";
    // Every name the save could pick in the next seconds is taken: the first by a link,
    // the second by a file of ours.
    std::set<std::string> planted;
    const time_t now = std::time(nullptr);
    // The name holds the time in seconds and the save may fall in a later one than now, so the
    // names of three seconds are taken.
    for (time_t t = now; t < now + 3; ++t) {
        char* name = nullptr;
        ASSERT_EQ(VH_TraceMakeLogFileName(static_cast<uint32_t>(::getpid()), t, "app", &name),
                  VH_TraceNoError);
        const std::string base = dir_.str() + "/" + name;
        VH_TraceFree(name);
        ASSERT_EQ(::symlink(victim.c_str(), base.c_str()), 0);
        // Dropping the 4 characters of ".log" and adding "-2.log" gives the second name the save
        // would try: "x-app-12.log" becomes "x-app-12-2.log".
        const std::string second = base.substr(0, base.size() - 4) + "-2.log";
        std::ofstream(second) << "older save";
        planted.insert(base);
        planted.insert(second);
    }
    char* path = nullptr;
    ASSERT_EQ(VH_TraceSave("app", &path), VH_TraceNoError);
    ASSERT_NE(path, nullptr);
    const std::string text(path);
    VH_TraceFree(path);
    EXPECT_EQ(readFile(victim), "keep me");
    for (const auto& name : planted) {
        // Only the planted files are read here. The other names are links to the victim, which has
        // been checked already.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "-2.log") == 0) {
            EXPECT_EQ(readFile(name), "older save") << name;
        }
    }
    EXPECT_EQ(planted.count(text), 0u) << text;
    // The plain name and "-2" are both taken, so the first free one ends in "-3".
    EXPECT_EQ(text.compare(text.size() - 6, 6, "-3.log"), 0) << text;
    EXPECT_EQ(messages(readFile(text)), (std::vector<std::string>{"fresh"}));
}

// With no folder given at open, the log file name setting supplies it. The test changes the
// setting while the library is open, and the next save must follow it without a new open.
TEST_F(TraceLibrary, SaveWithoutDirectoryUsesTheLogFileNameSetting)
{
    vhtest::ScopedTempDir target("vhtrace-setting");
    ASSERT_EQ(VH_TraceSettingSetLogFileName(target.str().c_str()), VH_TraceNoError);
    ASSERT_EQ(open(64, 8), VH_TraceNoError);
    VH_TraceF("by setting");
    char* path = nullptr;
    ASSERT_EQ(VH_TraceSave("tool", &path), VH_TraceNoError);
    const std::string text(path);
    VH_TraceFree(path);
    EXPECT_EQ(text.rfind(target.str() + "/", 0), 0u) << text;
    EXPECT_EQ(messages(readFile(text)), (std::vector<std::string>{"by setting"}));

    // A save that fails still hands back the path it tried, and errno says why it failed.
    ASSERT_EQ(VH_TraceSettingSetLogFileName((target.str() + "/gone").c_str()), VH_TraceNoError);
    path = nullptr;
    // The folder "gone" was never made, so creating the file fails with ENOENT, and errno is
    // cleared first to be sure the value comes from this call.
    errno = 0;
    EXPECT_EQ(VH_TraceSave("tool", &path), VH_TraceInvalidArgument);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path).rfind(target.str() + "/gone/", 0), 0u);
    VH_TraceFree(path);
    // An empty setting names no directory at all.
    ASSERT_EQ(VH_TraceSettingSetLogFileName(""), VH_TraceNoError);
    // A value that is not null and must not be used, so that the check below proves the library
    // set the pointer to null itself.
    path = reinterpret_cast<char*>(1);
    EXPECT_EQ(VH_TraceSave("tool", &path), VH_TraceInternalError);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(VH_TraceSave(nullptr, &path), VH_TraceInvalidArgument);
    EXPECT_EQ(VH_TraceSave("tool", nullptr), VH_TraceInvalidArgument);
}

// The first open finds no settings, so it uses the defaults and writes them out. The reads that
// follow succeed only if all three values were stored.
TEST_F(TraceLibrary, OpenReadsTheUserSettingsAndWritesMissingDefaults)
{
    ASSERT_EQ(VH_TraceOpen(), VH_TraceNoError);
    EXPECT_EQ(VH_TraceIsEnabled(), 0); // LogEnabled defaults to 0
    uint32_t value = 0;
    EXPECT_EQ(VH_TraceRegReadDword("LogMaxMessageCount", &value), VH_TRACE_REG_OK);
    EXPECT_EQ(value, 65536u);
    EXPECT_EQ(VH_TraceRegReadDword("LogMaxMessageLength", &value), VH_TRACE_REG_OK);
    EXPECT_EQ(value, 256u);
    EXPECT_EQ(VH_TraceRegReadDword("LogEnabled", &value), VH_TRACE_REG_OK);
    ASSERT_EQ(VH_TraceClose(), VH_TraceNoError);

    // The settings are read at open, so these take effect in the next open, after the library was
    // closed.
    VH_TraceSettingSetLogEnabled(1);
    VH_TraceSettingSetLogMaxMessageCount(2);
    VH_TraceSettingSetLogMaxMessageLength(30);
    ASSERT_EQ(VH_TraceOpen(), VH_TraceNoError);
    EXPECT_EQ(VH_TraceIsEnabled(), 1);
    for (const char* m : {"one", "two", "three"})
        VH_TraceF("%s", m);
    // Three lines through a ring of two show that the new count was used and not the default of
    // 65536.
    EXPECT_EQ(messages(save()), (std::vector<std::string>{"two", "three"}));
}

TEST_F(TraceLibrary, OpenFailsWithRegistryErrorWhenTheSettingsCannotBeWritten)
{
    // A plain file stands where the registry folder should be, so nothing can be created below it,
    // whatever the rights of the user running the test.
    const std::string blocked = dir_.str() + "/not-a-folder";
    std::ofstream(blocked) << "x";
    vhtest::ScopedEnv env("VARNHOLT_REGISTRY_DIR", blocked);
    EXPECT_EQ(VH_TraceOpen(), VH_TraceRegistryError);
    // The failed open must not be counted, so there is nothing to close.
    EXPECT_EQ(VH_TraceClose(), VH_TraceNotInitialised);
}

TEST_F(TraceLibrary, SmallExports)
{
    // Code 3 lies inside the range but has no name, and 9 and the largest value lie beyond it. All
    // three must give the same text and not a null pointer.
    const std::pair<uint32_t, const char*> names[] = {
        {0, "VH_TraceNoError"},     {1, "VH_TraceInvalidArgument"},       {2, "VH_TraceRegistryError"},
        {3, "Unknown Trace error"}, {4, "VH_TraceAlreadyInitialised"},    {5, "VH_TraceNotInitialised"},
        {6, "VH_TraceIOError"},     {7, "VH_TraceInternalError"},         {8, "VH_TraceOutOfMemory"},
        {9, "Unknown Trace error"}, {0xFFFFFFFFu, "Unknown Trace error"},
    };
    for (const auto& [code, name] : names)
        EXPECT_STREQ(VH_TraceErrorToString(code), name);
    EXPECT_EQ(VH_TraceGetApiVersion(), 0x10000u);
    char* header = nullptr;
    EXPECT_EQ(VH_TraceMakeFileHeader(nullptr), VH_TraceInvalidArgument);
    ASSERT_EQ(VH_TraceMakeFileHeader(&header), VH_TraceNoError);
    EXPECT_STREQ(header, kHeader);
    // The header is allocated for the caller and goes back through VH_TraceFree, which also takes
    // null.
    VH_TraceFree(header);
    VH_TraceFree(nullptr);
}

TEST_F(TraceLibrary, LinesFromManyThreadsAreAllPresentAndWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    // The ring has 8 x 2000 = 16000 slots, one for each line, so a missing line cannot be put down
    // to the ring being full.
    ASSERT_EQ(open(128, kThreads * kLines), VH_TraceNoError);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                VH_TraceF("thread %d line %d %s", t, i, "payload-payload-payload");
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> seen;
    for (const auto& m : messages(save()))
        seen.insert(m);
    // The texts all differ, so 16000 distinct ones mean that none was lost, doubled or mixed with
    // another.
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    // Every 97th line is looked up by its exact text, 21 for each thread, which shows that the
    // distinct lines are also the right ones.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; i += 97)
            EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   " payload-payload-payload"));
}

TEST_F(TraceLibrary, SavesWhileThreadsTraceLoseNoLine)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    // Room for all 12000 lines even if no save ran in between, so a lost line can only come from a
    // save meeting a store.
    ASSERT_EQ(open(96, kThreads * kLines), VH_TraceNoError);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kLines; ++i)
                VH_TraceF("t%d-%d", t, i);
            --running;
        });
    // A multiset, because a line saved into two files has to be counted twice.
    std::multiset<std::string> seen;
    // Each pass saves and empties the ring while the threads go on storing. A line stored during a
    // save has to go into that file or stay for the next one.
    while (running.load() > 0)
        for (const auto& m : messages(save()))
            seen.insert(m);
    for (auto& thread : threads)
        thread.join();
    // Lines stored after the last pass of the loop are still in the ring, so one more save follows
    // once the threads have ended.
    for (const auto& m : messages(save()))
        seen.insert(m);
    // Every line in exactly one file.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    // The total alone would miss one line lost and another doubled; with as many distinct texts as
    // lines, neither can have happened.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
}

TEST_F(TraceLibrary, ClosingWhileOtherThreadsTraceIsSafe)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop] {
            while (!stop.load()) {
                VH_TraceError e = VH_TraceF("racing %d", 1);
                // A call meets either an open or a closed library, and these are the only two
                // answers it may give, however it falls against the opening and closing.
                EXPECT_TRUE(e == VH_TraceNoError || e == VH_TraceNotInitialised) << e;
            }
        });
    // Each round makes a ring and gives it up again while four threads keep tracing, so that calls
    // fall into both steps many times over.
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(open(64, 16), VH_TraceNoError);
        ASSERT_EQ(VH_TraceClose(), VH_TraceNoError);
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
}

TEST_F(TraceLibrary, TraceFileIsReadByPythonCsv)
{
    ASSERT_EQ(open(256, 16), VH_TraceNoError);
    // Commas, quotes and an empty message are what a CSV reader could trip over. The script splits
    // without quoting and joins the fields from the fourth on with commas, so "with, commas,
    // inside" comes apart into three fields and back into one text.
    const std::vector<std::string> sent = {"plain", "with, commas, inside", "Handle 3 : \"quoted\" text", ""};
    for (const auto& m : sent)
        VH_TraceF("%s", m.c_str());
    const std::string path = dir_.str() + "/python.log";
    ASSERT_EQ(VH_TraceSaveToFile(path.c_str()), VH_TraceNoError);

    const std::string script = dir_.str() + "/read.py";
    std::ofstream(script) << R"(import csv, sys
raw = open(sys.argv[1], 'rb').read()
lines = raw.split(b'\r\n')
assert lines[-1] == b'', 'file must end with CR LF'
assert all(b'\r' not in l and b'\n' not in l for l in lines), 'bare CR or LF'
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f, quoting=csv.QUOTE_NONE))
assert rows[0] == ['Timestamp', 'Thread Id', 'Thread Priority', 'Message'], rows[0]
for row in rows[1:]:
    int(row[0]); int(row[1]); int(row[2])
    print(','.join(row[3:]))
)";
    const std::string out = dir_.str() + "/python.out";
    const std::string command = "/usr/bin/python3 " + script + " " + path + " > " + out;
    int status = std::system(command.c_str());
    // A failed assert in the script makes Python exit with a status other than 0, so the checks on
    // line ends and header count here as well.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
    std::string expected;
    // The script prints one message to a line, so the empty message shows up as an empty line.
    for (const auto& m : sent)
        expected += m + "\n";
    EXPECT_EQ(readFile(out), expected);
}

} // namespace
