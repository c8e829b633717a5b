// Histogram widget: the form's wiring, the area-of-interest texts, plane switching and statistics.
#include "histogram/HistogramWidget.h"

#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <QApplication>
#include <QShortcut>

#include <qcustomplot.h>

#include <cstdio>

namespace {

int ReadInt(const QLineEdit* field)
{
    bool ok = false;
    const int value = field->text().toInt(&ok, 10);
    return ok ? value : 0;
}

QString General(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return QString::fromLatin1(text);
}

} // namespace

CHistogramWidget::CHistogramWidget(QWidget* parent) : QWidget(parent)
{
    m_form.setupUi(this);
    QCustomPlot* plot = m_form.plot;
    connect(plot, &QCustomPlot::mousePress, this, &CHistogramWidget::OnQCustomPlotMousePressEvent);
    connect(plot, &QCustomPlot::mouseMove, this, &CHistogramWidget::OnQCustomPlotMouseMoveEvent);

    CHistoStatisticsView* s = m_form.statistics;
    m_planeBoxes = {s->ColorDesc_1, s->ColorDesc_2, s->ColorDesc_3, s->ColorDesc_4};
    connect(s->ColorDesc_1, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_1);
    connect(s->ColorDesc_2, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_2);
    connect(s->ColorDesc_3, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_3);
    connect(s->ColorDesc_4, &QCheckBox::toggled, this, &CHistogramWidget::EnableColor_4);
    m_values = {{s->Min_1, s->Min_2, s->Min_3, s->Min_4},
                {s->Max_1, s->Max_2, s->Max_3, s->Max_4},
                {s->Average_1, s->Average_2, s->Average_3, s->Average_4},
                {s->Variance_1, s->Variance_2, s->Variance_3, s->Variance_4},
                {s->StdDev_1, s->StdDev_2, s->StdDev_3, s->StdDev_4}};

    CAoiView* aoi = m_form.aoi;
    LineEditStyle* fields[] = {aoi->LineStart, aoi->Height, aoi->ColumnStart, aoi->Width};
    for (int i = 0; i < 4; ++i) {
        m_validators[i] = new QIntValidator(this);
        fields[i]->setValidator(m_validators[i]);
    }
    auto* returnKey =
        new QShortcut(QKeySequence(QStringLiteral("Return")), aoi, nullptr, nullptr, Qt::WindowShortcut);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), aoi, nullptr, nullptr, Qt::WindowShortcut);
    auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), aoi, nullptr, nullptr, Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, aoi->ApplyButton, &QPushButton::click);
    connect(enterKey, &QShortcut::activated, aoi->ApplyButton, &QPushButton::click);
    connect(escapeKey, &QShortcut::activated, aoi->ResetButton, &QPushButton::click);

    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->xAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->yAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));

    connect(aoi->ApplyButton, &QPushButton::clicked, this, &CHistogramWidget::Apply);
    connect(aoi->ResetButton, &QPushButton::clicked, this, &CHistogramWidget::Reset);
    connect(m_form.actionAuto_rescale, &QCheckBox::toggled, this, &CHistogramWidget::SetAutoRescaleAxis);

    for (QCheckBox* box : m_planeBoxes) {
        box->setChecked(true);
        box->setEnabled(false);
    }
}

QRect CHistogramWidget::GetAoi() const
{
    const CAoiView* aoi = m_form.aoi;
    return QRect(ReadInt(aoi->ColumnStart), ReadInt(aoi->LineStart), ReadInt(aoi->Width),
                 ReadInt(aoi->Height));
}

bool CHistogramWidget::IsPlaneEnabled(int plane) const
{
    return plane >= 0 && plane < int(m_planeBoxes.size()) && m_planeBoxes[plane]->isChecked();
}

void CHistogramWidget::ShowPlanes(int count)
{
    for (int i = 0; i < int(m_planeBoxes.size()); ++i) {
        m_planeBoxes[i]->setEnabled(i < count);
        m_planeBoxes[i]->setVisible(i < count);
    }
    m_planeBoxes[0]->setEnabled(count != 1);
    if (count == 1)
        m_planeBoxes[0]->setChecked(true);
    for (const auto& row : m_values)
        for (int i = 0; i < int(row.size()); ++i)
            row[i]->setVisible(i < count);
}

void CHistogramWidget::SetStatistics(int plane, const QString& name, const QColor& color, uint32_t minimum,
                                     uint32_t maximum, double variance, double standardDeviation, double mean)
{
    for (const auto& row : m_values)
        if (plane < 0 || plane >= int(row.size()))
            VHL_THROW_AT(RuntimeException, "CHistogramWidget::SetStatistics",
                         "Not enough widgets to display statistics!");
    QPalette boxPalette = m_planeBoxes[plane]->palette();
    boxPalette.setColor(QPalette::All, QPalette::WindowText, color);
    m_planeBoxes[plane]->setPalette(boxPalette);
    m_planeBoxes[plane]->setText(name);
    for (const auto& row : m_values) {
        QPalette palette = row[plane]->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, color);
        palette.setColor(QPalette::All, QPalette::Text, color);
        row[plane]->setPalette(palette);
    }
    m_values[0][plane]->setText(QString::number(minimum));
    m_values[1][plane]->setText(QString::number(maximum));
    m_values[2][plane]->setText(General(mean));
    m_values[3][plane]->setText(General(variance));
    m_values[4][plane]->setText(General(standardDeviation));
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
    for (QCheckBox* box : m_planeBoxes)
        box->setText(QStringLiteral("Color"));
    for (const auto& row : m_values)
        for (QLineEdit* field : row)
            field->clear();
}

void CHistogramWidget::OnQCustomPlotMousePressEvent(QMouseEvent* event)
{
    QApplication::sendEvent(this, event);
}

void CHistogramWidget::OnQCustomPlotMouseMoveEvent(QMouseEvent* event)
{
    emit QCustomPlotMouseMoveEvent(event);
}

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

void CHistogramWidget::ClearValues(int plane)
{
    for (const auto& row : m_values)
        row[plane]->clear();
}

void CHistogramWidget::EnableColor(int plane, bool enable)
{
    const int planes = int(m_planeToCurve.size());
    if (!enable) {
        if (m_planeToCurve[plane] >= 0)
            m_form.plot->removeGraph(m_planeToCurve[plane]);
        m_planeToCurve[plane] = -1;
        for (int later = plane + 1; later < planes; ++later)
            --m_planeToCurve[later];
        ClearValues(plane);
    } else if (m_planeToCurve[plane] < 0) {
        int earlier = 0;
        for (int i = 0; i < plane; ++i)
            earlier += m_planeToCurve[i] >= 0 ? 1 : 0;
        m_planeToCurve[plane] = earlier;
        for (int later = plane + 1; later < planes; ++later)
            if (m_planeToCurve[later] >= 0)
                ++m_planeToCurve[later];
    }
    emit HistoReady();
}
