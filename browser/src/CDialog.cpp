// The feature browser's dialog.
#include "CDialog.h"

#include <QCloseEvent>
#include <QVBoxLayout>

CDialog::CDialog(QWidget* content, QWidget* parent) : QDialog(parent)
{
    // Closing the last window must not end the host's application, nor delete the dialog before
    // it was shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    if (content)
        layout->addWidget(content);
}

void CDialog::reject()
{
    close();
}

void CDialog::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
    emit ClosedClicked();
}
