// A native window of someone else shown inside a widget.
#include "QWinHost.h"

#include <QVBoxLayout>
#include <QWindow>

QWinHost::QWinHost(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QWinHost::~QWinHost()
{
    release();
}

void QWinHost::setWindow(WId window)
{
    release();
    if (window == 0)
        return;
    m_nativeWindow = window;
    m_window = QWindow::fromWinId(window);
    // The container owns the Qt handle of the window (never the X window itself).
    m_container = QWidget::createWindowContainer(m_window, this);
    layout()->addWidget(m_container);
}

void QWinHost::release()
{
    if (m_window) {
        m_window->setParent(nullptr); // back to the root, where its maker created it
        m_window->hide();
    }
    delete m_container.data();
    m_nativeWindow = 0;
}
