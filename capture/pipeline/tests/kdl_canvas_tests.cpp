// The canvas: a native window before it is shown, its mouse and wheel signals, and its children
// sized to their hints.
#include "CKDLCanvas.h"
#include "CKDLDisplayRaii.h"
#include "CKDLRaii.h"
#include "display_test_support.h"

#include <kdl_test_support.h>

#include <QSignalSpy>
#include <QTest>

// Creates canvases under a plain parent widget and checks what they do without a user: the window
// they own, the signals they send and the size they give a child. Input comes from simulated
// events and is counted by signal spies. The display library gets the canvas's window id before
// anything is shown.
TEST(KdlCanvas, HasANativeWindowBeforeItIsShown)
{
    vhtest::ScopedRegistry registry;
    QWidget parent;
    CKDLCanvas canvas(&parent);
    EXPECT_FALSE(canvas.isVisible());
    // internalWinId only reports an existing window, where winId would create one, so a non-zero
    // value means the canvas already had it.
    ASSERT_NE(canvas.internalWinId(), 0u);
    auto library = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
    CKDLDisplayRaii display;
    const uint64_t window = canvas.internalWinId();
    ASSERT_EQ(display.ParameterSet(KDL_DISPLAY_INIT_WINDOW, &window), KDL_OK);
    EXPECT_EQ(display.Init(), KDL_OK);
}

TEST(KdlCanvas, MouseAndWheelBecomeSignals)
{
    QWidget parent;
    parent.resize(100, 80);
    CKDLCanvas canvas(&parent);
    canvas.resize(100, 80);
    parent.show();
    displaytest::pump(100);
    QSignalSpy moves(&canvas, &CKDLCanvas::MouseEvent);
    QSignalSpy presses(&canvas, &CKDLCanvas::MousePressReleaseEvent);
    QSignalSpy wheels(&canvas, &CKDLCanvas::WheelEvent);
    QTest::mouseClick(&canvas, Qt::RightButton, Qt::NoModifier, QPoint(10, 12));
    // A click is a press and a release. The signal's second argument tells them apart: true, then
    // false.
    ASSERT_EQ(presses.count(), 2);
    EXPECT_TRUE(presses.at(0).at(1).toBool());
    EXPECT_FALSE(presses.at(1).at(1).toBool());
    EXPECT_EQ(moves.count(), 0);
    QTest::mouseMove(&canvas, QPoint(20, 30));
    displaytest::pump(50);
    EXPECT_EQ(moves.count(), 1);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
    EXPECT_EQ(wheels.count(), 1);
}

TEST(KdlCanvas, ResizingSizesChildrenToTheirHints)
{
    QWidget parent;
    CKDLCanvas canvas(&parent);
    canvas.resize(50, 40); // no children: nothing to do
    struct Child : QWidget {
        using QWidget::QWidget;
        QSize sizeHint() const override { return QSize(33, 22); }
    } child(&canvas);
    // Starts away from the hint, so 33 x 22 at the end can only come from the canvas.
    child.resize(5, 5);
    canvas.resize(60, 50);
    // Qt holds back resize events for a hidden widget, so the test delivers one itself.
    QResizeEvent resize(QSize(60, 50), QSize(50, 40));
    QApplication::sendEvent(&canvas, &resize);
    EXPECT_EQ(child.size(), QSize(33, 22));
}
