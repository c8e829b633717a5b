// Merges the cells a refresh pass changed into ranges, so that a pass tells its views about each
// run of neighbouring rows once instead of once per cell.
#pragma once

#include <QModelIndex>

#include <vector>

struct CChangedRange {
    QModelIndex topLeft;
    QModelIndex bottomRight;
};

// Cells of one column under one parent whose rows follow each other become one range; the ranges
// come ordered by parent, column and first row. A cell given twice counts once; invalid indexes
// are left out.
std::vector<CChangedRange> MergeChangedCells(const std::vector<QModelIndex>& cells);
