// Event filter of an analysis dock (and base of the display filters): presses and closes become
// WidgetSelected and WidgetClosed of the watched widget.
#pragma once

#include <QObject>

class QWidget;

class CWidgetEventFilter : public QObject {
    Q_OBJECT
public:
    // The watched widget is the one the signals name, not the object the filter sits on.
    explicit CWidgetEventFilter(QWidget* widget);
    ~CWidgetEventFilter() override;

    QWidget* GetWidget() const { return m_widget; }

signals:
    void WidgetClosed(QWidget* widget);
    void WidgetSelected(QWidget* widget);

protected:
    // Never consumes the event.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* m_widget; // not owned
};
