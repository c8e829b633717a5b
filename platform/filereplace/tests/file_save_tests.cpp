// The one way a user's file is saved: what each kind of target gets, writes past the file-size limit
// that fail without a signal in a process that keeps SIGXFSZ at its default, and the signal guard's
// promise to leave a signal that was not its own.
#include "vh_file_save.h"
#include "vh_replacing_file.h"
#include "vh_size_signal.h"

#include <SyncRecorder.h>

#include <vh_file_size_limit.h>
#include <vh_testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pthread.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> EntryNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder that takes no new file, holding `name`: a file writable by the user who saves it in place. Root,
// whom no folder refuses, saves it as another user (the owner given here, see SaveAsThatUser).
fs::path FileInAReadOnlyFolder(const fs::path& parent, const std::string& name)
{
    const fs::path folder = parent / "readonly";
    fs::create_directory(folder);
    const fs::path file = folder / name;
    std::ofstream(file) << "earlier";
    ::chmod(parent.c_str(), 0755);
    ::chmod(file.c_str(), 0666);
    if (::geteuid() == 0 && ::chown(file.c_str(), 65534, 65534) != 0)
        return {};
    ::chmod(folder.c_str(), 0555);
    return file;
}

// In a child process: becomes the user that FileInAReadOnlyFolder gave the file to, when run as root.
bool SaveAsThatUser()
{
    return ::geteuid() != 0 ||
           (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0);
}

// Saves `content` as `target` in a child process that ends with 0 when it saved, 1 when it did not, and 7
// just before its rename when `killBeforeRename` (a saver killed there), or stops there when `stop`.
pid_t SaveInChild(const fs::path& target, const char* content, bool killBeforeRename, bool stop = false)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (stop)
            vhtest::SyncRecorder::StopProcessBeforeRenameTo(target.string());
        else if (killBeforeRename)
            vhtest::SyncRecorder::EndProcessBeforeRenameTo(target.string(), 7);
        ::_exit(vhfile::SaveWhole(target.string(), content, std::strlen(content)) ? 0 : 1);
    }
    return child;
}

// Saves `target` in a child killed just before its rename: the version it leaves beside the file, found
// as the one new name in the folder; empty when the saver did not get there.
fs::path KilledSaversVersion(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    std::vector<std::string> before = EntryNames(folder);
    const pid_t child = SaveInChild(target, "lost", true);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 7)
        return {};
    std::vector<std::string> after = EntryNames(folder), added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added.size() == 1 ? folder / added.front() : fs::path();
}

} // namespace

// Each kind of target: a new file, an earlier file (its content and permissions), a link (it stays,
// its target is replaced), a character device (written through), and what a save may not write over.
TEST(FileSave, EachKindOfTargetGetsItsWay)
{
    vhtest::ScopedTempDir dir("filesave");
    const fs::path fresh = dir.path() / "fresh.txt";
    ASSERT_TRUE(vhfile::SaveWhole(fresh.string(), "new", 3));
    EXPECT_EQ(Contents(fresh), "new");

    const fs::path earlier = dir.path() / "earlier.txt";
    std::ofstream(earlier) << std::string(5000, 'e');
    ::chmod(earlier.c_str(), 0604);
    const fs::path link = dir.path() / "link.txt";
    fs::create_symlink("earlier.txt", link);
    ASSERT_TRUE(vhfile::SaveWhole(link.string(), "short", 5));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(earlier), "short");
    struct stat info {};
    ASSERT_EQ(::stat(earlier.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    EXPECT_TRUE(vhfile::SaveWhole("/dev/null", "anything", 8)) << "a device is written through";
    errno = 0;
    EXPECT_FALSE(vhfile::SaveWhole("/dev/full", "x", 1));
    EXPECT_EQ(errno, ENOSPC);

    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    for (const auto& [refused, reason] : {std::pair{pipe, EINVAL}, std::pair{folder, EISDIR}}) {
        errno = 0;
        EXPECT_FALSE(vhfile::SaveWhole(refused.string(), "x", 1)) << refused;
        EXPECT_EQ(errno, reason) << refused;
    }
    errno = 0;
    EXPECT_FALSE(vhfile::SaveWhole((dir.path() / "missing" / "x").string(), "x", 1));
    EXPECT_EQ(errno, ENOENT);
    // Links that name each other: no file at their end, and both links stay links.
    fs::create_symlink("loop.b", dir.path() / "loop.a");
    fs::create_symlink("loop.a", dir.path() / "loop.b");
    errno = 0;
    EXPECT_FALSE(vhfile::SaveWhole((dir.path() / "loop.a").string(), "x", 1));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "loop.a"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "loop.b"));
    // A dangling link makes its target and stays a link.
    fs::create_symlink("made.txt", dir.path() / "dangling.txt");
    ASSERT_TRUE(vhfile::SaveWhole((dir.path() / "dangling.txt").string(), "made", 4));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.txt"));
    EXPECT_EQ(Contents(dir.path() / "made.txt"), "made");
    EXPECT_EQ(EntryNames(dir.path()),
              (std::vector<std::string>{"dangling.txt", "earlier.txt", "folder", "fresh.txt", "link.txt",
                                        "loop.a", "loop.b", "made.txt", "pipe"}));
}

// A rewrite in place (the folder takes no new file) waits while another saver holds the file: here the
// test holds its lock, sees the saver wait for it (a blocked request in /proc/locks) with the file
// untouched, and lets it go. Root, whom no folder refuses, saves as another user.
TEST(FileSave, ASaveInPlaceWaitsForTheOneBeforeIt)
{
    vhtest::ScopedTempDir dir("filesave-inplace");
    const fs::path target = FileInAReadOnlyFolder(dir.path(), "shared.txt");
    ASSERT_FALSE(target.empty());
    const fs::path folder = target.parent_path();
    const int held = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string content(100000, 'n');
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(held); // the lock is the test's: its open file would hold it in here too
        if (!SaveAsThatUser())
            ::_exit(3);
        ::_exit(vhfile::SaveWhole(target.string(), content.data(), content.size()) ? 0 : 1);
    }
    const auto waiting = [] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("-> FLOCK") != std::string::npos)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting()) << "the saver never waited for the lock";
    EXPECT_EQ(Contents(target), "earlier");
    ::close(held);
    int status = -1;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Contents(target), content);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(EntryNames(folder), std::vector<std::string>{"shared.txt"});
}

// Past the file-size limit, with the signal at its default: the save beside the file and the plain
// replacing file fail with EFBIG, the process goes on, and the earlier file keeps every byte.
TEST(FileSave, APastTheLimitSaveFailsWithoutEndingTheProcess)
{
    vhtest::ScopedTempDir dir("filesave-limit");
    const fs::path target = dir.path() / "kept.txt";
    std::ofstream(target) << "the earlier content";
    const std::string longer(4096, 'n');
    EXPECT_EQ(vhtest::inLimitedChild(1024,
                                     [&] {
                                         errno = 0;
                                         const bool saved =
                                             vhfile::SaveWhole(target.string(), longer.data(), longer.size());
                                         return saved ? 1 : errno == EFBIG ? 0 : 2;
                                     }),
              0);
    EXPECT_EQ(vhtest::inLimitedChild(1024,
                                     [&] {
                                         vhfile::ReplacingFile file(target.string());
                                         errno = 0;
                                         if (!file.Open())
                                             return 3;
                                         const bool written = file.Write(longer.data(), longer.size());
                                         return written ? 1 : errno == EFBIG ? 0 : 2;
                                     }),
              0);
    EXPECT_EQ(Contents(target), "the earlier content");
    EXPECT_EQ(EntryNames(dir.path()), std::vector<std::string>{"kept.txt"});
}

// A SIGXFSZ that was pending before a guard (another writer's, held blocked by its thread) is still
// pending after it; one that the guarded write raised is not.
TEST(SizeSignalGuard, TakesOnlyTheSignalItsWritesRaised)
{
    vhtest::ScopedTempDir dir("filesave-guard");
    const std::string path = (dir.path() / "f").string();
    const int status = vhtest::inLimitedChild(16, [&] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGXFSZ);
        const auto pending = [&] {
            sigset_t set;
            sigpending(&set);
            return sigismember(&set, SIGXFSZ) == 1;
        };
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string text(64, 'x');
        {
            const vhfile::SizeSignalGuard guard;
            if (::write(fd, text.data(), text.size()) != 16 || ::write(fd, text.data(), text.size()) >= 0 ||
                errno != EFBIG)
                return 1;
        }
        if (pending())
            return 2;
        ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
        ::raise(SIGXFSZ);
        {
            const vhfile::SizeSignalGuard guard;
        }
        if (!pending())
            return 3;
        const timespec now{0, 0};
        ::sigtimedwait(&only, nullptr, &now);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A saver that dies between naming its next version and renaming it over the file (a nameless file
// cannot take a name that is taken) leaves that version beside the file; the next save of the same file
// removes it. A saver held at that moment keeps its version meanwhile, and the other save goes through.
TEST(FileSave, TheNextSaveRemovesWhatASaverKilledBeforeItsRenameLeft)
{
    vhtest::ScopedTempDir dir("filesave-window");
    const fs::path target = dir.path() / "kept.txt";
    std::ofstream(target) << "earlier";
    ASSERT_FALSE(KilledSaversVersion(target).empty()) << "the dead saver's version should be beside the file";
    EXPECT_EQ(Contents(target), "earlier");
    int status = 0;
    pid_t child = 0;
    ASSERT_TRUE(vhfile::SaveWhole(target.string(), "second", 6)) << std::strerror(errno);
    EXPECT_EQ(Contents(target), "second");
    EXPECT_EQ(EntryNames(dir.path()), std::vector<std::string>{"kept.txt"});

    child = SaveInChild(target, "held", false, true);
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(vhfile::SaveWhole(target.string(), "third", 5)) << std::strerror(errno);
    EXPECT_EQ(Contents(target), "third");
    EXPECT_EQ(EntryNames(dir.path()).size(), 2u) << "the held saver's version should be kept";
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Contents(target), "held");
    EXPECT_EQ(EntryNames(dir.path()), std::vector<std::string>{"kept.txt"});
}

// A file system that keeps no locks (ENOLCK from every flock): each way of saving still saves, the way
// beside the file with no lock for the next save to tidy by and the way in place without taking turns.
// Root, whom no folder refuses, saves in place as another user.
TEST(FileSave, AFileSystemWithoutLocksStillSavesEachWay)
{
    vhtest::ScopedTempDir dir("filesave-nolocks");
    const fs::path fresh = dir.path() / "fresh.txt";
    const fs::path earlier = dir.path() / "earlier.txt";
    std::ofstream(earlier) << "earlier";
    const fs::path inPlace = FileInAReadOnlyFolder(dir.path(), "shared.txt");
    ASSERT_FALSE(inPlace.empty());
    const fs::path folder = inPlace.parent_path();
    const pid_t saver = ::fork();
    if (saver == 0) {
        vhtest::SyncRecorder::RefuseLocks(true);
        int failed = 0;
        failed |= vhfile::SaveWhole(fresh.string(), "fresh", 5) ? 0 : 1;
        failed |= vhfile::SaveWhole(earlier.string(), "second", 6) ? 0 : 2;
        if (!SaveAsThatUser())
            ::_exit(64);
        failed |= vhfile::SaveWhole(inPlace.string(), "in place", 8) ? 0 : 4;
        ::_exit(failed);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "failed saves (1 new, 2 beside, 4 in place): " << status;
    EXPECT_EQ(Contents(fresh), "fresh");
    EXPECT_EQ(Contents(earlier), "second");
    EXPECT_EQ(Contents(inPlace), "in place");
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(EntryNames(dir.path()), (std::vector<std::string>{"earlier.txt", "fresh.txt", "readonly"}));
    EXPECT_EQ(EntryNames(folder), std::vector<std::string>{"shared.txt"});
}

// Someone else's thing under the hidden name a file's saves take just before their rename (found as what a
// saver killed there leaves): a link, a pipe, a folder, another user's file. The save goes on under
// another name and leaves the thing as it was: never followed, opened for writing or removed.
TEST(FileSave, SomeoneElsesThingUnderTheCommitNameIsLeftAsItIs)
{
    vhtest::ScopedTempDir dir("filesave-planted");
    const fs::path target = dir.path() / "kept.txt";
    std::ofstream(target) << "earlier";
    const fs::path commitName = KilledSaversVersion(target);
    ASSERT_FALSE(commitName.empty()) << "the saver did not reach its rename";
    fs::remove(commitName);
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "victim";

    const std::vector<std::pair<const char*, std::function<void()>>> things = {
        {"link", [&] { fs::create_symlink(victim.filename(), commitName); }},
        {"dangling link", [&] { fs::create_symlink("nowhere", commitName); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(commitName.c_str(), 0666), 0); }},
        {"folder", [&] { fs::create_directory(commitName); }},
    };
    int round = 0;
    for (const auto& [what, plant] : things) {
        SCOPED_TRACE(what);
        plant();
        const std::string content = std::string(what) + std::to_string(++round);
        ASSERT_TRUE(vhfile::SaveWhole(target.string(), content.data(), content.size()))
            << std::strerror(errno);
        EXPECT_EQ(Contents(target), content);
        EXPECT_EQ(Contents(victim), "victim");
        const fs::file_status left = fs::symlink_status(commitName);
        EXPECT_TRUE(fs::exists(left) || fs::is_symlink(left)) << "the thing was removed";
        EXPECT_EQ(EntryNames(dir.path()),
                  (std::vector<std::string>{commitName.filename().string(), "kept.txt", "victim.txt"}));
        fs::remove(commitName);
    }
}

// Many savers of one file at once, threads of this process and other processes: each save is whole, a
// reader meanwhile only ever reads one whole version, and nothing is left beside the file.
TEST(FileSave, ManySaversOfOneFileLeaveOneWholeVersionAndNothingBeside)
{
    vhtest::ScopedTempDir dir("filesave-many");
    const fs::path target = dir.path() / "shared.bin";
    constexpr size_t kSize = 65536;
    std::ofstream(target) << std::string(kSize, 'a');
    constexpr int kProcesses = 3, kThreads = 4, kRounds = 25;
    const auto saveRounds = [&](char first) {
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                const std::string content(kSize, static_cast<char>(first + t));
                for (int i = 0; i < kRounds; ++i)
                    failed += !vhfile::SaveWhole(target.string(), content.data(), content.size());
            });
        for (auto& thread : threads)
            thread.join();
        return failed.load();
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(saveRounds(static_cast<char>('b' + kThreads * p)) == 0 ? 0 : 1);
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = Contents(target);
            ++reads;
            if (seen.size() != kSize || seen.find_first_not_of(seen.front()) != std::string::npos)
                ++mixed;
        }
    });
    EXPECT_EQ(saveRounds('B'), 0);
    for (pid_t child : children) {
        int status = -1;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads";
    const std::string last = Contents(target);
    EXPECT_EQ(last.size(), kSize);
    EXPECT_EQ(EntryNames(dir.path()), std::vector<std::string>{"shared.bin"});
}

// A folder that another program holds locked (flock) while a saver killed before its rename has left its
// version there: the next save never waits for that program, it saves under another name and the dead
// saver's version goes with a later save once the folder is free.
TEST(FileSave, AFolderLockedByAnotherProgramNeverHoldsASaveUp)
{
    vhtest::ScopedTempDir dir("filesave-folder-locked");
    const fs::path target = dir.path() / "kept.txt";
    std::ofstream(target) << "earlier";
    ASSERT_FALSE(KilledSaversVersion(target).empty()) << "the saver did not reach its rename";
    int status = 0;

    const int folderLock = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderLock, 0);
    ASSERT_EQ(::flock(folderLock, LOCK_EX), 0);
    const pid_t child = SaveInChild(target, "second", false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the save waited for the folder's lock";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Contents(target), "second");
    }
    ::close(folderLock);
    ASSERT_TRUE(vhfile::SaveWhole(target.string(), "third", 5)) << std::strerror(errno);
    EXPECT_EQ(Contents(target), "third");
    EXPECT_EQ(EntryNames(dir.path()), std::vector<std::string>{"kept.txt"});
}

// A file its owner may write but not read (mode 0200): what a saver killed before its rename left beside
// it goes with the next save as for any other file. Run as a user whom the permissions bind.
TEST(FileSave, TheNextSaveRemovesAKilledSaversVersionOfAFileItsOwnerCannotRead)
{
    vhtest::ScopedTempDir dir("filesave-writeonly");
    const fs::path folder = dir.path() / "owned";
    fs::create_directory(folder);
    ::chmod(dir.path().c_str(), 0755);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    const fs::path target = folder / "writeonly.bin";
    const pid_t owner = ::fork();
    if (owner == 0) {
        if (!SaveAsThatUser())
            ::_exit(64);
        if (!vhfile::SaveWhole(target.string(), "earlier", 7) || ::chmod(target.c_str(), 0200) != 0)
            ::_exit(65);
        if (KilledSaversVersion(target).empty())
            ::_exit(66);
        if (!vhfile::SaveWhole(target.string(), "second", 6))
            ::_exit(67);
        ::_exit(EntryNames(folder) == std::vector<std::string>{"writeonly.bin"} ? 0 : 68);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(owner, &status, 0), owner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "64 no other user, 65 no first save, 66 no killed saver, 67 no next save, 68 left beside: "
        << WEXITSTATUS(status);
    // Not root, this process is the owner the mode binds: it gives itself the right to read.
    if (::geteuid() != 0)
        ::chmod(target.c_str(), 0600);
    EXPECT_EQ(Contents(target), "second");
}
