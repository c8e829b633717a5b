// clsetup over the virtual board (one board, two cameras): the map file's reading and saving, Add
// and its refusals, the not-found question, closing, the profile, the window on the display, and
// the producer's discovery finding a saved mapping.
#include "GenTLSetupDlg.h"
#include "MapFile.h"
#include "Profile.h"

#include "SyncRecorder.h"
#include "dva.h"
#include "vh_file_size_limit.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "vh_virtual_serial.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace clsetup;

namespace {

constexpr const char* kCamera = "Varnholt#VirtualCL#VCL-1##";
constexpr const char* kPort1 = "Board #1 - Channel #1";
constexpr const char* kPort2 = "Board #1 - Channel #2";

struct Box {
    std::string caption;
    std::string text;
    bool owned;
};

class Clsetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto board =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        board->setMultiString("Cameras", {"CameraLink", "CameraLink"});
        vhkd::vboard::reload();
        ASSERT_EQ(DVA_BoardTableInit(), 0);
        mapPath_ = dir_.str() + "/CLProtocolMap.txt";
        vhreg::Key::create(vhreg::Hive::LocalMachine, kProducerKey)->setString("CLProtocolMap", mapPath_);
    }

    std::unique_ptr<CGenTLSetupDlg> Dialog(const std::string& port = "", const std::string& camera = "")
    {
        return std::make_unique<CGenTLSetupDlg>(
            port, camera,
            [this](const QString& caption, const QString& text, QMessageBox::StandardButtons,
                   QMessageBox::Icon, bool owned) {
                boxes_.push_back({caption.toStdString(), text.toStdString(), owned});
                QMessageBox::StandardButton answer = QMessageBox::Ok;
                if (!answers_.empty()) {
                    answer = answers_.front();
                    answers_.pop_front();
                }
                return answer;
            });
    }

    static void Pick(QComboBox* box, const char* text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Box& b : boxes_)
            texts.push_back(b.text);
        return texts;
    }

    static std::vector<std::string> Rows(const CGenTLSetupDlg& dialog)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.HintList()->count(); ++i)
            rows.push_back(dialog.HintList()->item(i)->text().toStdString());
        return rows;
    }

    void WriteMap(const std::string& content) { std::ofstream(mapPath_, std::ios::binary) << content; }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"clsetup"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", dir_.str() + "/cache"};
    std::string mapPath_;
    std::vector<Box> boxes_;
    std::deque<QMessageBox::StandardButton> answers_;
};

// Every change of the process umask to 0, seen through this definition (the save is linked into the
// test program): other threads would create world-writable files meanwhile.
std::atomic<int> g_umaskZero{0};

} // namespace

extern "C" mode_t umask(mode_t mask) noexcept
{
    if (mask == 0)
        ++g_umaskZero;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

TEST(MapFile, SaveLeavesTheProcessUmaskAloneAndANewFileTakesIt)
{
    vhtest::ScopedTempDir dir("clsetup-umask");
    const std::string path = dir.str() + "/CLProtocolMap.txt";
    const mode_t previous = ::umask(027);
    g_umaskZero = 0;
    const bool saved = SaveMapFile(path, {"a"}).saved;
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(g_umaskZero.load(), 0) << "the save never clears the umask";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(vhtest::readFile(path), "a\r\n");
}

TEST(MapFile, DisplayNamesAndLines)
{
    struct Case {
        const char* id;
        const char* name;
        int board;
        int channel;
    };
    const Case cases[] = {
        {"Varnholt#ZNX001.2.3", "Board #2 - Channel #3", 2, 3},
        {"Varnholt#ZNX012.1.10", "Board #1 - Channel #10", 1, 10},
        {"Other#ZNX001.1.1", "", -1, -1},
        {"Varnholt#COM1", "", -1, -1},
        {"Varnholt#ZNX0011", "", -1, -1},
        {"Varnholt#ZNX001.x.1", "Board #x - Channel #1", 0, 1},
    };
    for (const Case& c : cases) {
        const PortDisplay d = ParsePortIdBoardChannel(c.id);
        EXPECT_EQ(d.name, c.name) << c.id;
        EXPECT_EQ(d.board, c.board) << c.id;
        EXPECT_EQ(d.channel, c.channel) << c.id;
    }
    EXPECT_EQ(SplitKeptLines("a\r\n\r\n!c: x\nd\n\n"), (std::vector<std::string>{"a", "!c: x", "d"}));
    EXPECT_EQ(DisplayRow("Varnholt#ZNX001.1.2:cam:era"), "Board #1 - Channel #2: cam:era");
    EXPECT_EQ(DisplayRow("Foreign#1:cam"), ": cam");
    EXPECT_EQ(DisplayRow("no colon"), "");
}

TEST_F(Clsetup, ListsPresentPortsAndTemplates)
{
    auto dialog = Dialog(kPort2, kCamera);
    ASSERT_EQ(dialog->PortList()->count(), 2);
    EXPECT_EQ(dialog->PortList()->itemText(0).toStdString(), kPort1);
    EXPECT_EQ(dialog->PortList()->currentText().toStdString(), kPort2) << "the saved selection is selected";
    ASSERT_EQ(dialog->CameraList()->count(), 1);
    EXPECT_EQ(dialog->CameraList()->currentText().toStdString(), kCamera);
    EXPECT_TRUE(dialog->AddButton()->isEnabled());
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
    EXPECT_TRUE(boxes_.empty()) << "a missing map file is no error";
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Varnholt Portwise");
}

TEST_F(Clsetup, SaveKeepsCommentsAndForeignLinesAndDropsEmptyOnes)
{
    WriteMap("! cameras of this machine: do not edit\r\n\r\nforeign line\nOther#ZNX001.1.1:cam\r\n\r\n");
    auto dialog = Dialog();
    EXPECT_EQ(Rows(*dialog), (std::vector<std::string>{":  do not edit", "", ": cam"}))
        << "a comment with a colon shows as a row of its own";
    dialog->SaveClProtocolMap();
    EXPECT_EQ(vhtest::readFile(mapPath_), "! cameras of this machine: do not edit\r\nforeign line\r\n"
                                          "Other#ZNX001.1.1:cam\r\n");
    EXPECT_EQ(dialog->LogLines(), QStringList{"Port/Camera mapping saved to file"});
}

TEST_F(Clsetup, AddReplacesThePortsLineInPlaceAndAppendsANewPort)
{
    WriteMap("! Varnholt#ZNX001.1.1:was here before\r\nVarnholt#ZNX001.1.1:old\r\n");
    auto dialog = Dialog();
    Pick(dialog->PortList(), kPort1);
    Pick(dialog->CameraList(), kCamera);
    dialog->OnAdd();
    EXPECT_EQ(dialog->KeptLines(), (std::vector<std::string>{"! Varnholt#ZNX001.1.1:was here before",
                                                             std::string("Varnholt#ZNX001.1.1:") + kCamera}))
        << "the comment that holds the port's text stays";
    EXPECT_EQ(Rows(*dialog)[1], std::string(kPort1) + ": " + kCamera);
    EXPECT_TRUE(dialog->IsModified());
    Pick(dialog->PortList(), kPort2);
    dialog->OnAdd();
    ASSERT_EQ(dialog->KeptLines().size(), 3u);
    EXPECT_EQ(dialog->KeptLines()[2], std::string("Varnholt#ZNX002.1.2:") + kCamera);
    EXPECT_EQ(dialog->LogLines(), (QStringList{QString("Camera ") + kCamera + " found on " + kPort1,
                                               QString("Camera ") + kCamera + " found on " + kPort2}));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(dialog->AddButton()->isEnabled());
}

TEST_F(Clsetup, Refusals)
{
    {
        auto dialog = Dialog();
        EXPECT_FALSE(dialog->AddButton()->isEnabled());
        dialog->OnAdd();
        dialog->OnDelete();
        EXPECT_EQ(dialog->LogLines(), QStringList{"Error processing the Port/Camera mapping"});
    }
    {
        auto dialog = Dialog("Board #9 - Channel #1", kCamera); // a saved port that is not present
        EXPECT_EQ(dialog->PortList()->currentIndex(), -1);
        dialog->OnAdd();
    }
    {
        answers_ = {QMessageBox::Yes};
        auto dialog = Dialog(kPort1, "Nobody#Else##"); // no such template: the probe fails
        dialog->OnAdd();
        EXPECT_TRUE(dialog->KeptLines().empty());
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "PortID is invalid!", "Select the hint to delete.", "Invalid PortID.",
                           "Selected Camera was not found.\nAdd mapping to list of known Cameras?",
                           "Invalid DeviceIDTemplate."}));
    for (const Box& b : boxes_) {
        EXPECT_EQ(b.caption, "Portwise");
        EXPECT_TRUE(b.owned);
    }
}

TEST_F(Clsetup, NotFoundQuestionAnsweredNoThenYes)
{
    auto dialog = Dialog(kPort1, kCamera);
    vhkd::vboard::serialHold(0, 0, true);
    answers_ = {QMessageBox::No, QMessageBox::Yes};
    dialog->OnAdd();
    EXPECT_TRUE(dialog->KeptLines().empty());
    EXPECT_FALSE(dialog->IsModified());
    dialog->OnAdd();
    vhkd::vboard::serialHold(0, 0, false);
    EXPECT_EQ(dialog->KeptLines(), std::vector<std::string>{std::string("Varnholt#ZNX001.1.1:") + kCamera})
        << "added although the camera did not answer";
    EXPECT_EQ(dialog->LogLines(), (QStringList{QString("Selected camera was not found on ") + kPort1,
                                               QString("Selected camera was not found on ") + kPort1}));
}

TEST_F(Clsetup, FailedSaveKeepsTheFileAndTheModifiedFlag)
{
    WriteMap("Varnholt#ZNX001.1.1:old\r\n");
    auto dialog = Dialog(kPort1, kCamera);
    dialog->OnAdd();
    ASSERT_TRUE(dialog->IsModified());
    vhreg::Key::create(vhreg::Hive::LocalMachine, kProducerKey)->setString("CLProtocolMap", "");
    ::chmod(dir_.str().c_str(), 0500); // neither a new file beside it nor (as root) a refusal...
    const bool saved = SaveMapFile(dir_.str() + "/missing/CLProtocolMap.txt", dialog->KeptLines()).saved;
    ::chmod(dir_.str().c_str(), 0700);
    EXPECT_FALSE(saved) << "a folder that does not exist";
    EXPECT_EQ(vhtest::readFile(mapPath_), "Varnholt#ZNX001.1.1:old\r\n");

    auto unreadable = Dialog(kPort1, kCamera); // reads the empty path: nothing to save to
    unreadable->OnAdd();
    unreadable->SaveClProtocolMap();
    EXPECT_TRUE(unreadable->IsModified());
    EXPECT_EQ(Texts().back(), "Could not open CLProtocolMap.txt: No such file or directory");

    vhreg::Key::create(vhreg::Hive::LocalMachine, kProducerKey)->deleteValue("CLProtocolMap");
    boxes_.clear();
    Dialog();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Failed to find CLProtocolMap.txt"});

    const std::string pipe = dir_.str() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    vhreg::Key::create(vhreg::Hive::LocalMachine, kProducerKey)->setString("CLProtocolMap", pipe);
    boxes_.clear();
    EXPECT_TRUE(Dialog()->KeptLines().empty()) << "a pipe with no writer is not waited for";
    EXPECT_EQ(Texts(), std::vector<std::string>{"Could not determine size of CLProtocolMap.txt"});
}

// A save that opened its file but cannot write it whole (here a file-size limit, with SIGXFSZ
// ignored as clsetup does): the dialog says the save failed and why, the map file keeps its earlier
// content, no temporary file is left and the changes stay unsaved, so that Close still asks.
TEST_F(Clsetup, ASaveThatCannotBeWrittenWholeSaysSoAndKeepsTheFile)
{
    const std::string earlier = "Varnholt#ZNX001.1.1:old\r\n";
    WriteMap(earlier);
    auto dialog = Dialog(kPort1, kCamera);
    dialog->OnAdd();
    Pick(dialog->PortList(), kPort2);
    dialog->OnAdd(); // two lines, more than the limit below takes
    ASSERT_TRUE(dialog->IsModified());
    boxes_.clear();
    const QStringList logBefore = dialog->LogLines();
    {
        vhtest::ScopedFileSizeLimit limit(40);
        ASSERT_TRUE(limit.ok());
        dialog->SaveClProtocolMap();
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string("Could not save CLProtocolMap.txt: ") +
                                                std::strerror(EFBIG) + ".\nThe file was left as it was."});
    EXPECT_EQ(vhtest::readFile(mapPath_), earlier);
    EXPECT_TRUE(dialog->IsModified());
    EXPECT_EQ(dialog->LogLines(), logBefore) << "nothing claims the mapping saved";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"CLProtocolMap.txt"}) << "no temporary file is left";
}

// The in-place save: a folder that takes no new file, holding a map file that may be written. A
// run as root writes into any folder, so the save runs in a child that gives up its privileges
// where it has them (the folder is then another user's). Under a file-size limit, with SIGXFSZ at
// its default, the rewrite fails without a signal and the file keeps every earlier byte; without the
// limit the same save rewrites it; a shorter map leaves no stale bytes behind.
TEST(MapFile, AnInPlaceSaveThatCannotFinishKeepsTheEarlierContent)
{
    vhtest::ScopedTempDir dir("clsetup-inplace");
    const std::string folder = dir.str() + "/closed";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/CLProtocolMap.txt";
    const std::string earlier = "! the map of this machine\r\nVarnholt#ZNX001.1.1:old\r\n";
    std::ofstream(path, std::ios::binary) << earlier;
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::vector<std::string> longer = {"! the map of this machine",
                                             "Varnholt#ZNX001.1.1:new camera of a longer name",
                                             "Varnholt#ZNX001.1.2:another one"};
    // The child's answer: 0 saved, 1 refused as a failed write with EFBIG, 2 anything else.
    const auto saveInChild = [&](const std::vector<std::string>& lines, rlim_t limit) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            rlimit size{};
            ::getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = limit;
            if (limit != 0 && ::setrlimit(RLIMIT_FSIZE, &size) != 0)
                ::_exit(4);
            const MapSaveResult saved = SaveMapFile(path, lines);
            ::_exit(saved.saved ? 0 : saved.opened && saved.error == EFBIG ? 1 : 2);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(saveInChild(longer, 60), 1) << "the longer map does not fit under the limit";
    EXPECT_EQ(vhtest::readFile(path), earlier) << "every earlier byte stays";
    EXPECT_EQ(saveInChild({"Varnholt#ZNX001.1.1:a"}, 10), 1) << "nor a shorter one past a smaller limit";
    EXPECT_EQ(vhtest::readFile(path), earlier);
    EXPECT_EQ(saveInChild(longer, 0), 0);
    EXPECT_EQ(vhtest::readFile(path),
              "! the map of this machine\r\nVarnholt#ZNX001.1.1:new camera of a longer "
              "name\r\nVarnholt#ZNX001.1.2:another one\r\n");
    EXPECT_EQ(saveInChild({"x"}, 0), 0);
    EXPECT_EQ(vhtest::readFile(path), "x\r\n");
    ::chmod(folder.c_str(), 0755);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"CLProtocolMap.txt"}) << "the save wrote the file itself";
}

TEST_F(Clsetup, SaveThroughASymbolicLinkKeepsTheLinkAndThePermissions)
{
    const std::string target = dir_.str() + "/real.txt";
    std::ofstream(target) << "old\r\n";
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::symlink(target.c_str(), mapPath_.c_str()), 0);
    ASSERT_TRUE(SaveMapFile(mapPath_, {"a", "b"}));
    struct stat st {};
    ASSERT_EQ(::lstat(mapPath_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(vhtest::readFile(target), "a\r\nb\r\n");
}

TEST_F(Clsetup, ASavedMapIsSyncedBeforeItsRenameAndItsFolderAfter)
{
    std::ofstream(mapPath_) << "old\r\n";
    vhtest::SyncRecorder syncs;
    ASSERT_TRUE(SaveMapFile(mapPath_, {"a"}));
    EXPECT_TRUE(syncs.SyncedInPlace(mapPath_)) << syncs.Describe();
}

TEST_F(Clsetup, ClosingAsksOnlyWithUnsavedChanges)
{
    auto dialog = Dialog(kPort1, kCamera);
    dialog->show();
    dialog->OnAdd();
    answers_ = {QMessageBox::Cancel};
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "Cancel keeps the dialog and its entries";
    EXPECT_EQ(dialog->KeptLines().size(), 1u);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Changes not saved to file.\nDo you want to exit?"});
    dialog->SaveClProtocolMap();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(boxes_.size(), 1u) << "closing after Save asks nothing";
}

TEST_F(Clsetup, ProfileKeepsTheDisplayTexts)
{
    EXPECT_EQ(ReadProfile().portId, "");
    WriteProfile({kPort2, ""});
    WriteProfile({"", kCamera});
    const Profile profile = ReadProfile();
    EXPECT_EQ(profile.portId, kPort2) << "an empty value writes nothing";
    EXPECT_EQ(profile.deviceIdTemplate, kCamera);
    auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, "Software\\Varnholt\\clsetup\\UserSelections");
    ASSERT_TRUE(key);
    std::string value;
    EXPECT_EQ(key->getString("PortID", value), vhreg::Status::Ok);
    EXPECT_TRUE(WriteProfile({"", ""})) << "nothing to write";

    // A store that can be read but not written (past the file-size limit the hive's next version cannot
    // be written whole): the write says so, and the values stay as they were.
    {
        const vhtest::ScopedFileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(WriteProfile({kPort1, ""}));
        EXPECT_FALSE(WriteProfile({"", "Other#Camera##"}));
    }
    EXPECT_EQ(ReadProfile().portId, kPort2);
    EXPECT_EQ(ReadProfile().deviceIdTemplate, kCamera);
}

TEST_F(Clsetup, HelpTextParagraphs)
{
    const QStringList paragraphs = CGenTLSetupDlg::HelpText().split("\r\n\r\n");
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_TRUE(
        paragraphs[2].contains("click \"Add\" to probe the camera:\r\n   - if the camera is detected"));
    EXPECT_TRUE(paragraphs[4].startsWith("The \"Status Log\" prints"));
}

TEST_F(Clsetup, ASavedMappingIsAKnownCameraToTheProducer)
{
    {
        auto dialog = Dialog(kPort2, kCamera);
        dialog->OnAdd();
        dialog->SaveClProtocolMap();
    }
    QProcess probe;
    probe.start(VH_DISCOVERY_PROBE, {"1"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).toStdString(),
              "Channel #1|Unknown Device (Channel #1)|Unknown Vendor|Unknown\n"
              "VCL-1 (Channel #2)|Varnholt VCL-1 (Channel #2)|Varnholt|VB0000-2\n");
}

// The program itself on the display: xwininfo finds its window by title and ImageMagick takes
// one screenshot into the test output folder.
TEST_F(Clsetup, ProgramShowsItsDialogOnTheDisplay)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "no display (the test scripts run the GUI tests under xvfb-run)";
    if (std::system("timeout 20 xwininfo -root >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the display " << qgetenv("DISPLAY").constData() << " does not answer";
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
    program.setProcessEnvironment(env);
    program.start(VH_CLSETUP, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(QDir().mkpath(VH_TEST_OUTPUT));
    const std::string shot = VH_TEST_OUTPUT "/clsetup.png";
    // A window just mapped may not be painted yet on a busy machine: take the picture again until
    // it shows more than a blank surface, for up to a minute (a loaded two-core machine running
    // sanitized GUI tests side by side has taken more than twenty seconds).
    const auto countColours = [](const QImage& picture) {
        int colours = 0;
        QRgb last = 0;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                if (picture.pixel(x, y) != last) {
                    last = picture.pixel(x, y);
                    ++colours;
                }
        return colours;
    };
    bool taken = false;
    QImage picture;
    int colours = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        taken = vhtest::captureWindowByTitle("Varnholt Portwise", shot);
        if (!taken)
            break;
        picture = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        colours = countColours(picture);
        if (colours <= 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (colours <= 50 && std::chrono::steady_clock::now() < end);
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(taken) << "no window titled \"Varnholt Portwise\"";
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(422, 588));
    EXPECT_GT(colours, 50) << "the picture shows controls, not a blank window";
}

} // namespace
