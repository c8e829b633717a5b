// The main window's display sub-windows and analysis docks with their event filters.
#include "window/KivoCaptureImpl.h"

#include "window/DisplayEventFilter.h"
#include "window/DisplayView.h"
#include "window/MdiSubWindowEventFilter.h"

#include <CDisplay.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

#include <algorithm>

// Keeps each display in an MDI sub-window and each analysis widget in a floating dock, and passes
// what their event filters and the displays report on as the main window's own signals. Adding
// builds the container, installs the filters and records both in a map keyed by the widget;
// selecting, hiding and removing start from a lookup there and tolerate an unknown widget.
// Histograms and line profiles share one dock map and differ only in title suffix and close
// signal. Removing hands the widget back undeleted, so a container has to be emptied before it is
// deleted.
QWidget* kivocapture::CImpl::DisplayOfSubWindow(QMdiSubWindow* subWindow)
{
    auto* view = dynamic_cast<CDisplayView*>(subWindow->widget());
    return view ? view->GetDisplay() : nullptr;
}

void kivocapture::AddDisplay(QWidget* display, QStatusBar* statusBar, QString title, const QIcon& icon,
                             int width, int height)
{
    // Emitted on every call, before the sub-window exists.
    emit FirstDisplayCreated();
    auto* view = new CDisplayView(display, statusBar);
    QMdiSubWindow* subWindow = m_ui.mdiArea->addSubWindow(view);
    subWindow->setWindowTitle(title);
    subWindow->setWindowIcon(icon);
    subWindow->setFocusPolicy(Qt::ClickFocus);

    auto* subWindowFilter = new CMdiSubWindowEventFilter(display, icon);
    connect(subWindowFilter, &CWidgetEventFilter::WidgetClosed, this, &kivocapture::DisplayClosed);
    auto* displayFilter = new CDisplayEventFilter(display);
    connect(displayFilter, &CDisplayEventFilter::FullScreenEnabled, this, &kivocapture::FullScreenEnabled);
    connect(displayFilter, &CDisplayEventFilter::KeyPlusZoomIn, this, &kivocapture::ZoomIn);
    connect(displayFilter, &CDisplayEventFilter::KeyPlusZoomOut, this, &kivocapture::ZoomOut);
    // One filter watches the sub-window's frame, the other the display inside it. Both are
    // recorded below because RemoveDisplay has to take them off again.
    subWindow->installEventFilter(subWindowFilter);
    display->installEventFilter(displayFilter);

    // A widget of another class is still shown, only without the context menu and wheel zoom
    // connections.
    if (auto* imageDisplay = qobject_cast<CDisplay*>(display)) {
        connect(imageDisplay, &CDisplay::DisplayContextMenuRequested, this,
                &kivocapture::ShowDisplayContextMenu);
        connect(imageDisplay, &CDisplay::WheelZoomIn, this, &kivocapture::ZoomIn);
        connect(imageDisplay, &CDisplay::WheelZoomOut, this, &kivocapture::ZoomOut);
    }

    // The first size is the one the sub-window returns to when shown normal.
    subWindow->resize(std::min(width, 640), std::min(height, 480));
    // Has to follow the resize. Width and height are capped separately, so 1920 x 1080 becomes 640
    // x 480 and 320 x 1000 becomes 320 x 480.
    subWindow->showMaximized();
    m_d->displays[display] = {subWindow, displayFilter, subWindowFilter};
}

void kivocapture::RemoveDisplay(QWidget* display)
{
    auto found = m_d->displays.find(display);
    if (found == m_d->displays.end())
        return;
    const CImpl::DisplayRecord record = found->second;
    // Read before showNormal clears the state; it decides at the end whether another sub-window is
    // maximized instead.
    const bool maximized = record.subWindow->isMaximized();
    if (maximized)
        record.subWindow->showNormal();
    // This leaves the sub-window without a parent, so the deleteLater below is what frees it.
    m_ui.mdiArea->removeSubWindow(record.subWindow);
    // Fetched before setWidget(nullptr), after which the sub-window no longer knows its view.
    auto* view = dynamic_cast<CDisplayView*>(record.subWindow->widget());
    record.subWindow->setWidget(nullptr);
    record.subWindow->removeEventFilter(record.subWindowFilter);
    display->removeEventFilter(record.displayFilter);
    // The display lives on after this call, so its connections to the main window are cut here;
    // those of the filters end when the filters are deleted.
    if (auto* imageDisplay = qobject_cast<CDisplay*>(display))
        disconnect(imageDisplay, nullptr, this, nullptr);
    if (view) {
        // The display and its bar go back to their owner; the empty view goes.
        view->takeCentralWidget();
        // A bar that is still the view's child would be deleted with it. One that has another
        // parent by now is left there.
        if (QStatusBar* bar = view->GetStatusBar(); bar && bar->parent() == view)
            bar->setParent(nullptr);
        view->deleteLater();
    }
    record.subWindowFilter->deleteLater();
    record.displayFilter->deleteLater();
    record.subWindow->deleteLater();
    m_d->displays.erase(found);
    // Showing the removed one normal left the others in their first, small places (some mostly
    // outside the area): the one that comes to the front is maximized, as an added one is.
    if (maximized)
        MaximizeFrontSubWindow();
}

void kivocapture::MaximizeFrontSubWindow()
{
    // In this order the most recently activated sub-window comes last, which makes last() the
    // fallback when none is active.
    const QList<QMdiSubWindow*> left = m_ui.mdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    if (left.isEmpty())
        return;
    // Maximized without being activated: activating would move the tree's selection to its item.
    QMdiSubWindow* front = m_ui.mdiArea->activeSubWindow() ? m_ui.mdiArea->activeSubWindow() : left.last();
    front->showMaximized();
}

void kivocapture::SelectDisplay(QWidget* display)
{
    auto found = m_d->displays.find(display);
    m_ui.mdiArea->setActiveSubWindow(found == m_d->displays.end() ? nullptr : found->second.subWindow);
}

void kivocapture::AddHistogram(const QString& title, QWidget* histogram)
{
    AddAnalysisDock(title, histogram, " - Histogram", &kivocapture::HistogramClosed);
}

void kivocapture::AddLineProfile(const QString& title, QWidget* profile)
{
    AddAnalysisDock(title, profile, " - 1D Profile", &kivocapture::LineProfileClosed);
}

void kivocapture::HideHistogram(QWidget* histogram, bool hidden)
{
    HideAnalysisDock(histogram, hidden);
}

void kivocapture::HideLineProfile(QWidget* profile, bool hidden)
{
    HideAnalysisDock(profile, hidden);
}

void kivocapture::SelectHistogram(QWidget* histogram)
{
    SelectAnalysisDock(histogram);
}

void kivocapture::SelectLineProfile(QWidget* profile)
{
    SelectAnalysisDock(profile);
}

void kivocapture::RemoveHistogram(QWidget* histogram)
{
    RemoveAnalysisDock(histogram);
}

void kivocapture::RemoveLineProfile(QWidget* profile)
{
    RemoveAnalysisDock(profile);
}

void kivocapture::AddAnalysisDock(const QString& title, QWidget* widget, const char* titleSuffix,
                                  void (kivocapture::*closeSignal)())
{
    auto* dock = new QDockWidget(this);
    dock->setWidget(widget);
    // With no allowed area the operator cannot dock it into the main window; it stays floating.
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    dock->setFloating(true);
    dock->hide();
    // A title "A" becomes "A - Histogram" or "A - 1D Profile".
    dock->setWindowTitle(title + QLatin1String(titleSuffix));
    auto* filter = new CWidgetEventFilter(widget);
    connect(filter, &CWidgetEventFilter::WidgetSelected, this, &kivocapture::WidgetSelected);
    connect(filter, &CWidgetEventFilter::WidgetClosed, this, closeSignal);
    // The filter sits on the dock, so it is the dock's events it sees, although it was built with
    // the widget.
    dock->installEventFilter(filter);
    m_d->docks[widget] = {dock, filter};
}

void kivocapture::HideAnalysisDock(QWidget* widget, bool hidden)
{
    auto found = m_d->docks.find(widget);
    if (found != m_d->docks.end())
        found->second.dock->setHidden(hidden);
}

void kivocapture::SelectAnalysisDock(QWidget* widget)
{
    auto found = m_d->docks.find(widget);
    if (found != m_d->docks.end())
        found->second.dock->setFocus(Qt::OtherFocusReason);
}

void kivocapture::RemoveAnalysisDock(QWidget* widget)
{
    auto found = m_d->docks.find(widget);
    if (found == m_d->docks.end())
        return;
    const CImpl::DockRecord record = found->second;
    record.dock->setWidget(nullptr);
    // Clearing the dock's widget does not by itself change the parent; without this the widget
    // would be deleted together with the dock.
    widget->setParent(nullptr);
    removeDockWidget(record.dock);
    record.dock->removeEventFilter(record.filter);
    // Deletion waits for the event loop, so a removal triggered from one of the filter's own
    // signals can still return through it.
    record.filter->deleteLater();
    record.dock->deleteLater();
    m_d->docks.erase(found);
}
