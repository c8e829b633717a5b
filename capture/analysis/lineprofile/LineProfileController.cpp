// Line-profile controller: wiring, the segment entries and drawing each profile.
#include "lineprofile/LineProfileController.h"

#include "panels/PlotSupport.h"

#include <qcustomplot.h>

#include <algorithm>

namespace {

// Connects the line-profile model with its widget and draws the results. A timer drives the
// model's Calculate while the controller is enabled; when the model or the view signals
// LineProfileReady, the curves and statistics are redrawn from the model under its lock. The row
// or column choice and the segment fields reach the model only through ApplyRoi or OnReset. The
// view can be destroyed from outside, so m_view is tested before it is used.
constexpr int PeriodMs = 500;

} // namespace

CLineProfileController::CLineProfileController(std::string name, QObject* parent)
    : QObject(parent), m_model(new CLineProfileModel(name, this)), m_view(new CLineProfileWidget()),
      m_timer(new QTimer(this)), m_name(std::move(name))
{
    // A direct connection clears m_view during the view's destruction, so no later call finds a
    // dangling pointer.
    connect(m_view, &QObject::destroyed, this, &CLineProfileController::ViewDestroyed, Qt::DirectConnection);
    connect(m_view, &CLineProfileWidget::QCustomPlotMouseMoveEvent, this,
            &CLineProfileController::OnQCustomPlotMouseMoveEvent);
    connect(m_view, &CLineProfileWidget::CalculateLineProfile, this,
            &CLineProfileController::OnCalculateLineProfile);
    connect(m_view, &CLineProfileWidget::CalculateColumnProfile, this,
            &CLineProfileController::OnCalculateColumnProfile);
    connect(m_view, &CLineProfileWidget::Apply, this, &CLineProfileController::ApplyRoi);
    connect(m_view, &CLineProfileWidget::Reset, this, &CLineProfileController::OnReset);
    connect(m_view, &CLineProfileWidget::LineProfileReady, this, &CLineProfileController::LineProfileReady);
    connect(m_model, &CLineProfileModel::LineProfileReady, this, &CLineProfileController::LineProfileReady);
    // A segment the model corrects goes back into the input fields, as does one it reports as
    // changed.
    connect(m_model, &CLineProfileModel::IncorrectRoi, m_view, &CLineProfileWidget::SetRoi);
    connect(m_model, &CLineProfileModel::ImageNotSupported, this,
            &CLineProfileController::OnImageNotSupported);
    connect(m_model, &CLineProfileModel::RoiChanged, m_view, &CLineProfileWidget::SetRoi);
    connect(m_model, &CLineProfileModel::ImageDimentions, m_view, &CLineProfileWidget::ImageDimentions);
    // With the model as context object, Qt drops this connection when the model is deleted.
    connect(m_timer, &QTimer::timeout, m_model, [this] { m_model->Calculate(); });
    connect(m_view, &CLineProfileWidget::SetAutoRescaleAxis, this,
            &CLineProfileController::OnAutoRescaleAxis);
    // Called once by hand, since no signal has fired yet, to bring the plot's zoom and drag
    // settings in line with the initial flag.
    OnAutoRescaleAxis(m_autoRescale);
}

CLineProfileController::~CLineProfileController()
{
    m_timer->stop();
    // The view is created without a parent, so it is deleted here unless it is already gone.
    // Disconnecting first keeps ViewDestroyed from running during the controller's own
    // destruction.
    if (m_view) {
        disconnect(m_view, &QObject::destroyed, this, &CLineProfileController::ViewDestroyed);
        delete m_view;
    }
}

void CLineProfileController::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // Stopping the timer ends the periodic calculation, but a redraw requested by the view still
    // works.
    if (enabled)
        m_timer->start(PeriodMs);
    else
        m_timer->stop();
    emit EnableStateChanged(enabled);
}

void CLineProfileController::OnCalculateLineProfile()
{
    // Only remembered here; the model keeps its direction until ApplyRoi or OnReset passes it on.
    m_rowMode = true;
}

void CLineProfileController::OnCalculateColumnProfile()
{
    m_rowMode = false;
}

void CLineProfileController::ApplyRoi()
{
    if (!m_view)
        return;
    ReportingErrors("Error calculating Line Profile", m_name, [&] {
        // The direction goes in before validation, because the length is measured against the
        // width for a row and the height for a column.
        m_model->SetRowMode(m_rowMode);
        int length = 0;
        const QPoint start = m_view->ReadRoi(length);
        m_length = length;
        m_model->setRoi(static_cast<uint32_t>(length), start);
        m_model->ValidateRoi();
        m_model->RequestUpdate();
    });
}

void CLineProfileController::OnReset()
{
    ReportingErrors("Error calculating Line Profile", m_name, [&] {
        m_model->SetRowMode(m_rowMode);
        // CLineProfile reads length 0 as everything from the start to the image edge, so this
        // selects the full first row or column.
        m_model->setRoi(0, QPoint(0, 0));
    });
}

void CLineProfileController::LineProfileReady()
{
    if (!m_view)
        return;
    QCustomPlot* plot = m_view->GetPlot();
    ReportingErrors("Error processing result of the Line Profile.", std::string(), [&] {
        // Held for the whole drawing, because planes refers to the model's own arrays, which a
        // calculation would overwrite.
        std::lock_guard<std::recursive_mutex> lock(*m_model);
        const CLineProfile::Planes& planes = m_model->GetProfile();
        const int n = int(planes.size());
        m_view->SetPlaneCount(n);
        // Graph i always stands for plane i, so graphs are added or removed only at the end until
        // the counts match.
        while (plot->graphCount() > n)
            plot->removeGraph(plot->graphCount() - 1);
        while (plot->graphCount() < n)
            plot->addGraph()->setLineStyle(QCPGraph::lsLine);
        uint32_t overallMaximum = 0;
        for (int i = 0; i < n; ++i) {
            QCPGraph* graph = plot->graph(i);
            const std::vector<uint16_t>& samples = planes[size_t(i)];
            if (m_view->IsPlaneEnabled(i) && !samples.empty()) {
                const auto plane = static_cast<uint8_t>(i);
                const ColorComponentInfo& info = m_model->GetInfo(plane);
                graph->setPen(QPen(QColor(info.color)));
                plot->xAxis->setRange(0, double(samples.size()));
                QVector<double> keys(int(samples.size()));
                QVector<double> values(int(samples.size()));
                for (int k = 0; k < keys.size(); ++k) {
                    keys[k] = k;
                    values[k] = samples[size_t(k)];
                }
                const uint32_t vmax = *std::max_element(samples.begin(), samples.end());
                const LineProfileStatistics stats = m_model->GetStatistics(plane);
                m_view->SetStatistics(i, QString::fromStdString(info.name), QColor(info.color), stats.minimum,
                                      stats.maximum, stats.variance, stats.standardDeviation, stats.mean);
                overallMaximum = std::max(overallMaximum, vmax);
                // The keys run upwards from 0, so true tells QCustomPlot that they are sorted and
                // saves it the sorting.
                graph->setData(keys, values, true);
            } else {
                // A switched-off or empty plane keeps its graph without data, so that the indices
                // of the other planes do not shift.
                graph->data()->clear();
            }
            if (m_autoRescale) {
                plot->graph(0)->rescaleKeyAxis(false);
                // The maximum grows from plane to plane, so the last pass fits all drawn curves.
                // The range is set anew before the 2 % headroom is added, so the margin does not
                // build up: a maximum of 200 gives an upper end of 204.
                plot->yAxis->setRange(0, overallMaximum);
                plot->xAxis->setRangeUpper(plot->xAxis->range().upper * 1.02);
                plot->yAxis->setRangeUpper(plot->yAxis->range().upper * 1.02);
            }
            plot->replot(QCustomPlot::rpRefreshHint);
        }
    });
}

void CLineProfileController::OnAutoRescaleAxis(bool on)
{
    m_autoRescale = on;
    if (m_view) {
        QCustomPlot* plot = m_view->GetPlot();
        // Zooming and dragging are allowed only without auto-rescale, since the next redraw would
        // undo them.
        plot->setInteraction(QCP::iRangeZoom, !on);
        plot->setInteraction(QCP::iRangeDrag, !on);
    }
    m_model->RequestUpdate();
}

void CLineProfileController::ViewDestroyed(QObject* pObject)
{
    // Compared by address only: when destroyed is emitted, the widget part of the object no longer
    // exists and must not be used.
    if (pObject != m_view)
        ReportError(CQualifiedError("Internal error: QObject being destroyed does not match the View.",
                                    ErrorSeverity::Error));
    m_view = nullptr;
}

void CLineProfileController::OnQCustomPlotMouseMoveEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    // Updated while the pointer moves, so the zoom direction is already set when the wheel turns.
    m_view->GetPlot()->axisRect(0)->setRangeZoom(ZoomOrientationAt(event->pos(), m_view->height()));
}

void CLineProfileController::OnImageNotSupported(CQualifiedError error)
{
    // Calculation repeats with the timer, so an error equal to the last one is dropped instead of
    // being reported every 500 ms.
    if (error == m_lastError)
        return;
    ReportError(error);
    if (m_view)
        m_view->OnClearResults();
    m_lastError = error;
}
