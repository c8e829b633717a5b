// The interface row.
#include "GenTLItemInterface.h"

#include "ModelItemType.h"
#include "RowIcons.h"

CGenTLItemInterface::CGenTLItemInterface(const TLInfo& tlInfo, const IntInfo& info)
    : CGenTLItem(info.GetDisplayName(), QString::fromStdString(info.GetId()), ModelItemTypeInterface,
                 QString()),
      m_icon(RowIcon("kc_FG-Green")), m_tlInfo(tlInfo)
{
    m_toolTip = JoinWithBar(
        {QString::fromStdWString(tlInfo.GetWideId()), QString::fromStdString(info.GetDisplayName())});
}

CGenTLItemInterface::~CGenTLItemInterface() = default;

QVariant CGenTLItemInterface::data(int role) const
{
    if (role == Qt::DecorationRole)
        return m_icon;
    if (role == Qt::ToolTipRole)
        return m_toolTip;
    return QStandardItem::data(role);
}

void CGenTLItemInterface::AddWarning(const QIcon& icon, const QString& text)
{
    m_icon = icon;
    m_toolTip = m_toolTip + "\n" + text;
    // Views that show the row pick up the new icon and tool tip at once.
    emitDataChanged();
}
