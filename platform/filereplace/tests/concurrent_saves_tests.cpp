// Saves of many processes into one folder: forked children (which inherit all their parent's memory) never
// cost each other a temporary name, and savers killed before their commit leave nothing behind.
#include "vh_replacing_file.h"
#include "vh_staged_folder.h"

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::set<std::string> Listing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

size_t Leftovers(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const std::string& name : Listing(folder))
        n += name.compare(0, 4, ".kc-") == 0;
    return n;
}

// A file saved whole in place of its target, as the application's image files are.
bool Save(const std::string& target, const std::string& content)
{
    vhfile::ReplacingFile file(target);
    return file.Open() && file.Write(content.data(), content.size()) && file.Commit();
}

// Waits for a child and tells whether it ended normally with status 0.
bool Succeeded(pid_t child)
{
    int status = -1;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(ConcurrentSaves, ForkedSaversNeverTakeEachOthersTemporaryNameAndKilledOnesLeaveNothing)
{
    vhtest::ScopedTempDir dir("concurrent-saves");
    const std::filesystem::path folder = dir.path();
    // The parent has saved before: whatever it keeps to draw names from, its children inherit.
    ASSERT_TRUE(Save((folder / "first.bmp").string(), "first"));

    // A saver killed with its temporaries open leaves nothing behind: they have no names yet.
    constexpr int kLeftovers = 24;
    const pid_t killed = ::fork();
    if (killed == 0) {
        std::vector<std::unique_ptr<vhfile::ReplacingFile>> files;
        for (int i = 0; i < kLeftovers; ++i) {
            files.push_back(
                std::make_unique<vhfile::ReplacingFile>((folder / ("killed" + std::to_string(i))).string()));
            if (!files.back()->Open())
                ::_exit(1);
        }
        ::raise(SIGKILL);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver could not open its files";
    ASSERT_EQ(Leftovers(folder), 0u);
    EXPECT_EQ(Listing(folder).size(), 1u);
    // The parent saves again.
    EXPECT_TRUE(Save((folder / "again.bmp").string(), "again"));

    // Children save at the same moment: each opens a file and a staged folder and holds both until
    // every child has opened its own, then commits and publishes.
    constexpr int kChildren = 40;
    int opened[2], release[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(opened[0]);
            ::close(release[1]);
            const std::string name = "child" + std::to_string(i);
            vhfile::ReplacingFile file((folder / (name + ".bmp")).string());
            vhfile::StagedFolder run((folder / name).string());
            const char ready = file.Open() && run.Open() ? '+' : '-';
            if (::write(opened[1], &ready, 1) != 1)
                ::_exit(2);
            char go = 0;
            if (::read(release[0], &go, 1) != 1 || ready != '+')
                ::_exit(3);
            vhfile::ReplacingFile frame(run.Path() + "f_0", &run);
            const bool saved = file.Write(name.data(), name.size()) && file.Commit() && frame.Open() &&
                               frame.Write(name.data(), name.size()) && frame.Commit() && run.Publish();
            ::_exit(saved ? 0 : 4);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(opened[1]);
    ::close(release[0]);
    int failedOpens = 0;
    for (int i = 0; i < kChildren; ++i) {
        char ready = '-';
        ASSERT_EQ(::read(opened[0], &ready, 1), 1);
        failedOpens += ready != '+';
    }
    EXPECT_EQ(failedOpens, 0) << "children whose temporary file or folder could not be made";
    const std::string go(kChildren, 'g');
    ASSERT_EQ(::write(release[1], go.data(), go.size()), ssize_t(go.size()));
    ::close(opened[0]);
    ::close(release[1]);
    int failedSaves = 0;
    for (pid_t child : children)
        failedSaves += !Succeeded(child);
    EXPECT_EQ(failedSaves, 0);
    for (int i = 0; i < kChildren; ++i) {
        const std::string name = "child" + std::to_string(i);
        EXPECT_EQ(vhtest::readFile(folder / (name + ".bmp")), name);
        EXPECT_EQ(vhtest::readFile(folder / name / "f_0"), name);
    }
    // Nothing else is left.
    EXPECT_EQ(Leftovers(folder), 0u);
    EXPECT_EQ(Listing(folder).size(), size_t(2 + 2 * kChildren));
}
