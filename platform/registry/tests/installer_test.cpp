// The installer stand-in: it writes missing values and keeps those that exist.
#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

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

} // namespace
