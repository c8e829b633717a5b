// Presses and closes of a watched window as signals of its widget.
#include "window/WidgetEventFilter.h"

#include <QEvent>

CWidgetEventFilter::CWidgetEventFilter(QWidget* widget) : m_widget(widget) {}

CWidgetEventFilter::~CWidgetEventFilter() = default;

bool CWidgetEventFilter::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        emit WidgetSelected(m_widget);
        break;
    case QEvent::Close:
        // Selected first: the controller picks the widget's item before it treats the close.
        emit WidgetSelected(m_widget);
        emit WidgetClosed(m_widget);
        break;
    default:
        break;
    }
    return QObject::eventFilter(object, event);
}
