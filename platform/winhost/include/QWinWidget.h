// A hidden top-level widget standing for a window of the host program (an X window id). Windows
// made with it as their parent get the host window as their transient parent, so the window
// manager keeps them above the host; center() places it over the host so that dialogs parented to
// it open centred over the host window.
#pragma once

#include "WinHostExport.h"

#include <QWidget>

#include <memory>

class QWindow;

class WINHOST_API QWinWidget : public QWidget {
public:
    // A host window of 0 stands for no window: children get no transient parent and centre on the
    // screen.
    explicit QWinWidget(WId hostWindow);
    ~QWinWidget() override;

    WId parentWindow() const { return m_hostWindow; }
    // Qt's handle of the host window (null without one).
    QWindow* hostWindowHandle() const { return m_host.get(); }

    // Gives this widget the host window's current geometry on the screen (without a host window:
    // the available geometry of the primary screen), so that its centre is the host's centre.
    void center();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WId m_hostWindow;
    std::unique_ptr<QWindow> m_host;
};
