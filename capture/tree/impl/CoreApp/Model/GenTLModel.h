// The Qt item model behind the capture application's device tree: producers, interfaces, devices
// and data streams of the last enumeration, laid out in the full or the simple layout, with the
// current (selected) row.
#pragma once

#include <QStandardItemModel>

#include <memory>
#include <string>

class CGenTLItem;
class CGenTLItemDevice;
class CGenTLItemStream;
class CGenTLWorker;
class CHardwareNode;
class CModelItem;
class CRefreshItem;
struct DeviceLocation;

// The role under which every GenTL row keeps a pointer to its mirror node.
constexpr int HardwareNodeRole = Qt::UserRole + 1;

// Lives on the GUI thread and is usable without any window. The enumeration runs on the worker's
// thread; the model rebuilds its rows from the producer factory's cached device list when it ends.
class CGenTLModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit CGenTLModel(QObject* parent = nullptr);
    ~CGenTLModel() override;

    // Queues one enumeration; returns at once.
    void Refresh();
    // The "Enumerating..." row at the top, animated, until the next rebuild.
    void ShowRefreshItem();
    void SetShowFullHardwareModel(bool full);
    bool IsSimpleHardwareModel() const { return m_simple; }

    void SelectItem(QStandardItem* item);
    void SelectIndex(const QModelIndex& index);
    // The first stream, file or sequence row, depth first; null when there is none.
    QStandardItem* GetFirstSelectableItem();
    QStandardItem* GetSelectedItem() const;
    CGenTLItemDevice* GetSelectedDevice() const;
    CGenTLItem* GetSelectedInterface() const;
    CGenTLItemStream* GetSelectedStream() const;

    std::string GetItemName(QStandardItem* item);
    std::string GetItemNameFromIndex(const QModelIndex& index);
    std::string GetCurrentDeviceName();
    std::string GetWindowTitle(CGenTLItem* item);
    // The row of the parent node of a GenTL row (a stream's device, a device's interface).
    CGenTLItem* GetParentDevice(QStandardItem* item) const;
    // The row of an index, a device with streams giving its first stream; null for headings.
    CModelItem* GetModelItemFromIndex(const QModelIndex& index);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    void UpdateQtModel();

signals:
    void RefreshingModel();
    void RefreshModelDone();
    void ModelChanged();
    void GenTLStreamSelected(CGenTLItemStream* current);
    void GenTLDeviceSelected(CGenTLItemDevice* current);
    void GenTLOtherSelected(CGenTLItem* current);
    void ItemOtherSelected();
    void GenTLItemAboutToClose(CGenTLItem* item);
    void GenTLItemClosed(CGenTLItem* item);

private:
    void RemoveVanished(const std::vector<DeviceLocation>& locations, bool& removedCurrent);
    void AddNew(const std::vector<DeviceLocation>& locations);
    CHardwareNode* FindDeviceNode(const DeviceLocation& location) const;
    CHardwareNode* AddDeviceLocation(const DeviceLocation& location, CHardwareNode* previous);
    // Takes every row out of the Qt tree without deleting any.
    void DetachAllRows();
    void Layout();
    void LayoutFullModel();
    void LayoutSimpleModel();
    // Closes the row of the node and its subtree, children first; the node is then destroyed.
    void CloseAndDestroy(std::unique_ptr<CHardwareNode> node, bool& removedCurrent);

    CModelItem* m_currentItem = nullptr;
    std::unique_ptr<CGenTLWorker> m_worker;
    std::unique_ptr<CHardwareNode> m_hardwareRoot;
    std::unique_ptr<CRefreshItem> m_refreshItem;
    bool m_simple = false;
    bool m_refreshing = false;
};
