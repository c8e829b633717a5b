// The board information dialog's controller.
#include "BoardInfo/BoardInfoController.h"

#include "BoardInfo/BoardInfoModel.h"
#include "BoardInfo/BoardInfoView.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

// Creates the model, which reads the boards while being constructed, and hands it to the view
// already filled, so the view can expand and size its tree at once. The menu action and the view's
// key signal both end in OnCopyToClipboard, which takes the model's plain text and not the tree's
// contents.
CBoardInfoController::CBoardInfoController(const std::list<DeviceLocation>& devices, CBoardInfoView* view,
                                           QObject* parent)
    : QObject(parent), m_model(new CBoardInfoModel(devices, this)), m_view(view)
{
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->SetModel(m_model);
    m_copyAction = new QAction(tr("&Copy to Clipboard"), this);
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setStatusTip("Copy to Clipboard");
    connect(m_copyAction, &QAction::triggered, this, &CBoardInfoController::OnCopyToClipboard);
    connect(m_view, &CBoardInfoView::CopyToClipboard, this, &CBoardInfoController::OnCopyToClipboard);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            &CBoardInfoController::OnCustomContextMenuRequested);
}

void CBoardInfoController::OnCopyToClipboard()
{
    QApplication::clipboard()->setText(m_model->ToString(), QClipboard::Clipboard);
}

void CBoardInfoController::OnCustomContextMenuRequested(const QPoint& position)
{
    // The menu lives on the stack because exec blocks until it closes; the action belongs to the
    // controller and outlives it.
    QMenu menu(m_view);
    menu.addAction(m_copyAction);
    // The position arrives in the view's own coordinates, while exec expects screen coordinates.
    menu.exec(m_view->mapToGlobal(position));
}
