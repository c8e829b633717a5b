// A widget that shows a native window of someone else (an X window id) inside itself.
#pragma once

#include "WinHostExport.h"

#include <QPointer>
#include <QWidget>

class QWindow;

class WINHOST_API QWinHost : public QWidget {
public:
    explicit QWinHost(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Gives the embedded window back to the screen's root first: it belongs to its maker, and an X
    // window dies with the window it is a child of.
    ~QWinHost() override;

    // Embeds the window (0 removes the one embedded before, giving it back to the root).
    void setWindow(WId window);
    WId nativeWindow() const { return m_nativeWindow; }

private:
    void release();

    WId m_nativeWindow = 0;
    QPointer<QWindow> m_window;
    QPointer<QWidget> m_container;
};
