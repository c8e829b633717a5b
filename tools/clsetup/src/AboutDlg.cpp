// CAboutDlg: program icon, name and version, OK.
#include "AboutDlg.h"

#include "Icon.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clsetup {

// Lays out the icon and version text above an OK button that closes the dialog through accept();
// Qt frees the widgets along with the dialog.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Portwise");
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    // Created without a parent; addLayout below hands it to the dialog's main layout.
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(new QLabel("Varnholt Portwise, Version 1.0.0", this), 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

} // namespace clsetup
