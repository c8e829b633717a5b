// An output line's methods.
#include "IoEditor/OutPinModel.h"

#include "impl/SelectedAccess.h"

#include "ReportError.h"

// Lists the output methods the device offers for one line and writes the chosen one back. The
// constructor reads the list once, so later calls work on stored rows whose order matches the
// combo box. Each row pairs the text shown with its enumeration entry, and the entry's symbolic
// name identifies the method for lookup and writing. The method node is shared by the lines, so
// its value is read and written with this line selected.
COutPinModel::COutPinModel(GenApi::CNodeMapRef& nodeMap, const std::string& pinName,
                           const std::string& source, QObject* parent)
    : QAbstractListModel(parent), m_pinName(pinName), m_source(source)
{
    try {
        m_port = nodeMap._GetNode("ZNX_IO_OUT_PORT");
        m_method = nodeMap._GetNode("ZNX_IO_OUT_METHOD");
        // The methods offered depend on the line: listed under it, with the operator's line put back.
        GenICam::gcstring_vector symbolics;
        WithSelectedEntry(*m_port, m_pinName.c_str(), [&] { m_method->GetSymbolics(symbolics); });
        for (const GenICam::gcstring& symbolic : symbolics) {
            GenApi::IEnumEntry* entry = m_method->GetEntryByName(symbolic);
            // The entry belongs to the node map and is only pointed to, so the node map must
            // outlive this model.
            m_methods.emplace_back(QString::fromUtf8(entry->GetNode()->GetDisplayName().c_str()), entry);
        }
    } catch (...) {
        throw QualifyCurrentException("Failed creating model for pin '" + m_pinName + "'", "Unknown Error.",
                                      m_source);
    }
}

int COutPinModel::rowCount(const QModelIndex&) const
{
    // The list is flat, so the parent index is ignored.
    return int(m_methods.size());
}

QVariant COutPinModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || size_t(index.row()) >= m_methods.size())
        return QVariant();
    const auto& method = m_methods[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return method.first;
    // The tool tip is the entry's numeric value.
    if (role == Qt::ToolTipRole)
        return method.second->GetNumericValue();
    return QVariant();
}

QString COutPinModel::GetCurrentMethod() const
{
    // The method belongs to the selected line: read under this one, the operator's line put back.
    return WithSelectedEntry(*m_port, m_pinName.c_str(), [&] {
        // An empty string stands for no current entry; IndexOfMethod then finds a row only if a
        // symbolic name is empty too.
        GenApi::IEnumEntry* entry = m_method->GetCurrentEntry(false, false);
        return entry ? QString::fromUtf8(entry->GetSymbolic().c_str()) : QString();
    });
}

int COutPinModel::IndexOfMethod(const QString& symbolic) const
{
    for (size_t i = 0; i < m_methods.size(); ++i)
        if (QString::fromUtf8(m_methods[i].second->GetSymbolic().c_str()) == symbolic)
            return int(i);
    return -1;
}

QString COutPinModel::GetPinName() const
{
    return QString::fromStdString(m_pinName);
}

QString COutPinModel::GetMethodToolTip() const
{
    // The tip describes the method node itself, so no line has to be selected.
    return QString::fromUtf8(m_method->GetNode()->GetToolTip().c_str());
}

void COutPinModel::OnItemActivated(int ItemIndex)
{
    // The cast covers both ends: -1, the combo box's "no selection", becomes 4294967295 and is
    // turned away like an index past the last row.
    if (unsigned(ItemIndex) >= m_methods.size())
        return;
    try {
        const GenICam::gcstring symbolic = m_methods[size_t(ItemIndex)].second->GetSymbolic();
        WithSelectedEntry(*m_port, m_pinName.c_str(), [&] { *m_method = symbolic; });
    } catch (...) {
        // The combo box keeps the operator's choice.
        ReportQualifiedError(QualifyCurrentException("Failed setting output pin '" + m_pinName + "'",
                                                     "Unknown Error.", m_source));
    }
}
