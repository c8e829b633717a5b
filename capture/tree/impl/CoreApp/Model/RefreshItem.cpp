// The enumeration-in-progress row.
#include "RefreshItem.h"

#include "ModelItemType.h"
#include "ModelResources.h"
#include "RowIcons.h"

// Animates a tree row: a timer steps an index through icons loaded once at construction, and Start
// and Stop switch the timer and the running flag together under a mutex. The timer needs an event
// loop and must be started and stopped on its own thread.
CRefreshItem::CRefreshItem(const std::string& text, int intervalMs)
    : CModelItem(QString::fromLatin1(text.c_str()), ModelItemTypeRefresh, nullptr), m_interval(intervalMs)
{
    InitModelResources();
    for (int frame = 1; frame <= 8; ++frame)
        m_frames.append(RowIcon(QString("refreshing/refreshing_%1").arg(frame).toLatin1().constData()));
    connect(&m_timer, &QTimer::timeout, this, &CRefreshItem::OnTimeout);
}

CRefreshItem::~CRefreshItem()
{
    Stop();
}

void CRefreshItem::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameIndex = 0;
    m_timer.start(m_interval);
    m_running = true;
}

void CRefreshItem::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timer.stop();
    m_running = false;
}

bool CRefreshItem::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void CRefreshItem::OnTimeout()
{
    // The icon is set before the index advances, so frame 0 appears one interval after Start;
    // after index 7 the count wraps to 0.
    setIcon(m_frames.at(m_frameIndex));
    if (++m_frameIndex >= m_frames.size())
        m_frameIndex = 0;
}
