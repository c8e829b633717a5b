// An input line's model.
#include "IoEditor/InPinModel.h"

#include "impl/SelectedAccess.h"

#include "ReportError.h"

CInPinModel::CInPinModel(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, const std::string& source,
                         QObject* parent)
    : QObject(parent), m_pinName(pinName), m_source(source)
{
    try {
        m_port = nodeMap._GetNode("ZNX_IO_IN_PORT");
        m_value = nodeMap._GetNode("ZNX_IO_IN_VALUE");
        // Tried once here so that a line the device does not know fails the model, not each read.
        WithSelectedEntry(*m_port, m_pinName.c_str(), [] {});
    } catch (...) {
        throw QualifyCurrentException("Failed creating model for input pin '" + m_pinName + "'",
                                      "Unknown Error.", m_source);
    }
}

bool CInPinModel::ReadValue()
{
    // Polled while the editor is open: the line selector the operator set stays where it is.
    return WithSelectedEntry(*m_port, m_pinName.c_str(),
                             [&] { return m_value->GetValue(false, false) != 0; });
}
