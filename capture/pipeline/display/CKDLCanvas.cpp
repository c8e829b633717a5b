// The surface one display draws on: a native child window that passes its mouse and wheel events on
// as signals.
#include "CKDLCanvas.h"

#include <QMouseEvent>
#include <QWheelEvent>

CKDLCanvas::CKDLCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NativeWindow);
    // Makes the native window now, so that a display can be initialised on it before it is shown.
    winId();
}

// The receivers are connected directly and read the event before the handler returns; the events
// go no further than the canvas.
void CKDLCanvas::mousePressEvent(QMouseEvent* event)
{
    emit MousePressReleaseEvent(event, true);
}

void CKDLCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    emit MousePressReleaseEvent(event, false);
}

void CKDLCanvas::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseEvent(event);
}

void CKDLCanvas::wheelEvent(QWheelEvent* event)
{
    emit WheelEvent(event);
}

void CKDLCanvas::resizeEvent(QResizeEvent*)
{
    // The Qt renderer's drawing widget takes its back-buffer size.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->adjustSize();
}
