// The cases of the table of every writer of a user's file, each run with the writer in a child process.
#include "SaveTable.h"

#include "FullDisk.h"

#include <vh_testing.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vhtest {

namespace {

namespace fs = std::filesystem;

constexpr SaveCase kCases[] = {SaveCase::Limit, SaveCase::FullDisk,     SaveCase::ReadOnlyFolder,
                               SaveCase::Link,  SaveCase::DanglingLink, SaveCase::Loop,
                               SaveCase::Fifo,  SaveCase::Device,       SaveCase::TwoSavers};

// A child that has not ended by then hangs (a writer waiting for a pipe's reader).
constexpr auto kChildDeadline = std::chrono::seconds(120);
constexpr int kHung = 1000;
// Rounds of the two savers, beside the file and in place.
constexpr int kRounds = 8;
// The user a child runs as when a folder must refuse it a new file: root is refused nothing.
constexpr uid_t kNobody = 65534;

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TableEarlier()
{
    std::string bytes(kSaveTableEarlier, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Describe(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return "{" + text + "}";
}

// How a child is set up before the writer runs.
struct ChildSetup {
    rlim_t limit = RLIM_INFINITY; // file-size limit, SIGXFSZ at its default
    std::string fullFolder;       // a folder with `room` bytes left
    long room = 0;
    bool asNobody = false; // when root: runs as a user that folders can refuse
};

// Forks a child that runs `body` and ends with its status. Not waited for.
pid_t Start(const ChildSetup& setup, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::signal(SIGXFSZ, SIG_DFL);
    if (setup.limit != RLIM_INFINITY) {
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = setup.limit;
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(100);
    }
    if (setup.asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
        ::_exit(101);
    if (!setup.fullFolder.empty())
        FillDiskAfter(setup.fullFolder, setup.room);
    ::_exit(body());
}

// The child's exit status, -signal when a signal ended it, kHung when it did not end in time (it is
// killed then).
int Finish(pid_t child)
{
    if (child < 0)
        return -1000;
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        if (done < 0 && errno != EINTR)
            return -1000;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The writer's save of `variant` in a child: 0 reported success, 1 reported failure, 2 threw.
int Saved(const UserFileWriter& writer, const std::string& stem, int variant, const ChildSetup& setup = {})
{
    return Finish(Start(setup, [&] {
        try {
            return writer.save(stem, variant) ? 0 : 1;
        } catch (...) {
            return 2;
        }
    }));
}

std::string Outcome(int status)
{
    switch (status) {
    case 0:
        return "reported success";
    case 1:
        return "reported failure";
    case 2:
        return "threw past its user";
    case kHung:
        return "hung";
    case 100:
        return "could not set the limit";
    case 101:
        return "could not become another user";
    default:
        return status < 0 ? "ended by signal " + std::to_string(-status) : "exit " + std::to_string(status);
    }
}

// One case's run: a folder of its own (which another user may enter), the writer's references and
// the failures found.
class CaseRun {
public:
    CaseRun(const UserFileWriter& writer, SaveCase which) : m_writer(writer), m_which(which)
    {
        ::chmod(m_dir.str().c_str(), 0755);
        m_folder = m_dir.path() / "case";
        fs::create_directory(m_folder);
        ::chmod(m_folder.c_str(), 0755);
    }
    ~CaseRun()
    {
        // A folder left read-only must not keep its files from being removed.
        ::chmod(m_folder.c_str(), 0755);
    }

    std::string Run();

private:
    fs::path File(const std::string& stem) const { return m_folder / (stem + m_writer.suffix); }
    std::string Stem(const std::string& stem) const { return (m_folder / stem).string(); }
    void Fail(const std::string& what) { m_failures += (m_failures.empty() ? "" : "; ") + what; }
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            Fail(what);
    }
    void ExpectOutcome(int status, int expected, const std::string& when)
    {
        if (status != expected)
            Fail(when + ": the writer " + Outcome(status) + ", not " + Outcome(expected));
    }
    void ExpectListing(const std::set<std::string>& expected)
    {
        const std::set<std::string> now = Listing(m_folder);
        Expect(now == expected, "the folder holds " + Describe(now) + ", not " + Describe(expected));
    }
    void ExpectHolds(const fs::path& path, int variant, const std::string& when)
    {
        const int held = Holds(path);
        Expect(held == variant, when + ": " + path.filename().string() + " holds " +
                                    (held < 0 ? "no whole content" : "content " + std::to_string(held)) +
                                    ", not content " + std::to_string(variant));
    }
    void ExpectEarlier(const fs::path& path, const std::string& when)
    {
        Expect(Contents(path) == Earlier(), when + ": the earlier " + path.filename().string() + " changed");
    }

    std::string Earlier() const { return m_writer.earlier.empty() ? TableEarlier() : m_writer.earlier; }
    void WriteEarlier(const fs::path& path) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << Earlier();
    }

    bool MakeReferences();
    int Holds(const fs::path& path) const;
    void KeptPastTheEnd(const ChildSetup& setup);
    void ReadOnlyFolder();
    void Links();
    void Loop();
    void Fifo();
    void Device();
    void TwoSavers();
    void TwoSaversIn(bool inPlace);

    const UserFileWriter& m_writer;
    const SaveCase m_which;
    ScopedTempDir m_dir{"save-table"};
    fs::path m_folder;
    std::map<int, std::string> m_references;
    std::string m_failures;
};

// The writer's own saves of each variant into a new file, as the contents the cases look for.
bool CaseRun::MakeReferences()
{
    const fs::path folder = m_dir.path() / "references";
    fs::create_directory(folder);
    for (int variant = 0; variant < 3; ++variant) {
        const std::string stem = (folder / ("v" + std::to_string(variant))).string();
        const int status = Saved(m_writer, stem, variant);
        if (status != 0) {
            Fail("saving content " + std::to_string(variant) + " into a new file: the writer " +
                 Outcome(status));
            return false;
        }
        m_references[variant] = Contents(stem + m_writer.suffix);
    }
    Expect(m_references[0] != m_references[1], "contents 0 and 1 are the same");
    Expect(static_cast<long>(m_references[2].size()) > kSaveTableLimit,
           "content 2 (" + std::to_string(m_references[2].size()) + " bytes) is not past the limit");
    return m_failures.empty();
}

int CaseRun::Holds(const fs::path& path) const
{
    const auto comparable = [this](const std::string& bytes) {
        return m_writer.comparable ? m_writer.comparable(bytes) : bytes;
    };
    const std::string held = comparable(Contents(path));
    for (const auto& [variant, reference] : m_references)
        if (!held.empty() && held == comparable(reference))
            return variant;
    return -1;
}

std::string CaseRun::Run()
{
    if (!MakeReferences())
        return m_failures;
    switch (m_which) {
    case SaveCase::Limit: {
        ChildSetup setup;
        setup.limit = static_cast<rlim_t>(kSaveTableLimit);
        KeptPastTheEnd(setup);
        break;
    }
    case SaveCase::FullDisk: {
        ChildSetup setup;
        setup.fullFolder = m_dir.str();
        setup.room = kSaveTableLimit;
        KeptPastTheEnd(setup);
        break;
    }
    case SaveCase::ReadOnlyFolder:
        ReadOnlyFolder();
        break;
    case SaveCase::Link:
    case SaveCase::DanglingLink:
        Links();
        break;
    case SaveCase::Loop:
        Loop();
        break;
    case SaveCase::Fifo:
        Fifo();
        break;
    case SaveCase::Device:
        Device();
        break;
    case SaveCase::TwoSavers:
        TwoSavers();
        break;
    }
    return m_failures;
}

// A content that does not fit: the save fails, the process goes on, the earlier file keeps every byte and
// nothing is left beside it. Once there is room, the same save goes through.
void CaseRun::KeptPastTheEnd(const ChildSetup& setup)
{
    const fs::path file = File("kept");
    WriteEarlier(file);
    ExpectOutcome(Saved(m_writer, Stem("kept"), 2, setup), 1, "a content past the end");
    ExpectEarlier(file, "past the end");
    ExpectListing({file.filename().string()});
    ExpectOutcome(Saved(m_writer, Stem("kept"), 2), 0, "the same save with room");
    ExpectHolds(file, 2, "with room");
}

// A folder that takes no new file, holding the writable earlier file: the file is rewritten, nothing else
// is made. As root the writer runs as another user, to whom the file is handed.
void CaseRun::ReadOnlyFolder()
{
    const fs::path file = File("inplace");
    WriteEarlier(file);
    ::chmod(file.c_str(), 0666);
    if (::geteuid() == 0)
        Expect(::chown(file.c_str(), kNobody, kNobody) == 0, "the file could not be handed to another user");
    ::chmod(m_folder.c_str(), 0555);
    ChildSetup setup;
    setup.asNobody = true;
    ExpectOutcome(Saved(m_writer, Stem("inplace"), 0, setup), 0, "a longer content in place");
    ExpectHolds(file, 0, "in place");
    ExpectOutcome(Saved(m_writer, Stem("inplace"), 1, setup), 0, "the other content in place");
    ExpectHolds(file, 1, "in place again");
    // Past the limit in place: the file keeps its bytes.
    setup.limit = static_cast<rlim_t>(kSaveTableLimit);
    ExpectOutcome(Saved(m_writer, Stem("inplace"), 2, setup), 1, "past the limit in place");
    ExpectHolds(file, 1, "past the limit in place");
    ::chmod(m_folder.c_str(), 0755);
    ExpectListing({file.filename().string()});
}

// Through a link: its target saved (made, when the link dangles), the link kept as it was.
void CaseRun::Links()
{
    const bool dangling = m_which == SaveCase::DanglingLink;
    const fs::path target = File("target");
    const fs::path link = File("link");
    if (!dangling)
        WriteEarlier(target);
    fs::create_symlink(target.filename(), link);
    ExpectOutcome(Saved(m_writer, Stem("link"), 0), 0,
                  dangling ? "through a dangling link" : "through a link");
    Expect(fs::is_symlink(link) && fs::read_symlink(link) == target.filename(), "the link did not stay");
    ExpectHolds(target, 0, "the link's target");
    ExpectListing({link.filename().string(), target.filename().string()});
}

// Links that name each other name no file: refused, both stay links.
void CaseRun::Loop()
{
    const fs::path a = File("loop");
    const fs::path b = m_folder / "loop.other";
    fs::create_symlink(b.filename(), a);
    fs::create_symlink(a.filename(), b);
    ExpectOutcome(Saved(m_writer, Stem("loop"), 0), 1, "through a loop of links");
    Expect(fs::is_symlink(a) && fs::is_symlink(b), "a link of the loop did not stay");
    ExpectListing({a.filename().string(), b.filename().string()});
}

// A pipe without a reader: refused at once, still a pipe.
void CaseRun::Fifo()
{
    const fs::path pipe = File("pipe");
    Expect(::mkfifo(pipe.c_str(), 0600) == 0, "no pipe could be made");
    ExpectOutcome(Saved(m_writer, Stem("pipe"), 0), 1, "into a pipe");
    Expect(fs::is_fifo(pipe), "the pipe did not stay");
    ExpectListing({pipe.filename().string()});
}

// A character device holds no earlier content: written through (refused by a writer that reads its file
// first), and it stays the device. The test makes
// its own node of the null device where it may (as root), else links to the system's.
void CaseRun::Device()
{
    const fs::path node = File("device");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        fs::create_symlink("/dev/null", node);
    if (m_writer.refusesDevices)
        ExpectOutcome(Saved(m_writer, Stem("device"), 0), 1, "into a device, which holds none of its files");
    else
        ExpectOutcome(Saved(m_writer, Stem("device"), 0), 0, "into a device");
    Expect(fs::is_character_file(node), "the device did not stay");
    ExpectListing({node.filename().string()});
}

void CaseRun::TwoSavers()
{
    TwoSaversIn(false);
    TwoSaversIn(true);
}

// Two processes saving the two contents at the same moment, again and again: both succeed, and the
// file always holds one of them whole.
void CaseRun::TwoSaversIn(bool inPlace)
{
    const std::string where = inPlace ? "in place" : "beside the file";
    const fs::path file = File("shared");
    WriteEarlier(file);
    ChildSetup setup;
    if (inPlace) {
        ::chmod(file.c_str(), 0666);
        if (::geteuid() == 0)
            Expect(::chown(file.c_str(), kNobody, kNobody) == 0,
                   "the file could not be handed to another user");
        ::chmod(m_folder.c_str(), 0555);
        setup.asNobody = true;
    }
    for (int round = 0; round < kRounds && m_failures.empty(); ++round) {
        int go[2];
        if (::pipe(go) != 0) {
            Fail("no pipe for the start");
            break;
        }
        pid_t savers[2];
        for (int variant = 0; variant < 2; ++variant)
            savers[variant] = Start(setup, [&, variant] {
                ::close(go[1]);
                char start;
                if (::read(go[0], &start, 1) != 0)
                    return 3;
                for (int i = 0; i < 4; ++i)
                    try {
                        if (!m_writer.save(Stem("shared"), variant))
                            return 1;
                    } catch (...) {
                        return 2;
                    }
                return 0;
            });
        ::close(go[0]);
        ::close(go[1]); // both start at once
        for (int variant = 0; variant < 2; ++variant)
            ExpectOutcome(Finish(savers[variant]), 0,
                          where + ", round " + std::to_string(round) + ", saver " + std::to_string(variant));
        const int held = Holds(file);
        Expect(held == 0 || held == 1,
               where + ", round " + std::to_string(round) + ": the file holds neither content whole");
    }
    ::chmod(m_folder.c_str(), 0755);
    ExpectListing({file.filename().string()});
    fs::remove(file);
}

} // namespace

const SaveCase* AllSaveCases(size_t& count)
{
    count = sizeof kCases / sizeof kCases[0];
    return kCases;
}

const char* SaveCaseName(SaveCase which)
{
    switch (which) {
    case SaveCase::Limit:
        return "Limit";
    case SaveCase::FullDisk:
        return "FullDisk";
    case SaveCase::ReadOnlyFolder:
        return "ReadOnlyFolder";
    case SaveCase::Link:
        return "Link";
    case SaveCase::DanglingLink:
        return "DanglingLink";
    case SaveCase::Loop:
        return "Loop";
    case SaveCase::Fifo:
        return "Fifo";
    case SaveCase::Device:
        return "Device";
    case SaveCase::TwoSavers:
        return "TwoSavers";
    }
    return "?";
}

std::string RunSaveCase(const UserFileWriter& writer, SaveCase which)
{
    CaseRun run(writer, which);
    return run.Run();
}

} // namespace vhtest
