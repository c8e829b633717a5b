// The row types of the device tree (QStandardItem::type values): Qt's user type plus 1 to 7.
#pragma once

#include <QStandardItem>

enum ModelItemType : int {
    ModelItemTypeSystem = QStandardItem::UserType + 1,
    ModelItemTypeInterface = QStandardItem::UserType + 2,
    ModelItemTypeDevice = QStandardItem::UserType + 3,
    ModelItemTypeStream = QStandardItem::UserType + 4,
    ModelItemTypeFile = QStandardItem::UserType + 5,
    ModelItemTypeImageSequence = QStandardItem::UserType + 6,
    ModelItemTypeRefresh = QStandardItem::UserType + 7,
};
