// The trace desk's dialog against real traced processes, headless, and one screenshot.
#include "peer_process.h"
#include "process_info.h"
#include "trace_desk_dialog.h"
#include "vh_testing.h"
#include "vh_trace_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sstream>
#include <thread>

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
    void StartTraced(tracetest::PeerProcess& child)
    {
        ASSERT_TRUE(child.Start({VH_TRACED_CHILD}));
        const std::string started = child.ReadLine();
        ASSERT_EQ(started, "started " + std::to_string(child.Pid()) + " 0");
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir saveDir_{"tracedesk"};
    int port_ = 0;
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
    EXPECT_EQ(dialog.statusLabel()->text(), "Error registering RPC callback");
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

TEST_F(TraceDeskTest, WindowScreenshot)
{
    Cznx_log_managerDlg dialog;
    tracetest::PeerProcess child;
    StartTraced(child);
    ASSERT_TRUE(WaitFor([&] { return dialog.processList()->count() == 1; }));
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();

    QPixmap shot;
    if (QGuiApplication::platformName() == "xcb" && dialog.screen())
        shot = dialog.screen()->grabWindow(dialog.winId());
    if (shot.isNull())
        shot = dialog.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), dialog.width() - 2);
    ASSERT_TRUE(QDir().mkpath(VH_TEST_OUTPUT));
    EXPECT_TRUE(shot.save(QStringLiteral(VH_TEST_OUTPUT "/tracedesk.png")));
    EXPECT_EQ(child.Wait(), 0);
}

// Fontconfig and D-Bus (reached by the X11 platform) keep allocations for the life of
// the process that the leak checker reports.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool screenshotOnly = ::testing::GTEST_FLAG(filter) == "TraceDeskTest.WindowScreenshot";
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM",
                screenshotOnly && qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    gApplication = new QApplication(argc, argv);
    return RUN_ALL_TESTS();
}
