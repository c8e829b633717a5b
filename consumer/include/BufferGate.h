// Whether a stream's delivered buffers may still be asked about: shut before the stream closes.
#pragma once

#include <mutex>
#include <shared_mutex>

// An image keeps its buffer's handles after the stream that delivered them is closed, and a producer
// may give the same handle values to the next stream it opens: once the gate is shut, the image's
// questions are refused instead of reaching another stream's buffers. Shutting waits for the
// questions under way.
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
    void Shut()
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_shut = true;
    }

private:
    mutable std::shared_mutex m_mutex;
    bool m_shut = false;
};
