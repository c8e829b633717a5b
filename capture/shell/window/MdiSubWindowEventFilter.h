// Event filter of a display sub-window: while maximized the sub-window shows an empty icon (the MDI
// area draws it in the menu bar's corner), shown normal it gets its item's icon back.
#pragma once

#include "window/WidgetEventFilter.h"

#include <QIcon>

class CMdiSubWindowEventFilter : public CWidgetEventFilter {
    Q_OBJECT
public:
    CMdiSubWindowEventFilter(QWidget* display, const QIcon& icon);
    ~CMdiSubWindowEventFilter() override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QIcon m_normalIcon;
    QIcon m_maximizedIcon;
    bool m_maximized = false;
};
