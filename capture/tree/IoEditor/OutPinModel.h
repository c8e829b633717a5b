// The methods that can drive one output line, as a list model for its combo box; writes the
// operator's choice to the device.
#pragma once

#include <GenApi/GenApi.h>

#include <QAbstractListModel>

#include <string>
#include <utility>
#include <vector>

class COutPinModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Lists the methods the device offers for the line (the selector put back); a failure raises a
    // CQualifiedError "Failed creating model for pin '<line>'".
    COutPinModel(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, const std::string& source,
                 QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QString GetCurrentMethod() const;
    // The row of the method with that symbolic name, -1 when none has it.
    int IndexOfMethod(const QString& symbolic) const;
    QString GetPinName() const;
    QString GetMethodToolTip() const;

public slots:
    // Writes the method at that row for this line (the selector put back); any failure goes to the
    // console.
    void OnItemActivated(int ItemIndex);

private:
    GenApi::CEnumerationPtr m_port;
    GenApi::CEnumerationPtr m_method;
    std::string m_pinName;
    std::string m_source;
    std::vector<std::pair<QString, GenApi::IEnumEntry*>> m_methods;
};
