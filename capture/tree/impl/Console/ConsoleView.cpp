// The message console's widget.
#include "Console/ConsoleView.h"

#include "Console/ConsoleIcons.h"

#include <QKeyEvent>

CConsoleView::CConsoleView(QWidget* parent) : QWidget(parent)
{
    InitConsoleResources();
    // Creates the buttons and the table, so every line that touches them has to follow it.
    setupUi(this);
    infoButton->setIcon(GetErrorTypeIcon(0));
    warnButton->setIcon(GetErrorTypeIcon(1));
    errorButton->setIcon(GetErrorTypeIcon(2));
    connect(infoButton, &QToolButton::clicked, this, &CConsoleView::InfoClicked);
    connect(warnButton, &QToolButton::clicked, this, &CConsoleView::WarnClicked);
    connect(errorButton, &QToolButton::clicked, this, &CConsoleView::ErrorClicked);
    tableView->installEventFilter(this);
}

CConsoleView::~CConsoleView() = default;

void CConsoleView::keyPressEvent(QKeyEvent* event)
{
    // The base class is not called, so the event stays accepted and does not travel on to the
    // parent widget.
    if (event->matches(QKeySequence::Copy))
        emit CopyToClipboard();
}

bool CConsoleView::eventFilter(QObject* watched, QEvent* event)
{
    // The event type is tested before the cast, because only a KeyPress event is sure to be a
    // QKeyEvent here.
    if (watched == tableView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        emit CopyToClipboard();
        // Returning true ends the event's delivery, so the table never sees the key.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
