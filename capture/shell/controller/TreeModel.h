// The proxy between the device tree model and its view: it keeps the model's own row order.
#pragma once

#include <QSortFilterProxyModel>

// Filters nothing and never sorts: the tree shows the rows in the model's order however often
// the view asks for sorting.
class CTreeModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CTreeModel(QObject* parent = nullptr);
    ~CTreeModel() override;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
};
