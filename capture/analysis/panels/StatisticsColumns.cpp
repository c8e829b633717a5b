// Statistics columns: visibility per plane count, colours and texts (%g for the moments).
#include "panels/StatisticsColumns.h"

#include <cstdio>

namespace {

// %g keeps six significant digits and drops trailing zeros: 0.5 stays "0.5", 1234567 becomes
// "1.23457e+06".
QString General(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return QString::fromLatin1(text);
}

} // namespace

// Copies the widget pointers, not the widgets, so the view must outlive this object. The view's
// constructor has already run setupUi, so the pointers are set.
StatisticsColumns::StatisticsColumns(CHistoStatisticsView& s)
    : m_boxes{s.ColorDesc_1, s.ColorDesc_2, s.ColorDesc_3, s.ColorDesc_4},
      m_values{{s.Min_1, s.Min_2, s.Min_3, s.Min_4},
               {s.Max_1, s.Max_2, s.Max_3, s.Max_4},
               {s.Average_1, s.Average_2, s.Average_3, s.Average_4},
               {s.Variance_1, s.Variance_2, s.Variance_3, s.Variance_4},
               {s.StdDev_1, s.StdDev_2, s.StdDev_3, s.StdDev_4}}
{
}

// True for planes 0 to 3, false for -1 or 4. SetStatistics and ClearValues index without a check,
// so test a plane of uncertain range here first.
bool StatisticsColumns::HasFields(int plane) const
{
    for (const auto& row : m_values)
        if (plane < 0 || plane >= int(row.size()))
            return false;
    return true;
}

void StatisticsColumns::ShowPlanes(int count)
{
    for (int i = 0; i < int(m_boxes.size()); ++i) {
        m_boxes[i]->setEnabled(i < count);
        m_boxes[i]->setVisible(i < count);
    }
    // Must follow the loop, which has just enabled box 0 for a count of 1.
    m_boxes[0]->setEnabled(count != 1);
    if (count == 1)
        m_boxes[0]->setChecked(true);
    for (const auto& row : m_values)
        for (int i = 0; i < int(row.size()); ++i)
            row[i]->setVisible(i < count);
}

void StatisticsColumns::SetStatistics(int plane, const QString& name, const QColor& color, uint32_t minimum,
                                      uint32_t maximum, double variance, double standardDeviation,
                                      double mean)
{
    QPalette boxPalette = m_boxes[plane]->palette();
    boxPalette.setColor(QPalette::All, QPalette::WindowText, color);
    m_boxes[plane]->setPalette(boxPalette);
    m_boxes[plane]->setText(name);
    for (const auto& row : m_values) {
        QPalette palette = row[plane]->palette();
        // The fields are disabled by the form, so the colour has to reach the disabled palette
        // group too; QPalette::All covers it.
        palette.setColor(QPalette::All, QPalette::WindowText, color);
        palette.setColor(QPalette::All, QPalette::Text, color);
        row[plane]->setPalette(palette);
    }
    m_values[0][plane]->setText(QString::number(minimum));
    m_values[1][plane]->setText(QString::number(maximum));
    // The row indices follow the constructor's lists: 2 average, 3 variance, 4 standard deviation.
    // The parameters come in another order, with the mean last.
    m_values[2][plane]->setText(General(mean));
    m_values[3][plane]->setText(General(variance));
    m_values[4][plane]->setText(General(standardDeviation));
}

void StatisticsColumns::ClearValues(int plane)
{
    for (const auto& row : m_values)
        row[plane]->clear();
}

void StatisticsColumns::Clear()
{
    for (QCheckBox* box : m_boxes)
        box->setText(QStringLiteral("Color"));
    for (const auto& row : m_values)
        for (QLineEdit* field : row)
            field->clear();
}
