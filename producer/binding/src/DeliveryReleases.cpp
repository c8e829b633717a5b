// CDeliveryReleases: which deliveries of a run the core library may have back, in its order.
#include "DeliveryReleases.h"

#include <algorithm>

namespace GenICam_GenTL {
namespace Client {

void CDeliveryReleases::Reset(uint32_t buffers)
{
    m_delivered = 0;
    m_givenBack = 0;
    m_held.clear();
    m_held.reserve(buffers);
}

uint64_t CDeliveryReleases::Deliver(bool handedOut)
{
    const uint64_t index = m_delivered++;
    if (handedOut)
        m_held.push_back(index); // the newest: the list stays in order
    return index;
}

bool CDeliveryReleases::Release(uint64_t index)
{
    const auto at = std::lower_bound(m_held.begin(), m_held.end(), index);
    if (at == m_held.end() || *at != index)
        return false;
    m_held.erase(at);
    return true;
}

void CDeliveryReleases::Hold(uint64_t index)
{
    if (index < m_givenBack || index >= m_delivered)
        return;
    const auto at = std::lower_bound(m_held.begin(), m_held.end(), index);
    if (at == m_held.end() || *at != index)
        m_held.insert(at, index);
}

uint64_t CDeliveryReleases::Due() const
{
    const uint64_t oldestHeld = m_held.empty() ? m_delivered : m_held.front();
    return oldestHeld > m_givenBack ? oldestHeld - m_givenBack : 0;
}

void CDeliveryReleases::GaveBackOne()
{
    if (Due() > 0)
        ++m_givenBack;
}

} // namespace Client
} // namespace GenICam_GenTL
