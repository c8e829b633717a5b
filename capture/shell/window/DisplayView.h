// The window that holds one display and its status bar inside a display sub-window.
#pragma once

#include <QMainWindow>

class QStatusBar;

class CDisplayView : public QMainWindow {
public:
    // Both widgets become the view's: the display its central widget, the bar its status bar.
    CDisplayView(QWidget* display, QStatusBar* statusBar, QWidget* parent = nullptr);
    ~CDisplayView() override;

    QWidget* GetDisplay() const { return m_display; }
    QStatusBar* GetStatusBar() const { return m_statusBar; }

private:
    QWidget* m_display;
    QStatusBar* m_statusBar;
};
