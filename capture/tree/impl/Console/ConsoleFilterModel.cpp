// The message console's filter.
#include "Console/ConsoleFilterModel.h"

#include <QStandardItemModel>

namespace {

constexpr int kSeverityRole = Qt::UserRole + 1;

// Time stamps read "YYYY/MM/DD hh:mm:ss:<milliseconds without leading zeros>": the milliseconds
// compare as numbers (":5" is earlier than ":40"), the rest as text.
int CompareTimestamps(const QString& left, const QString& right)
{
    const int leftColon = left.lastIndexOf(QLatin1Char(':'));
    const int rightColon = right.lastIndexOf(QLatin1Char(':'));
    if (leftColon < 0 || rightColon < 0)
        return QString::compare(left, right);
    // Views of the parts, not copies: sorting a block of records compares many times.
    if (const int byPrefix = QStringRef::compare(left.leftRef(leftColon), right.leftRef(rightColon)))
        return byPrefix;
    bool leftOk = false;
    bool rightOk = false;
    const int leftMs = left.midRef(leftColon + 1).toInt(&leftOk);
    const int rightMs = right.midRef(rightColon + 1).toInt(&rightOk);
    if (!leftOk || !rightOk)
        return QString::compare(left, right);
    return leftMs < rightMs ? -1 : (leftMs > rightMs ? 1 : 0);
}

} // namespace

CConsoleFilterModel::CConsoleFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

CConsoleFilterModel::~CConsoleFilterModel() = default;

void CConsoleFilterModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    if (QAbstractItemModel* previous = this->sourceModel())
        disconnect(previous, &QAbstractItemModel::dataChanged, this, &CConsoleFilterModel::OnDataChanged);
    if (sourceModel)
        connect(sourceModel, &QAbstractItemModel::dataChanged, this, &CConsoleFilterModel::OnDataChanged);
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

bool CConsoleFilterModel::AcceptsErrorType(int severity) const
{
    switch (severity) {
    case 0:
        return m_acceptInformation;
    case 1:
        return m_acceptWarnings;
    case 2:
        return m_acceptErrors;
    default:
        return true;
    }
}

void CConsoleFilterModel::SetAcceptErrorType(ErrorSeverity severity, bool fAccept)
{
    switch (severity) {
    case ErrorSeverity::Information:
        m_acceptInformation = fAccept;
        break;
    case ErrorSeverity::Warning:
        m_acceptWarnings = fAccept;
        break;
    case ErrorSeverity::Error:
        m_acceptErrors = fAccept;
        break;
    }
    invalidateFilter();
    emit rowsChanged();
}

void CConsoleFilterModel::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QVector<int>& roles)
{
    emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
}

bool CConsoleFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return true;
    // A row of a block still being filled has no severity yet: it joins once filled, straight in
    // its sorted place, rather than being placed empty and moved.
    const QVariant severity = index.data(kSeverityRole);
    if (!severity.isValid())
        return false;
    return AcceptsErrorType(severity.toInt());
}

bool CConsoleFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    switch (left.column()) {
    case 1: {
        // Records of the same millisecond keep the order in which they arrived.
        const int order = CompareTimestamps(left.data().toString(), right.data().toString());
        return order != 0 ? order < 0 : left.row() < right.row();
    }
    case 3:
        return QSortFilterProxyModel::lessThan(left, right);
    case 2: {
        const QModelIndex leftSource = left.sibling(left.row(), 3);
        const QModelIndex rightSource = right.sibling(right.row(), 3);
        return QSortFilterProxyModel::lessThan(leftSource, rightSource);
    }
    default:
        return false;
    }
}
