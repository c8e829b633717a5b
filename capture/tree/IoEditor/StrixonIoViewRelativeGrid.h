// The relative lines in a grid: outputs in column 0, inputs in column 1, one row per kind; the
// camera-control output joins in row 3 once the device has camera-control outputs.
#pragma once

#include "IoEditor/StrixonIoRelativeGroups.h"

#include <QGridLayout>

class CStrixonIoViewRelativeGrid : public QWidget {
public:
    explicit CStrixonIoViewRelativeGrid(QWidget* parent = nullptr);

    void PlaceCcGroup();
    const CStrixonIoRelativeGroups& Groups() const { return m_groups; }
    QGridLayout* GetGrid() const { return m_grid; }

private:
    QGridLayout* m_grid;
    CStrixonIoRelativeGroups m_groups;
};
