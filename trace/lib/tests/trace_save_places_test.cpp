// Saves of a trace under a name in the places a file may meet: anything planted at the name, a full
// disk, a folder that takes no new file, two savers at once, and a saver killed while it writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vh_rounds.h"
#include "vh_save_places.h"
#include "vh_testing.h"
#include "vh_trace.h"

namespace {

namespace fs = std::filesystem;
using vhtest::readFile;

constexpr char kSavedHeader[] = "Timestamp,Thread Id,Thread Priority,Message\r\n";

// A whole trace file: the header, then lines that each end in CR LF.
bool wholeTrace(const std::string& text)
{
    return text.rfind(kSavedHeader, 0) == 0 && text.size() >= 2 &&
           text.compare(text.size() - 2, 2, "\r\n") == 0;
}

std::vector<std::string> entryNames(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    return out;
}

class TraceSavePlaces : public ::testing::Test {
protected:
    void TearDown() override
    {
        while (VH_TraceClose() == VH_TraceNoError) {
        }
    }
    VH_TraceError open(uint32_t length, uint32_t count, const std::string& dir)
    {
        VH_TraceSettings settings{length, count, 1, dir.c_str()};
        return VH_TraceOpenPriv(&settings);
    }
    // Saves under "app"; the path handed back (empty when none), and the result.
    static VH_TraceError save(std::string& path)
    {
        char* given = nullptr;
        const VH_TraceError result = VH_TraceSave("app", &given);
        path = given != nullptr ? given : "";
        VH_TraceFree(given);
        return result;
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"vhtrace-places"};
};

// Whatever is planted at every name the save could pick first (a dangling link, a loop of links, a
// FIFO, a device node) takes that name: the save goes to the next one, and the planted thing stays.
TEST_F(TraceSavePlaces, AnythingAtTheNameMakesTheSaveTakeTheNext)
{
    ASSERT_EQ(open(64, 8, dir_.str()), VH_TraceNoError);
    struct Plant {
        const char* kind;
        std::function<bool(const std::string& path)> make;
        std::function<bool(const fs::path& path)> stays;
    };
    const Plant plants[] = {
        {"dangling link",
         [](const std::string& p) { return ::symlink((p + ".absent").c_str(), p.c_str()) == 0; },
         [](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(p.string() + ".absent"); }},
        {"loop of links", [](const std::string& p) { return ::symlink(p.c_str(), p.c_str()) == 0; },
         [](const fs::path& p) { return fs::is_symlink(p); }},
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"device node", [](const std::string& p) { return vhtest::makeDeviceNode(p, false); },
         [](const fs::path& p) { return fs::is_character_file(p); }},
    };
    bool noDeviceNode = false;
    for (const Plant& plant : plants) {
        vhtest::ScopedTempDir folder("vhtrace-plant");
        ASSERT_EQ(VH_TraceClose(), VH_TraceNoError);
        ASSERT_EQ(open(64, 8, folder.str()), VH_TraceNoError);
        std::vector<std::string> planted;
        const time_t now = std::time(nullptr);
        bool made = true;
        for (time_t t = now; t < now + 3 && made; ++t) {
            char* name = nullptr;
            ASSERT_EQ(VH_TraceMakeLogFileName(uint32_t(::getpid()), t, "app", &name), VH_TraceNoError);
            planted.push_back(folder.str() + "/" + name);
            VH_TraceFree(name);
            made = plant.make(planted.back());
        }
        if (!made && std::string(plant.kind) == "device node") {
            noDeviceNode = true;
            continue;
        }
        ASSERT_TRUE(made) << plant.kind;
        VH_TraceF("past the %s", plant.kind);
        std::string path;
        ASSERT_EQ(save(path), VH_TraceNoError) << plant.kind;
        EXPECT_EQ(path.compare(path.size() - 6, 6, "-2.log"), 0) << plant.kind << ": " << path;
        EXPECT_NE(readFile(path).find(std::string(",past the ") + plant.kind + "\r\n"), std::string::npos)
            << plant.kind;
        for (const std::string& p : planted)
            EXPECT_TRUE(plant.stays(p)) << plant.kind << ": " << p;
    }
    if (noDeviceNode)
        GTEST_SKIP() << "this user may not make device nodes here: the device node is not tried";
}

// A save that cannot be written whole (a full disk) or made at all (a folder that takes no new file)
// fails with the system's reason, leaves nothing, and keeps its lines for the next save. In a child
// process: the disk is its own, the folder is seen as another user.
TEST_F(TraceSavePlaces, AFullDiskOrAReadOnlyFolderFailsAndLeavesNothing)
{
    enum Fault { Result = 1, Reason = 2, Left = 4, LinesLost = 8, Setup = 16 };
    struct Row {
        const char* place;
        std::function<bool(const fs::path& folder)> setUp; // in the child, the library already open
        VH_TraceError result;
        int reason;
        size_t left; // entries in the folder after the save
    };
    const Row rows[] = {
        {"full disk",
         [](const fs::path& folder) {
             return vhtest::mountSmallFolder(folder.string(), 64 * 1024) && vhtest::fillUp(folder.string());
         },
         VH_TraceIOError, ENOSPC, 1},
        {"read-only folder",
         [](const fs::path& folder) {
             return ::chmod(folder.c_str(), 0555) == 0 && vhtest::becomeUnprivileged();
         },
         VH_TraceInvalidArgument, EACCES, 0},
    };
    // Decided here, before any child: where no file system of its own can be had, the full disk is
    // left out and the test says so as a skip.
    const bool ownDisk = vhtest::canMountSmallFolder();
    for (const Row& row : rows) {
        if (!ownDisk && std::string(row.place) == "full disk")
            continue;
        const fs::path folder = dir_.path() / (std::string("f-") + row.place[0]);
        fs::create_directory(folder);
        ::chmod(dir_.path().c_str(), 0755);
        ASSERT_EQ(open(1024, 64, folder.string()), VH_TraceNoError);
        for (int i = 0; i < 64; ++i)
            VH_TraceF("line %d %s", i, std::string(1000, 'x').c_str());
        const int result = vhtest::inChildProcess([&] {
            if (!row.setUp(folder))
                return int(Setup);
            int faults = 0;
            std::string path;
            errno = 0;
            if (save(path) != row.result)
                faults |= Result;
            if (errno != row.reason)
                faults |= Reason;
            if (entryNames(folder).size() != row.left)
                faults |= Left;
            // The lines are still there for a save that can be written.
            if (VH_TraceSaveToFile("/dev/null") != VH_TraceNoError)
                faults |= LinesLost;
            return faults;
        });
        ASSERT_EQ(VH_TraceClose(), VH_TraceNoError);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(result, 0) << row.place
                             << ": bits 1 result, 2 reason, 4 files left, 8 lines lost, 16 set-up";
    }
    if (!ownDisk)
        GTEST_SKIP() << "no file system of the test's own can be mounted here (no mount namespace of its "
                        "own): the full disk is not tried";
}

// Two threads saving under one name at once each get a name of their own and a whole file.
TEST_F(TraceSavePlaces, TwoSaversAtOnceEachWriteAWholeFileOfTheirOwn)
{
    ASSERT_EQ(open(256, 4096, dir_.str()), VH_TraceNoError);
    const int rounds = vhtest::confidenceRounds(50, 10);
    std::set<std::string> paths;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2000; ++i)
            VH_TraceF("round %d line %d %s", round, i, std::string(100, 'r').c_str());
        std::string first, second;
        VH_TraceError firstResult = VH_TraceInternalError;
        std::thread other([&] { firstResult = save(first); });
        const VH_TraceError secondResult = save(second);
        other.join();
        ASSERT_EQ(firstResult, VH_TraceNoError);
        ASSERT_EQ(secondResult, VH_TraceNoError);
        ASSERT_NE(first, second);
        EXPECT_TRUE(wholeTrace(readFile(first))) << first;
        EXPECT_TRUE(wholeTrace(readFile(second))) << second;
        paths.insert(first);
        paths.insert(second);
    }
    EXPECT_EQ(entryNames(dir_.path()).size(), paths.size()) << "nothing beside the saved files";
}

// A saver killed at any moment of its saves leaves whole files only.
TEST_F(TraceSavePlaces, ASaverKilledWhileItSavesLeavesNoCutFile)
{
    const int rounds = vhtest::confidenceRounds(25, 5);
    for (int round = 0; round < rounds; ++round) {
        vhtest::ScopedTempDir folder("vhtrace-killed");
        const pid_t child = ::fork();
        if (child == 0) {
            if (open(1024, 4096, folder.str()) != VH_TraceNoError)
                ::_exit(2);
            for (;;) {
                for (int i = 0; i < 4096; ++i)
                    VH_TraceF("line %d %s", i, std::string(900, 'k').c_str());
                std::string path;
                save(path);
            }
        }
        ASSERT_GT(child, 0);
        // Killed once it has saved at least once, most likely in the middle of a later save.
        for (int waited = 0; entryNames(folder.path()).empty() && waited < 60000; waited += 5)
            ::usleep(5000);
        ::usleep(useconds_t(1000 * (round % 7)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << WEXITSTATUS(status);
        const std::vector<std::string> left = entryNames(folder.path());
        EXPECT_FALSE(left.empty()) << "round " << round;
        // A new file gets a name only once it is whole and synced, a moment before it takes the
        // trace's name: a kill in that moment leaves it under that hidden name, whole.
        for (const std::string& name : left) {
            EXPECT_TRUE(name.compare(name.size() - 4, 4, ".log") == 0 || name.rfind(".kc-", 0) == 0)
                << "round " << round << ": " << name;
            EXPECT_TRUE(wholeTrace(readFile(folder.path() / name)))
                << "round " << round << ": " << name << " is cut";
        }
    }
}

} // namespace
