// The string feature's value cell.
#include "model/FeatureBrowserModelItemString.h"

#include "model/ItemWrites.h"

using namespace featureitems;

CFeatureBrowserModelItemString::CFeatureBrowserModelItemString(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrString(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemString::~CFeatureBrowserModelItemString() = default;

bool CFeatureBrowserModelItemString::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    if (IsReadable())
        changed |= m_data.SetValue(m_ptrString->GetValue());
    return changed;
}

GenICam::gcstring CFeatureBrowserModelItemString::CutToLength(const QString& text, int64_t maxLength)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxLength)
        return GenICam::gcstring(bytes.constData(), static_cast<size_t>(bytes.size()));
    int cut = maxLength > 0 ? static_cast<int>(maxLength) : 0;
    // Never end inside a character: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return GenICam::gcstring(bytes.constData(), static_cast<size_t>(cut));
}

QVariant CFeatureBrowserModelItemString::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QString text = ToQString(m_data.GetValue());
        RequestRefresh();
        return text;
    }
    case Qt::EditRole:
        return ToQString(m_data.GetValue());
    default:
        return CFeatureBrowserModelItem::data(role);
    }
}

void CFeatureBrowserModelItemString::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrString.IsValid(), *GetNode(), ModuleName(), "m_ptrString", "setData") ||
        !IsWritable())
        return;
    GenICam::gcstring text;
    if (WriteReportingFailure(*GetNode(), ModuleName(),
                              [&] {
                                  text = CutToLength(value.toString(), m_ptrString->GetMaxLength());
                                  *m_ptrString = text;
                              }) &&
        m_data.SetValue(text))
        emitDataChanged();
}
