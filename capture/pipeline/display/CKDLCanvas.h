// The surface one display draws on: a native child window that passes its mouse and wheel events on
// as signals.
#pragma once

#include <QWidget>

class QMouseEvent;
class QWheelEvent;

class CKDLCanvas : public QWidget {
    Q_OBJECT
public:
    // The native window exists from here on (winId), before the canvas is shown.
    explicit CKDLCanvas(QWidget* parent);

    // The renderers draw into the native window themselves: Qt paints nothing here.
    QPaintEngine* paintEngine() const override { return nullptr; }

signals:
    void MouseEvent(QMouseEvent* event);
    void MousePressReleaseEvent(QMouseEvent* event, bool fPress);
    void WheelEvent(QWheelEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
