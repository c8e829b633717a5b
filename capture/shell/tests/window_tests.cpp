// The main window: form, actions and their signals, buffer count, dock toggle, debug mode, closing.
#include "app/ApplicationReporter.h"
#include "window/kivocapture.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(MainWindow, BuildsItsFormAndAppliesTheStyleSheet)
{
    kivocapture window;
    EXPECT_EQ(window.objectName(), "kivocaptureClass");
    EXPECT_EQ(window.windowTitle(), "KivoCapture");
    EXPECT_TRUE(qApp->styleSheet().contains("DejaVu Sans"));
    EXPECT_NE(window.GetRefreshAction(), nullptr);
}
