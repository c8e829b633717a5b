// The two-column tree ("Feature", "Value") of one GenICam node map: one row per feature under its
// category, built once; a refresh pass re-reads only the items queued since the last pass.
#pragma once

#include <GenApi/GenApi.h>

#include <QList>
#include <QStandardItemModel>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFeatureBrowserModelItem;
class CFeatureBrowserModelItemCategory;

class CFeatureBrowserModel : public QStandardItemModel {
    Q_OBJECT
public:
    // Builds the whole tree from the node "Root" of the map (a map without it throws the run
    // time's LogicalErrorException). A feature failing while its row is built is reported as
    // Information and left out. name: the module name, the source of the model's reports.
    CFeatureBrowserModel(std::string name, GenApi::CNodeMapRef nodeMap, QObject* parent = nullptr);
    ~CFeatureBrowserModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Role 1005 answers the show-debug-info flag for any index; otherwise the item's own data.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Writes through the item's setData under a wait cursor; false when nothing was set.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A value cell is editable exactly while its record's access mode is writable.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Queues every value item for the first refresh and connects their RefreshItem signals.
    // Called once by the creator after construction.
    void ConnectItems();
    // Drops every cached value of the node map inside a model reset.
    void ForceRefresh();
    void SetDebugInfo(bool showDebugInfo);
    bool GetDebugInfo() const { return m_showDebugInfo; }
    const std::string& GetName() const { return m_name; }
    GenApi::CNodeMapRef GetNodeMap() const { return m_nodeMap; }

signals:
    // A refresh pass ended normally (not aborted).
    void RefreshDone();

public slots:
    // One refresh pass over the items queued since the previous one (any thread).
    void Refresh();
    // A running pass stops before its next item; no RefreshDone follows.
    void SetAbortRefresh(bool abortRefresh);
    void QueueItemForRefresh(CFeatureBrowserModelItem* item);

private:
    // The rows of the root category's features, each with the rows of its own below it.
    QList<QList<QStandardItem*>> BuildFeatureRows(CFeatureBrowserModelItem& root);
    void RefreshItems();
    // Tells the views about the cells a pass read: one dataChanged per run of neighbouring rows,
    // delivered on the model's thread.
    void AnnounceChanges(const std::vector<QModelIndex>& changed);

    GenApi::CNodeMapRef m_nodeMap;
    std::unique_ptr<CFeatureBrowserModelItemCategory> m_rootItem;
    std::string m_name;
    std::mutex m_lock; // guards the pending list
    // The items queued since the last pass (in any order, maybe more than once) and the items of
    // the pass running (sorted, each once).
    std::vector<CFeatureBrowserModelItem*> m_pending;
    std::vector<CFeatureBrowserModelItem*> m_working;
    std::atomic<bool> m_abortRefresh{false};
    std::atomic<bool> m_showDebugInfo{false};
};
