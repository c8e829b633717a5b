// The window of the line-profile tool: the samples of every colour plane along the chosen segment,
// the statistics per plane, the auto-rescale switch and the segment panel. Presentation only: the
// controller handles its signals and fills it.
#pragma once

#include "lineprofile/LineProfileForm.h"
#include "panels/StatisticsColumns.h"

#include <QColor>
#include <QIntValidator>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

#include <cstdint>

class CLineProfileWidget : public QWidget {
    Q_OBJECT
public:
    explicit CLineProfileWidget(QWidget* parent = nullptr);

    QCustomPlot* GetPlot() const { return m_form.plot; }
    const Ui_LineProfileForm& GetForm() const { return m_form; }
    QPoint ReadRoi(int& length) const;
    void SetPlaneCount(int n);
    bool IsPlaneEnabled(int plane) const;
    void SetStatistics(int plane, const QString& name, const QColor& color, int minimum, int maximum,
                       double variance, double standardDeviation, double mean);

signals:
    void CalculateLineProfile();
    void CalculateColumnProfile();
    void Apply();
    void Reset();
    void QCustomPlotMouseMoveEvent(QMouseEvent* event);
    void LineProfileReady();
    void SetAutoRescaleAxis(bool on);

public slots:
    void SetRoi(uint32_t length, QPoint start);
    void OnQCustomPlotMousePressEvent(QMouseEvent* event);
    void OnQCustomPlotMouseMoveEvent(QMouseEvent* event);
    void OnClearResults();
    void ImageDimentions(QPoint p);

private slots:
    void EnableColor_1(bool Enable);
    void EnableColor_2(bool Enable);
    void EnableColor_3(bool Enable);
    void EnableColor_4(bool Enable);

private:
    void EnableColor(int plane, bool enable);

    Ui_LineProfileForm m_form;
    QIntValidator* m_validators[3] = {};
    StatisticsColumns m_columns;
};
