// The listener thread: waits for records of one handler until its run flag falls.
#include "GenTLEventListener.h"

#include "ReportError.h"

#include <string>

using namespace GenTL;

// Shared with the thread, so that a listener stopped or destroyed on its own thread (a node callback
// that closes its module) lets the thread finish after the listener is gone.
struct CGenTLEventListener::State {
    std::atomic<bool> m_run{true};
    std::unique_ptr<CGenTLEventHandler> m_handler;
    std::string m_name;
    std::thread::id m_threadId;
    // Set by a stop on the thread itself, and so read and written by that thread only.
    std::function<void()> m_whenEnded;

    void Run(uint64_t timeoutMs)
    {
        while (m_run) {
            try {
                m_handler->DeliverEvent(timeoutMs);
            } catch (...) {
                ReportQualifiedError(QualifyCurrentException(std::string("Error listening to event: ") +
                                                                 m_handler->GetEventTypeName(),
                                                             "Unknown error", m_name));
            }
        }
    }
};

CGenTLEventListener::CGenTLEventListener(std::unique_ptr<CGenTLEventHandler> handler, std::string name,
                                         uint64_t timeoutMs)
    : m_state(std::make_shared<State>())
{
    m_state->m_handler = std::move(handler);
    m_state->m_name = std::move(name);
    m_thread = std::thread([state = m_state, timeoutMs] {
        state->Run(timeoutMs);
        if (state->m_whenEnded) {
            state->m_handler.reset();
            state->m_whenEnded();
        }
    });
    m_state->m_threadId = m_thread.get_id();
}

CGenTLEventListener::~CGenTLEventListener()
{
    Stop();
}

bool CGenTLEventListener::Stop(std::function<void()> whenEnded)
{
    m_state->m_run = false;
    m_state->m_handler->Kill();
    if (!m_thread.joinable())
        return true;
    if (std::this_thread::get_id() == m_thread.get_id()) {
        m_state->m_whenEnded = std::move(whenEnded);
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

std::thread::id CGenTLEventListener::ThreadId() const
{
    return m_state->m_threadId;
}
