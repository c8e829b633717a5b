// The event table's model: reads the managers when the view asks, reports every failure to the
// message console and never lets one reach the view.
#include "impl/Events/EventModel.h"

#include "impl/Events/EventText.h"

#include "ReportError.h"

#include <QDateTime>

namespace {

// Reports the exception being handled under `message`: an error record unchanged, anything else
// as an Error with its text.
void ReportCurrent(const char* message)
{
    // Works on the exception in flight, so it is to be called from inside a catch block.
    ReportQualifiedError(QualifyCurrentException(message, "Unknown Error."));
}

const char* const kRefreshError = "Error refreshing Event Controller.";
const char* const kUpdateError = "Error updating Event Controller.";

} // namespace

CEventModel::CEventModel(QObject* parent) : QAbstractListModel(parent) {}

// The managers have no QObject parent, so the model deletes them itself; each then deregisters its
// node callback.
CEventModel::~CEventModel()
{
    for (CEventManagerBase* manager : m_managers)
        delete manager;
}

void CEventModel::AddEventManagers(std::vector<CEventManager*> list)
{
    // An empty list would announce a last row before the first one, which beginInsertRows does not
    // allow.
    if (list.empty())
        return;
    // Announced, so that a view that already laid the table out learns of the new rows.
    const int first = int(m_managers.size());
    // The last row is inclusive: with 3 managers held and 2 added, rows 3 to 4 are announced.
    beginInsertRows(QModelIndex(), first, first + int(list.size()) - 1);
    for (CEventManager* manager : list) {
        // The size before the push is the new manager's row. It is set before the signal is
        // connected, so a notice that reaches the model carries the right row.
        manager->SetRow(int(m_managers.size()));
        m_managers.push_back(manager);
        connect(manager, &CEventManagerBase::Updated, this, &CEventModel::OnUpdated);
    }
    endInsertRows();
    m_changed = true;
}

// Only marks the table as changed; the row is not used. The signal is emitted on the event thread,
// and the automatic connection queues it to the model's thread, so the flag needs no lock. However
// many events arrive between two timer ticks, they lead to one notice.
void CEventModel::OnUpdated(int)
{
    m_changed = true;
}

void CEventModel::Refresh()
{
    // The empty role list tells the view that all roles may have changed.
    if (m_changed)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
    m_changed = false;
}

void CEventModel::ResetAll()
{
    for (CEventManagerBase* manager : m_managers)
        manager->Reset();
}

void CEventModel::SetEnableAll(bool enable)
{
    // One event that refuses is reported and does not keep the others from following.
    for (CEventManagerBase* manager : m_managers) {
        // The try block sits inside the loop so that a failure ends only this manager's switch.
        try {
            manager->SetNotificationState(enable ? NotificationOn : NotificationOff);
        } catch (...) {
            ReportCurrent(kUpdateError);
        }
    }
    // The check boxes show the new states now, not when the pointer next passes over them.
    if (!m_managers.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void CEventModel::Reset(const QModelIndex& index)
{
    // The range is checked here because the index comes from outside, and a row beyond the list
    // would read past the vector.
    if (index.isValid() && index.row() >= 0 && size_t(index.row()) < m_managers.size())
        m_managers[size_t(index.row())]->Reset();
}

int CEventModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_managers.size());
}

int CEventModel::columnCount(const QModelIndex&) const
{
    return m_columnCount;
}

// Guards the unchecked vector access in data and setData; an index without a model, such as a
// default one, is refused too.
bool CEventModel::IsValidIndex(const QModelIndex& index) const
{
    return index.row() >= 0 && index.column() >= 0 && index.model() &&
           size_t(index.row()) < m_managers.size() && index.column() < m_columnCount;
}

// Gives the value behind a cell. Column 4 has none, as the delegate paints the Reset button there,
// and falls to the default.
QVariant CEventModel::DisplayData(CEventManagerBase& manager, int column) const
{
    switch (column) {
    case 0:
        return int(manager.GetNotificationState());
    case 1:
        return manager.GetName();
    case 2:
        // Both times are compared as instants, so local time against UTC gives the right distance:
        // 65250 ms reads "1 min, 5 sec, 250 msec". Before the first event the time stamp is null,
        // msecsTo gives 0 and the text is empty.
        if (m_relative)
            return FormatElapsedTime(manager.GetTimestamp().msecsTo(QDateTime::currentDateTimeUtc()));
        return manager.GetTimestamp().toString("HH:mm:ss.zzz");
    case 3:
        return qulonglong(manager.GetCount());
    case 5:
        return manager.GetDocumentation();
    default:
        return QVariant();
    }
}

QVariant CEventModel::ToolTipData(CEventManagerBase& manager, int column) const
{
    switch (column) {
    case 0:
        switch (manager.GetNotificationState()) {
        case NotificationOn:
            return QString("Enabled");
        case NotificationOff:
            return QString("Disabled");
        case NotificationOnce:
            return QString("Once");
        default:
            return QString();
        }
    case 2:
        // The tool tip gives the full date and time whichever format the column uses.
        return manager.GetTimestamp().toString("dd-MMM-yyyy\nHH:mm:ss.zzz");
    default:
        // Name, count and documentation as shown.
        return DisplayData(manager, column);
    }
}

QVariant CEventModel::data(const QModelIndex& index, int role) const
{
    if (!IsValidIndex(index))
        return QVariant();
    // Reading a notification state goes to the node map and can throw. The view calls this while
    // painting, so the exception is reported here and the cell stays empty.
    try {
        CEventManagerBase& manager = *m_managers[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            // Column 0 shows only its check box, so the state's number is kept from the view.
            return index.column() == 0 ? QVariant() : DisplayData(manager, index.column());
        case Qt::ToolTipRole:
            return ToolTipData(manager, index.column());
        case Qt::TextAlignmentRole:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::CheckStateRole:
            if (index.column() != 0)
                return QVariant();
            // Once shows as unchecked, like Off; only the tool tip tells the two apart.
            return manager.GetNotificationState() == NotificationOn ? Qt::Checked : Qt::Unchecked;
        default:
            return QVariant();
        }
    } catch (...) {
        ReportCurrent(kRefreshError);
    }
    return QVariant();
}

bool CEventModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!IsValidIndex(index) || role != Qt::CheckStateRole)
        return true;
    try {
        // Only Checked switches the event on; a partly checked or any other value switches it off.
        // Once cannot be set from the table.
        m_managers[size_t(index.row())]->SetNotificationState(value == int(Qt::Checked) ? NotificationOn
                                                                                        : NotificationOff);
        // Reached only when the write succeeded. After a failure the cell is not announced as
        // changed and false is returned.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    } catch (...) {
        ReportCurrent(kUpdateError);
    }
    return false;
}

QVariant CEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Both arrays hold six entries, matching the column count and the section limit tested below.
    // The null entry leaves the check box column without a title, though it still has a tool tip.
    static const char* const kTexts[] = {nullptr,       "Name",  "Timestamp",
                                         "Total Count", "Reset", "Documentation"};
    static const char* const kToolTips[] = {"Enable or disable the event",
                                            "Name of the event",
                                            "Time when the event was received",
                                            "Number of times the event was received",
                                            "Reset Total Count",
                                            "Documentation of the event"};
    try {
        // Must come before the arrays are indexed; vertical headers get no data at all.
        if (orientation != Qt::Horizontal || section < 0 || section >= 6)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return kTexts[section] ? QVariant(QString(kTexts[section])) : QVariant();
        case Qt::ToolTipRole:
            return QString(kToolTips[section]);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        default:
            return QVariant();
        }
    } catch (...) {
        ReportCurrent(kUpdateError);
    }
    return QVariant();
}

Qt::ItemFlags CEventModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    // Lets the standard delegate toggle the box on a click and pass the new state to setData.
    if (index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    if (index.column() == 4)
        result |= Qt::ItemIsEditable;
    return result;
}
