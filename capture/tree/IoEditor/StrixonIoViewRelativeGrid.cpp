// The relative grid.
#include "IoEditor/StrixonIoViewRelativeGrid.h"

// Builds every relative group at once, but keeps the camera-control one hidden and out of the grid
// until PlaceCcGroup is called.
CStrixonIoViewRelativeGrid::CStrixonIoViewRelativeGrid(QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_groups(this, true)
{
    m_grid->addWidget(m_groups.ttlOut, 0, 0);
    m_grid->addWidget(m_groups.ttlIn, 0, 1);
    m_grid->addWidget(m_groups.optoOut, 1, 0);
    m_grid->addWidget(m_groups.optoIn, 1, 1);
    m_grid->addWidget(m_groups.rs422Out, 2, 0);
    m_grid->addWidget(m_groups.rs422In, 2, 1);
    // It is a child of this page without a grid cell, so unhidden it would overlap the others.
    m_groups.ccOut->hide();
}

void CStrixonIoViewRelativeGrid::PlaceCcGroup()
{
    m_grid->addWidget(m_groups.ccOut, 3, 0);
    m_groups.ccOut->show();
}
