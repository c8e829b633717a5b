// The window-hosting classes on a real X display: a window made with plain XCB embedded in a
// QWinHost and given back when it goes; dialogs parented to a QWinWidget over such a window open
// centred over it with the window as their transient parent. xwininfo and xprop judge.
#include "QMfcApp.h"
#include "QWinHost.h"
#include "QWinWidget.h"

#include "vh_testing.h"
#include "xcb_test_window.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace winhosttest;

namespace {

// Keeps the Qt event loop turning for at least the given time, each pass spending about 20 ms at
// most on pending events. Qt handles the X server's answers to showing and reparenting only while
// events are processed, so the tests call this before asking xwininfo or xprop.
void ProcessFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on. The do/while makes it one
// statement.
#define REQUIRE_XCB()                                                                                        \
    do {                                                                                                     \
        if (QGuiApplication::platformName() != "xcb")                                                        \
            GTEST_SKIP() << "not on an X display (the tests run under xvfb-run with QT_QPA_PLATFORM=xcb)";   \
    } while (0)

} // namespace

TEST(QWinHost, EmbedsAnXcbWindowAndGivesItBackToTheRoot)
{
    REQUIRE_XCB();
    // Declared outside the inner block so that it outlives the host; the last check needs the
    // window alive after the host's destructor has run. The final false leaves it unmapped.
    XcbWindow native(0, 0, 120, 80, false);
    ASSERT_TRUE(native.ok());
    {
        QWinHost host;
        host.resize(300, 200);
        host.setWindow(native.id());
        EXPECT_EQ(host.nativeWindow(), native.id());
        host.show();
        ProcessFor(300);
        // The trailing space in the search below ends the id, so that 0x20000a is not found inside
        // 0x20000ab.
        const std::string tree = vhtest::commandOutput("xwininfo -tree -id " + Hex(host.winId()));
        EXPECT_NE(tree.find(Hex(native.id()) + " "), std::string::npos) << tree;
        // The embedded window is a direct child of the container, which lies inside the host.
        const std::string own = vhtest::commandOutput("xwininfo -children -id " + Hex(native.id()));
        // xwininfo names the root on a line of its own before the parent's, with the same "(the
        // root window)" text. Searching from the parent label on skips that line.
        EXPECT_EQ(own.find("(the root window)", own.find("Parent window id")), std::string::npos) << own;
    }
    // The host is gone; the window is still there, a child of the root again.
    const std::string after = vhtest::commandOutput("xwininfo -children -id " + Hex(native.id()));
    const size_t parent = after.find("Parent window id");
    ASSERT_NE(parent, std::string::npos) << after;
    EXPECT_NE(after.find("(the root window)", parent), std::string::npos) << after;
}

TEST(QWinHost, ReplacingAndRemovingTheWindow)
{
    REQUIRE_XCB();
    // Declared before the host, so both windows are destroyed after it.
    XcbWindow first(0, 0, 50, 50, false), second(0, 0, 60, 60, false);
    ASSERT_TRUE(first.ok() && second.ok());
    QWinHost host;
    host.setWindow(first.id());
    host.show();
    // The second window is set with no removal in between and with the host already shown, so the
    // host itself must let go of the first one; the tree below must list only the second.
    host.setWindow(second.id());
    ProcessFor(200);
    EXPECT_EQ(host.nativeWindow(), second.id());
    const std::string tree = vhtest::commandOutput("xwininfo -tree -id " + Hex(host.winId()));
    EXPECT_EQ(tree.find(Hex(first.id()) + " "), std::string::npos) << tree;
    EXPECT_NE(tree.find(Hex(second.id()) + " "), std::string::npos) << tree;
    // An id of 0 stands for no window and empties the host.
    host.setWindow(0);
    EXPECT_EQ(host.nativeWindow(), 0u);
}

TEST(QWinWidget, CentreOverTheHostWindowAndTransientParent)
{
    REQUIRE_XCB();
    XcbWindow native(100, 150, 400, 300, true);
    ASSERT_TRUE(native.ok());
    ProcessFor(100);
    QWinWidget wrapper(native.id());
    EXPECT_EQ(wrapper.parentWindow(), native.id());
    wrapper.center();
    // center() gives the wrapper the host window's whole rectangle, not just its middle, while the
    // wrapper itself stays hidden.
    EXPECT_EQ(wrapper.geometry(), QRect(100, 150, 400, 300));
    EXPECT_FALSE(wrapper.isVisible());

    QDialog dialog(&wrapper);
    dialog.resize(200, 100);
    dialog.show();
    ProcessFor(300);
    ASSERT_TRUE(dialog.isVisible());
    const std::string info = vhtest::commandOutput("xwininfo -id " + Hex(dialog.winId()));
    const int x = XwininfoField(info, "Absolute upper-left X"),
              y = XwininfoField(info, "Absolute upper-left Y");
    const int width = XwininfoField(info, "Width"), height = XwininfoField(info, "Height");
    // The host's centre is (100 + 200, 150 + 150) = (300, 300), so a 200 x 100 dialog belongs at
    // about (200, 250). The tolerance of one pixel covers halves lost in integer division. A label
    // xwininfo did not print reads as -1 and fails here.
    EXPECT_NEAR(x + width / 2, 100 + 400 / 2, 1) << info;
    EXPECT_NEAR(y + height / 2, 150 + 300 / 2, 1) << info;
    // The property must name the native window, although the dialog's Qt parent is the hidden
    // wrapper.
    const std::string transient =
        vhtest::commandOutput("xprop -id " + Hex(dialog.winId()) + " WM_TRANSIENT_FOR");
    EXPECT_NE(transient.find("window id # " + Hex(native.id())), std::string::npos) << transient;
}

TEST(QWinWidget, WithoutAHostWindowCentresOnTheScreen)
{
    REQUIRE_XCB();
    QWinWidget wrapper(0);
    EXPECT_EQ(wrapper.hostWindowHandle(), nullptr);
    wrapper.center();
    EXPECT_EQ(wrapper.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
}

TEST(QMfcApp, PluginInstanceIsTheProgramsApplicationAndRunReturnsTheExitCode)
{
    EXPECT_EQ(QMfcApp::pluginInstance(), QCoreApplication::instance());
    // exit() has an effect only on an event loop that is already running, so the call is queued by
    // a timer and fires once run() has entered the loop. The test opens no window and so does not
    // ask for an X display.
    QTimer::singleShot(10, [] { QCoreApplication::exit(42); });
    EXPECT_EQ(QMfcApp::run(nullptr), 42);
}
