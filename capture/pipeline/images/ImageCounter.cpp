// The image counter: the atomic count and its 100 ms reports.
#include "ImageCounter.h"

#include <QTimer>

#include <atomic>

namespace {

constexpr int kReportMs = 100;

} // namespace

struct CImageCounter::CImpl {
    std::atomic<uint32_t> count{0};
    QTimer timer;
};

CImageCounter::CImageCounter() : m_d(std::make_unique<CImpl>())
{
    m_d->timer.setInterval(kReportMs);
    // The timer lives in the thread that created this object, so EmitFrameCount runs from that
    // thread's event loop.
    connect(&m_d->timer, &QTimer::timeout, this, &CImageCounter::EmitFrameCount);
}

CImageCounter::~CImageCounter()
{
    m_d->timer.stop();
}

void CImageCounter::Update(Varnholt::KivoApi::CImagePtr image)
{
    // Atomic because a publisher's thread may add here while the timer's slot reads.
    m_d->count.fetch_add(1);
    image.Release();
}

void CImageCounter::ResetCount()
{
    m_d->timer.stop();
    m_d->count = 0;
    m_d->timer.start(kReportMs);
}

void CImageCounter::EmitFrameCount()
{
    // Reading leaves the count alone, so reports are running totals.
    emit ImageCount(m_d->count.load());
}
