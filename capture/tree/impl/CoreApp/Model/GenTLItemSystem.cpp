// The producer row: the producer file's path as name, identifier and tool tip.
#include "GenTLItemSystem.h"

#include "ModelItemType.h"
#include "RowIcons.h"

CGenTLItemSystem::CGenTLItemSystem(const TLInfo& info)
    : CGenTLItem(info.GetDisplayName(), QString::fromStdWString(info.GetWideId()), ModelItemTypeSystem,
                 QString()),
      m_icon(RowIcon("kc_File-cti"))
{
    setIcon(m_icon);
    m_toolTip = JoinWithBar({m_identifier});
}

CGenTLItemSystem::~CGenTLItemSystem() = default;

QVariant CGenTLItemSystem::data(int role) const
{
    if (role == Qt::ToolTipRole)
        return m_toolTip;
    return QStandardItem::data(role);
}
