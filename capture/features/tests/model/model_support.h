// Helpers of the feature model tests: finding a feature's value cell and counting dataChanged.
#pragma once

#include "model/FeatureBrowserModel.h"
#include "model/FeatureBrowserModelItem.h"

#include <QStandardItem>

#include <functional>
#include <string>

namespace featuretest {

inline void ForEachItem(QStandardItem* parent, const std::function<void(QStandardItem*)>& visit)
{
    for (int row = 0; row < parent->rowCount(); ++row)
        for (int column = 0; column < parent->columnCount(); ++column)
            if (QStandardItem* child = parent->child(row, column)) {
                visit(child);
                ForEachItem(child, visit);
            }
}

// The value cell of the feature with that node name (the first one met), or null.
inline CFeatureBrowserModelItem* ItemOf(CFeatureBrowserModel& model, const std::string& name)
{
    CFeatureBrowserModelItem* found = nullptr;
    ForEachItem(model.invisibleRootItem(), [&](QStandardItem* item) {
        auto* value = dynamic_cast<CFeatureBrowserModelItem*>(item);
        if (!found && value && value->GetNode()->GetName().str() == name)
            found = value;
    });
    return found;
}

} // namespace featuretest
