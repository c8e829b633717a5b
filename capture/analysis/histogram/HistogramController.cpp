// Histogram controller: construction and shutdown of the thread, the clock, and drawing each result.
#include "histogram/HistogramController.h"

#include "panels/PlotSupport.h"

#include <qcustomplot.h>

#include <algorithm>

namespace {

// Runs a histogram calculation on a worker thread at this interval and draws each result on the
// thread of the widget. While enabled, the timer triggers the model, whose ready signal leads to
// OnHistoReady, which reads the results under the model's lock and fills one curve per plane.
// Input from the widget goes the other way, as a new area or a request for a calculation. The
// widget can be destroyed before the controller, so the slots that use it test the pointer first.
constexpr int PeriodMs = 500;

} // namespace

// Members are initialised in the order of their declaration, m_model before m_name, so the model
// receives the name before it is moved away.
CHistogramController::CHistogramController(std::string name, QObject* parent)
    : QObject(parent), m_widget(new CHistogramWidget()), m_model(new CHistogramModel(name)),
      m_timer(new QTimer(this)), m_name(std::move(name))
{
    m_thread = std::make_unique<QThread>();
    // Qt refuses to move an object that has a parent, which is why the model is created without
    // one and deleted by hand in the destructor.
    m_model->moveToThread(m_thread.get());

    QCustomPlot* plot = m_widget->GetPlot();
    plot->axisRect(0)->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect(0)->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    OnAutoRescaleAxis(m_autoRescale);

    // Direct, so that m_widget is cleared while the widget is being destroyed, before another slot
    // can use it.
    connect(m_widget, &QObject::destroyed, this, &CHistogramController::ViewDestroyed, Qt::DirectConnection);
    connect(m_widget, &CHistogramWidget::QCustomPlotMouseMoveEvent, this,
            &CHistogramController::OnQCustomPlotMouseMoveEvent);
    connect(m_widget, &CHistogramWidget::HistoReady, this, &CHistogramController::OnHistoReady);
    // When the model emits from its own thread, the automatic connection queues the call, so plot
    // and widget are touched only on the controller's thread.
    connect(m_model, &CHistogramModel::HistoReady, this, &CHistogramController::OnHistoReady);
    connect(m_model, &CHistogramModel::AoiChanged, m_widget, &CHistogramWidget::SetAoi);
    connect(m_model, &CHistogramModel::ImageNotSupported, this, &CHistogramController::OnImageNotSupported);
    connect(m_widget, &CHistogramWidget::Apply, this, &CHistogramController::OnApplyRoi);
    connect(m_widget, &CHistogramWidget::Reset, this, &CHistogramController::OnReset);
    connect(m_widget, &CHistogramWidget::SetAutoRescaleAxis, this, &CHistogramController::OnAutoRescaleAxis);
    connect(m_model, &CHistogramModel::AoiHistoStyle, m_widget, &CHistogramWidget::AoiHistoStyle);

    m_timer->setSingleShot(false);
    // The timer lives on the controller's thread and the model on the other, so the tick is queued
    // and the calculation runs on the histogram thread.
    connect(m_timer, &QTimer::timeout, m_model, &CHistogramModel::OnCalculateHistogram);
    m_thread->start();
}

CHistogramController::~CHistogramController()
{
    // The clock stops first, so that no tick is queued to the model while the thread ends.
    m_timer->stop();
    // quit ends the event loop once the current slot returns, and wait blocks until the thread is
    // done.
    m_thread->quit();
    m_thread->wait();
    // The thread has ended: the model is deleted here, after its last tick, on the thread that made it.
    delete m_model;
    if (m_widget) {
        // Disconnected first, so that the controller's own delete does not come back through
        // ViewDestroyed.
        disconnect(m_widget, &QObject::destroyed, this, &CHistogramController::ViewDestroyed);
        delete m_widget;
    }
}

void CHistogramController::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // The first tick comes one period after the start; enabling again while running restarts the
    // period.
    if (enabled)
        m_timer->start(PeriodMs);
    else
        m_timer->stop();
    emit EnableStateChanged(enabled);
}

void CHistogramController::OnHistoReady()
{
    // A queued result can still arrive after the view is gone.
    if (!m_widget)
        return;
    QCustomPlot* plot = m_widget->GetPlot();
    ReportingErrors("Error processing result of histogram.", std::string(), [&] {
        // One lock spans the plane count, values and statistics; locking for each read would let
        // the results change between two planes.
        std::unique_lock<std::recursive_mutex> results(*m_model);
        const int count = m_model->GetPlaneCount();
        m_widget->ShowPlanes(count);
        // Removing from the end keeps the numbers of the remaining graphs equal to their planes.
        while (plot->graphCount() > count)
            plot->removeGraph(plot->graphCount() - 1);
        while (plot->graphCount() < count)
            plot->addGraph()->setLineStyle(QCPGraph::lsLine);

        double highest = 0;
        int binsShown = 0;
        for (int p = 0; p < count; ++p) {
            const auto plane = static_cast<uint8_t>(p);
            QCPGraph* curve = plot->graph(p);
            // A hidden plane has its curve emptied and takes no part in the axis scaling. If all
            // are hidden, binsShown stays 0 and the axes keep their ranges.
            if (!m_widget->IsPlaneEnabled(p)) {
                curve->data()->clear();
                continue;
            }
            const std::vector<uint32_t> counts = m_model->GetValues(plane);
            const ColorComponentInfo& info = m_model->GetInfo(plane);
            const std::vector<int>& bins = m_model->GetBins(plane);
            // The shorter length wins, so that neither vector is read past its end.
            const size_t n = std::min(counts.size(), bins.size());
            QVector<double> keys(static_cast<int>(n));
            QVector<double> values(static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                keys[int(i)] = bins[i];
                values[int(i)] = counts[i];
            }
            curve->setPen(QPen(QColor(info.color)));
            // The last argument says that the keys are already sorted; QCustomPlot then skips
            // sorting, so the bins must ascend.
            curve->setData(keys, values, true);
            const HistoStatistics statistics = m_model->GetStatistics(plane);
            m_widget->SetStatistics(p, QString::fromStdString(info.name), QColor(info.color),
                                    uint32_t(statistics.minimum), uint32_t(statistics.maximum),
                                    statistics.variance, statistics.standardDeviation, statistics.mean);
            if (!counts.empty())
                highest = std::max(highest, double(*std::max_element(counts.begin(), counts.end())));
            binsShown = int(counts.size());
        }
        // Leaves two percent of room: 256 bins with a highest count of 1000 give x from 0 to
        // 260.12 and y from 0 to 1020.
        if (m_autoRescale && binsShown > 0) {
            plot->xAxis->setRange(0, binsShown - 1);
            plot->yAxis->setRange(0, highest);
            plot->xAxis->setRangeUpper(plot->xAxis->range().upper + 0.02 * binsShown);
            plot->yAxis->setRangeUpper(plot->yAxis->range().upper + 0.02 * highest);
        }
    });
    plot->replot(QCustomPlot::rpRefreshHint);
}

void CHistogramController::OnApplyRoi()
{
    if (!m_widget)
        return;
    ReportingErrors("Error calculating Histogram", m_name, [&] {
        // The area is set before the request, so that the requested calculation can use it.
        m_model->SetAoi(m_widget->GetAoi());
        m_model->RequestCalculation();
    });
}

void CHistogramController::OnAutoRescaleAxis(bool on)
{
    m_autoRescale = on;
    if (m_widget) {
        QCustomPlot* plot = m_widget->GetPlot();
        // Zooming and dragging by hand are allowed only without auto-rescale, as the next result
        // would overwrite the ranges the user chose.
        plot->setInteraction(QCP::iRangeZoom, !on);
        plot->setInteraction(QCP::iRangeDrag, !on);
    }
    // The ranges are set only in OnHistoReady, so switching auto-rescale on takes effect with the
    // next result.
    m_model->RequestCalculation();
}

void CHistogramController::OnReset()
{
    ReportingErrors("Error calculating Histogram", m_name, [&] { m_model->SetAoi(QRect()); });
}

void CHistogramController::OnImageNotSupported(CQualifiedError error)
{
    // A repeat of the last error is dropped, so that a steady stream of unsupported images reports
    // once. The sequence A, A, B, A is reported three times.
    if (error == m_lastUnsupported)
        return;
    ReportError(error);
    if (m_widget)
        m_widget->OnClearResults();
    m_lastUnsupported = error;
}

// Qt emits destroyed from the QObject destructor, when the widget's own part is already gone, so
// the pointer may be compared here but not used.
void CHistogramController::ViewDestroyed(QObject* pObject)
{
    if (pObject != m_widget)
        ReportError(CQualifiedError("Internal error: QObject being destroyed does not match the View.",
                                    ErrorSeverity::Error));
    m_widget = nullptr;
}

void CHistogramController::OnQCustomPlotMouseMoveEvent(QMouseEvent* event)
{
    if (!m_widget)
        return;
    // Chosen anew with each mouse move, so that the orientation is already set when the wheel
    // turns.
    m_widget->GetPlot()->axisRect(0)->setRangeZoom(ZoomOrientationAt(event->pos(), m_widget->height()));
}
