// Histogram widget: the form's wiring, the area-of-interest texts, plane switching and statistics.
#include "histogram/HistogramWidget.h"

#include "panels/PlotSupport.h"

#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <QApplication>

#include <qcustomplot.h>

// The form is built before the columns are collected from its statistics panel.
CHistogramWidget::CHistogramWidget(QWidget* parent)
    : QWidget(parent), m_columns((m_form.setupUi(this), *m_form.statistics))
{
    // The plot receives the mouse events itself, so the widget has to connect to its signals to
    // learn of them.
    QCustomPlot* plot = m_form.plot;
    connect(plot, &QCustomPlot::mousePress, this, &CHistogramWidget::OnQCustomPlotMousePressEvent);
    connect(plot, &QCustomPlot::mouseMove, this, &CHistogramWidget::OnQCustomPlotMouseMoveEvent);

    CHistoStatisticsView* s = m_form.statistics;
    connect(s->ColorDesc_1, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_1);
    connect(s->ColorDesc_2, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_2);
    connect(s->ColorDesc_3, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_3);
    connect(s->ColorDesc_4, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_4);

    CAoiView* aoi = m_form.aoi;
    LineEditStyle* fields[] = {aoi->LineStart, aoi->Height, aoi->ColumnStart, aoi->Width};
    for (int i = 0; i < 4; ++i) {
        // setValidator does not take ownership; the widget as parent deletes the validators.
        m_validators[i] = new QIntValidator(this);
        fields[i]->setValidator(m_validators[i]);
    }
    AddApplyResetKeys(aoi, aoi->ApplyButton, aoi->ResetButton);
    FollowPrimaryAxes(plot);

    connect(aoi->ApplyButton, &QPushButton::clicked, this, &CHistogramWidget::Apply);
    connect(aoi->ResetButton, &QPushButton::clicked, this, &CHistogramWidget::Reset);
    connect(m_form.actionAuto_rescale, &QCheckBox::toggled, this, &CHistogramWidget::SetAutoRescaleAxis);

    // A box that was unchecked so far fires toggled here and reaches EnableColor, which leaves the
    // curve mapping alone because every plane already has an index.
    for (int i = 0; i < m_columns.BoxCount(); ++i) {
        m_columns.Box(i)->setChecked(true);
        m_columns.Box(i)->setEnabled(false);
    }
}

QRect CHistogramWidget::GetAoi() const
{
    const CAoiView* aoi = m_form.aoi;
    // QRect takes x before y, so the column comes first and the line second; SetAoi splits a
    // rectangle the same way.
    return QRect(aoi->ColumnStart->Value(), aoi->LineStart->Value(), aoi->Width->Value(),
                 aoi->Height->Value());
}

bool CHistogramWidget::IsPlaneEnabled(int plane) const
{
    // The range test comes first, so a plane without a check box counts as disabled instead of
    // being looked up.
    return plane >= 0 && plane < m_columns.BoxCount() && m_columns.Box(plane)->isChecked();
}

void CHistogramWidget::ShowPlanes(int count)
{
    m_columns.ShowPlanes(count);
}

void CHistogramWidget::SetStatistics(int plane, const QString& name, const QColor& color, uint32_t minimum,
                                     uint32_t maximum, double variance, double standardDeviation, double mean)
{
    // Checked before anything is written, so a plane without fields leaves the panel as it was.
    if (!m_columns.HasFields(plane))
        VHL_THROW_AT(RuntimeException, "CHistogramWidget::SetStatistics",
                     "Not enough widgets to display statistics!");
    m_columns.SetStatistics(plane, name, color, minimum, maximum, variance, standardDeviation, mean);
}

void CHistogramWidget::SetAoi(QRect r)
{
    CAoiView* aoi = m_form.aoi;
    aoi->LineStart->setText(QString::number(r.top()));
    aoi->ColumnStart->setText(QString::number(r.left()));
    aoi->Height->setText(QString::number(r.height()));
    aoi->Width->setText(QString::number(r.width()));
}

void CHistogramWidget::AoiHistoStyle(QRect r)
{
    CAoiView* aoi = m_form.aoi;
    for (LineEditStyle* field : {aoi->LineStart, aoi->ColumnStart, aoi->Height, aoi->Width})
        field->SetImageRect(r);
}

void CHistogramWidget::OnClearResults()
{
    m_form.plot->clearGraphs();
    m_form.plot->replot(QCustomPlot::rpRefreshHint);
    m_columns.Clear();
}

void CHistogramWidget::OnQCustomPlotMousePressEvent(QMouseEvent* event)
{
    // sendEvent delivers the press to this widget before it returns and does not take ownership of
    // the event.
    QApplication::sendEvent(this, event);
}

void CHistogramWidget::OnQCustomPlotMouseMoveEvent(QMouseEvent* event)
{
    // The event is only valid during this call, so receivers need a direct connection and must not
    // keep the pointer.
    emit QCustomPlotMouseMoveEvent(event);
}

// toggled carries only the new state, so each box has its own slot that adds the plane index,
// counted from 0: box 1 is plane 0.
void CHistogramWidget::EnableColor_1(bool Enable)
{
    EnableColor(0, Enable);
}

void CHistogramWidget::EnableColor_2(bool Enable)
{
    EnableColor(1, Enable);
}

void CHistogramWidget::EnableColor_3(bool Enable)
{
    EnableColor(2, Enable);
}

void CHistogramWidget::EnableColor_4(bool Enable)
{
    EnableColor(3, Enable);
}

// m_planeToCurve holds each plane's graph index in the plot, negative for no curve. Indices have
// no gaps: switching plane 1 off turns {0, 1, 2, 3} into {0, -1, 1, 2}, and switching it on again
// restores the first list.
void CHistogramWidget::EnableColor(int plane, bool enable)
{
    const int planes = int(m_planeToCurve.size());
    if (!enable) {
        // The graph goes first, while its index is still known; the plot then moves the later
        // graphs down by one, which the loop below repeats in the mapping.
        if (m_planeToCurve[plane] >= 0)
            m_form.plot->removeGraph(m_planeToCurve[plane]);
        m_planeToCurve[plane] = -1;
        // Planes already off are lowered too and can reach -2 or less, so tests must ask for < 0
        // and not for == -1.
        for (int later = plane + 1; later < planes; ++later)
            --m_planeToCurve[later];
        m_columns.ClearValues(plane);
    } else if (m_planeToCurve[plane] < 0) {
        // The new index equals the number of earlier planes that have a curve: with planes 0 and 2
        // on, plane 1 gets index 1 and plane 2 moves to 2.
        int earlier = 0;
        for (int i = 0; i < plane; ++i)
            earlier += m_planeToCurve[i] >= 0 ? 1 : 0;
        m_planeToCurve[plane] = earlier;
        for (int later = plane + 1; later < planes; ++later)
            if (m_planeToCurve[later] >= 0)
                ++m_planeToCurve[later];
    }
    // Sent on both paths, even if the mapping did not change, and only after it is up to date.
    emit HistoReady();
}
