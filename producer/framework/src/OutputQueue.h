// COutputQueue: a data stream's output queue, delivered buffers in delivery order, as a ring that
// keeps its storage: once it has held as many buffers as the stream delivers ahead of its consumer,
// handing buffers through it allocates nothing (a deque takes and frees a block every few dozen).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

class CBufferInfo;

class COutputQueue {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    CBufferInfo* front() const { return m_ring[m_head]; }
    // The i-th buffer from the front.
    CBufferInfo* operator[](size_t i) const { return m_ring[(m_head + i) % m_ring.size()]; }

    void push_back(CBufferInfo* buffer)
    {
        if (m_count == m_ring.size())
            Grow();
        m_ring[(m_head + m_count) % m_ring.size()] = buffer;
        ++m_count;
    }
    void pop_front()
    {
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
    }
    void clear() { m_head = m_count = 0; }
    bool Contains(const CBufferInfo* buffer) const
    {
        for (size_t i = 0; i < m_count; ++i)
            if ((*this)[i] == buffer)
                return true;
        return false;
    }

private:
    // Twice the room, the buffers laid out from the front again.
    void Grow()
    {
        std::vector<CBufferInfo*> ring(std::max<size_t>(16, m_ring.size() * 2));
        for (size_t i = 0; i < m_count; ++i)
            ring[i] = (*this)[i];
        m_ring.swap(ring);
        m_head = 0;
    }

    std::vector<CBufferInfo*> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
};

} // namespace Client
} // namespace GenICam_GenTL
