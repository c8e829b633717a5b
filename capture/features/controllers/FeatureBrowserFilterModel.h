// Hides the features of a feature tree by GenICam visibility level and access mode, and by a
// search text matched against the feature's display name (categories are never matched).
#pragma once

#include <QSortFilterProxyModel>
#include <QVector>

class CFeatureBrowserFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CFeatureBrowserFilterModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    int GetVisibility() const { return m_visibility; }

public slots:
    // 0 Beginner, 1 Expert, 2 Guru, 3 Invisible; features above the level are hidden.
    void SetVisibility(int visibility);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private slots:
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles = QVector<int>());

private:
    int m_visibility = 0;
};
