// Files replaced whole and durably: the new content in place of the old, synced before the rename and
// the folder after it, the earlier file's permissions kept, and an abandoned or failed write leaving
// the earlier file and no temporary one.
#include "SyncRecorder.h"
#include "vh_replacing_file.h"

#include <vh_save_places.h>
#include <vh_testing.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Entries(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

} // namespace

TEST(ReplacingFile, ReplacesTheTargetSyncedBeforeTheRenameAndTheFolderAfter)
{
    vhtest::ScopedTempDir dir("replacing");
    const std::string target = (dir.path() / "image.bmp").string();
    {
        std::ofstream(target) << "earlier";
    }
    ::chmod(target.c_str(), 0640);
    vhtest::SyncRecorder syncs;
    vhfile::ReplacingFile file(target);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new content", 11));
    // Until the commit, readers see the earlier file.
    EXPECT_EQ(Read(target), "earlier");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new content");
    EXPECT_TRUE(syncs.SyncedInPlace(target)) << syncs.Describe();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(ReplacingFile, AWriterByNameIsSyncedThroughTheOpenFile)
{
    vhtest::ScopedTempDir dir("replacing");
    const std::string target = (dir.path() / "archive.zgcf").string();
    vhtest::SyncRecorder syncs;
    vhfile::ReplacingFile file(target);
    ASSERT_TRUE(file.Open());
    {
        std::ofstream(file.TemporaryName(), std::ios::binary | std::ios::trunc) << "written by name";
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "written by name");
    EXPECT_TRUE(syncs.SyncedInPlace(target)) << syncs.Describe();
}

TEST(ReplacingFile, AnAbandonedOrFailedWriteLeavesTheEarlierFile)
{
    vhtest::ScopedTempDir dir("replacing");
    const std::string target = (dir.path() / "frame.raw").string();
    {
        std::ofstream(target) << "earlier";
    }
    {
        vhfile::ReplacingFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("partial", 7));
    }
    EXPECT_EQ(Read(target), "earlier");
    EXPECT_EQ(Entries(dir.path()), 1u);

    // A target that is a folder cannot be replaced: the rename fails and the file goes.
    std::filesystem::create_directory(dir.path() / "folder");
    {
        vhfile::ReplacingFile file((dir.path() / "folder").string());
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("x", 1));
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
    EXPECT_EQ(Entries(dir.path()), 2u);

    // Nothing to write into without Open, and no folder to write in.
    vhfile::ReplacingFile unopened(target);
    EXPECT_FALSE(unopened.Write("x", 1));
    EXPECT_FALSE(unopened.Commit());
    vhfile::ReplacingFile nowhere((dir.path() / "missing" / "x.bmp").string());
    EXPECT_FALSE(nowhere.Open());
}

// A file made where none is: it takes the target's name only while nothing has it, whether the other
// file was there before Open or appeared while this one was written, and also where the file system
// cannot rename without replacing (a link then gives the name).
TEST(ReplacingFile, ANewFileNeverReplacesOneThatExistsOrAppears)
{
    for (const bool noReplaceFlag : {true, false}) {
        SCOPED_TRACE(noReplaceFlag ? "rename without replacing" : "file system without that rename");
        vhtest::SyncRecorder::RefuseNoReplace(!noReplaceFlag);
        vhtest::ScopedTempDir dir("replacing-new");
        const std::string target = (dir.path() / "CLProtocolMap.txt").string();

        // Nothing there: the file is made, synced before it takes the name and its folder after.
        {
            vhtest::SyncRecorder syncs;
            vhfile::ReplacingFile file(target);
            ASSERT_TRUE(file.Open());
            ASSERT_TRUE(file.Write("made", 4));
            EXPECT_TRUE(file.CommitNew());
            EXPECT_FALSE(file.TargetTaken());
            EXPECT_EQ(Read(target), "made");
            if (noReplaceFlag) {
                EXPECT_TRUE(syncs.SyncedInPlace(target)) << syncs.Describe();
            }
            EXPECT_EQ(Entries(dir.path()), 1u);
        }
        // There before Open, or saved by someone else between Open and CommitNew, or a link (even one
        // that leads nowhere): kept as it is, and the new file goes.
        enum class Other { Before, Meanwhile, DanglingLink };
        for (const Other other : {Other::Before, Other::Meanwhile, Other::DanglingLink}) {
            std::filesystem::remove(target);
            if (other == Other::Before)
                std::ofstream(target) << "the user's";
            if (other == Other::DanglingLink)
                std::filesystem::create_symlink(dir.path() / "nowhere", target);
            vhfile::ReplacingFile file(target);
            ASSERT_TRUE(file.Open());
            ASSERT_TRUE(file.Write("made", 4));
            if (other == Other::Meanwhile)
                std::ofstream(target) << "the user's";
            EXPECT_FALSE(file.CommitNew());
            EXPECT_TRUE(file.TargetTaken());
            if (other == Other::DanglingLink) {
                EXPECT_TRUE(std::filesystem::is_symlink(target));
                EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
            } else {
                EXPECT_EQ(Read(target), "the user's");
            }
            EXPECT_EQ(Entries(dir.path()), 1u) << "no temporary file is left";
        }
    }
    vhtest::SyncRecorder::RefuseNoReplace(false);
}

// The new content is the final file's from its first byte: written into a file with no name, which no
// one can open, of the permissions the file ends with (the earlier file's, those given, or the umask's),
// and named only as it takes the target's place.
TEST(ReplacingFile, TheNewFileIsNamelessAndOfItsFinalPermissionsUntilItsCommit)
{
    struct Case {
        int earlier; // the earlier file's permissions, -1 for none
        int given;   // those given to Open, -1 for none
        mode_t final;
    };
    const Case cases[] = {{0600, -1, 0600}, {0640, -1, 0640},   {06755, -1, 06755},
                          {-1, -1, 0640},   {0644, 0600, 0600}, {-1, 0600, 0600}};
    const mode_t umask = ::umask(027);
    for (const Case& c : cases) {
        vhtest::ScopedTempDir dir("replacing-private");
        ::chmod(dir.path().c_str(), 0755);
        const std::string target = (dir.path() / "private.cfg").string();
        if (c.earlier >= 0) {
            std::ofstream(target) << "earlier";
            ::chmod(target.c_str(), mode_t(c.earlier));
        }
        const std::string what =
            "earlier " + std::to_string(c.earlier) + ", given " + std::to_string(c.given);
        vhfile::ReplacingFile file(target);
        ASSERT_TRUE(c.given < 0 ? file.Open() : file.Open(mode_t(c.given))) << what;
        struct stat info {};
        ASSERT_EQ(::fstat(file.Descriptor(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.final) << what;
        EXPECT_EQ(Entries(dir.path()), c.earlier >= 0 ? 1u : 0u) << what << ": the new file has a name";
        ASSERT_TRUE(file.Write("secret", 6));
        // Another user cannot reach it by the name this process gives writers either (only root can be
        // another user here: otherwise that is left out, and the test says so as a skip at its end).
        const std::string byName = file.TemporaryName();
        if (::geteuid() == 0) {
            const int opened = vhtest::inChildProcess([&] {
                if (!vhtest::becomeUnprivileged())
                    return 2;
                const std::string other = "/proc/" + std::to_string(::getppid()) + byName.substr(10);
                return ::open(other.c_str(), O_RDONLY) >= 0 ? 1 : 0;
            });
            EXPECT_EQ(opened, 0) << what << ": " << byName;
        }
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(Read(target), "secret");
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // The kernel takes the set-user and set-group bits off a file written by a process that may
        // not set them on any file (no CAP_FSETID, as any user but root): written contents do not
        // keep a privilege, and the file is not given it back.
        const mode_t setIds = ::geteuid() == 0 ? 0 : S_ISUID | S_ISGID;
        EXPECT_EQ(info.st_mode & 07777, c.final & ~setIds) << what;
        EXPECT_EQ(Entries(dir.path()), 1u) << what;
    }
    ::umask(umask);
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: no other user can be had to try the temporary name";
}
