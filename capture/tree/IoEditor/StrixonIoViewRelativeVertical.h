// The relative lines stacked vertically, without a camera-control line.
#pragma once

#include "IoEditor/StrixonIoRelativeGroups.h"

class CStrixonIoViewRelativeVertical : public QWidget {
public:
    explicit CStrixonIoViewRelativeVertical(QWidget* parent = nullptr);

    const CStrixonIoRelativeGroups& Groups() const { return m_groups; }

private:
    CStrixonIoRelativeGroups m_groups;
};
