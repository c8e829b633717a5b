// The producer configuration editor headless over a private registry (its read, its dialog's
// fields and both written views), and the program's dialog on the test display.
#include "CProducerConfig.h"
#include "ProducerConfigRun.h"
#include "vh_file_size_limit.h"
#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace producerconfig;

namespace {

// Drives the editor's run against a private registry, with a callback standing in for the user and
// a list collecting the messages. A test prepares the key in one or both views, calls RunWith to
// edit the dialog and press OK or Cancel, then reads the registry back through Dword and Text.
// Since 1 is the exit code both for OK and for a failed load, the tests also look at the messages
// or at whether the dialog was shown. The last test starts the real program instead and judges a
// screenshot of its window.
constexpr const char* kKey = "SOFTWARE\\Varnholt\\GenTL";

// Makes the settings key exist in one view. Several tests call it for that effect alone, because
// the editor opens the key and does not create it.
std::optional<vhreg::Key> Settings(vhreg::View view)
{
    return vhreg::Key::create(vhreg::Hive::LocalMachine, kKey, view);
}

uint32_t Dword(vhreg::View view, const char* name)
{
    // A seed that no test expects, so a read that stores nothing cannot pass for a real 0 or 1.
    uint32_t value = 0x12345678;
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kKey, view);
    EXPECT_TRUE(key);
    if (key) {
        EXPECT_EQ(key->getDword(name, value), vhreg::Status::Ok) << name;
    }
    return value;
}

std::string Text(vhreg::View view, const char* name)
{
    // Stays in place when the key cannot be opened, and then shows up in the failed comparison.
    std::string value = "<missing>";
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kKey, view);
    if (key)
        key->getString(name, value);
    return value;
}

struct Outcome {
    // Neither Accepted (1) nor Rejected (0), so a run that set no exit code would stand out.
    int exitCode = -1;
    bool dialogShown = false;
    QStringList messages;
};

// One run whose "user" edits the dialog with `edit` and then presses OK (or Cancel).
Outcome RunWith(const std::function<void(CProducerConfig&)>& edit, bool ok = true)
{
    Outcome run;
    run.exitCode = RunProducerConfig(
        [&](CProducerConfig& dialog) {
            // Set only if the run got as far as the dialog, which tells a failed load from an
            // accepted dialog.
            run.dialogShown = true;
            edit(dialog);
            // Answers at once without exec, so no event loop runs and nothing waits for input.
            return ok ? QDialog::Accepted : QDialog::Rejected;
        },
        [&](const QString& text) { run.messages << text; });
    return run;
}

class ProducerConfig : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so values written by one test do not reach
    // the next.
    vhtest::ScopedRegistry registry_;
};

TEST_F(ProducerConfig, NoSettingsKeyNamesTheKeyAndTheReason)
{
    // The registry has no settings key at this point, so the load fails at its open and the
    // editing callback must not be called.
    const Outcome run = RunWith([](CProducerConfig&) {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.dialogShown);
    ASSERT_EQ(run.messages.size(), 1);
    // The reason in the middle is the system's text for a missing file, which is how the registry
    // layer words its file-not-found status.
    EXPECT_EQ(run.messages[0].toStdString(),
              std::string("Failed to open registry key 'SOFTWARE\\Varnholt\\GenTL': ") +
                  std::strerror(ENOENT) + "\nCheck your installation of Varnholt GenTL Producer.");
}

TEST_F(ProducerConfig, EmptyKeyShowsDefaultsAndCancelWritesNothing)
{
    // The load needs the 32-bit key. The 64-bit one is there so that the check at the end can open
    // both views and find them empty.
    ASSERT_TRUE(Settings(vhreg::View::Force32));
    ASSERT_TRUE(Settings(vhreg::View::Force64));
    const Outcome run = RunWith(
        [](CProducerConfig& d) {
            EXPECT_EQ(d.CameraXmlFile(), "");
            EXPECT_EQ(d.LogDirectory(), "");
            EXPECT_FALSE(d.Override());
            EXPECT_FALSE(d.DebugLogging());
            EXPECT_FALSE(d.CxpV10());
            EXPECT_EQ(d.WidthEdit()->text(), "0");
            // This default comes from the settings struct, not from the registry, which holds no
            // values here.
            EXPECT_EQ(d.TimeoutEdit()->text(), "800");
            // The dependent fields follow their boxes.
            EXPECT_FALSE(d.CameraXmlEdit()->isEnabled());
            EXPECT_FALSE(d.CameraXmlBrowse()->isEnabled());
            EXPECT_FALSE(d.LogDirectoryEdit()->isEnabled());
            // Ticking the override box frees the camera file fields only; the log directory fields
            // depend on the debug logging box, which is still off.
            d.SetOverride(true);
            EXPECT_TRUE(d.CameraXmlEdit()->isEnabled());
            EXPECT_TRUE(d.CameraXmlBrowse()->isEnabled());
            EXPECT_FALSE(d.LogDirectoryBrowse()->isEnabled());
            d.WidthEdit()->clear();
            EXPECT_EQ(d.WidthEdit()->placeholderText(), "1234ABCD");
            EXPECT_EQ(d.windowTitle(), "Varnholt Quillon");
            EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
        },
        false);
    // 0 is Rejected, but also the code of a run ended by an exception before the dialog; the empty
    // message list rules that out.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.messages.isEmpty());
    for (const auto view : {vhreg::View::Force32, vhreg::View::Force64})
        EXPECT_TRUE(vhreg::Key::open(vhreg::Hive::LocalMachine, kKey, view)->valueNames().empty());
}

// A new user's machine: the installation step on an empty registry, then the editor. It opens with
// the installed settings (the defaults) instead of asking to check the installation, and its OK
// keeps what the installation wrote beside its own values in both views.
TEST_F(ProducerConfig, OpensAfterTheInstallationStep)
{
    vhtest::ScopedTempDir data{"producerconfig-data"};
    // Must be set before the installer starts, as a child process takes over the environment
    // present at its launch.
    vhtest::ScopedEnv xdg("XDG_DATA_HOME", data.str());
    ASSERT_EQ(std::system(VH_VHINSTALL " >/dev/null"), 0);
    const std::string map = data.str() + "/varnholt/CLProtocolMap.txt";
    const Outcome run = RunWith([](CProducerConfig& d) {
        EXPECT_EQ(d.CameraXmlFile(), "");
        EXPECT_FALSE(d.Override());
        EXPECT_EQ(d.TimeoutEdit()->text(), "800");
        // One changed field is enough to show that OK wrote to both views, since the default is
        // off.
        d.SetDebugLogging(true);
    });
    EXPECT_TRUE(run.dialogShown);
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join("\n").toStdString();
    EXPECT_EQ(run.exitCode, QDialog::Accepted);
    for (const auto view : {vhreg::View::Force32, vhreg::View::Force64}) {
        // The editor neither reads nor writes this value, so finding it in both views shows that a
        // save leaves foreign values alone.
        EXPECT_EQ(Text(view, "CLProtocolMap"), map);
        EXPECT_EQ(Dword(view, "DebugOutputEnable"), 1u);
    }
}

TEST_F(ProducerConfig, ReadsTheThirtyTwoBitViewAndWritesBoth)
{
    auto k32 = Settings(vhreg::View::Force32);
    k32->setString("DebugCameraURL", "/cams/thirty-two.xml");
    k32->setString("DebugInfoOutputDir", "/logs");
    k32->setDword("EnableDebugCameraURL", 1);
    k32->setDword("DebugOutputEnable", 1);
    // Set in this spelling and read by the editor as CxpV11Enable, so the ticked box below also
    // proves that value names ignore case.
    k32->setDword("Cxpv11Enable", 1);
    // Above the largest signed 32-bit number, to catch a conversion through a signed type on the
    // way to the edit or back.
    k32->setDword("Cxpv11WidthAddress", 0x8000ABCD);
    k32->setDword("TimeOut", 1500);
    k32->setString("CLProtocolMap", "/keep/me.txt");
    // Differs from the 32-bit text on purpose: it must not appear in the dialog, and OK must
    // replace it.
    Settings(vhreg::View::Force64)->setString("DebugCameraURL", "/cams/sixty-four.xml");

    const Outcome run = RunWith([](CProducerConfig& d) {
        EXPECT_EQ(d.CameraXmlFile(), "/cams/thirty-two.xml");
        EXPECT_EQ(d.LogDirectory(), "/logs");
        EXPECT_TRUE(d.Override());
        EXPECT_TRUE(d.DebugLogging());
        EXPECT_TRUE(d.CxpV10());
        EXPECT_EQ(d.WidthEdit()->text(), "8000ABCD") << "shown unsigned, upper case";
        EXPECT_EQ(d.TimeoutEdit()->text(), "1500");
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join("|").toStdString();
    for (const auto view : {vhreg::View::Force64, vhreg::View::Force32}) {
        EXPECT_EQ(Text(view, "DebugCameraURL"), "/cams/thirty-two.xml");
        EXPECT_EQ(Text(view, "DebugInfoOutputDir"), "/logs");
        EXPECT_EQ(Dword(view, "EnableDebugCameraURL"), 1u);
        EXPECT_EQ(Dword(view, "DebugOutputEnable"), 1u);
        EXPECT_EQ(Dword(view, "CxpV11Enable"), 1u);
        EXPECT_EQ(Dword(view, "Cxpv11WidthAddress"), 0x8000ABCDu) << "above 7FFFFFFF survives";
        // Not set beforehand, so the load left it at 0 and the save wrote that 0 out.
        EXPECT_EQ(Dword(view, "Cxpv11HeightAddress"), 0u);
        EXPECT_EQ(Dword(view, "TimeOut"), 1500u);
    }
    EXPECT_EQ(Text(vhreg::View::Force32, "CLProtocolMap"), "/keep/me.txt") << "other values stay";
}

TEST_F(ProducerConfig, WrittenValuesFromTheFields)
{
    // One row: the texts typed into the edits and the numbers expected in both views. Addresses
    // are read as hexadecimal and the timeout as decimal, so "100" gives 0x100 (256) while "900"
    // gives 900.
    struct Case {
        const char* what;
        bool cxp;
        const char* width;
        const char* height;
        const char* pixelFormat;
        const char* timeout;
        uint32_t expectWidth, expectHeight, expectPixelFormat, expectTimeout;
    };
    // An edit without a number gives 0xFFFFFFFF, which is also what a typed FFFFFFFF gives. With
    // the box unticked the save writes 0 for the addresses before that matters, while the timeout
    // is stored either way.
    const Case cases[] = {
        {"box unticked: addresses 0 whatever the edits say", false, "100", "104", "108", "900", 0, 0, 0, 900},
        {"box ticked", true, "100", "104", "108", "900", 0x100, 0x104, 0x108, 900},
        {"above 7FFFFFFF", true, "80000000", "FFFFFFFF", "A0B1C2D3", "1", 0x80000000u, 0xFFFFFFFFu,
         0xA0B1C2D3u, 1},
        {"empty edits", true, "", "", "", "", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"timeout not a number", false, "", "", "", "12ab", 0, 0, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate registry for each row, so a value left by the previous row cannot satisfy
        // this one.
        vhtest::ScopedRegistry registry;
        Settings(vhreg::View::Force32);
        Settings(vhreg::View::Force64);
        const Outcome run = RunWith([&](CProducerConfig& d) {
            d.SetCxpV10(c.cxp);
            // Typed into the edit itself and not passed to a setter, so the dialog's own parsing
            // is part of the test.
            d.WidthEdit()->setText(c.width);
            d.HeightEdit()->setText(c.height);
            d.PixelFormatEdit()->setText(c.pixelFormat);
            d.TimeoutEdit()->setText(c.timeout);
        });
        EXPECT_EQ(run.exitCode, 1);
        for (const auto view : {vhreg::View::Force64, vhreg::View::Force32}) {
            EXPECT_EQ(Dword(view, "Cxpv11Enable"), c.cxp ? 1u : 0u);
            EXPECT_EQ(Dword(view, "Cxpv11WidthAddress"), c.expectWidth);
            EXPECT_EQ(Dword(view, "Cxpv11HeightAddress"), c.expectHeight);
            EXPECT_EQ(Dword(view, "Cxpv11PixelFormatAddress"), c.expectPixelFormat);
            EXPECT_EQ(Dword(view, "TimeOut"), c.expectTimeout);
        }
    }
}

TEST_F(ProducerConfig, WrongValueTypesEndBeforeTheDialog)
{
    // A timeout, a value read only for its type, and a flag: each goes through the same DWORD
    // read, which rejects a text even when it looks like a number.
    for (const char* name : {"TimeOut", "DebugLocalURL", "EnableDebugCameraURL"}) {
        SCOPED_TRACE(name);
        vhtest::ScopedRegistry registry;
        Settings(vhreg::View::Force32)->setString(name, "800");
        const Outcome run = RunWith([](CProducerConfig&) {});
        // The throw comes while loading, before the dialog's result is assigned, so the initial 0
        // is returned.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(run.dialogShown);
        EXPECT_EQ(run.messages, QStringList{"Unknown exception."});
    }
}

TEST_F(ProducerConfig, ViewsThatCannotBeWritten)
{
    // Only the 32-bit view has the key: the 64-bit view fails alone, which is not reported.
    Settings(vhreg::View::Force32);
    Outcome run = RunWith([](CProducerConfig& d) { d.SetTimeout(42); });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.messages.isEmpty());
    EXPECT_EQ(Dword(vhreg::View::Force32, "TimeOut"), 42u);
    // The save opens keys without creating them, so the missing view is still missing afterwards.
    EXPECT_FALSE(vhreg::Key::exists(vhreg::Hive::LocalMachine, kKey, vhreg::View::Force64));

    // A store that can be read but not written: both views fail and the user is told.
    Settings(vhreg::View::Force64);
    {
        // Past the file-size limit the hive's next version cannot be written whole.
        const vhtest::ScopedFileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        run = RunWith([](CProducerConfig& d) { d.SetTimeout(7); });
    }
    // Still the dialog's Accepted: a failed save adds a message but does not change the exit code.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.messages.size(), 1);
    const std::string message = run.messages[0].toStdString();
    // A search starting and ending at position 0 is a prefix test. The system's reason after the
    // prefix is left out of the comparison.
    EXPECT_EQ(message.rfind("Failed to open registry key 'SOFTWARE\\Varnholt\\GenTL': ", 0), 0u) << message;
    EXPECT_NE(message.find("\nCheck your installation of Varnholt GenTL Producer."), std::string::npos);
    // 42 is what the first run stored; the 7 of the second must not have arrived.
    EXPECT_EQ(Dword(vhreg::View::Force32, "TimeOut"), 42u) << "nothing was written";
}

// The program on the display: its window found by title, one screenshot in the test output folder.
TEST_F(ProducerConfig, ProgramShowsItsDialogOnTheDisplay)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "no display (the test scripts run the GUI tests under xvfb-run)";
    // DISPLAY can be set with no server behind it, so one is asked first, for at most 20 seconds.
    if (std::system("timeout 20 xwininfo -root >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the display " << qgetenv("DISPLAY").constData() << " does not answer";
    // Without this key the program would show its error box instead of the dialog.
    Settings(vhreg::View::Force32)->setString("DebugCameraURL", "/cams/camera.xml");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Forces a real X11 window even when the tests themselves run on another Qt platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Appended to the options already set, so the caller's own remain; leak reports are turned off
    // for the child.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
    program.setProcessEnvironment(env);
    program.start(VH_PRODUCERCONFIG, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(QDir().mkpath(VH_TEST_OUTPUT));
    const std::string shot = VH_TEST_OUTPUT "/producerconfig.png";
    // The window can be on the screen before its controls are drawn: capture until they are.
    bool taken = vhtest::captureWindowByTitle("Varnholt Quillon", shot);
    // At most 40 waits of 250 ms, 10 seconds in all. It ends early once the picture has more than
    // 50 colours or a capture fails.
    for (int attempt = 0; taken && attempt < 40 && vhtest::uniqueColours(shot) <= 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        taken = vhtest::captureWindowByTitle("Varnholt Quillon", shot);
    }
    // Stopped ahead of the checks, because a failed ASSERT returns from the test at once.
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(taken) << "no window titled \"Varnholt Quillon\"";
    const QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 400);
    EXPECT_GT(picture.height(), 400);
    // The same threshold as the capture loop, so a loop that ran out of attempts fails here.
    EXPECT_GT(vhtest::uniqueColours(shot), 50) << "the picture shows controls, not a blank window";
}

} // namespace
