// New folders of files published whole: nothing under the target's name until the one rename, every
// file and the folder synced before it and the parent after, one sync for each file, an existing or
// newly appeared folder of the target's name never replaced, and nothing left of an unpublished one.
#include "SyncRecorder.h"
#include "vh_replacing_file.h"
#include "vh_staged_folder.h"

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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

// Savers killed mid-sequence leave their hidden folders; the next Open beside them (of any target)
// removes them, and leaves a live saver's hidden folder, a hidden file of the same form (a single
// file's saver's), a link of that form and folders of other names as they are.
TEST(StagedFolder, TheNextOpenRemovesWhatKilledSaversLeftAndNothingElse)
{
    vhtest::ScopedTempDir dir("staged-leftovers");
    namespace fs = std::filesystem;
    const fs::path other = dir.path() / "other";
    fs::create_directory(other);
    vhfile::StagedFolder live((dir.path() / "live").string());
    ASSERT_TRUE(live.Open());
    WriteFrames(live, 2);
    const std::string liveName = fs::path(live.Path().substr(0, live.Path().size() - 1)).filename().string();
    std::ofstream(dir.path() / ".kc-0123456789ab.part") << "a file's saver";
    fs::create_directory_symlink(other, dir.path() / ".kc-00000000000c.part");
    fs::create_directory(dir.path() / ".kc-mine.part");

    for (int kill = 0; kill < 3; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            vhfile::StagedFolder folder((dir.path() / ("run" + std::to_string(kill))).string());
            if (!folder.Open())
                ::_exit(1);
            WriteFrames(folder, 3);
            if (::write(ready[1], "x", 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    const auto hiddenFolders = [&] {
        std::set<std::string> names;
        for (const std::string& name : NamesIn(dir.path()))
            if (name.size() == 21 && name.rfind(".kc-", 0) == 0 && !fs::is_symlink(dir.path() / name) &&
                fs::is_directory(dir.path() / name))
                names.insert(name);
        return names;
    };
    // Each killed saver's Open removed the folder of the one killed before it.
    ASSERT_EQ(hiddenFolders().size(), 2u) << "the last killed saver's and the live one's";

    vhfile::StagedFolder next((dir.path() / "run0").string());
    ASSERT_TRUE(next.Open());
    std::set<std::string> expected{
        liveName, fs::path(next.Path().substr(0, next.Path().size() - 1)).filename().string()};
    EXPECT_EQ(hiddenFolders(), expected);
    EXPECT_EQ(vhtest::readFile(dir.path() / ".kc-0123456789ab.part"), "a file's saver");
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".kc-00000000000c.part"));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".kc-mine.part"));

    WriteFrames(next, 1);
    ASSERT_TRUE(next.Publish());
    ASSERT_TRUE(live.Publish());
    EXPECT_EQ(NamesIn(dir.path() / "live"), (std::set<std::string>{"f_0", "f_1"}));
    EXPECT_EQ(vhfile::StagedFolder::ClearLeftovers(dir.path().string()), 0) << "nothing dead is left";
}
