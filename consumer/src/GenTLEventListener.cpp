// The listener thread: waits for records of one handler until its run flag falls.
#include "GenTLEventListener.h"

#include "ReportError.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

using namespace GenTL;

namespace {
// Set on every listener thread for its whole life.
thread_local bool t_onEventListenerThread = false;

// Inside a handler: the class of the exception in flight, which tells failures of one text apart (the
// producer's status picks the class; its last error gives the text).
std::string FailureKind()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return typeid(e).name();
    } catch (...) {
        return std::string();
    }
}
} // namespace

// Shared with the thread, so that a listener stopped or destroyed without waiting (on its own thread,
// a node callback that closes its module, or on another listener's) lets the thread finish after the
// listener is gone.
struct CGenTLEventListener::State {
    std::atomic<bool> m_run{true};
    std::unique_ptr<CGenTLEventHandler> m_handler;
    std::string m_name;
    // Whether the thread has left its loop, and what a stop that did not wait handed over to it.
    std::mutex m_endMutex;
    bool m_leftLoop = false;
    bool m_endHandedOver = false;
    std::function<void()> m_whenEnded;

    // Wakes a pause between failing passes when the listener stops.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;

    // A failure is reported when it first comes and whenever it changes; the pass after the first one
    // follows at once. The same failure again is not reported again (a producer that fails every call
    // at once would flood the program's reporter), and every pass after a failing one waits a little,
    // whether its failure changed or not (one that differs every call would take a core otherwise).
    void Run(uint64_t timeoutMs)
    {
        constexpr std::chrono::milliseconds kPauseAfterRepeatedFailure(100);
        bool failing = false;
        std::string lastFailure;
        while (m_run) {
            try {
                m_handler->DeliverEvent(timeoutMs);
                failing = false;
            } catch (...) {
                const CQualifiedError error = QualifyCurrentException(
                    std::string("Error listening to event: ") + m_handler->GetEventTypeName(),
                    "Unknown error", m_name);
                const std::string failure = FailureKind() + '\n' + error.GetDetails();
                const bool failedBefore = failing;
                if (!failing || failure != lastFailure) {
                    failing = true;
                    lastFailure = failure;
                    ReportQualifiedError(error);
                }
                if (!failedBefore)
                    continue;
                std::unique_lock<std::mutex> lock(m_wakeMutex);
                m_wake.wait_for(lock, kPauseAfterRepeatedFailure, [this] { return !m_run; });
            }
        }
    }

    // On the thread, after its loop: a stop handed over takes effect here.
    void End()
    {
        std::function<void()> whenEnded;
        {
            std::lock_guard<std::mutex> lock(m_endMutex);
            m_leftLoop = true;
            if (!m_endHandedOver)
                return;
            whenEnded = std::move(m_whenEnded);
        }
        m_handler.reset();
        if (whenEnded)
            whenEnded();
    }
};

CGenTLEventListener::CGenTLEventListener(std::unique_ptr<CGenTLEventHandler> handler, std::string name,
                                         uint64_t timeoutMs)
    : m_state(std::make_shared<State>())
{
    m_state->m_handler = std::move(handler);
    m_state->m_name = std::move(name);
    m_thread = std::thread([state = m_state, timeoutMs] {
        t_onEventListenerThread = true;
        state->Run(timeoutMs);
        state->End();
    });
}

CGenTLEventListener::~CGenTLEventListener()
{
    Stop();
}

bool CGenTLEventListener::Stop(std::function<void()> whenEnded, bool wait)
{
    if (m_stopped)
        return true;
    m_stopped = true;
    Release();
    if (!m_thread.joinable())
        return true;
    if (wait && std::this_thread::get_id() != m_thread.get_id()) {
        m_thread.join();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_state->m_endMutex);
        if (!m_state->m_leftLoop || std::this_thread::get_id() == m_thread.get_id()) {
            m_state->m_endHandedOver = true;
            m_state->m_whenEnded = std::move(whenEnded);
            m_thread.detach();
            return false;
        }
    }
    // Out of its loop already, the thread only returns: waiting for it waits for no client code.
    m_thread.join();
    return true;
}

void CGenTLEventListener::Release()
{
    {
        // Under the pause's lock: a thread about to pause sees the flag, or is woken.
        std::lock_guard<std::mutex> lock(m_state->m_wakeMutex);
        m_state->m_run = false;
    }
    m_state->m_wake.notify_all();
    m_state->m_handler->Release();
}

bool CGenTLEventListener::OnListenerThread()
{
    return t_onEventListenerThread;
}
