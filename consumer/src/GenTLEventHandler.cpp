// Registration, record wait and value reading shared by the error-event and module-event handlers.
#include "GenTLEventHandler.h"

#include "CheckGenTLCall.h"
#include "GenTLEvent.h"
#include "ProducerLimits.h"

#include <chrono>
#include <string>
#include <thread>

using namespace GenTL;

CGenTLEventHandler::CGenTLEventHandler(std::shared_ptr<CGenTLLibrary> library, EVENTSRC_HANDLE hEventSrc,
                                       EVENT_TYPE EventType)
    : m_gentl(std::move(library)), m_hEventSrc(hEventSrc), m_EventType(EventType)
{
    GC_ERROR status = m_gentl->GCRegisterEvent(m_hEventSrc, EventType, &m_hEvent);
    CheckGenTLCall(status, *m_gentl, std::string("Failed registering event ") + GetEventTypeName(),
                   "m_gentl->GCRegisterEvent(m_hEventSrc, EventType, &m_hEvent)",
                   "CGenTLEventHandler::CGenTLEventHandler");
    INFO_DATATYPE diType;
    size_t nBytes = sizeof(m_EventSizeMax);
    status = m_gentl->EventGetInfo(m_hEvent, EVENT_SIZE_MAX, &diType, &m_EventSizeMax, &nBytes);
    if (status != GC_ERR_SUCCESS || m_EventSizeMax > kMaxProducerEventBytes) {
        // Constructors that throw run no destructor: the registration goes here, and the failure
        // reported is the one that ended the construction.
        UnregisterEventOnTheWayOut(*m_gentl, m_hEventSrc, m_EventType);
        CheckGenTLCall(
            status, *m_gentl, std::string("Error retrieving max size of event ") + GetEventTypeName(),
            "m_gentl->EventGetInfo(m_hEvent, GC::EVENT_SIZE_MAX, &diType, &m_EventSizeMax, &nBytes)",
            "CGenTLEventHandler::CGenTLEventHandler");
        CheckProducerSize(m_EventSizeMax, kMaxProducerEventBytes, "an event size",
                          "CGenTLEventHandler::CGenTLEventHandler");
    }
    m_EventData.resize(static_cast<size_t>(m_EventSizeMax));
}

CGenTLEventHandler::~CGenTLEventHandler()
{
    if (!m_released)
        UnregisterEventOnTheWayOut(*m_gentl, m_hEventSrc, m_EventType);
}

void CGenTLEventHandler::Release() noexcept
{
    if (m_releaseBegun.exchange(true))
        return;
    // A kill that fails or throws only leaves the wait under way to its time-out, which the loop
    // below waits for.
    const auto kill = [this] {
        try {
            Kill();
        } catch (...) {
        }
    };
    // The lock is held only inside producer calls. A wait that began just after the kill, which a
    // producer may not keep for the next wait, is killed again.
    kill();
    while (!m_callMutex.try_lock()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill();
    }
    std::lock_guard<std::shared_mutex> lock(m_callMutex, std::adopt_lock);
    m_released = true;
    // Release runs from destructors and from a stop that holds the manager's lock with its slot
    // marked as stopping: it ends the registration without throwing.
    UnregisterEventOnTheWayOut(*m_gentl, m_hEventSrc, m_EventType);
}

GC_ERROR CGenTLEventHandler::Kill()
{
    return m_gentl->EventKill(m_hEvent);
}

const char* CGenTLEventHandler::GetEventTypeName() const
{
    return EventTypeName(m_EventType);
}

void CGenTLEventHandler::DeliverEvent(uint64_t timeoutMs)
{
    size_t size = m_EventData.size();
    GC_ERROR status = GC_ERR_SUCCESS;
    try {
        status = CallProducer(
            [&] { return m_gentl->EventGetData(m_hEvent, m_EventData.data(), &size, timeoutMs); });
        if (status == GC_ERR_SUCCESS) {
            // A producer that reports more than its own maximum is not trusted past the buffer.
            ProcessEvent(size < m_EventData.size() ? size : m_EventData.size());
            return;
        }
    } catch (const Released&) {
        return; // stopped: the record goes with the registration
    }
    if (status == GC_ERR_TIMEOUT || status == GC_ERR_ABORT)
        return;
    CheckGenTLCall(status, *m_gentl, std::string("Error calling EventGetData(") + GetEventTypeName() + ")",
                   "status", "CGenTLEventHandler::DeliverEvent");
}

std::vector<uint8_t> CGenTLEventHandler::ReadValue(size_t PayloadSize, const char* function)
{
    INFO_DATATYPE EventType;
    size_t OutSize = 0;
    GC_ERROR status = CallProducer([&] {
        return m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, EVENT_DATA_VALUE,
                                         &EventType, nullptr, &OutSize);
    });
    CheckGenTLCall(
        status, *m_gentl, "Error parsing Error Event: EVENT_DATA_VALUE",
        "m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, GC::EVENT_DATA_VALUE, "
        "&EventType, nullptr, &OutSize)",
        function);
    // A value lies within the event's data.
    CheckProducerSize(OutSize, m_EventData.size(), "an event value", function);
    std::vector<uint8_t> data(OutSize);
    status = CallProducer([&] {
        return m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, EVENT_DATA_VALUE,
                                         &EventType, data.data(), &OutSize);
    });
    CheckGenTLCall(
        status, *m_gentl, "Error parsing Error Event: EVENT_DATA_VALUE",
        "m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, GC::EVENT_DATA_VALUE, "
        "&EventType, data.data(), &OutSize)",
        function);
    if (OutSize < data.size())
        data.resize(OutSize);
    return data;
}
