// Keys of the register console's input line.
#include "CommandLineView.h"

#include "CommandLineController.h"

#include <QKeyEvent>

CCommandLineView::CCommandLineView(CCommandLineController* controller, QWidget* parent)
    : QLineEdit(parent), m_controller(controller)
{
}

void CCommandLineView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The history keys never reach the line edit (it would move the cursor).
        if (!m_controller)
            return;
        const std::string command =
            key == Qt::Key_Up ? m_controller->GetPreviousCommand() : m_controller->GetNextCommand();
        if (!command.empty())
            setText(QString::fromStdString(command));
        return;
    }
    if (m_controller && (key == Qt::Key_Return || key == Qt::Key_Enter))
        m_controller->AddToHistory(text().toStdString());
    QLineEdit::keyPressEvent(event);
}
