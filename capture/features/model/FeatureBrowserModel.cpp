// The feature tree of one node map: building the rows, the roles, writes and refresh passes.
#include "model/FeatureBrowserModel.h"

#include "ReportError.h"
#include "SlowOperation.h"
#include "model/ChangedRanges.h"
#include "model/FeatureBrowserModelItemBoolean.h"
#include "model/FeatureBrowserModelItemCategory.h"
#include "model/FeatureBrowserModelItemCommand.h"
#include "model/FeatureBrowserModelItemEnum.h"
#include "model/FeatureBrowserModelItemFloat.h"
#include "model/FeatureBrowserModelItemInteger.h"
#include "model/FeatureBrowserModelItemRegister.h"
#include "model/FeatureBrowserModelItemString.h"
#include "model/FeatureText.h"

#include <QApplication>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <unordered_set>

namespace {

// The value cell of a feature by its principal interface type; null for kinds the tree does not edit.
std::unique_ptr<CFeatureBrowserModelItem> MakeValueItem(GenApi::INode* node, const std::string& name)
{
    switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
        return std::make_unique<CFeatureBrowserModelItemInteger>(node);
    case GenApi::intfIBoolean:
        return std::make_unique<CFeatureBrowserModelItemBoolean>(node);
    case GenApi::intfICommand:
        return std::make_unique<CFeatureBrowserModelItemCommand>(node, name);
    case GenApi::intfIFloat:
        return std::make_unique<CFeatureBrowserModelItemFloat>(node);
    case GenApi::intfIString:
        return std::make_unique<CFeatureBrowserModelItemString>(node);
    case GenApi::intfIRegister:
        return std::make_unique<CFeatureBrowserModelItemRegister>(node);
    case GenApi::intfICategory:
        return std::make_unique<CFeatureBrowserModelItemCategory>(node);
    case GenApi::intfIEnumeration:
        return std::make_unique<CFeatureBrowserModelItemEnum>(node);
    default:
        return nullptr;
    }
}

// Restores the cursor however setData ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CFeatureBrowserModel::CFeatureBrowserModel(std::string name, GenApi::CNodeMapRef nodeMap, QObject* parent)
    : QStandardItemModel(parent), m_nodeMap(nodeMap), m_name(std::move(name))
{
    m_nodeMap._InvalidateNodes();
    qRegisterMetaType<QVector<int>>("QVector<int>");
    m_rootItem = std::make_unique<CFeatureBrowserModelItemCategory>(
        GenApi::CPointer<GenApi::INode>(m_nodeMap._GetNode("Root")));
    QList<QList<QStandardItem*>> rows = BuildFeatureRows(*m_rootItem);
    for (QList<QStandardItem*>& row : rows)
        invisibleRootItem()->insertRow(invisibleRootItem()->rowCount(), row);
}

CFeatureBrowserModel::~CFeatureBrowserModel()
{
    try {
        m_rootItem.reset();
    } catch (...) {
    }
    // The rows go while the node map is still held: each value item deregisters its callback.
    // Deepest first, each item once it has no rows of its own: an item deletes its rows within
    // its own deletion, level inside level, and a deep category tree would exhaust the stack.
    std::vector<QStandardItem*> items{invisibleRootItem()};
    for (size_t i = 0; i < items.size(); ++i)
        for (int row = 0; row < items[i]->rowCount(); ++row)
            for (int column = 0; column < items[i]->columnCount(); ++column)
                if (QStandardItem* child = items[i]->child(row, column))
                    items.push_back(child);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        while ((*it)->rowCount() > 0)
            qDeleteAll((*it)->takeRow((*it)->rowCount() - 1));
    clear();
}

QList<QList<QStandardItem*>> CFeatureBrowserModel::BuildFeatureRows(CFeatureBrowserModelItem& root)
{
    // The categories being built, outermost first, each with its features and the next to add:
    // a walk by a list, not by calls, so that a tree of any depth builds.
    struct Level {
        GenApi::INode* category;
        QStandardItem* nameCell; // where its rows go; null for the top level
        Qt::ItemFlags flags;     // of its value item, given to the name cells of its rows
        GenApi::FeatureList_t features;
        size_t next = 0;
    };
    std::vector<Level> levels;
    std::unordered_set<GenApi::INode*> onPath;
    auto enter = [&](CFeatureBrowserModelItem& item, QStandardItem* nameCell) {
        GenApi::CPointer<GenApi::ICategory> category(static_cast<GenApi::INode*>(item.GetNode()));
        if (!category)
            return;
        Level level{static_cast<GenApi::INode*>(item.GetNode()), nameCell, item.flags(), {}};
        category->GetFeatures(level.features);
        onPath.insert(level.category);
        levels.push_back(std::move(level));
    };
    QList<QList<QStandardItem*>> rows;
    enter(root, nullptr);
    while (!levels.empty()) {
        if (levels.back().next == levels.back().features.size()) {
            onPath.erase(levels.back().category);
            levels.pop_back();
            continue;
        }
        Level& level = levels.back();
        GenApi::IValue* feature = level.features[level.next++];
        GenICam::gcstring displayName;
        try {
            GenApi::CPointer<GenApi::INode> node(feature ? feature->GetNode() : nullptr);
            displayName = node->GetDisplayName();
            // A description whose categories contain each other would never end the walk.
            if (onPath.count(static_cast<GenApi::INode*>(node)) != 0)
                throw GenICam::LogicalErrorException(
                    ("Category '" + node->GetName().str() + "' contains itself").c_str(), __FILE__, __LINE__);
            std::unique_ptr<CFeatureBrowserModelItem> valueItem = MakeValueItem(node, m_name);
            auto nameCell = std::make_unique<QStandardItem>(ToQString(displayName));
            nameCell->setFlags(level.flags & ~Qt::ItemIsEditable);
            nameCell->setToolTip(ToQString(node->GetToolTip()));
            QStandardItem* cell = nameCell.get();
            CFeatureBrowserModelItem* item = valueItem.get();
            QList<QStandardItem*> row;
            row << nameCell.release();
            row << (valueItem ? valueItem.release() : new QStandardItem());
            if (level.nameCell)
                level.nameCell->insertRow(level.nameCell->rowCount(), row);
            else
                rows << row;
            if (item)
                enter(*item, cell); // a category: its rows come next, below this one
        } catch (const GenICam::GenericException& e) {
            ReportQualifiedError(
                CQualifiedError("Error adding '" + displayName.str() + "' to feature browser",
                                e.GetDescription(), ErrorSeverity::Information, m_name));
        }
    }
    return rows;
}

int CFeatureBrowserModel::rowCount(const QModelIndex& parent) const
{
    return QStandardItemModel::rowCount(parent);
}

QVariant CFeatureBrowserModel::data(const QModelIndex& index, int role) const
{
    if (role == FeatureRole_ShowDebugInfo)
        return m_showDebugInfo.load();
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
        return QVariant();
    QStandardItem* item = itemFromIndex(index);
    if (!item)
        return QVariant();
    try {
        return item->data(role);
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Failed retrieving data for feature " +
                                        item->data(FeatureRole_DisplayName).toString().toStdString(),
                                    "Unknown Error.", m_name));
    }
    return QVariant();
}

bool CFeatureBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    WaitCursor cursor;
    if (!index.isValid() || index.model() != this || !itemFromIndex(index))
        return false;
    try {
        return QStandardItemModel::setData(index, value, role);
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed updating feature", "Unknown Error.", m_name));
    }
    return false;
}

QVariant CFeatureBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return QString("Feature");
        if (section == 1)
            return QString("Value");
    }
    return QVariant();
}

Qt::ItemFlags CFeatureBrowserModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QStandardItemModel::flags(index);
    auto* item = dynamic_cast<CFeatureBrowserModelItem*>(itemFromIndex(index));
    if (!item)
        return result;
    // Decided here, on the GUI thread, from the record the refresh thread writes.
    if (item->IsWritable())
        result |= Qt::ItemIsEditable;
    else
        result &= ~Qt::ItemIsEditable;
    return result;
}

void CFeatureBrowserModel::ConnectItems()
{
    // Every row of the tree (name cell, value cell), by a list rather than by calls: the tree may
    // be deep.
    std::vector<std::pair<QStandardItem*, QStandardItem*>> rows;
    auto addRows = [&rows](QStandardItem* parent) {
        for (int row = 0; row < parent->rowCount() && parent->child(row, 0); ++row)
            rows.emplace_back(parent->child(row, 0), parent->child(row, 1));
    };
    addRows(invisibleRootItem());
    for (size_t i = 0; i < rows.size(); ++i) {
        addRows(rows[i].first);
        auto* item = dynamic_cast<CFeatureBrowserModelItem*>(rows[i].second);
        if (!item)
            continue;
        QueueItemForRefresh(item);
        if (item->type() != FeatureItemType_Category)
            connect(item, &CFeatureBrowserModelItem::RefreshItem, this,
                    &CFeatureBrowserModel::QueueItemForRefresh, Qt::AutoConnection);
    }
}

namespace {

// Sorted by address, each item once: the order in which a pass reads its items.
void SortOnce(std::vector<CFeatureBrowserModelItem*>& items)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

} // namespace

void CFeatureBrowserModel::QueueItemForRefresh(CFeatureBrowserModelItem* item)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Appended, as every item of a pass is queued at once; items queued again and again between
    // passes are folded before the list would grow, so it holds each item at most twice.
    if (m_pending.size() == m_pending.capacity())
        SortOnce(m_pending);
    m_pending.push_back(item);
}

void CFeatureBrowserModel::SetAbortRefresh(bool abortRefresh)
{
    m_abortRefresh = abortRefresh;
}

void CFeatureBrowserModel::SetDebugInfo(bool showDebugInfo)
{
    m_showDebugInfo = showDebugInfo;
}

void CFeatureBrowserModel::ForceRefresh()
{
    beginResetModel();
    m_nodeMap._InvalidateNodes();
    endResetModel();
}

void CFeatureBrowserModel::Refresh()
{
    CSlowOperationCount slowOperation;
    try {
        RefreshItems();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed refreshing features", "Unknown Error.", m_name));
        emit RefreshDone();
    }
}

void CFeatureBrowserModel::RefreshItems()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_pending.swap(m_working);
        m_pending.clear();
    }
    SortOnce(m_working);
    const std::shared_ptr<CSlowOperation> application = CSlowOperation::GetInstance();
    std::vector<QModelIndex> changed;
    changed.reserve(m_working.size());
    bool aborted = false;
    for (CFeatureBrowserModelItem* item : m_working) {
        if (application->m_abortRequested || m_abortRefresh.exchange(false)) {
            aborted = true;
            break;
        }
        try {
            item->Update();
        } catch (...) {
            ReportQualifiedError(QualifyCurrentException(
                "Failed refreshing feature " + item->GetFeatureData().GetDisplayName().toStdString(),
                "Unknown Error.", m_name));
        }
        changed.push_back(item->index());
    }
    // The items read before an abort still show what they read.
    AnnounceChanges(changed);
    if (!aborted)
        emit RefreshDone();
}

void CFeatureBrowserModel::AnnounceChanges(const std::vector<QModelIndex>& changed)
{
    if (changed.empty())
        return;
    std::vector<CChangedRange> ranges = MergeChangedCells(changed);
    if (QThread::currentThread() == thread()) {
        for (const CChangedRange& range : ranges)
            emit dataChanged(range.topLeft, range.bottomRight, QVector<int>());
        return;
    }
    // From the refresh thread the whole pass crosses in one post, ahead of its RefreshDone; it is
    // dropped should the model go first.
    QMetaObject::invokeMethod(
        this,
        [this, ranges = std::move(ranges)] {
            for (const CChangedRange& range : ranges)
                emit dataChanged(range.topLeft, range.bottomRight, QVector<int>());
        },
        Qt::QueuedConnection);
}
