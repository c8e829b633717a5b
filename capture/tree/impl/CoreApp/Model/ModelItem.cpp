// The common base of the device-tree rows.
#include "ModelItem.h"

// Joins a QObject without a parent and a QStandardItem in one row, whose type() reports the type
// fixed at construction.
CModelItem::CModelItem(const QString& text, int itemType, std::shared_ptr<CDisplayableItem> displayableItem)
    : QObject(nullptr), QStandardItem(text), m_itemType(itemType),
      m_displayableItem(std::move(displayableItem))
{
}

CModelItem::~CModelItem() = default;

std::shared_ptr<CDisplayableItem> CModelItem::GetDisplayableItem()
{
    return m_displayableItem;
}

int CModelItem::type() const
{
    return m_itemType;
}
