// The link from a window made for a tree row (a display, an analysis, a feature browser) back to
// that row.
#include "CoreApp/Model/GuiItem.h"

#include "CoreApp/Model/ModelItem.h"

#include <QVariant>

void SetGuiItem(QObject* widget, QObject* item)
{
    if (widget)
        widget->setProperty("GUIItem", QVariant::fromValue(item));
}

QStandardItem* GetGuiItem(QObject* widget)
{
    if (!widget)
        return nullptr;
    const QVariant value = widget->property("GUIItem");
    QObject* object = value.canConvert<QObject*>() ? value.value<QObject*>() : nullptr;
    // Tree rows are CModelItem: a QObject and a QStandardItem.
    return dynamic_cast<CModelItem*>(object);
}
