// The host window's stand-in widget: transient parent and centre for the windows parented to it.
#include "QWinWidget.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// The window's rectangle in root coordinates, asked of the X server now (the host may have moved
// since Qt last looked). Empty when the window is gone or there is no display.
QRect RootGeometry(WId window)
{
    QRect rect;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const auto id = static_cast<xcb_window_t>(window);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        if (geometry) {
            xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
            if (origin)
                rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            free(origin);
            free(geometry);
        }
    }
    xcb_disconnect(connection);
    return rect;
}

} // namespace

QWinWidget::QWinWidget(WId hostWindow) : QWidget(nullptr), m_hostWindow(hostWindow)
{
    if (hostWindow != 0)
        m_host.reset(QWindow::fromWinId(hostWindow));
}

QWinWidget::~QWinWidget() = default;

void QWinWidget::center()
{
    QRect host = m_hostWindow != 0 ? RootGeometry(m_hostWindow) : QRect();
    if (host.isEmpty()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            host = screen->availableGeometry();
    }
    // Only the widget's record moves: it stays hidden and gets no window of its own.
    setGeometry(host);
}

bool QWinWidget::event(QEvent* event)
{
    // Each widget that becomes a child is watched for its first showing.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::ChildRemoved) {
        static_cast<QChildEvent*>(event)->child()->removeEventFilter(this);
    }
    return QWidget::event(event);
}

bool QWinWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A window's show event comes after its native window exists and before it is mapped: what is
    // set here is what the window manager reads at mapping.
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() != QEvent::Show || !widget->isWindow())
        return QWidget::eventFilter(watched, event);
    if (m_host && widget->windowHandle() && widget->windowHandle()->transientParent() != m_host.get())
        widget->windowHandle()->setTransientParent(m_host.get());
    // A window placed by nobody opens centred over this widget. The client area is placed (not
    // the frame, whose size is unknown before the window manager has framed the window), so it
    // lands centred with a window manager and without one.
    if (!widget->testAttribute(Qt::WA_Moved) && !geometry().isEmpty()) {
        QRect placed(QPoint(0, 0), widget->size());
        placed.moveCenter(geometry().center());
        widget->setGeometry(placed);
    }
    return QWidget::eventFilter(watched, event);
}
