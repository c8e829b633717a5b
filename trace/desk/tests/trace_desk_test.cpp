// The trace desk's dialog against real traced processes, headless, and one screenshot.
#include "peer_process.h"
#include "process_info.h"
#include "trace_desk_dialog.h"
#include "trace_rpc_server.h"
#include "vh_file_size_limit.h"
#include "vh_testing.h"
#include "vh_trace_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTextCodec>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <json/json.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The application of the test process. It lives until the process ends: the offscreen
// platform of Qt 5 loses its screen objects when the application is destroyed.
QApplication* gApplication = nullptr;

template <typename F> bool WaitFor(F condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class FakeInfo : public ITraceServerInfo {
public:
    FakeInfo(int port, int pid) : port_(port), pid_(pid) {}
    const char* GetAddress() const override { return "127.0.0.1"; }
    int GetPort() const override { return port_; }
    int GetProcessId() const override { return pid_; }

private:
    int port_;
    int pid_;
};

int EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class TraceDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = tracetest::FreeLoopbackPort();
        ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogFileName(saveDir_.str().c_str()), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerAddress("127.0.0.1"), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(port_), VH_TraceNoError);
    }

    // Starts a traced process; it registers with the desk's registration server.
    void StartTraced(tracetest::PeerProcess& child, const char* mode = nullptr)
    {
        std::vector<std::string> argv{VH_TRACED_CHILD};
        if (mode)
            argv.push_back(mode);
        ASSERT_TRUE(child.Start(argv));
        const std::string started = child.ReadLine();
        ASSERT_EQ(started, "started " + std::to_string(child.Pid()) + " 0");
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir saveDir_{"tracedesk"};
    int port_ = 0;
};

// Closes every message box as the user would, once it is up, and keeps its text.
class MessageCatcher {
public:
    MessageCatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << message->text();
                message->close();
            }
        });
        timer_.start(20);
    }
    QStringList texts;

private:
    QTimer timer_;
};

} // namespace

TEST(TraceDeskProcessInfo, NamesAndSaveNames)
{
    EXPECT_EQ(tracedesk::ProcessNameFromId(::getpid()), "tracedesk_tests");
    EXPECT_EQ(tracedesk::ProcessNameFromId(EndedProcessId()), "<unknown>");
    EXPECT_EQ(tracedesk::ProcessNameFromId(0), "<unknown>");
    EXPECT_TRUE(tracedesk::ProcessBelongsToUser(::getpid()));
    EXPECT_FALSE(tracedesk::ProcessBelongsToUser(EndedProcessId()));
    const std::pair<const char*, const char*> names[] = {
        {"app.exe", "app"}, {"my.tool.exe", "my.tool"}, {"tool", "tool"}, {".hidden", ""}, {"a?b.exe", "a0b"},
    };
    for (const auto& [name, saved] : names)
        EXPECT_EQ(tracedesk::SaveNameFromProcessName(name), saved) << name;
}

// A process of another user: its exe link cannot be read, its short name can.
TEST(TraceDeskProcessInfo, AProcessWhoseExecutableIsHiddenIsNamedByItsShortName)
{
    vhtest::ScopedTempDir proc("tracedesk-proc");
    EXPECT_EQ(tracedesk::ProcessNameFromProcDir(proc.str()), "<unknown>");
    std::ofstream(proc.path() / "comm") << "other_tool\n";
    EXPECT_EQ(tracedesk::ProcessNameFromProcDir(proc.str()), "other_tool");
    // A readable link still wins over the short name.
    ASSERT_EQ(::symlink("/usr/bin/some tool", (proc.path() / "exe").c_str()), 0);
    EXPECT_EQ(tracedesk::ProcessNameFromProcDir(proc.str()), "some tool");
    // For another user's process on this machine the name is never "<unknown>".
    char target[256];
    if (::geteuid() != 0 && ::readlink("/proc/1/exe", target, sizeof target) < 0) {
        EXPECT_NE(tracedesk::ProcessNameFromId(1), "<unknown>");
    }
}

TEST_F(TraceDeskTest, ListsATracedProcessAndSavesItsTraceAsCsv)
{
    Cznx_log_managerDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Varnholt Trace Desk");
    EXPECT_TRUE(dialog.registrationServerRunning());
    EXPECT_TRUE(dialog.enableBox()->isChecked());
    EXPECT_EQ(dialog.portEdit()->text(), QString::number(port_));
    EXPECT_EQ(dialog.directoryEdit()->text(), QString::fromStdString(saveDir_.str()));
    EXPECT_EQ(dialog.addressEdit()->text(), "127.0.0.1");
    EXPECT_FALSE(dialog.addressEdit()->isEnabled());
    EXPECT_EQ(dialog.countEdit()->text(), "65536");
    EXPECT_EQ(dialog.lengthEdit()->text(), "256");

    // Save Trace with an empty list does nothing.
    dialog.saveButton()->click();
    EXPECT_EQ(dialog.statusLabel()->text(), "");

    tracetest::PeerProcess child;
    StartTraced(child);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    const QString prefix = QStringLiteral("trace_traced_child (PID: %1) started on ").arg(child.Pid());
    EXPECT_TRUE(dialog.processList()->itemText(0).startsWith(prefix))
        << dialog.processList()->itemText(0).toStdString();
    EXPECT_EQ(dialog.processList()->currentIndex(), 0);

    ASSERT_TRUE(child.Write("line from the desk test, with a comma\n"));
    ASSERT_EQ(child.ReadLine(), "traced");
    dialog.saveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog.saveRunning(); }, 120000));
    const QString status = dialog.statusLabel()->text();
    const QString success = QStringLiteral("RPC successful: ");
    ASSERT_TRUE(status.startsWith(success)) << status.toStdString();
    const std::string path = status.mid(success.size()).toStdString();
    const std::string tail = "-trace_traced_child-" + std::to_string(child.Pid()) + ".log";
    EXPECT_EQ(path.rfind(saveDir_.str() + "/", 0), 0u) << path;
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0) << path;

    tracetest::PeerProcess csv;
    ASSERT_TRUE(csv.Start({tracetest::Python(), VH_RPC_PEER, "csv", path}));
    const std::string out = csv.ReadAll();
    ASSERT_EQ(csv.Wait(), 0) << out;
    Json::Value file;
    std::istringstream(out) >> file;
    EXPECT_EQ(file["header"][3].asString(), "Message");
    EXPECT_TRUE(file["crlf"].asBool());
    ASSERT_EQ(file["rows"].size(), 1u) << out;
    EXPECT_EQ(file["rows"][0]["message"].asString(), "line from the desk test, with a comma");

    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceDeskTest, RefreshInALaterSecondRefillsTheList)
{
    Cznx_log_managerDlg dialog;
    tracetest::PeerProcess child;
    StartTraced(child);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));

    // A new registration server gets a new id only in a later second.
    const std::time_t listed = std::time(nullptr);
    ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > listed; }));
    dialog.refreshButton()->click();
    EXPECT_EQ(dialog.processList()->count(), 0);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    EXPECT_TRUE(dialog.processList()->itemText(0).contains(QStringLiteral("(PID: %1)").arg(child.Pid())));
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceDeskTest, OtherUsersAndEndedProcessesNeedShowAllUsers)
{
    Cznx_log_managerDlg dialog;
    const int ended = EndedProcessId();
    // A port where nothing listens.
    FakeInfo gone(tracetest::FreeLoopbackPort(), ended);
    Cznx_log_managerDlg::OnTraceServerRegistered(&gone, &dialog);
    FakeInfo own(tracetest::FreeLoopbackPort(), ::getpid());
    Cznx_log_managerDlg::OnTraceServerRegistered(&own, &dialog);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    EXPECT_TRUE(dialog.processList()->itemText(0).startsWith("tracedesk_tests (PID: "));

    dialog.showAllUsersBox()->click();
    EXPECT_EQ(dialog.processList()->count(), 0);
    Cznx_log_managerDlg::OnTraceServerRegistered(&gone, &dialog);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    EXPECT_TRUE(dialog.processList()->itemText(0).startsWith(
        QStringLiteral("<unknown> (PID: %1) started on ").arg(ended)));

    dialog.saveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog.saveRunning(); }, 120000));
    EXPECT_EQ(dialog.statusLabel()->text(), "Error registering RPC callback");
}

// A trace server that sends its reply a byte at a time: the window answers while the save runs,
// Escape closes it, and the dialog goes without waiting for the server.
TEST_F(TraceDeskTest, ASaveFromATricklingServerLeavesTheWindowAnswering)
{
    tracetest::PeerProcess server;
    ASSERT_TRUE(server.Start({tracetest::Python(), VH_RPC_PEER, "server", "trickle"}));
    const int port = std::atoi(server.ReadLine().c_str());
    ASSERT_GT(port, 0);
    auto dialog = std::make_unique<Cznx_log_managerDlg>();
    dialog->show();
    FakeInfo info(port, ::getpid());
    Cznx_log_managerDlg::OnTraceServerRegistered(&info, dialog.get());
    ASSERT_TRUE(WaitFor([&] { return dialog->processList()->count() == 1; }));

    dialog->saveButton()->click();
    // The click came back while the server still trickles: nothing is said yet, and a second
    // save waits for the first.
    EXPECT_TRUE(dialog->saveRunning());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->statusLabel()->text(), "");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &escape);
    EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(dialog->saveRunning());
    // Destroyed, the dialog cancels the save and waits for nothing more.
    dialog.reset();
}

// Registration servers whose serving turn lasts until the test lets it end: what a peer that
// holds a real server's thread looks like from the window.
class HeldTurn {
public:
    // Lets every turn end; true when it was the first to.
    bool Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool first = !released_;
        released_ = true;
        changed_.notify_all();
        return first;
    }
    // Waits until Release, or a minute (a window thread that waits for the turn would otherwise
    // never come back to say so): false when the minute ended it.
    bool ReleasedBeforeAMinute()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
    }

    class Server : public ITraceRpcRegistrationServer {
    public:
        explicit Server(HeldTurn& turn) : turn_(turn) {}
        void SetCallback(TraceServerRegisteredCallback, void*) override {}
        bool Start() override { return true; }
        void Run() override
        {
            std::unique_lock<std::mutex> lock(turn_.mutex_);
            turn_.changed_.wait(lock, [this] { return turn_.released_ && stopped_; });
        }
        void Stop() override
        {
            std::lock_guard<std::mutex> lock(turn_.mutex_);
            stopped_ = true;
            turn_.changed_.notify_all();
        }

    private:
        HeldTurn& turn_;
        bool stopped_ = false; // under the turn's mutex
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// Refresh List while the serving thread is held in its turn (by a peer, say): the window thread
// does not wait for it, and the next server starts once the held one has ended.
TEST_F(TraceDeskTest, RefreshListWhileTheServingThreadIsHeldLeavesTheWindowAnswering)
{
    HeldTurn turn;
    std::atomic<int> made{0};
    auto dialog = std::make_unique<Cznx_log_managerDlg>(nullptr, [&](const char*, int) {
        ++made;
        return std::make_shared<HeldTurn::Server>(turn);
    });
    ASSERT_TRUE(dialog->registrationServerRunning());
    std::thread watchdog([&] {
        if (!turn.ReleasedBeforeAMinute())
            turn.Release();
    });
    dialog->refreshButton()->click();
    dialog->refreshButton()->click(); // again, before the held server has ended
    EXPECT_TRUE(turn.Release()) << "the click waited for the serving thread";
    watchdog.join();
    ASSERT_TRUE(WaitFor([&] { return made == 2 && dialog->registrationServerRunning(); }, 60000));
    // Closed while a refresh waits for the held server: the dialog ends it and goes.
    dialog->refreshButton()->click();
    dialog.reset();
    EXPECT_EQ(made, 2);
}

// A second desk finds the registration port taken: it says so instead of showing an empty list
// as if nothing traced, and a refresh once the port is free listens and clears the word.
TEST_F(TraceDeskTest, ASecondDeskWhosePortIsTakenSaysSo)
{
    auto first = std::make_unique<Cznx_log_managerDlg>();
    ASSERT_TRUE(first->registrationServerRunning());
    EXPECT_EQ(first->statusLabel()->text(), "");
    Cznx_log_managerDlg second;
    EXPECT_FALSE(second.registrationServerRunning());
    EXPECT_EQ(second.statusLabel()->text(),
              QStringLiteral("Processes cannot register: nothing listens on 127.0.0.1:%1").arg(port_));
    first.reset();
    second.refreshButton()->click();
    EXPECT_TRUE(second.registrationServerRunning());
    EXPECT_EQ(second.statusLabel()->text(), "");
}

TEST_F(TraceDeskTest, ApplyWritesEverySettingAndKeepsTheAddress)
{
    Cznx_log_managerDlg dialog;
    dialog.enableBox()->click();
    dialog.portEdit()->setText("9123");
    dialog.directoryEdit()->setText("/var/tmp/traces");
    dialog.countEdit()->setText("1000");
    dialog.lengthEdit()->setText("128");
    dialog.applyButton()->click();

    uint32_t number = 0;
    uint16_t port = 0;
    char* text = nullptr;
    EXPECT_EQ(VH_TraceSettingGetLogEnabled(&number), VH_TraceNoError);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
    EXPECT_EQ(port, 9123);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageCount(&number), VH_TraceNoError);
    EXPECT_EQ(number, 1000u);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageLength(&number), VH_TraceNoError);
    EXPECT_EQ(number, 128u);
    ASSERT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceNoError);
    EXPECT_STREQ(text, "/var/tmp/traces");
    std::free(text);
    ASSERT_EQ(VH_TraceSettingGetLogRegistrationServerAddress(&text), VH_TraceNoError);
    EXPECT_STREQ(text, "127.0.0.1");
    std::free(text);
    // The desk's own registration server moves at the next Refresh List only.
    EXPECT_TRUE(dialog.registrationServerRunning());
}

TEST_F(TraceDeskTest, ApplyStopsTheExchangeAtAFieldThatIsNotAnInteger)
{
    Cznx_log_managerDlg dialog;
    dialog.portEdit()->setText("9124");
    dialog.countEdit()->setText("");
    dialog.lengthEdit()->setText("64");
    // The user is told; close the message as the user would, once it is up.
    QString told;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = message->text();
            message->close();
        }
    });
    closer.start(20);
    dialog.applyButton()->click();
    EXPECT_EQ(told, "Please enter an integer.");

    // Fields before the bad one were taken; it and the ones after keep their values.
    uint16_t port = 0;
    uint32_t number = 0;
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
    EXPECT_EQ(port, 9124);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageCount(&number), VH_TraceNoError);
    EXPECT_EQ(number, 65536u);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageLength(&number), VH_TraceNoError);
    EXPECT_EQ(number, 256u);
}

// The port is 16 bits: a number outside 1-65535 is refused with a message and the stored port
// stays as it was (never cut down to its low 16 bits); the bounds themselves are taken.
TEST_F(TraceDeskTest, ApplyRefusesAPortOutsideSixteenBits)
{
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"70000", false}, {"65536", false}, {"0", false}, {"65535", true}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(port_), VH_TraceNoError);
        Cznx_log_managerDlg dialog;
        dialog.portEdit()->setText(c.text);
        QString told;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = message->text();
                message->close();
            }
        });
        closer.start(20);
        dialog.applyButton()->click();
        uint16_t port = 0;
        EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
        if (c.taken) {
            EXPECT_EQ(told, "");
            EXPECT_EQ(QString::number(port), c.text);
        } else {
            EXPECT_EQ(told, "Please enter an integer between 1 and 65535.");
            EXPECT_EQ(port, port_);
        }
    }
}

// A process that opened the trace library while tracing was off: its ring records nothing,
// and the desk says that nothing was written instead of naming a file.
TEST_F(TraceDeskTest, SaveTraceOfARingOpenedWhileTracingWasOffSaysNothingWasWritten)
{
    Cznx_log_managerDlg dialog;
    tracetest::PeerProcess child;
    StartTraced(child, "disabled-ring");
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    ASSERT_TRUE(child.Write("a line the ring does not keep\n"));
    ASSERT_EQ(child.ReadLine(), "traced");
    dialog.saveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog.saveRunning(); }, 120000));
    EXPECT_EQ(dialog.statusLabel()->text(),
              QStringLiteral("RPC failed: ") + QString::fromLatin1(CTraceRpc::kDisabledRingMessage));
    EXPECT_TRUE(QDir(QString::fromStdString(saveDir_.str())).isEmpty());
    EXPECT_EQ(child.Wait(), 0);
}

// Message counts and lengths are refused with their range unless the trace library takes
// them; a value taken lets a traced process start its trace server with it.
TEST_F(TraceDeskTest, ApplyTakesOnlyMessageCountsAndLengthsTheTraceLibraryTakes)
{
    const QString countRange = QStringLiteral("Please enter an integer between %1 and %2.")
                                   .arg(VH_TRACE_MIN_MESSAGE_COUNT)
                                   .arg(VH_TRACE_MAX_MESSAGE_COUNT);
    const QString lengthRange = QStringLiteral("Please enter an integer between %1 and %2.")
                                    .arg(VH_TRACE_MIN_MESSAGE_LENGTH)
                                    .arg(VH_TRACE_MAX_MESSAGE_LENGTH);
    const struct {
        bool count; // else the length
        QString text;
        bool taken;
    } cases[] = {
        {true, "0", false},
        {true, "1", true},
        {true, QString::number(VH_TRACE_MAX_MESSAGE_COUNT), true},
        {true, QString::number(VH_TRACE_MAX_MESSAGE_COUNT + 1), false},
        {true, "2000000000", false},
        {true, "99999999999999999999", false},
        {false, "0", false},
        {false, "1", true},
        {false, QString::number(VH_TRACE_MAX_MESSAGE_LENGTH), true},
        {false, QString::number(VH_TRACE_MAX_MESSAGE_LENGTH + 1), false},
        {false, "2000000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.count ? "count " : "length ") + c.text.toStdString());
        ASSERT_EQ(VH_TraceSettingSetLogMaxMessageCount(VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogMaxMessageLength(VH_TRACE_DEFAULT_MAX_MESSAGE_LENGTH),
                  VH_TraceNoError);
        Cznx_log_managerDlg dialog;
        (c.count ? dialog.countEdit() : dialog.lengthEdit())->setText(c.text);
        MessageCatcher catcher;
        dialog.applyButton()->click();
        uint32_t count = 0;
        uint32_t length = 0;
        ASSERT_EQ(VH_TraceSettingGetLogMaxMessageCount(&count), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingGetLogMaxMessageLength(&length), VH_TraceNoError);
        const uint32_t stored = c.count ? count : length;
        if (!c.taken) {
            EXPECT_EQ(catcher.texts, QStringList{c.count ? countRange : lengthRange});
            EXPECT_EQ(stored,
                      c.count ? VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT : VH_TRACE_DEFAULT_MAX_MESSAGE_LENGTH);
            continue;
        }
        EXPECT_TRUE(catcher.texts.isEmpty()) << catcher.texts.join("|").toStdString();
        EXPECT_EQ(QString::number(stored), c.text);
        tracetest::PeerProcess child;
        StartTraced(child);
        EXPECT_EQ(child.Wait(), 0);
    }
}

// The trace library saves into no directory when the setting is empty (it never falls back to
// the file system's root): an empty directory is refused like a number out of range, the
// stored one stays; any other text is taken, a relative one included (each traced process
// reads it against its own working directory).
TEST_F(TraceDeskTest, ApplyTakesOnlyADirectoryTheTraceLibrarySavesInto)
{
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"", false}, {".", true}, {"/var/tmp/traces", true}, {" ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        ASSERT_EQ(VH_TraceSettingSetLogFileName(saveDir_.str().c_str()), VH_TraceNoError);
        Cznx_log_managerDlg dialog;
        dialog.directoryEdit()->setText(c.text);
        dialog.countEdit()->setText("1000");
        MessageCatcher catcher;
        dialog.applyButton()->click();
        char* text = nullptr;
        ASSERT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceNoError);
        const std::string stored = text;
        std::free(text);
        uint32_t count = 0;
        ASSERT_EQ(VH_TraceSettingGetLogMaxMessageCount(&count), VH_TraceNoError);
        if (c.taken) {
            EXPECT_TRUE(catcher.texts.isEmpty()) << catcher.texts.join("|").toStdString();
            EXPECT_EQ(stored, c.text);
            EXPECT_EQ(count, 1000u);
        } else {
            EXPECT_EQ(catcher.texts, QStringList{"Please enter the directory for the trace files."});
            EXPECT_EQ(stored, saveDir_.str());
            EXPECT_EQ(count, VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT) << "the fields after it are not taken";
        }
    }
}

// A folder setting whose bytes are not text of the local encoding (a folder named in Latin-1 on a
// UTF-8 system): an Apply that changes the port writes the folder back byte for byte, so it still
// names the same folder; a folder the operator enters is written as entered. The address, never
// edited, keeps its bytes too.
TEST_F(TraceDeskTest, ApplyWritesAFolderItsOperatorLeftAsItsBytesWereRead)
{
    // The local encoding of a UTF-8 system, whatever the test's locale.
    QTextCodec* const previousCodec = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const std::unique_ptr<QTextCodec, void (*)(QTextCodec*)> restoreCodec(
        previousCodec, [](QTextCodec* codec) { QTextCodec::setCodecForLocale(codec); });
    const std::string latin1 = saveDir_.str() + "/caf\xe9";
    const std::string address = "127.0.0.1";
    ASSERT_EQ(VH_TraceSettingSetLogFileName(latin1.c_str()), VH_TraceNoError);
    const auto stored = [](VH_TraceError (*get)(char**)) {
        char* text = nullptr;
        EXPECT_EQ(get(&text), VH_TraceNoError);
        const std::string value = text != nullptr ? text : "";
        std::free(text);
        return value;
    };
    {
        Cznx_log_managerDlg dialog;
        dialog.portEdit()->setText("9125");
        dialog.applyButton()->click();
        uint16_t port = 0;
        EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
        EXPECT_EQ(port, 9125);
        EXPECT_EQ(stored(VH_TraceSettingGetLogFileName), latin1) << "the same folder, byte for byte";
        EXPECT_EQ(stored(VH_TraceSettingGetLogRegistrationServerAddress), address);
        dialog.applyButton()->click();
        EXPECT_EQ(stored(VH_TraceSettingGetLogFileName), latin1) << "and again at a second Apply";
    }
    Cznx_log_managerDlg dialog;
    dialog.directoryEdit()->setText(QString::fromStdString(saveDir_.str() + "/entered"));
    dialog.applyButton()->click();
    EXPECT_EQ(stored(VH_TraceSettingGetLogFileName), saveDir_.str() + "/entered");
}

// A settings hive that cannot be read is said when the desk starts and again when Apply
// cannot write; the damaged hive is left as it is.
TEST_F(TraceDeskTest, ADamagedSettingsHiveIsSaidOnReadingAndOnApply)
{
    const std::filesystem::path hive = registry_.path() / "HKEY_CURRENT_USER.hive";
    const std::string damaged = "this is not a registry hive\n\x01\x02";
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << damaged;

    MessageCatcher catcher;
    Cznx_log_managerDlg dialog;
    ASSERT_TRUE(WaitFor([&] { return !catcher.texts.isEmpty(); }));
    const QString read = catcher.texts.value(0);
    const QString readPrefix =
        QStringLiteral("Failed to read registry key 'SOFTWARE\\Varnholt\\VHTrace': registry hive ");
    EXPECT_TRUE(read.startsWith(readPrefix)) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral(" is damaged"))) << read.toStdString();
    EXPECT_TRUE(read.endsWith(QStringLiteral("\nThe trace settings could not be read.")))
        << read.toStdString();
    EXPECT_EQ(dialog.statusLabel()->text(), "The trace settings could not be read.");

    dialog.portEdit()->setText("9125");
    dialog.countEdit()->setText("1000");
    dialog.lengthEdit()->setText("100");
    dialog.applyButton()->click();
    ASSERT_EQ(catcher.texts.size(), 2) << catcher.texts.join("|").toStdString();
    const QString written = catcher.texts[1];
    EXPECT_TRUE(
        written.startsWith(QStringLiteral("Failed to write registry key 'SOFTWARE\\Varnholt\\VHTrace': ")))
        << written.toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral("\nThe trace settings could not be written.")))
        << written.toStdString();
    EXPECT_EQ(vhtest::readFile(hive), damaged);
}

// A hive that can be read but not written: Apply says so, and the stored values stay.
TEST_F(TraceDeskTest, ApplyToASettingsHiveThatCannotBeWrittenSaysSo)
{
    uint32_t count = 0;
    ASSERT_EQ(VH_TraceSettingGetLogMaxMessageCount(&count), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingGetLogMaxMessageLength(&count), VH_TraceNoError);
    MessageCatcher catcher;
    Cznx_log_managerDlg dialog;
    dialog.countEdit()->setText("1000");
    {
        // Past the file-size limit the hive's next version cannot be written whole.
        const vhtest::ScopedFileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        dialog.applyButton()->click();
    }
    ASSERT_EQ(catcher.texts.size(), 1) << catcher.texts.join("|").toStdString();
    EXPECT_TRUE(catcher.texts[0].startsWith(
        QStringLiteral("Failed to write registry key 'SOFTWARE\\Varnholt\\VHTrace': ")))
        << catcher.texts[0].toStdString();
    EXPECT_TRUE(catcher.texts[0].endsWith(QStringLiteral("\nThe trace settings could not be written.")));
    EXPECT_EQ(dialog.statusLabel()->text(), "The trace settings could not be written.");
    ASSERT_EQ(VH_TraceSettingGetLogMaxMessageCount(&count), VH_TraceNoError);
    EXPECT_EQ(count, VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT);
}

// Settings that could not be read when the desk started are shown at their initial values;
// once the store is readable again (the hive mended meanwhile), Apply checks and writes only
// what the operator entered: the unread values that the operator left alone stay as stored.
TEST_F(TraceDeskTest, ApplyAfterAFailedReadWritesOnlyTheValuesEntered)
{
    const std::filesystem::path hive = registry_.path() / "HKEY_CURRENT_USER.hive";
    const std::string kept = saveDir_.str() + "/kept";
    const std::string entered = saveDir_.str() + "/entered";
    const struct {
        const char* name;
        bool enterSizes;               // count and length
        bool enterEnabledAndDirectory; // the port is always entered
    } cases[] = {{"port only", false, false}, {"port and sizes", true, false}, {"every field", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(hive);
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << "damaged\n";
        MessageCatcher catcher;
        Cznx_log_managerDlg dialog;
        ASSERT_TRUE(WaitFor([&] { return !catcher.texts.isEmpty(); }));

        // The hive is mended while the desk runs.
        std::filesystem::remove(hive);
        ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogFileName(kept.c_str()), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerAddress("127.0.0.1"), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogMaxMessageCount(500), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogMaxMessageLength(64), VH_TraceNoError);

        dialog.portEdit()->setText("9125");
        if (c.enterSizes) {
            dialog.countEdit()->setText("1000");
            dialog.lengthEdit()->setText("100");
        }
        if (c.enterEnabledAndDirectory) {
            dialog.enableBox()->click(); // shown off: the operator turns tracing on
            dialog.directoryEdit()->setText(QString::fromStdString(entered));
        }
        dialog.applyButton()->click();
        EXPECT_EQ(catcher.texts.size(), 1) << catcher.texts.join("|").toStdString();

        uint32_t number = 0;
        uint16_t port = 0;
        char* text = nullptr;
        ASSERT_EQ(VH_TraceSettingGetLogEnabled(&number), VH_TraceNoError);
        EXPECT_EQ(number, 1u);
        ASSERT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceNoError);
        EXPECT_EQ(std::string(text), c.enterEnabledAndDirectory ? entered : kept);
        std::free(text);
        ASSERT_EQ(VH_TraceSettingGetLogRegistrationServerAddress(&text), VH_TraceNoError);
        EXPECT_EQ(std::string(text), "127.0.0.1");
        std::free(text);
        ASSERT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
        EXPECT_EQ(port, 9125);
        ASSERT_EQ(VH_TraceSettingGetLogMaxMessageCount(&number), VH_TraceNoError);
        EXPECT_EQ(number, c.enterSizes ? 1000u : 500u);
        ASSERT_EQ(VH_TraceSettingGetLogMaxMessageLength(&number), VH_TraceNoError);
        EXPECT_EQ(number, c.enterSizes ? 100u : 64u);
    }
}

namespace {

// Share of the pixels of rect that differ between two pictures of the same size.
double Mismatch(const QImage& a, const QImage& b, const QRect& rect)
{
    long differ = 0;
    long total = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            ++total;
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                96)
                ++differ;
        }
    return total == 0 ? 1.0 : static_cast<double>(differ) / static_cast<double>(total);
}

} // namespace

// The real program on the display: ImageMagick finds its window by title and takes the
// screenshot into the test output folder. The picture must show the dialog's controls
// where the dialog puts them: each fixed control is compared with the same dialog
// rendered by this test on the same display.
TEST_F(TraceDeskTest, ProgramShowsItsDialogOnTheDisplay)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "no display (the test scripts run the GUI tests under xvfb-run)";
    if (std::system("timeout 20 xwininfo -root >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the display " << qgetenv("DISPLAY").constData() << " does not answer";
    tracetest::PeerProcess child;
    StartTraced(child);

    // The X11 keyboard library reads unterminated strings that strict string checks report.
    std::string asan = qEnvironmentVariable("ASAN_OPTIONS").toStdString();
    tracetest::PeerProcess desk;
    ASSERT_TRUE(desk.Start({VH_TRACEDESK}, {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                                                "strict_string_checks=0:detect_leaks=0",
                                            "QT_QPA_PLATFORM=xcb"}));
    ASSERT_TRUE(QDir().mkpath(VH_TEST_OUTPUT));
    const std::string shot = VH_TEST_OUTPUT "/tracedesk.png";
    // The list fills when the traced process registers; the capture gives it time to show. The
    // window can be on the screen before its controls are drawn: capture until they are.
    bool taken = vhtest::captureWindowByTitle("Varnholt Trace Desk", shot);
    for (int attempt = 0; taken && attempt < 120 && vhtest::uniqueColours(shot) <= 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        taken = vhtest::captureWindowByTitle("Varnholt Trace Desk", shot);
    }
    desk.Terminate();
    desk.Wait();
    ASSERT_TRUE(taken) << "no window titled \"Varnholt Trace Desk\"";
    EXPECT_EQ(child.Wait(), 0);
    const QImage picture = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());

    Cznx_log_managerDlg dialog;
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    QCoreApplication::processEvents();
    const QImage rendered = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), rendered.size()) << "the window is not the dialog's size";
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the controls are compared only when this test renders on the same display "
                        "(run it alone, as ctest does)";
    // Controls whose look does not depend on the traced processes or on the focus.
    std::vector<QWidget*> fixed{dialog.enableBox(), dialog.showAllUsersBox(), dialog.applyButton(),
                                dialog.refreshButton()};
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label != dialog.statusLabel())
            fixed.push_back(label);
    for (QWidget* control : fixed) {
        const QRect where(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        EXPECT_LT(Mismatch(picture, rendered, where), 0.03)
            << control->metaObject()->className() << " \""
            << control->property("text").toString().toStdString() << "\" at " << where.x() << ","
            << where.y();
    }
    // And the controls are really there: the picture is not blank where they are drawn.
    QImage background(picture.size(), QImage::Format_RGB32);
    background.fill(picture.pixelColor(0, 0));
    EXPECT_GT(Mismatch(picture, background, dialog.applyButton()->geometry()), 0.1);
}

// Fontconfig keeps allocations for the life of the process that the leak checker reports,
// and so does D-Bus, which the display platform loads (the screenshot test renders there).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool screenshotOnly =
        ::testing::GTEST_FLAG(filter) == "TraceDeskTest.ProgramShowsItsDialogOnTheDisplay";
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM",
                screenshotOnly && qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    gApplication = new QApplication(argc, argv);
    return RUN_ALL_TESTS();
}
