// Line-profile widget: the form's wiring, the segment texts and bounds, plane switching, statistics.
#include "lineprofile/LineProfileWidget.h"

#include "panels/PlotSupport.h"

#include "ExceptionSource.h"
#include "VHLExceptions.h"

#include <QApplication>

#include <qcustomplot.h>

// The form is built before the columns are collected from its statistics panel.
CLineProfileWidget::CLineProfileWidget(QWidget* parent)
    : QWidget(parent), m_columns((m_form.setupUi(this), *m_form.statistics))
{
    // The widget is the parent, so Qt deletes the validators with it.
    for (QIntValidator*& validator : m_validators)
        validator = new QIntValidator(this);
    CLineProfileAoiView* aoi = m_form.lineProfileAoi;
    QCustomPlot* plot = m_form.plot;
    connect(aoi->ApplyButton, &QPushButton::clicked, this, &CLineProfileWidget::Apply);
    connect(aoi->ResetButton, &QPushButton::clicked, this, &CLineProfileWidget::Reset);
    // Switching the profile kind toggles both radio buttons, one off and one on, so both signals
    // are emitted for one click.
    connect(aoi->lineProfile, &QRadioButton::toggled, this, &CLineProfileWidget::CalculateLineProfile);
    connect(aoi->columnProfile, &QRadioButton::toggled, this, &CLineProfileWidget::CalculateColumnProfile);
    connect(plot, &QCustomPlot::mousePress, this, &CLineProfileWidget::OnQCustomPlotMousePressEvent);
    connect(plot, &QCustomPlot::mouseMove, this, &CLineProfileWidget::OnQCustomPlotMouseMoveEvent);
    FollowPrimaryAxes(plot);

    aoi->setFocus(Qt::OtherFocusReason);
    aoi->LineStart->setValidator(m_validators[0]);
    aoi->ColumnStart->setValidator(m_validators[1]);
    aoi->profileLength->setValidator(m_validators[2]);
    // Connected after setupUi has checked the box, so the initial state is not signalled; a
    // receiver has to start with auto-rescale on.
    connect(m_form.actionAuto_rescale, &QCheckBox::toggled, this, &CLineProfileWidget::SetAutoRescaleAxis);
    AddApplyResetKeys(aoi, aoi->ApplyButton, aoi->ResetButton);

    // The slots count from 1 and the planes from 0: EnableColor_1 handles plane 0.
    connect(m_columns.Box(0), &QCheckBox::toggled, this, &CLineProfileWidget::EnableColor_1);
    connect(m_columns.Box(1), &QCheckBox::toggled, this, &CLineProfileWidget::EnableColor_2);
    connect(m_columns.Box(2), &QCheckBox::toggled, this, &CLineProfileWidget::EnableColor_3);
    connect(m_columns.Box(3), &QCheckBox::toggled, this, &CLineProfileWidget::EnableColor_4);
    for (int i = 0; i < m_columns.BoxCount(); ++i) {
        m_columns.Box(i)->setChecked(true);
        m_columns.Box(i)->setEnabled(false);
    }
}

QPoint CLineProfileWidget::ReadRoi(int& length) const
{
    const CLineProfileAoiView* aoi = m_form.lineProfileAoi;
    length = aoi->profileLength->Value();
    return QPoint(aoi->ColumnStart->Value(), aoi->LineStart->Value());
}

void CLineProfileWidget::SetPlaneCount(int n)
{
    m_columns.ShowPlanes(n);
}

bool CLineProfileWidget::IsPlaneEnabled(int plane) const
{
    // An index outside the boxes counts as switched off, and the range test runs before Box is
    // called with it.
    return plane >= 0 && plane < m_columns.BoxCount() && m_columns.Box(plane)->isChecked();
}

void CLineProfileWidget::SetStatistics(int plane, const QString& name, const QColor& color, int minimum,
                                       int maximum, double variance, double standardDeviation, double mean)
{
    // Checked before anything is written, so a plane without fields throws and leaves the panel
    // unchanged.
    if (!m_columns.HasFields(plane))
        throw Varnholt::CExceptionSource("CLineProfileWidget::SetStatistics", "LineProfileView", __LINE__,
                                         "RuntimeException")
            .Create<Varnholt::RuntimeException>("Not enough widgets to display statistics!");
    // Minimum and maximum must not be negative: -1 would be passed on as 4294967295.
    m_columns.SetStatistics(plane, name, color, uint32_t(minimum), uint32_t(maximum), variance,
                            standardDeviation, mean);
}

// Mirrors ReadRoi, with y in the line field and x in the column field, so a segment keeps its
// orientation on the way through the panel.
void CLineProfileWidget::SetRoi(uint32_t length, QPoint start)
{
    CLineProfileAoiView* aoi = m_form.lineProfileAoi;
    aoi->profileLength->setText(QString::number(length));
    aoi->LineStart->setText(QString::number(start.y()));
    aoi->ColumnStart->setText(QString::number(start.x()));
}

void CLineProfileWidget::ImageDimentions(QPoint p)
{
    // p carries the height in x and the width in y.
    const QRect image(0, 0, p.y(), p.x());
    CLineProfileAoiView* aoi = m_form.lineProfileAoi;
    for (LineEditStyle* field : {aoi->LineStart, aoi->ColumnStart, aoi->profileLength})
        field->SetImageRect(image);
    // The length runs along the width for a line and along the height for a column, so this field
    // needs the direction besides the rectangle.
    aoi->profileLength->SetRowMode(aoi->lineProfile->isChecked());
}

void CLineProfileWidget::OnQCustomPlotMousePressEvent(QMouseEvent* event)
{
    // Passes the plot's mouse press on to this widget. The event is not translated, so its
    // position stays in plot coordinates.
    QApplication::sendEvent(this, event);
}

void CLineProfileWidget::OnQCustomPlotMouseMoveEvent(QMouseEvent* event)
{
    // The event exists only while it is being delivered, so receivers need a direct connection and
    // must not keep the pointer.
    emit QCustomPlotMouseMoveEvent(event);
}

void CLineProfileWidget::OnClearResults()
{
    m_form.plot->clearGraphs();
    // Removing graphs does not redraw the plot, so the old curves would stay visible without this
    // call.
    m_form.plot->replot(QCustomPlot::rpRefreshHint);
    m_columns.Clear();
}

void CLineProfileWidget::EnableColor_1(bool Enable)
{
    EnableColor(0, Enable);
}

void CLineProfileWidget::EnableColor_2(bool Enable)
{
    EnableColor(1, Enable);
}

void CLineProfileWidget::EnableColor_3(bool Enable)
{
    EnableColor(2, Enable);
}

void CLineProfileWidget::EnableColor_4(bool Enable)
{
    EnableColor(3, Enable);
}

// Reacts to a plane's box: switching off removes its graph and values, and either direction then
// emits LineProfileReady so that the display can be refreshed without a new image.
void CLineProfileWidget::EnableColor(int plane, bool enable)
{
    bool otherChecked = false;
    // Hidden boxes may still be checked. Counting them would let the only visible plane be
    // switched off.
    for (int i = 0; i < m_columns.BoxCount(); ++i)
        if (i != plane && !m_columns.Box(i)->isHidden() && m_columns.Box(i)->isChecked())
            otherChecked = true;
    if (!otherChecked) {
        // The last checked plane cannot be switched off.
        m_columns.Box(plane)->setChecked(true);
        // If the box was off, setChecked has already re-entered this method through toggled; that
        // inner call found the box checked and changed nothing, which ends the recursion.
        return;
    }
    if (!enable) {
        // The plot can hold fewer graphs than there are boxes, for example before the first
        // profile is drawn.
        if (plane < m_form.plot->graphCount())
            m_form.plot->removeGraph(plane);
        m_columns.ClearValues(plane);
    }
    emit LineProfileReady();
}
