// The about dialog.
#include "About/AboutDialogView.h"

#include "ui_AboutDialog.h"

#include <QAbstractButton>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitAboutResources()
{
    // The initializer of a local static runs once, so the resources are registered for the first
    // dialog and later dialogs skip it.
    static const bool done = [] {
        Q_INIT_RESOURCE(about);
        return true;
    }();
    (void)done;
}

CAboutDialogView::CAboutDialogView(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::AboutDialog>())
{
    InitAboutResources();
    m_ui->setupUi(this);
    // Must follow setupUi, which gives the form its size; fixed earlier, the default geometry
    // would be frozen instead.
    setFixedSize(geometry().size());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_ui->buttonBox, &QDialogButtonBox::clicked, this, &QDialog::accept);
}

// Defined here because unique_ptr needs the complete Ui::AboutDialog to delete it.
CAboutDialogView::~CAboutDialogView() = default;

QTableView* CAboutDialogView::GetTableView() const
{
    return m_ui->tableView;
}

QTextBrowser* CAboutDialogView::GetDescriptionText() const
{
    return m_ui->DescriptionText;
}
