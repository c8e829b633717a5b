// The hives in the places a user's file may be: a link to the hive, a dangling link or a loop, a FIFO or
// device node, a file-size limit, a full disk, a folder that takes no new file; and a program that uses the
// registry as it ends, with a damaged or an unreadable hive.
#include "vh_registry.h"
#include "vh_save_places.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vhreg;

namespace {

namespace fs = std::filesystem;
using vhtest::readFile;

const std::string kEarlier = "vhregistry 1\nkey \"\"\nkey \"A\"\nvalue \"v\" 4 01000000\nend\n";

class HivePlaces : public ::testing::Test {
protected:
    fs::path hive() const { return registry.path() / "HKEY_CURRENT_USER.hive"; }
    static bool setValue(uint32_t value)
    {
        auto key = Key::open(Hive::CurrentUser, "A");
        return key && key->setDword("v", value) == Status::Ok;
    }
    static uint32_t value()
    {
        auto key = Key::open(Hive::CurrentUser, "A");
        uint32_t v = 0;
        return key && key->getDword("v", v) == Status::Ok ? v : 0;
    }
    size_t entries() const
    {
        return size_t(std::distance(fs::directory_iterator(registry.path()), fs::directory_iterator()));
    }
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir elsewhere{"vhreg-elsewhere"};
};

// A hive that is a link keeps it, and the file it leads to is replaced; a link to nothing yet makes that
// file; a loop names no file and is left as it is, with the reason.
TEST_F(HivePlaces, LinksAreFollowedAndKept)
{
    const fs::path real = elsewhere.path() / "real.hive";
    std::ofstream(real, std::ios::binary) << kEarlier;
    fs::create_symlink(real, hive());
    ASSERT_TRUE(setValue(2)) << lastErrorText();
    EXPECT_TRUE(fs::is_symlink(hive()));
    EXPECT_EQ(value(), 2u);
    EXPECT_NE(readFile(real).find("value \"v\" 4 02000000"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);

    fs::remove(hive());
    fs::create_symlink(elsewhere.path() / "new.hive", hive());
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "B")) << lastErrorText();
    EXPECT_TRUE(fs::is_symlink(hive()));
    EXPECT_NE(readFile(elsewhere.path() / "new.hive").find("key \"B\""), std::string::npos);

    fs::remove(hive());
    fs::create_symlink("loop.hive", hive());
    fs::create_symlink("HKEY_CURRENT_USER.hive", registry.path() / "loop.hive");
    EXPECT_FALSE(Key::create(Hive::CurrentUser, "C"));
    EXPECT_NE(lastErrorText().find("symbolic links"), std::string::npos) << lastErrorText();
    EXPECT_TRUE(fs::is_symlink(hive()));
    EXPECT_TRUE(fs::is_symlink(registry.path() / "loop.hive"));
}

// A FIFO or a device node where the hive should be is not a hive: calls fail at once with the reason
// (never waiting for a writer to the FIFO) and leave it as it is.
TEST_F(HivePlaces, AFifoOrADeviceIsNoHive)
{
    ASSERT_EQ(::mkfifo(hive().c_str(), 0600), 0);
    const int fifo = vhtest::inChildProcess([] { return Key::create(Hive::CurrentUser, "A") ? 1 : 0; });
    EXPECT_EQ(fifo, 0) << "-1000: the call waited on the FIFO";
    EXPECT_TRUE(fs::is_fifo(hive()));
    fs::remove(hive());
    if (!vhtest::makeDeviceNode(hive().string(), false))
        GTEST_SKIP() << "this user may not make device nodes; the FIFO passed";
    EXPECT_FALSE(Key::create(Hive::CurrentUser, "A"));
    EXPECT_NE(lastErrorText().find("not a plain file"), std::string::npos) << lastErrorText();
    EXPECT_TRUE(fs::is_character_file(hive()));
}

// Writes that cannot be whole (a file-size limit, a full disk) and a store folder and hive that take no
// write fail with the reason and leave the hive as it was, with nothing beside it.
TEST_F(HivePlaces, ChangesThatCannotBeSavedKeepTheHive)
{
    enum Fault { Saved = 1, Content = 2, Beside = 4, Reason = 8, Setup = 16 };
    struct Row {
        const char* place;
        std::function<bool(const fs::path& folder)> setUp; // in the child
        const char* reason;
        size_t entries; // in the store folder after the change: the hive, its lock, what set-up made
    };
    const auto writeEarlier = [](const fs::path& folder) {
        std::ofstream(folder / "HKEY_CURRENT_USER.hive", std::ios::binary) << kEarlier;
    };
    const Row rows[] = {
        {"file-size limit", [](const fs::path&) { return vhtest::limitFileSize(40); }, "File too large", 2},
        {"full disk",
         [&](const fs::path& folder) {
             if (!vhtest::mountSmallFolder(folder.string(), 64 * 1024))
                 return false;
             writeEarlier(folder);
             std::ofstream(folder / "HKEY_CURRENT_USER.hive.lock").flush();
             return vhtest::fillUp(folder.string());
         },
         "No space left on device", 3},
        {"read-only folder and hive", [](const fs::path&) { return vhtest::becomeUnprivileged(); },
         "Permission denied", 2},
    };
    // Decided here, before any child: where no file system of its own can be had, the full disk is
    // left out and the test says so as a skip.
    const bool ownDisk = vhtest::canMountSmallFolder();
    for (const Row& row : rows) {
        if (!ownDisk && std::string(row.place) == "full disk")
            continue;
        writeEarlier(registry.path());
        std::ofstream(registry.path() / "HKEY_CURRENT_USER.hive.lock").flush();
        // A folder that takes no new file holding a hive the user may write is saved in place (the
        // table of every user's file has that row); here the hive refuses the user too.
        const bool readOnly = std::string(row.place) == "read-only folder and hive";
        if (readOnly) {
            ASSERT_TRUE(vhtest::makeReadOnlyFolderWithWritableFile(registry.path(), registry.path(), hive()));
            ::chmod(hive().c_str(), 0644);
            ::chmod((registry.path() / "HKEY_CURRENT_USER.hive.lock").c_str(), 0666);
        }
        const int result = vhtest::inChildProcess([&] {
            if (!row.setUp(registry.path()))
                return int(Setup);
            int faults = 0;
            if (setValue(7))
                faults |= Saved;
            if (lastErrorText().find(row.reason) == std::string::npos)
                faults |= Reason;
            if (readFile(hive()) != kEarlier)
                faults |= Content;
            if (entries() != row.entries)
                faults |= Beside;
            return faults;
        });
        ::chmod(registry.path().c_str(), 0700);
        EXPECT_EQ(result, 0) << row.place << ": -25 ended by SIGXFSZ; bits 1 saved, 2 content, "
                             << "4 files beside, 8 no reason, 16 set-up";
        EXPECT_EQ(readFile(hive()), kEarlier) << row.place;
    }
    if (!ownDisk)
        GTEST_SKIP() << "no file system of the test's own can be mounted here (no mount namespace of its "
                        "own): the full disk is not tried";
}

// A program whose last registry call runs after its main thread's objects are gone (a static
// destructor), while the hive is damaged or unreadable: the failure is kept nowhere and touches no
// freed memory. Under valgrind where there is one, or under the address sanitizer of the build.
TEST(RegistryExit, CallsAtExitWithADamagedOrUnreadableHiveTouchNoFreedMemory)
{
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "registry_exit_child";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool valgrind = false; // the sanitizer watches the helper; valgrind cannot run a sanitized program
#else
    const bool valgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
#endif
    struct Case {
        const char* hive;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"damaged", [](const fs::path& p) { std::ofstream(p) << "vhregistry 1\nkey \"\"\nkey \"Half"; }},
        {"unreadable", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        vhtest::ScopedRegistry registry;
        c.make(registry.path() / "HKEY_LOCAL_MACHINE.hive");
        const int status = vhtest::inChildProcess([&] {
            if (valgrind)
                ::execl("/usr/bin/valgrind", "valgrind", "-q", "--error-exitcode=99", helper.c_str(),
                        nullptr);
            else
                ::execl(helper.c_str(), helper.c_str(), nullptr);
            return 127;
        });
        EXPECT_EQ(status, 0) << c.hive << " hive" << (valgrind ? " under valgrind" : "")
                             << ": 99 or 1, memory errors; -6, a double free; 3, no reason kept";
    }
}

} // namespace
