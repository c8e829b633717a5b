// Ties the histogram of one displayed image source together: the widget, the model on a thread of its
// own, the 500 ms calculation clock and the drawing of each result.
#pragma once

#include "histogram/HistogramModel.h"
#include "histogram/HistogramWidget.h"

#include "QualifiedError.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <string>

class CHistogramController : public QObject {
    Q_OBJECT
public:
    explicit CHistogramController(std::string name, QObject* parent = nullptr);
    // Stops the clock, ends the histogram thread, waits for it, then deletes the model.
    ~CHistogramController() override;

    IImageObserver* GetImageObserver() const { return m_model; }
    CHistogramWidget* GetWidget() const { return m_widget; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

signals:
    void EnableStateChanged(bool enabled);

private slots:
    void OnHistoReady();
    void OnApplyRoi();
    void OnAutoRescaleAxis(bool on);
    void OnReset();
    void OnImageNotSupported(CQualifiedError error);
    void ViewDestroyed(QObject* pObject);
    void OnQCustomPlotMouseMoveEvent(QMouseEvent* event);

private:
    CHistogramWidget* m_widget = nullptr;
    CHistogramModel* m_model = nullptr;
    std::unique_ptr<QThread> m_thread;
    QTimer* m_timer = nullptr;
    bool m_autoRescale = true;
    bool m_enabled = false;
    CQualifiedError m_lastUnsupported;
    std::string m_name;
};
