// List model of the event table: one row per event manager, six columns.
#pragma once

#include "impl/Events/EventManager.h"

#include <QAbstractListModel>

#include <vector>

class CEventModel : public QAbstractListModel {
public:
    explicit CEventModel(QObject* parent = nullptr);
    ~CEventModel() override;

    // Takes ownership; rows follow on from the managers already held and are announced.
    void AddEventManagers(std::vector<CEventManager*> list);
    void OnUpdated(int row);
    // One whole-table change notice when an event arrived since the last call.
    void Refresh();
    void ResetAll();
    void SetEnableAll(bool enable);
    void Reset(const QModelIndex& index);

    virtual void SetTimestampRelative(bool relative) { m_relative = relative; }
    virtual bool IsTimestampRelative() const { return m_relative; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool IsValidIndex(const QModelIndex& index) const;
    QVariant DisplayData(CEventManagerBase& manager, int column) const;
    QVariant ToolTipData(CEventManagerBase& manager, int column) const;

    std::vector<CEventManagerBase*> m_managers;
    bool m_relative = false;
    bool m_changed = true;
    int m_columnCount = 6;
};
