// The event thread: registration, polling with EventGetData while started, and clean stop and shutdown.
#include "GenTLEvent.h"

#include "CheckGenTLCall.h"
#include "ProducerLimits.h"
#include "ReportError.h"
#include "ThreadPriority.h"
#include "ThrowSite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace GenTL;

namespace {

constexpr uint64_t kPollTimeoutMs = 100;
constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr uint64_t kNewBufferRecordSize = 16;

} // namespace

void UnregisterEventOnTheWayOut(CGenTLLibrary& library, EVENTSRC_HANDLE source, EVENT_TYPE eventType) noexcept
{
    try {
        library.GCUnregisterEvent(source, eventType);
    } catch (...) {
        // Dropped: the registration ends with the caller whatever the producer says, and a failed
        // status is ignored here too; an exception thrown on from a destructor would end the program.
    }
}

const char* EventTypeName(int32_t eventType)
{
    switch (eventType) {
    case EVENT_ERROR:
        return "Error";
    case EVENT_NEW_BUFFER:
        return "New Buffer";
    case EVENT_FEATURE_INVALIDATE:
        return "Feature Invalidate";
    case EVENT_FEATURE_CHANGE:
        return "Feature Change";
    case EVENT_REMOTE_DEVICE:
        return "Feature DevEvent";
    case EVENT_CUSTOM_ID:
        return "Custom";
    default:
        return "Unknown";
    }
}

// Everything the thread uses. The thread holds its own reference, so that when the object is
// destroyed from inside the handler the thread can finish after the object is gone.
struct CGenTLEvent::State {
    std::shared_ptr<CGenTLLibrary> m_library;
    EVENTSRC_HANDLE m_hEventSrc = nullptr;
    EVENT_TYPE m_EventType = 0;
    Handler m_handler;
    EVENT_HANDLE m_hEvent = nullptr;
    uint64_t m_EventSizeMax = 0;
    std::vector<uint8_t> m_data;

    // m_running and m_inDataLoop change under m_mutex, so that a Stop and the thread's decision to
    // poll once more cannot cross; the flags are atomic for the readers outside it.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_inDataLoop{false};
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_exited{false};
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_leftDataLoop;
    std::thread::id m_threadId;

    void Run();
    void DataLoop();
    bool NextPass();
    void Unregister() { UnregisterEventOnTheWayOut(*m_library, m_hEventSrc, m_EventType); }
};

bool CGenTLEvent::State::NextPass()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        m_inDataLoop = false;
        m_leftDataLoop.notify_all();
        return false;
    }
    m_inDataLoop = true;
    return true;
}

void CGenTLEvent::State::DataLoop()
{
    while (NextPass()) {
        size_t size = m_data.size();
        const GC_ERROR status = m_library->EventGetData(m_hEvent, m_data.data(), &size, kPollTimeoutMs);
        if (status == GC_ERR_SUCCESS)
            m_handler();
        else if (status != GC_ERR_TIMEOUT && status != GC_ERR_ABORT)
            ReportQualifiedError(CQualifiedError("Error in internal event thread",
                                                 "Failed calling EventGetData()", ErrorSeverity::Error));
    }
}

void CGenTLEvent::State::Run()
{
    RaiseCurrentThreadPriority();
    for (;;) {
        if (m_exit) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_inDataLoop = false;
                m_leftDataLoop.notify_all();
            }
            m_exited = true;
            return;
        }
        try {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_inDataLoop = false;
                m_leftDataLoop.notify_all();
                m_condition.wait_for(lock, kIdleWait, [this] { return m_running || m_exit; });
            }
            DataLoop();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_inDataLoop = false;
                m_leftDataLoop.notify_all();
            }
            ReportQualifiedError(
                QualifyCurrentException("Exception caught in internal event thread", "Unknown Error."));
        }
    }
}

CGenTLEvent::CGenTLEvent(std::shared_ptr<CGenTLLibrary> library, EVENTSRC_HANDLE hEventSrc,
                         EVENT_TYPE eventType, Handler handler)
    : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.m_library = std::move(library);
    s.m_hEventSrc = hEventSrc;
    s.m_EventType = eventType;
    s.m_handler = std::move(handler);
    m_thread = std::thread([state = m_state] { state->Run(); });
    s.m_threadId = m_thread.get_id();

    bool registered = false;
    try {
        GC_ERROR status = s.m_library->GCRegisterEvent(s.m_hEventSrc, s.m_EventType, &s.m_hEvent);
        CheckGenTLCall(
            status, *s.m_library, std::string("Error registering event ") + EventTypeName(eventType),
            "library->GCRegisterEvent(m_hEventSrc, m_EventType, &m_hEvent)", "CGenTLEvent::CGenTLEvent");
        registered = true;
        INFO_DATATYPE diType;
        size_t nBytes = sizeof(s.m_EventSizeMax);
        status = s.m_library->EventGetInfo(s.m_hEvent, EVENT_SIZE_MAX, &diType, &s.m_EventSizeMax, &nBytes);
        CheckGenTLCall(
            status, *s.m_library,
            std::string("Error retrieving max size of event ") + EventTypeName(eventType),
            "library->EventGetInfo(m_hEvent, GC::EVENT_SIZE_MAX, &diType, &m_EventSizeMax, &nBytes)",
            "CGenTLEvent::CGenTLEvent");
        if (s.m_EventType == EVENT_NEW_BUFFER && s.m_EventSizeMax != kNewBufferRecordSize)
            VHL_THROW_AT(RuntimeException, "CGenTLEvent::CGenTLEvent",
                         "Data size for EVENT_NEW_BUFFER should be " + std::to_string(kNewBufferRecordSize));
        CheckProducerSize(s.m_EventSizeMax, kMaxProducerEventBytes, "an event size", "CGenTLEvent::CGenTLEvent");
        s.m_data.resize(static_cast<size_t>(s.m_EventSizeMax));
    } catch (...) {
        EndThread();
        // A registration left behind would refuse the next object on this source.
        if (registered)
            s.Unregister();
        throw;
    }
}

void CGenTLEvent::EndThread()
{
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        m_state->m_exit = true;
        m_state->m_running = false;
    }
    m_state->m_condition.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

CGenTLEvent::~CGenTLEvent()
{
    State& s = *m_state;
    if (std::this_thread::get_id() == s.m_threadId) {
        // Destroyed by its own handler: the loop ends when the handler returns, and the thread,
        // which owns the state with us, finishes on its own. No producer call is under way on the
        // event here and the thread makes none after the handler, so the event is unregistered
        // now: whoever owns the module may close it as soon as we return (the handler's owner
        // often releases the module's last reference right after).
        {
            std::lock_guard<std::mutex> lock(s.m_mutex);
            s.m_exit = true;
            s.m_running = false;
        }
        m_thread.detach();
        s.Unregister();
        return;
    }
    s.m_exit = true;
    try {
        Stop();
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Error caught while destroying GenTLEvent object.", "Unknown Error."));
    }
    EndThread();
    s.Unregister();
}

void CGenTLEvent::Start()
{
    State& s = *m_state;
    if (s.m_running)
        return;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_running = true;
    }
    s.m_condition.notify_one();
}

void CGenTLEvent::Stop()
{
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.m_mutex);
    // Cleared in every case: a Stop just after Start, before the thread polls, also holds.
    s.m_running = false;
    if (!s.m_inDataLoop || std::this_thread::get_id() == s.m_threadId)
        return;
    lock.unlock();
    GC_ERROR status = s.m_library->EventKill(s.m_hEvent);
    CheckGenTLCall(status, *s.m_library, std::string("Error killing event ") + EventTypeName(s.m_EventType),
                   "m_library->EventKill(m_hEvent)", "CGenTLEvent::Stop");
    lock.lock();
    s.m_condition.notify_all();
    s.m_leftDataLoop.wait(lock, [&s] { return !s.m_inDataLoop; });
}

void* CGenTLEvent::GetData(size_t& size)
{
    size = static_cast<size_t>(m_state->m_EventSizeMax);
    return m_state->m_data.data();
}
