// New folders of files published whole: nothing under the target's name until the one rename, every
// file and the folder synced before it and the parent after, one sync for each file, an existing or
// newly appeared folder of the target's name never replaced, and nothing left of an unpublished one.
#include "SyncRecorder.h"
#include "vh_replacing_file.h"
#include "vh_staged_folder.h"

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes the frames into the folder as a writer of a sequence does.
void WriteFrames(vhfile::StagedFolder& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        vhfile::ReplacingFile file(folder.Path() + "f_" + std::to_string(i), &folder);
        ASSERT_TRUE(file.Open());
        const std::string content = "frame " + std::to_string(i);
        ASSERT_TRUE(file.Write(content.data(), content.size()));
        ASSERT_TRUE(file.Commit());
    }
}

} // namespace

TEST(StagedFolder, AppearsWholeInOneRenameAfterOneSyncForEachFile)
{
    vhtest::ScopedTempDir dir("staged");
    const std::string target = (dir.path() / "run").string();
    vhtest::SyncRecorder syncs;
    vhfile::StagedFolder folder(target);
    ASSERT_TRUE(folder.Open());
    WriteFrames(folder, 5);
    // Until it is published, only a hidden folder stands beside the target.
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_EQ(NamesIn(dir.path()).size(), 1u);
    EXPECT_EQ(NamesIn(dir.path()).begin()->front(), '.');
    EXPECT_EQ(syncs.SyncCount(), 0u);
    // Messages name a file as it will be found.
    EXPECT_EQ(folder.PublishedName(folder.Path() + "f_1"), target + "/f_1");
    EXPECT_EQ(folder.PublishedName("elsewhere"), "elsewhere");

    ASSERT_TRUE(folder.Publish());
    EXPECT_EQ(NamesIn(target), (std::set<std::string>{"f_0", "f_1", "f_2", "f_3", "f_4"}));
    EXPECT_EQ(vhtest::readFile(dir.path() / "run" / "f_3"), "frame 3");
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"run"}));
    EXPECT_TRUE(syncs.PublishedWhole(target)) << syncs.Describe();
    // The files, the folder and its parent: no sync for each file's own name.
    EXPECT_EQ(syncs.SyncCount(), 7u) << syncs.Describe();
    // Published once.
    EXPECT_FALSE(folder.Publish());
}

TEST(StagedFolder, NeverReplacesAFolderOfTheTargetsName)
{
    vhtest::ScopedTempDir dir("staged");
    const std::filesystem::path target = dir.path() / "run";
    std::filesystem::create_directory(target);
    vhfile::StagedFolder refused(target.string());
    EXPECT_FALSE(refused.Open());
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"run"}));

    // One that appears while the files are written (empty, which a plain rename would replace) stays,
    // and the hidden folder goes.
    std::filesystem::remove(target);
    vhfile::StagedFolder late(target.string());
    ASSERT_TRUE(late.Open());
    WriteFrames(late, 2);
    std::filesystem::create_directory(target);
    EXPECT_FALSE(late.Publish());
    EXPECT_TRUE(late.TargetTaken());
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"run"}));

    // A target with a final slash names the same folder.
    std::filesystem::remove(target);
    vhfile::StagedFolder slashed(target.string() + "/");
    ASSERT_TRUE(slashed.Open());
    WriteFrames(slashed, 1);
    ASSERT_TRUE(slashed.Publish());
    EXPECT_EQ(NamesIn(target), (std::set<std::string>{"f_0"}));
}

TEST(StagedFolder, UnpublishedLeavesNothingAndAnInterruptedPublishNoTarget)
{
    vhtest::ScopedTempDir dir("staged");
    const std::string target = (dir.path() / "run").string();
    {
        vhfile::StagedFolder folder(target);
        ASSERT_TRUE(folder.Open());
        WriteFrames(folder, 3);
    }
    EXPECT_TRUE(NamesIn(dir.path()).empty());

    // A process that ends just before the rename leaves no folder of the target's name (only the
    // hidden one, as a power loss would).
    const pid_t child = ::fork();
    if (child == 0) {
        vhtest::SyncRecorder::EndProcessBeforeRenameTo(target, 7);
        vhfile::StagedFolder folder(target);
        if (!folder.Open())
            ::_exit(1);
        WriteFrames(folder, 3);
        folder.Publish();
        ::_exit(2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_FALSE(std::filesystem::exists(target));
    const auto left = NamesIn(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(NamesIn(dir.path() / *left.begin()).size(), 3u);

    // Nothing to publish without Open, and no folder to make one in.
    vhfile::StagedFolder unopened(target);
    EXPECT_FALSE(unopened.Publish());
    vhfile::StagedFolder nowhere((dir.path() / "missing" / "run").string());
    EXPECT_FALSE(nowhere.Open());
}
