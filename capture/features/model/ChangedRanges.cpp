// Merging changed cells into ranges of neighbouring rows.
#include "model/ChangedRanges.h"

#include <algorithm>
#include <tuple>

namespace {

// A cell with its parent's place spelled out: sorting compares plain numbers.
struct Cell {
    quintptr parentId;
    int parentRow;
    int parentColumn;
    int column;
    int row;
    QModelIndex index;

    auto Key() const { return std::tie(parentId, parentRow, parentColumn, column, row); }
    bool SameColumnOfSameParent(const Cell& other) const
    {
        return parentId == other.parentId && parentRow == other.parentRow &&
               parentColumn == other.parentColumn && column == other.column;
    }
};

} // namespace

std::vector<CChangedRange> MergeChangedCells(const std::vector<QModelIndex>& cells)
{
    std::vector<Cell> sorted;
    sorted.reserve(cells.size());
    for (const QModelIndex& index : cells) {
        if (!index.isValid())
            continue;
        const QModelIndex parent = index.parent();
        sorted.push_back(
            {parent.internalId(), parent.row(), parent.column(), index.column(), index.row(), index});
    }
    const auto byPlace = [](const Cell& a, const Cell& b) { return a.Key() < b.Key(); };
    // A pass usually reads its cells in the order of their rows already.
    if (!std::is_sorted(sorted.begin(), sorted.end(), byPlace))
        std::sort(sorted.begin(), sorted.end(), byPlace);

    std::vector<CChangedRange> ranges;
    const Cell* previous = nullptr;
    for (const Cell& cell : sorted) {
        if (previous && previous->SameColumnOfSameParent(cell) && cell.row - previous->row <= 1)
            ranges.back().bottomRight = cell.index;
        else
            ranges.push_back({cell.index, cell.index});
        previous = &cell;
    }
    return ranges;
}
