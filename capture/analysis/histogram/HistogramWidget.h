// The visible histogram of one displayed image source: one curve per colour plane, the auto-rescale
// switch, the area-of-interest and statistics panels. The controller draws into it.
#pragma once

#include "histogram/HistogramForm.h"
#include "panels/StatisticsColumns.h"

#include <QColor>
#include <QIntValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

// Joins the form's controls to the outside through signals and slots and holds no image data
// itself. User actions leave as Apply, Reset, SetAutoRescaleAxis and HistoReady, while rectangles
// and statistics come in through the setters and are written to the panels. A toggled colour box
// updates the plane-to-curve mapping first and then emits HistoReady.
class CHistogramWidget : public QWidget {
    Q_OBJECT
public:
    explicit CHistogramWidget(QWidget* parent = nullptr);

    QCustomPlot* GetPlot() const { return m_form.plot; }
    const Ui_HistogramForm& GetForm() const { return m_form; }
    QRect GetAoi() const;
    bool IsPlaneEnabled(int plane) const;
    void ShowPlanes(int count);
    void SetStatistics(int plane, const QString& name, const QColor& color, uint32_t minimum,
                       uint32_t maximum, double variance, double standardDeviation, double mean);

signals:
    void Apply();
    void Reset();
    void SetAutoRescaleAxis(bool on);
    void QCustomPlotMouseMoveEvent(QMouseEvent* event);
    void HistoReady();

public slots:
    void SetAoi(QRect r);
    void OnClearResults();
    void AoiHistoStyle(QRect r);

private slots:
    void OnQCustomPlotMousePressEvent(QMouseEvent* event);
    void OnQCustomPlotMouseMoveEvent(QMouseEvent* event);
    void EnableColor_1(bool Enable);
    void EnableColor_2(bool Enable);
    void EnableColor_3(bool Enable);
    void EnableColor_4(bool Enable);

private:
    void EnableColor(int plane, bool enable);

    // Must stay declared before m_columns: members are initialised in declaration order, and the
    // initialiser of m_columns runs setupUi on this form.
    Ui_HistogramForm m_form;
    QIntValidator* m_validators[4] = {};
    StatisticsColumns m_columns;
    std::vector<int> m_planeToCurve{0, 1, 2, 3};
};
