// The display view of a display sub-window.
#include "window/DisplayView.h"

#include <QStatusBar>

CDisplayView::CDisplayView(QWidget* display, QStatusBar* statusBar, QWidget* parent)
    : QMainWindow(parent), m_display(display), m_statusBar(statusBar)
{
    setCentralWidget(display);
    setStatusBar(statusBar);
}

CDisplayView::~CDisplayView() = default;
