// The keys of a display as the main window's full-screen and zoom commands.
#include "window/DisplayEventFilter.h"

#include <QKeyEvent>

// Turns presses of Escape, plus and minus into full-screen and zoom signals, then passes the event
// on to the base filter, whose result decides whether the display still receives the key.
CDisplayEventFilter::CDisplayEventFilter(QWidget* display) : CWidgetEventFilter(display) {}

CDisplayEventFilter::~CDisplayEventFilter() = default;

bool CDisplayEventFilter::eventFilter(QObject* object, QEvent* event)
{
    // The cast to QKeyEvent below is valid only after this type check.
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            emit FullScreenEnabled(false);
            break;
        case Qt::Key_Plus:
            emit KeyPlusZoomIn();
            break;
        case Qt::Key_Minus:
            emit KeyPlusZoomOut();
            break;
        default:
            break;
        }
    }
    return CWidgetEventFilter::eventFilter(object, event);
}
