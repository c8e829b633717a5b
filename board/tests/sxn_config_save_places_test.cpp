// The camera configuration save in every place a user's file may be: links, a FIFO, device nodes, a
// file-size limit, a full disk, a folder that takes no new file, and two savers of one file at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "sxn_client_fixture.h"
#include "vh_save_places.h"

namespace {

using sxntest::ClientTest;
namespace fs = std::filesystem;

const std::string kEarlier = "# an earlier configuration\nZNX_CAM_ACTIVE_XLENGTH, 640\n";

// A whole saved file: the head, the three sections and the final empty line.
bool whole(const std::string& text)
{
    return text.rfind("# ==========================\n# Zarnic Configuration File\n", 0) == 0 &&
           text.find("# Application Specific Settings\n") != std::string::npos && text.size() > 2 &&
           text.compare(text.size() - 2, 2, "\n\n") == 0;
}

size_t entries(const fs::path& folder)
{
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class ConfigSavePlaces : public ClientTest {
protected:
    ZnxStatus save(ZnxHandle h, const fs::path& path)
    {
        return ZNX_Action(h, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(path.c_str()));
    }
    fs::path earlierFile(const std::string& name)
    {
        const fs::path path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << kEarlier;
        return path;
    }

    vhtest::ScopedTempDir dir_{"sxncfg-places"};
};

// Links are followed to the file they name, which is saved; a loop names none. A FIFO is refused
// without waiting for a reader; a device is written through and stays a device.
TEST_F(ConfigSavePlaces, LinksFifosAndDevicesKeepWhatTheyAre)
{
    ZnxHandle h = open();
    const fs::path real = earlierFile("real.cfg");
    fs::create_symlink("real.cfg", dir_.path() / "link.cfg");
    ASSERT_EQ(save(h, dir_.path() / "link.cfg"), 0) << lastReport();
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.cfg"));
    EXPECT_TRUE(whole(vhtest::readFile(real)));

    fs::create_symlink("absent.cfg", dir_.path() / "dangling.cfg");
    ASSERT_EQ(save(h, dir_.path() / "dangling.cfg"), 0) << lastReport();
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "dangling.cfg"));
    EXPECT_TRUE(whole(vhtest::readFile(dir_.path() / "absent.cfg")));

    fs::create_symlink("loop.b", dir_.path() / "loop.a");
    fs::create_symlink("loop.a", dir_.path() / "loop.b");
    EXPECT_EQ(save(h, dir_.path() / "loop.a"), ZNX_STATUS_FILE_OPEN_FAILED);
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "loop.a"));

    const fs::path fifo = dir_.path() / "fifo.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(save(h, fifo), ZNX_STATUS_FILE_OPEN_FAILED);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(dir_.path()), 7u) << "nothing left beside the files";

    const fs::path null = dir_.path() / "null.cfg";
    const fs::path full = dir_.path() / "full.cfg";
    if (!vhtest::makeDeviceNode(null, false) || !vhtest::makeDeviceNode(full, true))
        GTEST_SKIP() << "this user may not make device nodes; the other places passed";
    EXPECT_EQ(save(h, null), 0) << lastReport();
    EXPECT_TRUE(fs::is_character_file(null));
    clearReports();
    EXPECT_EQ(save(h, full), ZNX_STATUS_FILE_CLOSE_FAILED);
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_TRUE(reported("Failed to Close Configuration File " + full.string() + ": No space left on device"))
        << lastReport();
}

// Saves that cannot be whole (a file-size limit, a full disk) keep the earlier file and nothing
// beside it and say why; a folder that takes no new file gets its file rewritten. Each runs in a child
// process: the limit with SIGXFSZ at its default, the disk its own, the folder seen as another user.
TEST_F(ConfigSavePlaces, LimitFullDiskAndReadOnlyFolder)
{
    ZnxHandle h = open();
    enum Fault { Status = 1, Content = 2, Beside = 4, Reason = 8, Setup = 16 };
    struct Row {
        const char* place;
        std::function<bool(const fs::path& folder)> setUp; // in the child
        ZnxStatus status;
        const char* reason; // in the report, when the save fails
    };
    const Row rows[] = {
        {"file-size limit", [](const fs::path&) { return vhtest::limitFileSize(1024); },
         ZNX_STATUS_FILE_CLOSE_FAILED, "File too large"},
        {"full disk",
         [](const fs::path& folder) {
             if (!vhtest::mountSmallFolder(folder.string(), 64 * 1024))
                 return false;
             std::ofstream(folder / "camera.cfg", std::ios::binary) << kEarlier;
             return vhtest::fillUp(folder.string());
         },
         ZNX_STATUS_FILE_CLOSE_FAILED, "No space left on device"},
        {"read-only folder", [](const fs::path&) { return vhtest::becomeUnprivileged(); }, 0, nullptr},
    };
    // Decided here, before any child: where no file system of its own can be had, the full disk is
    // left out and the test says so as a skip.
    const bool ownDisk = vhtest::canMountSmallFolder();
    for (const Row& row : rows) {
        if (!ownDisk && std::string(row.place) == "full disk")
            continue;
        const fs::path folder = dir_.path() / (std::string("f-") + row.place[0]);
        fs::create_directory(folder);
        const fs::path file = folder / "camera.cfg";
        std::ofstream(file, std::ios::binary) << kEarlier;
        const bool readOnly = row.status == 0;
        if (readOnly) {
            ASSERT_TRUE(vhtest::makeReadOnlyFolderWithWritableFile(dir_.path(), folder, file));
        }
        const int result = vhtest::inChildProcess([&] {
            if (!row.setUp(folder))
                return int(Setup);
            clearReports();
            int faults = 0;
            if (save(h, file) != row.status)
                faults |= Status;
            const std::string text = vhtest::readFile(file);
            if (readOnly ? !whole(text) : text != kEarlier)
                faults |= Content;
            if (entries(folder) != (row.reason && std::string(row.place) == "full disk" ? 2u : 1u))
                faults |= Beside;
            if (row.reason && !reported(row.reason))
                faults |= Reason;
            return faults;
        });
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(result, 0) << row.place << ": -25 ended by SIGXFSZ; bits 1 status, 2 content, "
                             << "4 files beside, 8 no reason, 16 set-up";
    }
    if (!ownDisk)
        GTEST_SKIP() << "no file system of the test's own can be mounted here (no mount namespace of its "
                        "own): the full disk is not tried";
}

// Two savers of one file at once: a reader meanwhile, and the file after, find one saver's whole file.
TEST_F(ConfigSavePlaces, TwoSaversOfOneFileLeaveOneWholeFile)
{
    configure({sxntest::Board{0, {"CameraLink", "CameraLink"}}});
    ZnxHandle first = open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1);
    ZnxHandle second = open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_2);
    ASSERT_EQ(set32(first, ZNX_CAM_ACTIVE_XLENGTH, 1024), 0);
    ASSERT_EQ(set32(second, ZNX_CAM_ACTIVE_XLENGTH, 2048), 0);
    const fs::path file = earlierFile("shared.cfg");
    std::atomic<bool> saving{true};
    std::atomic<int> failed{0};
    const int rounds = 50;
    std::thread reader([&] {
        while (saving) {
            const std::string text = vhtest::readFile(file);
            if (text != kEarlier && !whole(text))
                ++failed;
        }
    });
    std::thread one([&] {
        for (int i = 0; i < rounds; ++i)
            failed += save(first, file) != 0;
    });
    for (int i = 0; i < rounds; ++i)
        failed += save(second, file) != 0;
    one.join();
    saving = false;
    reader.join();
    EXPECT_EQ(failed.load(), 0) << lastReport();
    EXPECT_TRUE(whole(vhtest::readFile(file)));
    EXPECT_EQ(entries(dir_.path()), 1u);
}

} // namespace
