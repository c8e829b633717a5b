// Re-reads the features of one feature model on the browser's worker thread: once on request, or
// periodically while polling runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

class CFeatureBrowserModel;

class CModelRefresh : public QObject {
    Q_OBJECT

public:
    // period: milliseconds between the starts of two polling cycles.
    CModelRefresh(CFeatureBrowserModel* model, int period);

    // Cleared from the GUI thread to stop polling; the loop reads it before every cycle and sleep
    // slice.
    void SetRunning(bool running) { m_running = running; }
    bool IsRunning() const { return m_running; }
    // For good: polling stops, and neither Start nor OneShot runs a pass afterwards (the owner
    // is going; requests may still be queued on the worker thread).
    void Shutdown();

signals:
    void Started();
    void Finished();

public slots:
    // The polling loop; returns once running is cleared.
    void Start();
    // One refresh pass unless polling runs.
    void OneShot();
    void Quit();
    bool isFinished() const { return m_finished; }

private:
    CFeatureBrowserModel* m_model;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{true};
    std::atomic<bool> m_shutDown{false};
    QElapsedTimer m_stopwatch;
    int m_period;
};
