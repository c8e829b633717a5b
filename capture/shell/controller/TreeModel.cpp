// The proxy between the device tree model and its view: it keeps the model's own row order.
#include "controller/TreeModel.h"

CTreeModel::CTreeModel(QObject* parent) : QSortFilterProxyModel(parent) {}

CTreeModel::~CTreeModel() = default;

void CTreeModel::sort(int, Qt::SortOrder) {}

QModelIndex CTreeModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    return QSortFilterProxyModel::mapFromSource(sourceIndex);
}

QModelIndex CTreeModel::mapToSource(const QModelIndex& proxyIndex) const
{
    return QSortFilterProxyModel::mapToSource(proxyIndex);
}
