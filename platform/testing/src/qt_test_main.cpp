// The main of the Qt Widgets test programs: one application for all cases, on the offscreen
// platform unless the caller names another (the screenshot cases set xcb under xvfb).
#include <QApplication>
#include <gtest/gtest.h>

#include "vh_test_locale.h"

// Left for the process's end, as the platform plug-in's screens are (destroying it leaks them).
QApplication* gApplication = nullptr;

// Fontconfig, D-Bus and the offscreen platform (its screen, reachable only from a thread-local block
// that the leak checker does not scan) keep allocations for the life of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gApplication = new QApplication(argc, argv);
    // The application object has taken the environment's locale.
    if (!vhtest::RunsUnderTestLocale())
        return 1;
    return RUN_ALL_TESTS();
}
