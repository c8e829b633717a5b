// The event table's view: context menu for time-stamp format and all events, and a real Reset
// button in the hovered cell of the Reset column.
#pragma once

#include <QAction>
#include <QPersistentModelIndex>
#include <QTableView>

class CEventTableView : public QTableView {
    Q_OBJECT
public:
    explicit CEventTableView(QWidget* parent = nullptr);
    ~CEventTableView() override;

    void setModel(QAbstractItemModel* model) override;
    // The timestamp action names the format it switches to.
    void SetTimestampActionText(bool checked);

signals:
    void ToggleTimestampFormat(bool checked);
    void ResetAll(bool checked);
    void SetEnableAll(bool checked);
    void hoveredIndexChanged(QModelIndex index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPersistentModelIndex m_hoveredIndex;
    QAction* m_timestampAction;
    QAction* m_resetAction;
    QAction* m_disableAction;
    QAction* m_enableAction;
};
