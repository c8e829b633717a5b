// The per-plane columns of a statistics panel as its owners use them: the plane check boxes and the
// five value fields of each plane, shown, filled and cleared together.
#pragma once

#include "panels/HistoStatisticsView.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

class StatisticsColumns {
public:
    explicit StatisticsColumns(CHistoStatisticsView& view);

    QCheckBox* Box(int plane) const { return m_boxes[plane]; }
    int BoxCount() const { return int(m_boxes.size()); }
    // Whether every value list has a field for the plane.
    bool HasFields(int plane) const;
    // The first n columns are shown; a single plane's box stays checked and cannot be switched.
    void ShowPlanes(int count);
    void SetStatistics(int plane, const QString& name, const QColor& color, uint32_t minimum,
                       uint32_t maximum, double variance, double standardDeviation, double mean);
    void ClearValues(int plane);
    // Every box reads "Color" and every field is empty.
    void Clear();

private:
    std::vector<QCheckBox*> m_boxes;
    // Minimum, maximum, average, variance and standard deviation fields, four planes each.
    std::vector<std::vector<QLineEdit*>> m_values;
};
