// The frame-rate meter: the atomic image count and the period's tick.
#include "Framerate.h"

#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

constexpr int kPeriodMs = 2000;

} // namespace

struct CFramerate::CImpl {
    explicit CImpl(Clock c) : clock(std::move(c)), periodStart(clock()) {}
    QTimer timer;
    Clock clock;
    std::chrono::steady_clock::time_point periodStart;
    double periodSeconds = 0.0;
    std::atomic<int32_t> count{0};
};

CFramerate::CFramerate(Clock clock) : m_d(std::make_unique<CImpl>(std::move(clock)))
{
    connect(&m_d->timer, &QTimer::timeout, this, &CFramerate::OnTick, Qt::DirectConnection);
    m_d->timer.start(kPeriodMs);
}

CFramerate::~CFramerate() = default;

void CFramerate::Update(Varnholt::KivoApi::CImagePtr image)
{
    m_d->count.fetch_add(1);
    image.Release();
}

void CFramerate::OnTick()
{
    QThread* thread = QThread::currentThread();
    const QThread::Priority priority = thread->priority();
    thread->setPriority(QThread::HighestPriority);
    const auto now = m_d->clock();
    m_d->periodSeconds = std::chrono::duration<double>(now - m_d->periodStart).count();
    const int32_t images = m_d->count.exchange(0);
    const double seconds = m_d->periodSeconds;
    m_d->periodSeconds = 0.0;
    m_d->periodStart = m_d->clock();
    thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority);
    // A period of no length (a clock that did not move) reports no rate rather than infinity.
    emit Framerate(seconds > 0.0 ? images / seconds : 0.0);
}
