// The installer stand-in: it writes missing values and keeps those that exist.
#include "vh_registry.h"
#include "vh_rounds.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string Installer()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/vhinstall";
}

TEST(Installer, WritesMissingValuesAndKeepsExistingOnes)
{
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir data;
    vhtest::ScopedEnv xdg("XDG_DATA_HOME", data.str());
    ASSERT_EQ(std::system((Installer() + " >/dev/null").c_str()), 0);
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL");
    ASSERT_TRUE(key);
    std::string path;
    ASSERT_EQ(key->getString("CLProtocolMap", path), vhreg::Status::Ok);
    EXPECT_EQ(path, data.str() + "/varnholt/CLProtocolMap.txt");
    // 32-bit programs (the producer settings editor) read the same settings in their view.
    auto key32 =
        vhreg::Key::open(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", vhreg::View::Force32);
    ASSERT_TRUE(key32);
    std::string path32;
    ASSERT_EQ(key32->getString("CLProtocolMap", path32), vhreg::Status::Ok);
    EXPECT_EQ(path32, path);

    ASSERT_EQ(key->setString("CLProtocolMap", "/srv/maps/cameras.txt"), vhreg::Status::Ok);
    ASSERT_EQ(std::system((Installer() + " >/dev/null").c_str()), 0);
    ASSERT_EQ(key->getString("CLProtocolMap", path), vhreg::Status::Ok);
    EXPECT_EQ(path, "/srv/maps/cameras.txt") << "a value that exists stays";
}

} // namespace

namespace {

TEST(Installer, WritesTheSystemReportCommands)
{
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir data;
    vhtest::ScopedEnv xdg("XDG_DATA_HOME", data.str());
    ASSERT_EQ(std::system((Installer() + " >/dev/null").c_str()), 0);
    auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo");
    ASSERT_TRUE(key);
    std::string command;
    ASSERT_EQ(key->getString("SystemInfoCommand", command), vhreg::Status::Ok);
    EXPECT_EQ(command, "uname -a");
    ASSERT_EQ(key->getString("TextEditorCommand", command), vhreg::Status::Ok);
    EXPECT_EQ(command, "xdg-open");
}

// The user's own camera map path, saved while the installer runs (the producer settings editor):
// once that save has returned, the installer never replaces it, whichever of the two looked first.
// Each round races the two; the look and the write of the installer were separate steps, and a
// save between them was lost.
TEST(Installer, AValueSavedWhileItRunsIsKept)
{
    const std::string installer = Installer();
    const int rounds = vhtest::confidenceRounds(40, 10);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vhtest::ScopedRegistry registry;
        vhtest::ScopedTempDir data;
        vhtest::ScopedEnv xdg("XDG_DATA_HOME", data.str());
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        char* const argv[] = {const_cast<char*>(installer.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, installer.c_str(), &quiet, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        // Saved as soon as the installer has made the key, which it does just before it looks for
        // the value: the save falls before, between or after its look and its write.
        int status = 0;
        bool ended = false;
        while (!vhreg::Key::exists(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL") && !ended) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::yield();
        }
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL");
        ASSERT_TRUE(key);
        EXPECT_EQ(key->setString("CLProtocolMap", "/srv/maps/cameras.txt"), vhreg::Status::Ok);
        if (!ended) {
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string path;
        ASSERT_EQ(key->getString("CLProtocolMap", path), vhreg::Status::Ok);
        ASSERT_EQ(path, "/srv/maps/cameras.txt");
    }
}

} // namespace
