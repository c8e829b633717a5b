// Whether a stream's delivered buffers may still be asked about: shut before the stream closes or
// the buffers are revoked.
#pragma once

#include <mutex>
#include <shared_mutex>

// An image keeps its buffer's handles after the buffers are revoked or the stream that delivered
// them is closed, and a producer may give the same handle values to the buffers it is given next:
// once the gate is shut, the image's questions are refused instead of reaching other buffers.
// Shutting waits for the questions under way.
class CBufferGate {
public:
    // Runs the call while the gate is open and keeps it open meanwhile; false, without the call,
    // once it is shut.
    template <class Call> bool Through(Call call) const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        if (m_shut)
            return false;
        call();
        return true;
    }
    bool IsOpen() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return !m_shut;
    }
    // The reason, a text that outlives the gate, is what refused questions are told; a gate already
    // shut keeps its first.
    void Shut(const char* reason)
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        if (!m_shut)
            m_reason = reason;
        m_shut = true;
    }
    const char* Reason() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_reason;
    }

private:
    mutable std::shared_mutex m_mutex;
    bool m_shut = false;
    const char* m_reason = "";
};
