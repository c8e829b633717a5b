// One input line: selects it and reads its value.
#pragma once

#include <GenApi/GenApi.h>

#include <QObject>

#include <string>

class CInPinModel : public QObject {
    Q_OBJECT
public:
    // Tries the line once (the selector put back); a failure raises a CQualifiedError
    // "Failed creating model for input pin '<line>'".
    CInPinModel(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, const std::string& source,
                QObject* parent = nullptr);

    bool ReadValue();
    QString GetPinName() const { return QString::fromStdString(m_pinName); }
    const std::string& GetSource() const { return m_source; }

private:
    GenApi::CEnumerationPtr m_port;
    GenApi::CIntegerPtr m_value;
    std::string m_pinName;
    std::string m_source;
};
