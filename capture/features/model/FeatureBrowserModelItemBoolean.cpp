// The boolean feature's value cell.
#include "model/FeatureBrowserModelItemBoolean.h"

#include "model/ItemWrites.h"

using namespace featureitems;

// Shows a boolean feature as a check box and writes a toggle to the device. Update() copies the
// node's value into m_data, data() derives the check state from that record without reading the
// node, and setData() writes through the node once both gates pass, then calls ShowDeviceValue().
CFeatureBrowserModelItemBoolean::CFeatureBrowserModelItemBoolean(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrBoolean(static_cast<GenApi::INode*>(node))
{
    // The value is changed through the check box, so the cell must not open a text editor.
    setFlags(flags() & ~Qt::ItemIsEditable);
    setCheckable(true);
}

CFeatureBrowserModelItemBoolean::~CFeatureBrowserModelItemBoolean() = default;

bool CFeatureBrowserModelItemBoolean::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    if (IsReadable())
        changed |= m_data.SetValue(m_ptrBoolean->GetValue());
    return changed;
}

QVariant CFeatureBrowserModelItemBoolean::data(int role) const
{
    if (role == Qt::CheckStateRole) {
        const Qt::CheckState state = m_data.GetValue() ? Qt::Checked : Qt::Unchecked;
        // The state was taken above, so what this refresh brings can show only in a later call.
        RequestRefresh();
        return static_cast<int>(state);
    }
    return CFeatureBrowserModelItem::data(role);
}

void CFeatureBrowserModelItemBoolean::setData(const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrBoolean.IsValid(), *GetNode(), ModuleName(), "m_ptrBoolean", "setData") ||
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    // Failures leave: the model reports them as a failed update.
    const bool checked = value.toBool();
    m_ptrBoolean->SetValue(checked, true);
    ShowDeviceValue();
}
