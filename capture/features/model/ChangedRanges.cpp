// Merging changed cells into ranges of neighbouring rows.
#include "model/ChangedRanges.h"

#include <algorithm>
#include <tuple>

std::vector<CChangedRange> MergeChangedCells(const std::vector<QModelIndex>& cells)
{
    struct Cell {
        QModelIndex parent;
        QModelIndex index;
    };
    std::vector<Cell> sorted;
    sorted.reserve(cells.size());
    for (const QModelIndex& index : cells)
        if (index.isValid())
            sorted.push_back({index.parent(), index});
    std::sort(sorted.begin(), sorted.end(), [](const Cell& a, const Cell& b) {
        return std::make_tuple(a.parent, a.index.column(), a.index.row()) <
               std::make_tuple(b.parent, b.index.column(), b.index.row());
    });

    std::vector<CChangedRange> ranges;
    const Cell* previous = nullptr;
    for (const Cell& cell : sorted) {
        const bool continues = previous && previous->parent == cell.parent &&
                               previous->index.column() == cell.index.column() &&
                               cell.index.row() - previous->index.row() <= 1;
        if (continues)
            ranges.back().bottomRight = cell.index;
        else
            ranges.push_back({cell.index, cell.index});
        previous = &cell;
    }
    return ranges;
}
