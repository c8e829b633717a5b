// The about dialog's controller.
#include "About/AboutDialogController.h"

#include "About/AboutDialogModel.h"
#include "About/AboutDialogView.h"

#include <QTableView>
#include <QTextBrowser>

// Builds the about dialog once and runs it modally on demand. Either side may end the view: its
// parent widget, after which the destroyed signal makes m_view let go, or this controller's
// destructor. ShowDialog does nothing once the view is gone.
CAboutDialogController::CAboutDialogController(QWidget* parentWidget, QObject* parent)
    : QObject(parent), m_view(std::make_unique<CAboutDialogView>(parentWidget)),
      m_model(new CAboutDialogModel(this))
{
    m_view->GetDescriptionText()->setHtml(CAboutDialogModel::AboutText());
    m_view->GetDescriptionText()->setOpenExternalLinks(true);
    m_view->GetTableView()->setModel(m_model);
    // The parent widget may take the dialog with it first.
    connect(m_view.get(), &QObject::destroyed, this, [this] { (void)m_view.release(); });
}

CAboutDialogController::~CAboutDialogController()
{
    if (m_view) {
        // Deleting the view emits destroyed, so the handler that releases m_view is cut off first.
        disconnect(m_view.get(), &QObject::destroyed, this, nullptr);
        m_view.reset();
    }
}

void CAboutDialogController::ShowDialog()
{
    if (!m_view)
        return;
    m_model->UpdateModules();
    // The sizes are computed from the cells, so this must follow the refill.
    m_view->GetTableView()->resizeColumnsToContents();
    m_view->GetTableView()->resizeRowsToContents();
    m_view->exec();
}
