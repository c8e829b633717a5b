// CHelpDlg: one static text and OK.
#include "HelpDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace clsetup {

CHelpDlg::CHelpDlg(const QString& text, QWidget* parent) : QDialog(parent), m_text(text)
{
    setWindowTitle("Portwise Help");
    // The dialog shows a copy without carriage returns, because the help text separates its
    // paragraphs with CR LF pairs. The member m_text is not touched, so Text() still returns the
    // text exactly as it was passed in.
    auto* label = new QLabel(QString(text).remove('\r'), this);
    label->setWordWrap(true);
    label->setMinimumWidth(420);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(buttons);
}

} // namespace clsetup
