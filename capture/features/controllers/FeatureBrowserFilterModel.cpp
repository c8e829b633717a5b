// Visibility, access and search-text filtering of the feature tree.
#include "controllers/FeatureBrowserFilterModel.h"

#include "model/FeatureBrowserModelItem.h"
#include "model/FeatureDataBase.h"
#include "model/FeatureItemTypes.h"

#include <GenApi/GenApi.h>

#include <QStandardItemModel>

#include <algorithm>

namespace {

const CFeatureBrowserModelItem* ItemAt(const QModelIndex& valueIndex)
{
    // Straight from a standard item model's cell: the filter asks for every row it is told about.
    if (const auto* items = qobject_cast<const QStandardItemModel*>(valueIndex.model()))
        return dynamic_cast<const CFeatureBrowserModelItem*>(items->itemFromIndex(valueIndex));
    const QVariant item = valueIndex.data(FeatureRole_Item);
    return item.isValid() ? item.value<CFeatureBrowserModelItem*>() : nullptr;
}

} // namespace

CFeatureBrowserFilterModel::CFeatureBrowserFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(0);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void CFeatureBrowserFilterModel::SetVisibility(int visibility)
{
    m_visibility = visibility;
    invalidateFilter();
}

void CFeatureBrowserFilterModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    if (sourceModel)
        connect(sourceModel, &QAbstractItemModel::dataChanged, this,
                &CFeatureBrowserFilterModel::OnDataChanged);
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

void CFeatureBrowserFilterModel::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                               const QVector<int>& roles)
{
    // A range of source rows is passed on as the span of those rows that the filter shows; the
    // rows it hides have no place to change.
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const QModelIndex sourceParent = topLeft.parent();
    int firstRow = -1;
    int lastRow = -1;
    QModelIndex shownParent;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex shown = mapFromSource(sourceModel()->index(row, topLeft.column(), sourceParent));
        if (!shown.isValid())
            continue;
        shownParent = shown.parent();
        firstRow = firstRow < 0 ? shown.row() : std::min(firstRow, shown.row());
        lastRow = std::max(lastRow, shown.row());
    }
    if (firstRow < 0)
        return;
    // The filter hides rows only: the columns are the source's.
    emit dataChanged(index(firstRow, topLeft.column(), shownParent),
                     index(lastRow, bottomRight.column(), shownParent), roles);
}

bool CFeatureBrowserFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Column 1 carries the feature item; a row without one is always shown.
    const QModelIndex valueIndex = sourceModel()->index(sourceRow, 1, sourceParent);
    const CFeatureBrowserModelItem* item = ItemAt(valueIndex);
    if (!item)
        return true;

    const CFeatureDataBase::Usability usability = item->GetFeatureData().GetUsability();
    if (usability.accessMode == GenApi::NI || usability.accessMode == GenApi::NA)
        return false;
    if (usability.visibility > m_visibility)
        return false;
    // The search text never hides a category.
    if (item->type() == FeatureItemType_Category)
        return true;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
