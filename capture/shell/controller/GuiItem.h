// The link from a widget made for a tree item (a display, a feature browser) back to that item.
#pragma once

class QObject;
class QStandardItem;

// Stores the item (a tree row, which is a QObject too) in the widget's property "GUIItem".
void SetGuiItem(QObject* widget, QObject* item);
// The item the widget was made for, or null.
QStandardItem* GetGuiItem(QObject* widget);
