// Event filter of a display widget: Escape leaves full screen, plus and minus zoom; the keys still
// reach the display.
#pragma once

#include "window/WidgetEventFilter.h"

class CDisplayEventFilter : public CWidgetEventFilter {
    Q_OBJECT
public:
    explicit CDisplayEventFilter(QWidget* display);
    ~CDisplayEventFilter() override;

signals:
    void FullScreenEnabled(bool enabled);
    void KeyPlusZoomIn();
    void KeyPlusZoomOut();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};
