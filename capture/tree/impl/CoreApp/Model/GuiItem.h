// The link from a window made for a tree row (a display, an analysis, a feature browser) back to
// that row.
#pragma once

class QObject;
class QStandardItem;

// Stores the item (a tree row, which is a QObject too) in the widget's property "GUIItem".
void SetGuiItem(QObject* widget, QObject* item);
// The item the widget was made for, or null.
QStandardItem* GetGuiItem(QObject* widget);
