// Icon switching of a display sub-window on maximize and restore.
#include "window/MdiSubWindowEventFilter.h"

#include <QEvent>
#include <QMdiSubWindow>

// Watches a sub-window's state changes, swaps its icon when the maximized state flips, and hands
// every event on to the base filter, which turns presses and closes into signals.
CMdiSubWindowEventFilter::CMdiSubWindowEventFilter(QWidget* display, const QIcon& icon)
    : CWidgetEventFilter(display), m_normalIcon(icon), m_maximizedIcon(":/kivocapture/KC-Transparent.png")
{
}

CMdiSubWindowEventFilter::~CMdiSubWindowEventFilter() = default;

bool CMdiSubWindowEventFilter::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (auto* subWindow = qobject_cast<QMdiSubWindow*>(object)) {
            const bool maximized = subWindow->isMaximized();
            // Acts on a flip only: minimizing from normal leaves m_maximized false and the icon
            // untouched.
            if (maximized != m_maximized) {
                m_maximized = maximized;
                subWindow->setWindowIcon(maximized ? m_maximizedIcon : m_normalIcon);
            }
        }
    }
    return CWidgetEventFilter::eventFilter(object, event);
}
