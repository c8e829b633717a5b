// The boards the producers report, with their versions, design, properties, serial number and PCI
// Express link, read once from each board's device module; and the same as indented plain text.
#pragma once

#include "DeviceLocation.h"

#include <QStandardItemModel>

#include <list>
#include <memory>

class CBoardInfoModel : public QStandardItemModel {
    Q_OBJECT
public:
    CBoardInfoModel(const std::list<DeviceLocation>& devices, QObject* parent = nullptr);
    ~CBoardInfoModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    QString ToString() const;

private:
    class CImpl;
    QStandardItem* AddRow(QStandardItem* parent, const QString& label, const QString& value);
    void AddBoard(const DeviceLocation& location);

    std::unique_ptr<CImpl> m_impl;
};
