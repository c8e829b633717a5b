// The message console's filter: hides rows by severity and gives the columns' sort order.
#pragma once

#include "QualifiedError.h"

#include <QSortFilterProxyModel>
#include <QVector>

class CConsoleFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CConsoleFilterModel(QObject* parent = nullptr);
    ~CConsoleFilterModel() override;

    void setSourceModel(QAbstractItemModel* sourceModel) override;

    bool AcceptsErrorType(int severity) const;

signals:
    void rowsChanged();

public slots:
    // Severity 0 sets the information flag, 1 the warning flag, 2 the error flag; then the
    // filter runs again and rowsChanged is emitted.
    void SetAcceptErrorType(ErrorSeverity severity, bool fAccept);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool m_acceptErrors = true;
    bool m_acceptWarnings = true;
    bool m_acceptInformation = true;
};
