// The register feature's value cell.
#include "model/FeatureBrowserModelItemRegister.h"

#include "model/ItemWrites.h"

#include <algorithm>
#include <array>

using namespace featureitems;

CFeatureBrowserModelItemRegister::CFeatureBrowserModelItemRegister(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrReg(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemRegister::~CFeatureBrowserModelItemRegister() = default;

bool CFeatureBrowserModelItemRegister::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    if (!IsReadable())
        return changed;
    // The cell shows the first bytes only. The buffer is the call's own: a write's read-back on the
    // GUI thread and the refresh pass may read at once.
    std::array<uint8_t, 16> buffer{};
    const int64_t count = std::min<int64_t>(m_ptrReg->GetLength(), static_cast<int64_t>(buffer.size()));
    if (count > 0)
        m_ptrReg->Get(buffer.data(), count, false, false);
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int64_t i = 0; i < count; ++i) {
        text += digits[buffer[i] >> 4];
        text += digits[buffer[i] & 15];
    }
    changed |= m_data.SetHexText(text);
    return changed;
}

QVariant CFeatureBrowserModelItemRegister::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QString text = ToQString(m_data.GetHexText());
        RequestRefresh();
        return text;
    }
    case Qt::EditRole: {
        if (!PassesAccessGate(m_ptrReg.IsValid(), *GetNode(), ModuleName(), "m_ptrReg", "data") ||
            !IsReadable())
            return QVariant();
        // The editor works on every byte, read from the device now.
        QByteArray bytes(static_cast<int>(m_ptrReg->GetLength()), '\0');
        m_ptrReg->Get(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), false, false);
        return bytes;
    }
    default:
        return CFeatureBrowserModelItem::data(role);
    }
}

void CFeatureBrowserModelItemRegister::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrReg.IsValid(), *GetNode(), ModuleName(), "m_ptrReg", "setData") ||
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    const QByteArray bytes = value.toByteArray();
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] {
            const int64_t count = std::min<int64_t>(bytes.size(), m_ptrReg->GetLength());
            m_ptrReg->Set(reinterpret_cast<const uint8_t*>(bytes.constData()), count, true);
        }) &&
        !ShowDeviceValue())
        emitDataChanged(); // every accepted write is announced: the cell shows the first bytes only
}
