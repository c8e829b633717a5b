// The board information dialog.
#include "BoardInfo/BoardInfoView.h"

#include "BoardInfo/BoardInfoModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

// Shows a model's boards in a read-only tree and turns the Copy key into a signal, leaving the
// copying itself to whoever is connected.
CBoardInfoView::CBoardInfoView(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_ui.label = new QLabel(tr("Board(s) found in the system:"), this);
    m_ui.treeView = new QTreeView(this);
    m_ui.treeView->setObjectName("treeViewBoardInfo");
    m_ui.treeView->header()->hide();
    m_ui.treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui.treeView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_ui.treeView->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_ui.label);
    layout->addWidget(m_ui.treeView);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(512, 320);
}

void CBoardInfoView::SetModel(CBoardInfoModel* model)
{
    // Expanding and sizing work on the rows present at this moment, so the model has to be filled
    // before it is passed in.
    m_ui.treeView->setModel(model);
    m_ui.treeView->expandAll();
    for (int column = 0; column < model->columnCount(); ++column)
        m_ui.treeView->resizeColumnToContents(column);
}

void CBoardInfoView::keyPressEvent(QKeyEvent* event)
{
    // The event is not handed on to QDialog, whose handler would otherwise close the dialog on
    // Escape.
    if (event->matches(QKeySequence::Copy))
        emit CopyToClipboard();
}
