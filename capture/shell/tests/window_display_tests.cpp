// The main window's display sub-windows and analysis docks: sizes, maximizing and icons, keys,
// selection, closing and removal; the order of the dock signals.
#include "window/DisplayEventFilter.h"
#include "window/DisplayView.h"
#include "window_test_support.h"

#include <QDockWidget>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using windowtest::AllSignals;

namespace {

// A display stand-in that counts the keys that reach it.
class KeyCountingWidget : public QWidget {
public:
    int keys = 0;

protected:
    // Counts only what the event filter and the shortcuts let through; a key they consume never
    // gets here.
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keys;
        // The base class ignores the key, so Qt offers it to the parent widgets next, as with a
        // plain display.
        QWidget::keyPressEvent(event);
    }
};

// Two plain colours give images that differ in every pixel, so comparing pixels tells which icon a
// window carries.
QIcon ColouredIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The tests run outside an event loop, where a deleteLater would stay pending; this delivers those
// requests so that the checks can see the result.
void DeleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives each test its own shown window. The window outlives the locals of the test body, so
// displays held there in a unique_ptr are destroyed first.
class DisplayWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A display is not the sub-window's own widget: a CDisplayView sits in between, so the search
    // goes through GetDisplay(). Returns null when no sub-window in the area holds the display.
    QMdiSubWindow* SubWindowOf(QWidget* display)
    {
        for (QMdiSubWindow* sub : window.GetForm().mdiArea->subWindowList())
            if (auto* view = dynamic_cast<CDisplayView*>(sub->widget());
                view && view->GetDisplay() == display)
                return sub;
        return nullptr;
    }

    // Unlike a display, an analysis widget sits in its dock directly. Floating docks are found
    // too, as they stay children of the window.
    QDockWidget* DockOf(QWidget* widget)
    {
        for (QDockWidget* dock : window.findChildren<QDockWidget*>())
            if (dock->widget() == widget)
                return dock;
        return nullptr;
    }

    kivocapture window;
};

} // namespace

// Adds one display above the 640x480 limit and one below it, then restores both to the normal
// state and compares the sizes they take.
TEST_F(DisplayWindow, SubWindowStartsMaximizedAndReturnsToAtMost640x480)
{
    AllSignals spies(window);
    // No delete follows: the display becomes the central widget of its view and is destroyed with
    // it.
    auto* big = new QWidget;
    auto* bigBar = new QStatusBar;
    window.AddDisplay(big, bigBar, "Camera 1", ColouredIcon(Qt::red), 1600, 1200);
    auto* small = new QWidget;
    window.AddDisplay(small, new QStatusBar, "image.bmp", ColouredIcon(Qt::blue), 320, 240);
    // Two adds give two emissions, so the signal is not limited to the first display.
    EXPECT_EQ(spies["FirstDisplayCreated"].count(), 2);

    QMdiSubWindow* bigSub = SubWindowOf(big);
    QMdiSubWindow* smallSub = SubWindowOf(small);
    ASSERT_NE(bigSub, nullptr);
    ASSERT_NE(smallSub, nullptr);
    EXPECT_EQ(bigSub->windowTitle(), "Camera 1");
    EXPECT_EQ(bigSub->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(smallSub->isMaximized());
    auto* view = dynamic_cast<CDisplayView*>(bigSub->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->centralWidget(), big);
    EXPECT_EQ(view->statusBar(), bigBar);

    smallSub->showNormal();
    // 320x240 lies within the limit on both sides and is kept; 1600x1200 below exceeds it on both
    // and comes back as 640x480.
    EXPECT_EQ(smallSub->size(), QSize(320, 240));
    bigSub->showNormal();
    EXPECT_EQ(bigSub->size(), QSize(640, 480));
}

TEST_F(DisplayWindow, MaximizingShowsTheEmptyIconAndRestoringBringsTheItemsIconBack)
{
    const QIcon icon = ColouredIcon(Qt::green);
    auto* display = new QWidget;
    window.AddDisplay(display, new QStatusBar, "Camera", icon, 800, 600);
    QMdiSubWindow* sub = SubWindowOf(display);
    ASSERT_TRUE(sub->isMaximized());
    // An empty icon renders to a null pixmap.
    EXPECT_TRUE(sub->windowIcon().pixmap(16).isNull());

    sub->showNormal();
    EXPECT_EQ(sub->windowIcon().pixmap(16).toImage(), icon.pixmap(16).toImage());

    // A state change that keeps the maximized state leaves the icon alone.
    const QIcon other = ColouredIcon(Qt::yellow);
    // Yellow marks an icon set from outside. The window is not maximized before or after
    // minimizing, so a green icon afterwards would mean that it was rewritten without a change of
    // that state.
    sub->setWindowIcon(other);
    sub->showMinimized();
    EXPECT_EQ(sub->windowIcon().pixmap(16).toImage(), other.pixmap(16).toImage());
    // Now the maximized state does change, and the empty icon replaces the yellow one.
    sub->showMaximized();
    EXPECT_TRUE(sub->windowIcon().pixmap(16).isNull());
}

TEST_F(DisplayWindow, DisplayKeysBecomeCommandsOnce)
{
    auto* display = new KeyCountingWidget;
    window.AddDisplay(display, new QStatusBar, "Camera", QIcon(), 100, 100);
    AllSignals spies(window);
    // Plus and minus meet the window's Zoom In and Zoom Out shortcuts first (as typed keys do);
    // either way each key gives its command once.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(display, &press);
    }
    // The list is sorted by name, not by time, and the A key adds nothing to it.
    EXPECT_EQ(spies.fired(), QStringList({"FullScreenEnabled", "ZoomIn", "ZoomOut"}));
    // Escape carries false: it asks to leave full screen, not to toggle it.
    EXPECT_EQ(spies["FullScreenEnabled"].at(0), QVariantList{false});
    // Four keys are sent; plus and minus are taken by the shortcuts, so two arrive.
    EXPECT_EQ(display->keys, 2); // Escape and A
}

// Tests the filter without a main window, so no shortcut takes plus or minus and all four keys
// pass through the filter itself.
TEST(DisplayEventFilter, TurnsKeysIntoSignalsAndLetsThemThrough)
{
    KeyCountingWidget display;
    CDisplayEventFilter filter(&display);
    display.installEventFilter(&filter);
    QStringList order;
    // arg() prints the bool as a number, so false shows as 0.
    QObject::connect(&filter, &CDisplayEventFilter::FullScreenEnabled,
                     [&](bool on) { order << QString("FullScreenEnabled(%1)").arg(on); });
    QObject::connect(&filter, &CDisplayEventFilter::KeyPlusZoomIn, [&] { order << "KeyPlusZoomIn"; });
    QObject::connect(&filter, &CDisplayEventFilter::KeyPlusZoomOut, [&] { order << "KeyPlusZoomOut"; });
    // This signal comes from the base class of the filter and is raised by the mouse press below,
    // not by the keys.
    QObject::connect(&filter, &CWidgetEventFilter::WidgetSelected, [&](QWidget* widget) {
        order << (widget == &display ? "WidgetSelected(display)" : "WidgetSelected(?)");
    });
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&display, &press);
    }
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &click);
    EXPECT_EQ(order, QStringList({"FullScreenEnabled(0)", "KeyPlusZoomIn", "KeyPlusZoomOut",
                                  "WidgetSelected(display)"}));
    // The filter reports a key without consuming it: 4 sent, 4 received.
    EXPECT_EQ(display.keys, 4);
}

TEST_F(DisplayWindow, SelectingReportsTheDisplayAndNullLeavesNoCurrentSubWindow)
{
    auto* first = new QWidget;
    auto* second = new QWidget;
    window.AddDisplay(first, new QStatusBar, "one", QIcon(), 100, 100);
    window.AddDisplay(second, new QStatusBar, "two", QIcon(), 100, 100);
    // Attached after both adds, so selections they cause are not counted.
    QSignalSpy selected(&window, &kivocapture::WidgetSelected);
    window.SelectDisplay(first);
    EXPECT_EQ(window.GetForm().mdiArea->activeSubWindow(), SubWindowOf(first));
    // The number of emissions is left open; only the last one must name the display.
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).value<QWidget*>(), first);

    window.SelectDisplay(nullptr);
    EXPECT_EQ(window.GetForm().mdiArea->activeSubWindow(), nullptr);
    QWidget stranger;
    // Selecting a known display first makes the null result below the work of the unknown widget,
    // not a leftover.
    window.SelectDisplay(first);
    window.SelectDisplay(&stranger);
    EXPECT_EQ(window.GetForm().mdiArea->activeSubWindow(), nullptr);
}

TEST_F(DisplayWindow, RemoveHandsTheDisplayAndBarBackAndDeletesTheRest)
{
    auto display = std::make_unique<QWidget>();
    auto bar = std::make_unique<QStatusBar>();
    window.AddDisplay(display.get(), bar.get(), "Camera", QIcon(), 1600, 1200);
    // A QPointer turns null when its object is destroyed, which is how the deletion is observed
    // below.
    QPointer<QMdiSubWindow> sub = SubWindowOf(display.get());
    QPointer<QWidget> view = sub->widget();
    ASSERT_TRUE(sub->isMaximized());

    window.RemoveDisplay(display.get());
    window.RemoveDisplay(display.get()); // no longer registered: nothing
    // The display and the bar must be unparented before the view dies; as its children they would
    // be deleted with it, and again by the unique_ptrs.
    EXPECT_EQ(display->parent(), nullptr);
    EXPECT_EQ(bar->parent(), nullptr);
    // The sub-window must have left the area already, before pending deletions are run.
    EXPECT_TRUE(window.GetForm().mdiArea->subWindowList().isEmpty());
    DeleteLaterNow();
    EXPECT_TRUE(sub.isNull());
    EXPECT_TRUE(view.isNull());

    // Its keys no longer reach the window; a later display is maximized again.
    AllSignals spies(window);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape would emit FullScreenEnabled(false) if the display's keys were still connected to the
    // window.
    QCoreApplication::sendEvent(display.get(), &escape);
    EXPECT_TRUE(spies.fired().isEmpty());
    auto* next = new QWidget;
    window.AddDisplay(next, new QStatusBar, "Camera", QIcon(), 200, 200);
    EXPECT_TRUE(SubWindowOf(next)->isMaximized());
}

// Removing the maximized front window brings the next one to the front maximized, as it came; tiled
// windows stay tiled.
TEST_F(DisplayWindow, RemovingTheMaximizedFrontWindowMaximizesTheNext)
{
    QMdiArea* area = window.GetForm().mdiArea;
    // Removed displays and bars go back to their owner: these.
    std::unique_ptr<QWidget> displays[3];
    std::unique_ptr<QStatusBar> bars[3];
    for (int i = 0; i < 3; ++i) {
        displays[i] = std::make_unique<QWidget>();
        bars[i] = std::make_unique<QStatusBar>();
        window.AddDisplay(displays[i].get(), bars[i].get(), QString::number(i), QIcon(), 100, 100);
    }
    ASSERT_TRUE(SubWindowOf(displays[2].get())->isMaximized());
    window.RemoveDisplay(displays[2].get());
    DeleteLaterNow();
    ASSERT_EQ(area->subWindowList().size(), 2);
    // This order puts the most recently activated window last, so this is the front one.
    QMdiSubWindow* front = area->subWindowList(QMdiArea::ActivationHistoryOrder).last();
    EXPECT_TRUE(front->isMaximized());
    EXPECT_TRUE(area->viewport()->rect().contains(front->geometry()));

    // Tiling ends the maximized state, so from here a removal has none to pass on to the next
    // window.
    area->tileSubWindows();
    ASSERT_FALSE(SubWindowOf(displays[0].get())->isMaximized());
    window.RemoveDisplay(displays[1].get());
    DeleteLaterNow();
    EXPECT_FALSE(SubWindowOf(displays[0].get())->isMaximized());
    window.RemoveDisplay(displays[0].get());
    DeleteLaterNow();
}

TEST_F(DisplayWindow, ClosingASubWindowReportsItsDisplayAndTheControllerRemovesIt)
{
    auto display = std::make_unique<QWidget>();
    auto bar = std::make_unique<QStatusBar>();
    window.AddDisplay(display.get(), bar.get(), "Camera", QIcon(), 300, 200);
    QPointer<QMdiSubWindow> sub = SubWindowOf(display.get());
    // As the controller does: select the display's item, close it, which removes the display.
    QWidget* closed = nullptr;
    // RemoveDisplay runs inside sub->close() here, so destroying the sub-window at once would pull
    // it away from its own close handling.
    QObject::connect(&window, &kivocapture::DisplayClosed, [&](QWidget* widget) {
        closed = widget;
        window.RemoveDisplay(widget);
    });
    sub->close();
    DeleteLaterNow();
    EXPECT_EQ(closed, display.get());
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(display->parent(), nullptr); // alive, back with its owner
}

TEST_F(DisplayWindow, AnalysisDocksStartHiddenAndFloatingUnderTheirTitles)
{
    auto* histogram = new QWidget;
    auto* profile = new QWidget;
    window.AddHistogram("Camera 1", histogram);
    window.AddLineProfile("Camera 1", profile);
    QDockWidget* histogramDock = DockOf(histogram);
    QDockWidget* profileDock = DockOf(profile);
    ASSERT_NE(histogramDock, nullptr);
    ASSERT_NE(profileDock, nullptr);
    EXPECT_EQ(histogramDock->windowTitle(), "Camera 1 - Histogram");
    EXPECT_EQ(profileDock->windowTitle(), "Camera 1 - 1D Profile");
    EXPECT_TRUE(histogramDock->isFloating());
    EXPECT_EQ(histogramDock->allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_FALSE(histogramDock->isVisible());
    EXPECT_EQ(window.dockWidgetArea(histogramDock), Qt::NoDockWidgetArea);

    // The second argument means hidden, so false shows the dock.
    window.HideHistogram(histogram, false);
    EXPECT_TRUE(histogramDock->isVisible());
    EXPECT_FALSE(profileDock->isVisible());
    window.HideHistogram(histogram, true);
    EXPECT_FALSE(histogramDock->isVisible());
    window.HideLineProfile(profile, false);
    EXPECT_TRUE(profileDock->isVisible());
}

TEST_F(DisplayWindow, PressingADockSelectsItsWidgetAndClosingSelectsBeforeTheCloseSignal)
{
    auto* histogram = new QWidget;
    auto* profile = new QWidget;
    window.AddHistogram("Camera", histogram);
    window.AddLineProfile("Camera", profile);
    window.HideHistogram(histogram, false);
    window.HideLineProfile(profile, false);
    QStringList order;
    QObject::connect(&window, &kivocapture::WidgetSelected, [&](QWidget* widget) {
        order << (widget == histogram ? "WidgetSelected(histogram)"
                  : widget == profile ? "WidgetSelected(profile)"
                                      : "WidgetSelected(?)");
    });
    QObject::connect(&window, &kivocapture::HistogramClosed, [&] { order << "HistogramClosed"; });
    QObject::connect(&window, &kivocapture::LineProfileClosed, [&] { order << "LineProfileClosed"; });

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(DockOf(histogram), &press);
    // A floating dock's native frame reports a press as a non-client event, not as an ordinary
    // mouse press; both must select the widget.
    QMouseEvent frame(QEvent::NonClientAreaMouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(DockOf(profile), &frame);
    EXPECT_EQ(order, QStringList({"WidgetSelected(histogram)", "WidgetSelected(profile)"}));

    order.clear();
    DockOf(profile)->close();
    // A slot on the close signal that acts on the selected item depends on the selection coming
    // first.
    EXPECT_EQ(order, QStringList({"WidgetSelected(profile)", "LineProfileClosed"}));
    EXPECT_FALSE(DockOf(profile)->isVisible());
    order.clear();
    DockOf(histogram)->close();
    EXPECT_EQ(order, QStringList({"WidgetSelected(histogram)", "HistogramClosed"}));
}

TEST_F(DisplayWindow, RemovedAnalysisWidgetLeavesItsDockAndIsIgnoredAfterwards)
{
    auto histogram = std::make_unique<QWidget>();
    window.AddHistogram("Camera", histogram.get());
    window.HideHistogram(histogram.get(), false);
    QPointer<QDockWidget> dock = DockOf(histogram.get());
    window.RemoveHistogram(histogram.get());
    EXPECT_EQ(histogram->parent(), nullptr);
    DeleteLaterNow();
    EXPECT_TRUE(dock.isNull());

    AllSignals spies(window);
    // Each of these calls now gets a widget that is no longer registered and must do nothing: no
    // signal, and no showing of the bare widget.
    window.SelectHistogram(histogram.get());
    window.HideHistogram(histogram.get(), false);
    window.RemoveHistogram(histogram.get());
    EXPECT_FALSE(histogram->isVisible());
    EXPECT_TRUE(spies.fired().isEmpty());

    auto profile = std::make_unique<QWidget>();
    window.AddLineProfile("Camera", profile.get());
    window.HideLineProfile(profile.get(), false);
    window.SelectLineProfile(profile.get());
    window.RemoveLineProfile(profile.get());
    EXPECT_EQ(profile->parent(), nullptr);
}
