// The string feature's value cell.
#include "model/FeatureBrowserModelItemString.h"

#include "model/ItemWrites.h"

using namespace featureitems;

// Shows a string feature as text and writes edited text to the device. Update() stores the node's
// string in m_data, and data() serves that copy for display and for editing, asking for a refresh
// only on display. setData() encodes the text as UTF-8 and checks its length inside the reported
// write, so a text that is too long ends as a failed write.
CFeatureBrowserModelItemString::CFeatureBrowserModelItemString(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrString(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemString::~CFeatureBrowserModelItemString() = default;

bool CFeatureBrowserModelItemString::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    // While the feature is unreadable the last stored text stays, and the result is that of the
    // base update alone.
    if (IsReadable())
        changed |= m_data.SetValue(m_ptrString->GetValue());
    return changed;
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
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    // A text longer than the feature holds is refused whole: a cut would write a text nobody typed.
    const QByteArray bytes = value.toString().toUtf8();
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] {
            // The limit is asked for inside the callback, so a failure of this call is handled
            // like a failure of the write itself.
            const int64_t maxLength = m_ptrString->GetMaxLength();
            // Bytes are compared, not characters: "größe" has five letters but takes 7 bytes, so a
            // limit of 6 refuses it and a limit of 7 lets it through.
            if (bytes.size() > maxLength)
                throw GenICam::OutOfRangeException(("The text is " + std::to_string(bytes.size()) +
                                                    " bytes long; the feature holds at most " +
                                                    std::to_string(maxLength) + ".")
                                                       .c_str(),
                                                   __FILE__, __LINE__);
            *m_ptrString = GenICam::gcstring(bytes.constData(), static_cast<size_t>(bytes.size()));
        }))
        ShowDeviceValue();
}
