// The event table's view.
#include "impl/Events/EventTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

// Shows the event table and turns its context menu into signals; the view changes no event itself.
// The menu's actions are made once and emit ToggleTimestampFormat, ResetAll or SetEnableAll, which
// the owner connects to the model. Mouse movement opens a real Reset button in the hovered cell of
// column 4 and closes it again, so at most one is open through hovering.
CEventTableView::CEventTableView(QWidget* parent)
    : QTableView(parent), m_timestampAction(new QAction(tr("Timestamps relative to time now"), this)),
      m_resetAction(new QAction(tr("Reset all events"), this)),
      m_disableAction(new QAction(tr("Disable all events"), this)),
      m_enableAction(new QAction(tr("Enable all events"), this))
{
    m_timestampAction->setCheckable(true);
    m_timestampAction->setChecked(false);
    connect(m_timestampAction, &QAction::triggered, this, &CEventTableView::ToggleTimestampFormat);
    // The action is checkable, so triggered carries the new state: true means relative times are
    // now shown and the text offers absolute ones.
    connect(m_timestampAction, &QAction::triggered, this, &CEventTableView::SetTimestampActionText);
    connect(m_resetAction, &QAction::triggered, this, &CEventTableView::ResetAll);
    connect(m_disableAction, &QAction::triggered, this, [this] { emit SetEnableAll(false); });
    connect(m_enableAction, &QAction::triggered, this, [this] { emit SetEnableAll(true); });
    setAttribute(Qt::WA_MouseTracking);
    setObjectName("EventTableView");
    setContentsMargins(0, 0, 0, 0);
}

CEventTableView::~CEventTableView() = default;

void CEventTableView::SetTimestampActionText(bool checked)
{
    m_timestampAction->setText(checked ? tr("Timestamps as absolute date / time")
                                       : tr("Timestamps relative to time now"));
}

// Settings that name a section must follow the base call, because the header has no sections
// before it has a model.
void CEventTableView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    resizeColumnsToContents();
    setAlternatingRowColors(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clicks and keys open no editor; the Reset button is opened by mouseMoveEvent instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    setSortingEnabled(true);

    QHeaderView* horizontal = horizontalHeader();
    horizontal->setCascadingSectionResizes(true);
    horizontal->setMinimumSectionSize(31);
    horizontal->setStretchLastSection(true);
    horizontal->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise overwrite it. It needs a model
    // with at least five columns.
    horizontal->setSectionResizeMode(4, QHeaderView::Fixed);

    QHeaderView* vertical = verticalHeader();
    vertical->setVisible(false);
    vertical->setDefaultSectionSize(22);
    vertical->setMinimumSectionSize(22);
    vertical->setSectionResizeMode(QHeaderView::ResizeToContents);
    vertical->setStretchLastSection(false);
    resizeRowsToContents();
}

void CEventTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // Moving within one Reset cell changes nothing, so its button is not rebuilt. Going from row 2
    // to row 3 in column 4 closes the button of row 2 and opens one in row 3.
    if (index != m_hoveredIndex) {
        if (m_hoveredIndex.isValid())
            closePersistentEditor(m_hoveredIndex);
        if (index.isValid() && index.column() == 4) {
            openPersistentEditor(index);
            m_hoveredIndex = index;
        } else {
            // Only cells of column 4 are remembered; over any other cell the index is invalid and
            // there is nothing to close later.
            m_hoveredIndex = QPersistentModelIndex();
        }
    }
    emit hoveredIndexChanged(index);
    QTableView::mouseMoveEvent(event);
}

// Leaving the table brings no further move event to close the button, so it is closed here.
void CEventTableView::leaveEvent(QEvent* event)
{
    if (m_hoveredIndex.isValid())
        closePersistentEditor(m_hoveredIndex);
    m_hoveredIndex = QPersistentModelIndex();
    QTableView::leaveEvent(event);
}

void CEventTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu lives only for this call. The actions belong to the view, so they outlast it and
    // keep their checked state.
    QMenu menu(this);
    menu.addAction(m_timestampAction);
    menu.addAction(m_resetAction);
    menu.addAction(m_enableAction);
    menu.addAction(m_disableAction);
    menu.exec(event->globalPos());
}
