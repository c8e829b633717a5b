// A real display in the main window (Qt renderer on the X server): its context-menu request and
// wheel zoom reach the window's signals, and it survives its removal.
#include "window/DisplayView.h"
#include "window/kivocapture.h"

#include <CDisplay.h>
#include <CKDLCanvas.h>
#include <vh_registry.h>
#include <vh_testing.h>
#include <vhgfx/d3d9.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

// Puts a real CDisplay into a shown main window and follows its signals outwards: a context-menu
// request and wheel events on its canvas must come out as signals of the window. After
// RemoveDisplay the link must be cut, with the display alive and without a parent. The test owns
// the display and the status bar throughout, so the window must never delete them.
TEST(MainWindowDisplay, RelaysTheDisplaysRequestsAndHandsItBack)
{
    vhtest::ScopedRegistry registry;
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)->setDword("Adapters", 0);
    qRegisterMetaType<CDisplay*>("CDisplay*");
    kivocapture window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto display = std::make_unique<CDisplay>("Window display", 0);
    auto bar = std::make_unique<QStatusBar>();
    window.AddDisplay(display.get(), bar.get(), "Camera", QIcon(), 640, 480);
    QTest::qWait(100);

    QSignalSpy menu(&window, &kivocapture::ShowDisplayContextMenu);
    QSignalSpy zoomIn(&window, &kivocapture::ZoomIn);
    QSignalSpy zoomOut(&window, &kivocapture::ZoomOut);
    emit display->DisplayContextMenuRequested(display.get(), QPoint(7, 9));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).value<CDisplay*>(), display.get());
    EXPECT_EQ(menu.at(0).at(1).toPoint(), QPoint(7, 9));

    CKDLCanvas* canvas = display->findChildren<CKDLCanvas*>().value(0);
    ASSERT_NE(canvas, nullptr);
    // One step up and two down: the unequal counts would show swapped directions.
    for (int delta : {120, -120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
    }
    EXPECT_EQ(zoomIn.count(), 1);
    EXPECT_EQ(zoomOut.count(), 2);

    window.RemoveDisplay(display.get());
    // Runs pending deletions now; the display must outlive whatever the removal discards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(display->parent(), nullptr);
    emit display->WheelZoomIn();
    // Still 1 from the wheel, so the zoom request no longer reaches the window.
    EXPECT_EQ(zoomIn.count(), 1);
    display.reset();
}
