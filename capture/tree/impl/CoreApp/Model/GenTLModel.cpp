// The device tree model: rebuilding the mirror tree from the device list, the two layouts, the
// selection and the names of rows.
#include "GenTLModel.h"

#include "DeviceLocation.h"
#include "DeviceW.h"
#include "DisplayableItem.h"
#include "ExceptionSource.h"
#include "FileItem.h"
#include "GenTLItemDevice.h"
#include "GenTLItemInterface.h"
#include "GenTLItemStream.h"
#include "GenTLItemSystem.h"
#include "GenTLWorker.h"
#include "HardwareNode.h"
#include "ModelItemType.h"
#include "Preferences/PreferencesPort.h"
#include "RefreshItem.h"
#include "ReportError.h"
#include "RowIcons.h"
#include "StreamImageSequenceItem.h"
#include "TLFactory.h"
#include "VHLExceptions.h"

#include <QMetaObject>

#include <functional>
#include <list>
#include <vector>

namespace {

// Keeps the device tree twice: a mirror tree of nodes that own the GenTL rows, and the Qt tree
// that only shows them. A rebuild takes all rows out of the Qt tree, compares the nodes with the
// device list, closes and drops what vanished, adds what is new and lays the rows out again. Nodes
// that still match keep their rows, so open devices survive a rebuild and a change of layout. The
// current row is announced through one signal per row type, and the selection getters answer from
// it. Rebuilds that arrive during an opening or a start are held back.
const char* const kRefreshFailed = "Error attempting to refresh list of available Devices.";

// Must give the same string as the identifier CGenTLItemSystem builds from the producer's wide id,
// because nodes are looked up and kept by comparing the two.
QString ProducerId(const DeviceLocation& location)
{
    return QString::fromStdWString(location.tlInfo.GetWideId());
}

// Identifies an interface within its producer only; comparisons need the producer's identifier as
// well.
QString InterfaceId(const DeviceLocation& location)
{
    return QString::fromStdString(location.intInfo.GetId());
}

QString DeviceId(const DeviceLocation& location)
{
    return QString::fromStdString(location.devInfo.GetId());
}

// The node goes in as a plain void pointer and GetParentDevice casts it back to exactly
// CHardwareNode, so no other pointer type may be stored under this role.
void SetNode(CHardwareNode* node)
{
    node->GetItem()->setData(QVariant::fromValue(static_cast<void*>(node)), HardwareNodeRole);
}

// Tests the item itself before its children, so the topmost match in row order wins. Producer,
// interface and device rows are only passed through: a tree whose devices have no streams, files
// or sequences gives null.
QStandardItem* FirstSelectable(QStandardItem* item)
{
    const int type = item->type();
    if (type == ModelItemTypeStream || type == ModelItemTypeFile || type == ModelItemTypeImageSequence)
        return item;
    for (int row = 0; row < item->rowCount(); ++row)
        if (QStandardItem* child = item->child(row, 0))
            if (QStandardItem* found = FirstSelectable(child))
                return found;
    return nullptr;
}

} // namespace

namespace {

// The model keeps a reference to the owner of the preferences, not a copy, so the default
// constructor needs an empty owner that outlives every model; a temporary would leave the
// reference dangling.
const std::unique_ptr<CPreferencesPort>& NoPreferences()
{
    static const std::unique_ptr<CPreferencesPort> none;
    return none;
}

} // namespace

CGenTLModel::CGenTLModel(QObject* parent) : CGenTLModel(NoPreferences(), parent) {}

CGenTLModel::CGenTLModel(const std::unique_ptr<CPreferencesPort>& preferences, QObject* parent)
    : QStandardItemModel(parent), m_preferences(preferences), m_worker(std::make_unique<CGenTLWorker>()),
      m_hardwareRoot(std::make_unique<CHardwareNode>()),
      m_refreshItem(std::make_unique<CRefreshItem>("Enumerating...", 125))
{
    m_refreshItem->setSelectable(false);
    // The rows travel in signals, also queued ones.
    qRegisterMetaType<CGenTLItem*>();
    qRegisterMetaType<CGenTLItemDevice*>();
    qRegisterMetaType<CGenTLItemStream*>();
    qRegisterMetaType<CImageSequenceItem*>();
    // Owned by this pointer even while it stands in the Qt tree, so it has to be taken out of that
    // tree before either of them is destroyed.
    m_sequencesBranch = std::make_unique<QStandardItem>(CImageSequenceItem::Icon(), "Image Sequences");
    m_sequencesBranch->setSelectable(false);
    qRegisterMetaType<CFileItem*>();
    // Queued: the worker lives on its own thread; UpdateQtModel runs before RefreshModelDone arrives.
    connect(m_worker.get(), &CGenTLWorker::Working, this, &CGenTLModel::RefreshingModel);
    connect(m_worker.get(), &CGenTLWorker::Done, this, &CGenTLModel::OnEnumerationDone);
}

CGenTLModel::~CGenTLModel()
{
    // The worker first: no rebuild may arrive while the tree goes.
    m_worker.reset();
    // A QStandardItem deletes its children, but these rows belong to the nodes and the model's own
    // pointers; left in the Qt tree they would be deleted twice.
    DetachAllRows();
    // Sequence rows first; a recorded one's stream row forgets it before it goes.
    for (const auto& sequence : m_sequences)
        if (auto* recorded = dynamic_cast<CStreamImageSequenceItem*>(sequence.get()))
            if (recorded->GetStream())
                recorded->GetStream()->ClearRelatedSequence();
    m_sequences.clear();
    bool removedCurrent = false;
    // Takes the last producer until none is left, and each goes with its whole subtree. The flag
    // only satisfies the signature: the current row is forgotten below in any case.
    while (!m_hardwareRoot->GetChildren().empty())
        CloseAndDestroy(m_hardwareRoot->Remove(m_hardwareRoot->GetChildren().back().get()), removedCurrent);
    m_currentItem = nullptr;
    // Interfaces before their producers.
    m_openedInterfaces.clear();
    m_openedProducers.clear();
}

void CGenTLModel::OnEnumerationDone()
{
    if (RebuildsHeld()) {
        // A count, not a flag: two enumerations that end during one opening leave 2 here, for one
        // rebuild and two signals.
        ++m_heldDones;
        return;
    }
    UpdateQtModel();
    emit RefreshModelDone();
}

void CGenTLModel::Refresh()
{
    // Stays true until UpdateQtModel has run to its end; a held rebuild does not reset it.
    m_refreshing = true;
    // The slot is named by a string, so renaming it in the worker still compiles and fails only at
    // run time. The queued call makes it run on the worker's thread.
    QMetaObject::invokeMethod(m_worker.get(), "Start", Qt::QueuedConnection);
}

void CGenTLModel::ShowRefreshItem()
{
    // An item has a model only while it is in a tree, so a second call restarts the row without
    // inserting it twice.
    if (!m_refreshItem->model())
        invisibleRootItem()->insertRow(0, m_refreshItem.get());
    m_refreshItem->Start();
}

// While an opening or a start lets events run, a rebuild (the worker's end, above, or a direct call)
// only marks itself held: it may close and delete the rows those still use. The one that returns last
// applies it, once, with the RefreshModelDone each held end owes.
void CGenTLModel::UpdateQtModel()
{
    if (RebuildsHeld()) {
        m_rebuildHeld = true;
        return;
    }
    m_refreshItem->Stop();
    // Rows are taken out of the Qt tree before any is deleted, so no view sees a deleted row.
    DetachAllRows();
    bool removedCurrent = false;
    // A failure is reported and the rebuild goes on: the rows are already detached, and without
    // the layout below the tree would stay empty. If the device list itself cannot be read, the
    // old nodes are shown again unchanged.
    try {
        const std::list<DeviceLocation> list = CTLFactory::GetInstance()->GetDeviceList();
        const std::vector<DeviceLocation> locations(list.begin(), list.end());
        // Removal has to come first. A device that went from one stream to two is dropped here and
        // then added with two stream rows; the other way round, AddNew would find it by its
        // identifier and leave it alone.
        RemoveVanished(locations, removedCurrent);
        AddNew(locations);
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException(kRefreshFailed, "Unknown Error."));
    }
    Layout();
    emit ModelChanged();
    if (removedCurrent)
        m_currentItem = nullptr;
    // Announces the surviving current row again, since its row was taken out and put back. With no
    // current row this returns at once and emits nothing.
    SelectItem(m_currentItem);
    m_refreshing = false;
}

// Works from devices up to producers, closing each node that no location names any more; an empty
// list therefore removes everything. The loops count down because removing a child shifts those
// behind it: with three children the indexes are 2, 1, 0, and with none the body is not entered.
void CGenTLModel::RemoveVanished(const std::vector<DeviceLocation>& locations, bool& removedCurrent)
{
    // An interface is identified within its producer: it stays while its own producer lists it.
    for (size_t s = m_hardwareRoot->GetChildren().size(); s-- > 0;) {
        CHardwareNode* system = m_hardwareRoot->GetChildren()[s].get();
        const QString producer = system->GetItem()->GetIdentifier();
        for (size_t i = system->GetChildren().size(); i-- > 0;) {
            CHardwareNode* interface = system->GetChildren()[i].get();
            const QString interfaceId = interface->GetItem()->GetIdentifier();
            for (size_t d = interface->GetChildren().size(); d-- > 0;) {
                CHardwareNode* device = interface->GetChildren()[d].get();
                // The cast relies on the fixed depth of the mirror tree: AddDeviceLocation puts
                // nothing but device rows on the third level.
                auto* row = static_cast<CGenTLItemDevice*>(device->GetItem());
                bool stays = false;
                // The three identifiers and the number of streams must all match. A device listed
                // with 2 streams whose row was built with 1 does not stay, because stream rows are
                // made only together with their device row.
                for (const DeviceLocation& l : locations)
                    stays = stays || (ProducerId(l) == producer && InterfaceId(l) == interfaceId &&
                                      DeviceId(l) == row->GetIdentifier() &&
                                      l.streamIds.size() == row->GetLocation().streamIds.size());
                if (!stays)
                    CloseAndDestroy(interface->Remove(device), removedCurrent);
            }
            bool stays = false;
            // Stream counts play no part here, so an interface stays, and keeps its row, while one
            // of its devices is being replaced.
            for (const DeviceLocation& l : locations)
                stays = stays || (ProducerId(l) == producer && InterfaceId(l) == interfaceId);
            if (!stays)
                CloseAndDestroy(system->Remove(interface), removedCurrent);
        }
        bool stays = false;
        for (const DeviceLocation& l : locations)
            stays = stays || ProducerId(l) == producer;
        if (!stays)
            CloseAndDestroy(m_hardwareRoot->Remove(system), removedCurrent);
    }
}

// Takes the node out of its parent's hands: the node and its row live until the call ends, so the
// row can still be closed here. The flag is only ever set, so one variable can collect the answer
// over many calls.
void CGenTLModel::CloseAndDestroy(std::unique_ptr<CHardwareNode> node, bool& removedCurrent)
{
    if (!node)
        return;
    // Children go first because a stream row was built with a pointer to its device row and must
    // not outlive it.
    while (!node->GetChildren().empty())
        CloseAndDestroy(node->Remove(node->GetChildren().front().get()), removedCurrent);
    CGenTLItem* item = node->GetItem();
    // Only the address is compared; the caller has to clear the current row when the flag is set.
    if (item == m_currentItem)
        removedCurrent = true;
    if (item->type() == ModelItemTypeStream) {
        auto* stream = static_cast<CGenTLItemStream*>(item);
        CloseRelatedSequence(stream);
        // Disconnected before the row is closed, so that a RecordComplete emitted during the
        // closing adds no sequence row for a stream that is going away.
        disconnect(stream, &CGenTLItemStream::RecordComplete, this, &CGenTLModel::OnRecordComplete);
    }
    item->Close();
}

// Passes each location the device node handled just before it as insertion point, so new rows
// follow the order of the list. With A and C known and A, B, C listed, A is found, B is added with
// A as its predecessor, and C is found.
void CGenTLModel::AddNew(const std::vector<DeviceLocation>& locations)
{
    CHardwareNode* previous = nullptr;
    for (const DeviceLocation& location : locations) {
        CHardwareNode* device = FindDeviceNode(location);
        previous = device ? device : AddDeviceLocation(location, previous);
    }
}

// Looks up producer, interface and device in turn and gives null at the first level that is
// missing. The number of streams is not compared; RemoveVanished has dealt with that before.
CHardwareNode* CGenTLModel::FindDeviceNode(const DeviceLocation& location) const
{
    CHardwareNode* system = m_hardwareRoot->FindChild(ProducerId(location));
    CHardwareNode* interface = system ? system->FindChild(InterfaceId(location)) : nullptr;
    return interface ? interface->FindChild(DeviceId(location)) : nullptr;
}

// Creates the missing levels from the producer down, then the device with one row per stream
// identifier. The caller must have checked that the device has no node yet, since no such check is
// made here.
CHardwareNode* CGenTLModel::AddDeviceLocation(const DeviceLocation& location, CHardwareNode* previous)
{
    CHardwareNode* system = m_hardwareRoot->FindChild(ProducerId(location));
    // Insertion points only under the same producer: an interface identifier is unique within one.
    CHardwareNode* afterDevice = nullptr;
    CHardwareNode* afterInterface = nullptr;
    // The previous node is a device, so its parent is an interface and the next one up a producer.
    // If either differs from this location's, both insertion points stay null.
    if (previous && system && previous->GetParent()->GetParent() == system &&
        previous->GetParent()->GetItem()->GetIdentifier() == InterfaceId(location)) {
        afterDevice = previous;
        afterInterface = previous->GetParent();
    }
    if (!system) {
        system = m_hardwareRoot->Append(
            std::make_unique<CHardwareNode>(std::make_unique<CGenTLItemSystem>(location.tlInfo)));
        SetNode(system);
    }
    CHardwareNode* interface = system->FindChild(InterfaceId(location));
    if (!interface) {
        interface = system->InsertChild(std::make_unique<CHardwareNode>(std::make_unique<CGenTLItemInterface>(
                                            location.tlInfo, location.intInfo)),
                                        afterInterface);
        SetNode(interface);
    }
    auto deviceRow = std::make_unique<CGenTLItemDevice>(location);
    // Taken before the row moves into its node: the stream rows and the connections below still
    // need the pointer.
    CGenTLItemDevice* deviceItem = deviceRow.get();
    CHardwareNode* device =
        interface->InsertChild(std::make_unique<CHardwareNode>(std::move(deviceRow)), afterDevice);
    SetNode(device);
    for (size_t index = 0; index < location.streamIds.size(); ++index) {
        // The stream row gets its position in the identifier list, counted from 0, not the
        // identifier itself.
        auto stream = std::make_unique<CGenTLItemStream>(static_cast<int>(index), deviceItem);
        connect(stream.get(), &CGenTLItem::ItemAboutToBeClosed, this, &CGenTLModel::GenTLItemAboutToClose);
        SetNode(device->Append(std::make_unique<CHardwareNode>(std::move(stream))));
    }
    // A device with streams leaves this announcement to its stream rows; one without streams has
    // to make it itself. ItemClosed, in contrast, is connected for both kinds.
    if (location.streamIds.empty())
        connect(deviceItem, &CGenTLItem::ItemAboutToBeClosed, this, &CGenTLModel::GenTLItemAboutToClose);
    connect(deviceItem, &CGenTLItem::ItemClosed, this, &CGenTLModel::GenTLItemClosed);
    return device;
}

// Taking a row hands its items over instead of deleting them, and each taken item is emptied in
// the same way, so afterwards no row has a Qt parent and any layout can be built. Rows are taken
// from the end, and empty cells are skipped.
void CGenTLModel::DetachAllRows()
{
    std::function<void(QStandardItem*)> detach = [&](QStandardItem* parent) {
        while (parent->rowCount() > 0) {
            const QList<QStandardItem*> row = parent->takeRow(parent->rowCount() - 1);
            for (QStandardItem* item : row)
                if (item)
                    detach(item);
        }
    };
    detach(invisibleRootItem());
}

// Expects a tree emptied by DetachAllRows, as Qt refuses to insert an item that already has a
// parent. The order of the calls is the order of the rows: the enumeration row, hardware, files,
// sequences.
void CGenTLModel::Layout()
{
    if (m_refreshItem->IsRunning())
        invisibleRootItem()->appendRow(m_refreshItem.get());
    if (m_simple)
        LayoutSimpleModel();
    else
        LayoutFullModel();
    LayoutFiles();
    LayoutSequences();
}

// Each producer's subtree is put together before the producer joins the root, so views receive it
// complete.
void CGenTLModel::LayoutFullModel()
{
    for (const auto& system : m_hardwareRoot->GetChildren()) {
        for (const auto& interface : system->GetChildren()) {
            for (const auto& device : interface->GetChildren()) {
                device->GetItem()->SetShortText(false);
                for (const auto& stream : device->GetChildren())
                    device->GetItem()->appendRow(stream->GetItem());
                interface->GetItem()->appendRow(device->GetItem());
            }
            system->GetItem()->appendRow(interface->GetItem());
        }
        invisibleRootItem()->appendRow(system->GetItem());
    }
}

// Stream rows hang directly under their interface. Producer and device rows keep their nodes but
// are not shown, so a device without streams has no row here: an interface with two devices of one
// stream each shows two stream rows.
void CGenTLModel::LayoutSimpleModel()
{
    for (const auto& system : m_hardwareRoot->GetChildren()) {
        for (const auto& interface : system->GetChildren()) {
            for (const auto& device : interface->GetChildren()) {
                device->GetItem()->SetShortText(true);
                for (const auto& stream : device->GetChildren())
                    interface->GetItem()->appendRow(stream->GetItem());
            }
            invisibleRootItem()->appendRow(interface->GetItem());
        }
    }
}

// Only rearranges the rows: no node is created or closed, so open devices stay open. The detaching
// must come before the layout, which would otherwise insert rows that still have a parent.
void CGenTLModel::SetShowFullHardwareModel(bool full)
{
    DetachAllRows();
    m_simple = !full;
    Layout();
    emit ModelChanged();
}

void CGenTLModel::SelectItem(QStandardItem* item)
{
    if (!item)
        return;
    // With nothing left in the tree no row can be current, whatever was passed in.
    if (invisibleRootItem()->rowCount() == 0) {
        m_currentItem = nullptr;
        emit ItemOtherSelected();
        return;
    }
    auto* modelItem = dynamic_cast<CModelItem*>(item);
    switch (item->type()) {
    case ModelItemTypeStream:
        emit GenTLStreamSelected(static_cast<CGenTLItemStream*>(modelItem));
        break;
    case ModelItemTypeDevice:
        emit GenTLDeviceSelected(static_cast<CGenTLItemDevice*>(modelItem));
        break;
    case ModelItemTypeFile:
        emit FileSelected(static_cast<CFileItem*>(modelItem));
        break;
    case ModelItemTypeSystem:
    case ModelItemTypeInterface:
        emit GenTLOtherSelected(static_cast<CGenTLItem*>(modelItem));
        break;
    case ModelItemTypeImageSequence:
        emit SequenceSelected(static_cast<CImageSequenceItem*>(modelItem));
        break;
    // Headings and other rows are announced but do not become current: the return leaves the
    // previous current row in place.
    default:
        emit ItemOtherSelected();
        return;
    }
    // Set after the signal, so a slot that runs directly from it still gets the previous row from
    // GetSelectedItem.
    m_currentItem = modelItem;
}

CModelItem* CGenTLModel::GetModelItemFromIndex(const QModelIndex& index)
{
    QStandardItem* item = itemFromIndex(index);
    auto* modelItem = dynamic_cast<CModelItem*>(item);
    if (!modelItem)
        return nullptr;
    // Applies to the full layout, where streams are children of their device; a device without
    // streams is returned itself.
    if (modelItem->type() == ModelItemTypeDevice && modelItem->rowCount() > 0 && modelItem->child(0) &&
        modelItem->child(0)->type() == ModelItemTypeStream)
        return dynamic_cast<CModelItem*>(modelItem->child(0));
    return modelItem;
}

void CGenTLModel::SelectIndex(const QModelIndex& index)
{
    if (CModelItem* item = GetModelItemFromIndex(index)) {
        SelectItem(item);
        return;
    }
    QStandardItem* heading = itemFromIndex(index);
    if (!heading)
        return;
    // A heading stands for its first child, so clicking "Image Sequences" selects the first
    // sequence. A heading without rows falls back to the first selectable row of the whole tree.
    SelectItem(heading->rowCount() > 0 ? heading->child(0) : GetFirstSelectableItem());
}

// After a layout the hardware rows come before files and sequences, so a stream is preferred when
// there is one.
QStandardItem* CGenTLModel::GetFirstSelectableItem()
{
    QStandardItem* root = invisibleRootItem();
    if (!root)
        VHL_THROW(RuntimeException, "Null root item");
    return FirstSelectable(root);
}

QStandardItem* CGenTLModel::GetSelectedItem() const
{
    return m_currentItem;
}

// Answers for a current device row only: with a stream selected it gives null, not the stream's
// device. The other typed getters likewise check the type before they cast.
CGenTLItemDevice* CGenTLModel::GetSelectedDevice() const
{
    return m_currentItem && m_currentItem->type() == ModelItemTypeDevice
               ? static_cast<CGenTLItemDevice*>(m_currentItem)
               : nullptr;
}

CGenTLItem* CGenTLModel::GetSelectedInterface() const
{
    return m_currentItem && m_currentItem->type() == ModelItemTypeInterface
               ? static_cast<CGenTLItem*>(m_currentItem)
               : nullptr;
}

CGenTLItemStream* CGenTLModel::GetSelectedStream() const
{
    return m_currentItem && m_currentItem->type() == ModelItemTypeStream
               ? static_cast<CGenTLItemStream*>(m_currentItem)
               : nullptr;
}

CFileItem* CGenTLModel::GetSelectedFile() const
{
    return m_currentItem && m_currentItem->type() == ModelItemTypeFile
               ? static_cast<CFileItem*>(m_currentItem)
               : nullptr;
}

CImageSequenceItem* CGenTLModel::GetSelectedSequence() const
{
    return m_currentItem && m_currentItem->type() == ModelItemTypeImageSequence
               ? static_cast<CImageSequenceItem*>(m_currentItem)
               : nullptr;
}

// Null without a current row, and also when the row has nothing displayable.
CDisplay* CGenTLModel::GetSelectedDisplay() const
{
    const auto displayable = m_currentItem ? m_currentItem->GetDisplayableItem() : nullptr;
    return displayable ? displayable->GetDisplay() : nullptr;
}

CHistogramController* CGenTLModel::GetSelectedHistogramController() const
{
    const auto displayable = m_currentItem ? m_currentItem->GetDisplayableItem() : nullptr;
    return displayable ? displayable->GetHistogramController() : nullptr;
}

CLineProfileController* CGenTLModel::GetSelectedLineProfileController() const
{
    const auto displayable = m_currentItem ? m_currentItem->GetDisplayableItem() : nullptr;
    return displayable ? displayable->GetLineProfileController() : nullptr;
}

void CGenTLModel::OnFirstImageSet(CGenTLItemStream* stream)
{
    emit FirstImageSet(stream);
}

// Goes through the mirror node instead of Qt's parent, which in the simple layout would be the
// interface for a stream row. Rows that carry no node, such as headings, give null.
CGenTLItem* CGenTLModel::GetParentDevice(QStandardItem* item) const
{
    if (!item)
        return nullptr;
    const auto* node = static_cast<const CHardwareNode*>(item->data(HardwareNodeRole).value<void*>());
    return node && node->GetParent() ? node->GetParent()->GetItem() : nullptr;
}

std::string CGenTLModel::GetItemName(QStandardItem* item)
{
    std::string name;
    try {
        if (!item)
            return name;
        switch (item->type()) {
        case ModelItemTypeStream:
            // A stream goes by the name of its device, found through the mirror tree, so the
            // answer is the same in both layouts.
            name = GetItemName(GetParentDevice(item));
            break;
        case ModelItemTypeSystem:
        case ModelItemTypeInterface:
        case ModelItemTypeDevice:
            name = static_cast<CGenTLItem*>(dynamic_cast<CModelItem*>(item))->GetDisplayName();
            break;
        default:
            name = item->text().toStdString();
        }
    } catch (...) {
        // The failure is reported, not passed on; the caller gets the name as far as it was set,
        // normally an empty string.
        ReportQualifiedError(
            QualifyCurrentException("Error attempting to retrieve Device name", "Unknown reason"));
    }
    return name;
}

std::string CGenTLModel::GetItemNameFromIndex(const QModelIndex& index)
{
    try {
        return GetItemName(itemFromIndex(index));
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Error attempting to retrieve Item name from index", "Unknown reason"));
    }
    return std::string();
}

// Empty unless a stream row is current, even when the current row is a device.
std::string CGenTLModel::GetCurrentDeviceName()
{
    if (!m_currentItem || m_currentItem->type() != ModelItemTypeStream)
        return std::string();
    return GetItemName(m_currentItem);
}

std::string CGenTLModel::GetWindowTitle(CGenTLItem* item)
{
    if (!item)
        return std::string();
    // A stream "S0" on device "Cam" gives "Cam | S0"; for a device row both halves are its own
    // name, "Cam | Cam".
    return GetItemName(item) + " | " + item->GetDisplayName();
}

// Called by Qt's views, through which no exception may pass; a failing row is reported and shows
// as having no value for that role.
QVariant CGenTLModel::data(const QModelIndex& index, int role) const
{
    try {
        return QStandardItemModel::data(index, role);
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Failed querying data for Device Browser model.", "Unknown Error."));
    }
    return QVariant();
}
