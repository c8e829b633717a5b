// ZarnicCapture's main window in the test process (offscreen): control flags from the command
// line as the control stand-in got them, the Control Centre, documents, printing into a PDF file
// judged by poppler's tools; and the program on the test display, right-clicked with xdotool.
#include "CChildFrame.h"
#include "CMainFrame.h"
#include "ControlFlags.h"
#include "RecentFiles.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "zcc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QWidget>

#include <cstdio>

using namespace zarnic;

namespace {

std::string Capture(const std::string& command)
{
    return vhtest::commandOutput(command);
}

QWidget* ControlWindow(CChildFrame* child)
{
    void* window = nullptr;
    EXPECT_EQ(child->View()->Control().ParameterGet(ZCC_PARAM_CONTROL_WINDOW, &window), ZCC_OK);
    return static_cast<QWidget*>(window);
}

class Zarnic : public ::testing::Test {
protected:
    vhtest::ScopedRegistry registry_;
};

TEST_F(Zarnic, ControlFlagsFromTheCommandLine)
{
    struct Case {
        std::vector<const char*> argv;
        unsigned long flags;
    };
    const Case cases[] = {
        {{"ZarnicCapture"}, 0xCEFF},
        {{"ZarnicCapture", "-test"}, 0xCFFF},
        {{"ZarnicCapture", "-pocl"}, 0xDEFF},
        {{"ZarnicCapture", "-fg_host"}, 0xEEFF},
        {{"ZarnicCapture", "-cxp_errors"}, 0x1CEFF},
        {{"ZarnicCapture", "-test", "-pocl", "-fg_host", "-cxp_errors"}, 0x1FFFF},
        {{"ZarnicCapture", "/data/my-test-files/cam.zcf"}, 0xCFFF}, // inside a path still counts
        {{"ZarnicCapture", "-TEST", "--pocl2"}, 0xDEFF},            // case-sensitive; substring
        {{"/opt/tools-test/ZarnicCapture"}, 0xCEFF},                // the program's name is not looked at
    };
    for (const Case& c : cases) {
        const std::string raw = RawCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        SCOPED_TRACE(raw);
        CMainFrame frame(ControlFlags(raw));
        CChildFrame* first = frame.OnFileNew();
        CChildFrame* second = frame.OnFileNew();
        // As the control stand-in got them; every document's control has the same flags.
        EXPECT_EQ(first->View()->Control().Flags(), c.flags);
        EXPECT_EQ(second->View()->Control().Flags(), c.flags);
    }
    const char* argv[] = {"ZarnicCapture", "a", "b c"};
    EXPECT_EQ(RawCommandLine(3, argv), "a b c");
}

TEST_F(Zarnic, ControlCentreMakesTheWindowOnceAndShowsItEachTime)
{
    CMainFrame frame(0xCEFF);
    frame.show();
    CChildFrame* one = frame.OnFileNew();
    CChildFrame* two = frame.OnFileNew();
    EXPECT_EQ(ControlWindow(one), nullptr) << "no window before the first use";

    one->View()->ControlCentre();
    QWidget* window = ControlWindow(one);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Zarnic Control Centre");
    EXPECT_NE(window->findChild<QWidget*>("flags"), nullptr);
    window->hide();
    one->View()->ControlCentre();
    EXPECT_EQ(ControlWindow(one), window) << "made once";
    EXPECT_TRUE(window->isVisible()) << "shown each time";

    // The second document has its own control and window.
    EXPECT_EQ(ControlWindow(two), nullptr);
    two->View()->ControlCentre();
    ASSERT_NE(ControlWindow(two), nullptr);
    EXPECT_NE(ControlWindow(two), window);

    // Closing a document deletes its view, its control and the control's window.
    QPointer<QWidget> watch(window);
    one->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(frame.Documents().size(), 1u);
}

TEST_F(Zarnic, FailedControlCreationIsReportedAndTriedAgain)
{
    QStringList messages;
    CZnxCaptureView::SetMessageSink([&](const QString& text) { messages << text; });
    auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, "Software\\Varnholt\\ZarnicControl");
    ASSERT_TRUE(key);
    key->setDword("FailWindowCreation", 1);
    CMainFrame frame(0xCEFF);
    CChildFrame* child = frame.OnFileNew();
    child->View()->ControlCentre();
    EXPECT_EQ(messages, QStringList{"OnRButtonDown : Failed to create Zarnic Control"});
    EXPECT_EQ(ControlWindow(child), nullptr);
    key->setDword("FailWindowCreation", 0);
    child->View()->ControlCentre();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_NE(ControlWindow(child), nullptr);
    CZnxCaptureView::SetMessageSink(nullptr);
}

// Each window's control opens the core library with a handle of its own and gives it back whole: a
// session of many windows never runs out of the core's handles.
TEST_F(Zarnic, ManyControlCentreWindowsEachReachTheCoreLibrary)
{
    for (int i = 0; i < 80; ++i) {
        CZcc control(nullptr, 0xCEFF, nullptr);
        ASSERT_EQ(control.Exec(ZCC_EXEC_CREATE_WINDOW), ZCC_OK);
        void* window = nullptr;
        ASSERT_EQ(control.ParameterGet(ZCC_PARAM_CONTROL_WINDOW, &window), ZCC_OK);
        auto* board = static_cast<QWidget*>(window)->findChild<QLabel*>("board");
        ASSERT_NE(board, nullptr);
        ASSERT_NE(board->text(), "Core library not available.") << "window " << i + 1;
    }
}

// A recent file that is gone opens no document: the entry leaves the list and the reason is said.
TEST_F(Zarnic, ARecentFileThatIsGoneOpensNothingAndLeavesTheList)
{
    vhtest::ScopedTempDir dir("zarnic-recent");
    const QString kept = QString::fromStdString(dir.str() + "/kept.cam");
    const QString gone = QString::fromStdString(dir.str() + "/gone.cam");
    ASSERT_TRUE(CZnxCaptureDoc("x").Save(kept));
    AddRecentFile(kept);
    AddRecentFile(gone);
    QStringList messages;
    CZnxCaptureView::SetMessageSink([&](const QString& text) { messages << text; });
    CMainFrame frame(0xCEFF);
    EXPECT_EQ(frame.OnRecentFile(gone), nullptr);
    EXPECT_EQ(messages, QStringList{"Cannot open " + gone + ": No such file or directory"});
    EXPECT_EQ(LoadRecentFiles(), QStringList{kept});
    EXPECT_TRUE(frame.Documents().empty());
    EXPECT_NE(frame.OnRecentFile(kept), nullptr);
    EXPECT_EQ(frame.Documents().size(), 1u);
    EXPECT_EQ(messages.size(), 1);
    CZnxCaptureView::SetMessageSink(nullptr);
}

TEST_F(Zarnic, PrintingGivesOneBlankPage)
{
    vhtest::ScopedTempDir dir("zarnic-print");
    CMainFrame frame(0xCEFF);
    QPrinter none;
    EXPECT_FALSE(frame.PrintActive(none)) << "nothing to print without a document";
    frame.OnFileNew();
    const QString pdf = QString::fromStdString(dir.str() + "/camera.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(frame.PrintActive(printer));
    const std::string info = Capture("pdfinfo '" + pdf.toStdString() + "' 2>&1");
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
    // Rendered by poppler at a low resolution: every pixel white.
    const std::string ppm = dir.str() + "/page";
    ASSERT_EQ(std::system(("pdftoppm -r 10 -gray '" + pdf.toStdString() + "' '" + ppm + "'").c_str()), 0);
    QImage page(QString::fromStdString(ppm + "-1.pgm"));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 250;
    EXPECT_EQ(dark, 0);
}

TEST_F(Zarnic, SavedDocumentIsAnEmptyFileAndJoinsTheRecentFiles)
{
    vhtest::ScopedTempDir dir("zarnic-save");
    CMainFrame frame(0xCEFF);
    for (int i = 0; i < 5; ++i) {
        CChildFrame* child = frame.OnFileNew();
        const QString path = QString::fromStdString(dir.str() + "/doc" + std::to_string(i) + ".cam");
        ASSERT_TRUE(child->Document().Save(path));
        EXPECT_EQ(QFileInfo(path).size(), 0);
        AddRecentFile(path);
    }
    // The profile keeps the newest four, newest first, in the registry stand-in.
    const QStringList recent = LoadRecentFiles();
    ASSERT_EQ(recent.size(), 4);
    EXPECT_TRUE(recent[0].endsWith("doc4.cam"));
    EXPECT_TRUE(recent[3].endsWith("doc1.cam"));
    auto key =
        vhreg::Key::open(vhreg::Hive::CurrentUser, "Software\\Varnholt\\ZarnicCapture\\Recent File List");
    ASSERT_TRUE(key);
    std::string first;
    EXPECT_EQ(key->getString("File1", first), vhreg::Status::Ok);
    EXPECT_EQ(QString::fromStdString(first), recent[0]);
    EXPECT_FALSE(CZnxCaptureDoc("x").Save(QString::fromStdString(dir.str() + "/missing/doc.cam")));
}

// The program on the display: a right click in its view brings up the control's window, made
// once however often the view is clicked; a screenshot goes to the test output folder.
TEST_F(Zarnic, RightClickOnTheDisplayShowsTheControlCentre)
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
    program.start(VH_ZARNICCAPTURE, QStringList{"-test"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(QDir().mkpath(VH_TEST_OUTPUT));
    const std::string shot = VH_TEST_OUTPUT "/zarniccapture.png";
    const bool shown = vhtest::captureWindowByTitle("ZarnicCapture", shot);
    auto count = [] {
        return Capture("xdotool search --onlyvisible --name '^Zarnic Control Centre$' 2>/dev/null | wc -l");
    };
    std::string afterOne, afterTwo;
    if (shown) {
        // The view sits in the middle of the main window; right-click it twice.
        const std::string id = Capture("xdotool search --onlyvisible --name '^ZarnicCapture' | head -1");
        const std::string click =
            "xdotool mousemove --window " + id.substr(0, id.find('\n')) + " 200 200 click 3 && sleep 2";
        std::system(click.c_str());
        afterOne = count();
        std::system(click.c_str());
        afterTwo = count();
    }
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(shown) << "no window titled \"ZarnicCapture\"";
    EXPECT_GT(vhtest::uniqueColours(shot), 20) << "menus, toolbar and a document, not a blank window";
    EXPECT_EQ(afterOne, "1\n");
    EXPECT_EQ(afterTwo, "1\n") << "the control window is made once";
}

} // namespace
