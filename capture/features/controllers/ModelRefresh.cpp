// The polling loop and single refresh of a feature model.
#include "controllers/ModelRefresh.h"

#include "model/FeatureBrowserModel.h"

#include <QThread>

CModelRefresh::CModelRefresh(CFeatureBrowserModel* model, int period) : m_model(model), m_period(period) {}

void CModelRefresh::Start()
{
    if (m_shutDown || m_running.exchange(true))
        return;
    m_finished = false;
    emit Started();
    // A stop request left from before this loop (polling switched off while idle) is stale.
    m_model->SetAbortRefresh(false);
    while (m_running && !m_shutDown) {
        m_stopwatch.start();
        m_model->Refresh();
        // The period counts from start to start; a stop request is seen within one slice.
        const qint64 remaining = m_period - m_stopwatch.elapsed();
        if (remaining > 0) {
            for (int slice = 0; slice < 16 && m_running; ++slice)
                QThread::msleep(static_cast<unsigned long>(remaining / 16));
        }
    }
    m_finished = true;
    emit Finished();
}

void CModelRefresh::OneShot()
{
    if (m_running || m_shutDown)
        return;
    m_finished = false;
    m_model->SetAbortRefresh(false);
    m_model->Refresh();
    m_finished = true;
}

void CModelRefresh::Quit()
{
    m_running = false;
    m_model->SetAbortRefresh(true);
}

void CModelRefresh::Shutdown()
{
    m_shutDown = true;
    Quit();
}
