// Error events of a module, reported with the module's name as their source.
#include "GenTLEventHandlerErrorEvent.h"

#include "CheckGenTLCall.h"
#include "ReportError.h"

#include <string>

using namespace GenTL;

// Turns each error record of a module into one reported error carrying the module's name. The base
// class registers for the event and waits; its DeliverEvent then calls ProcessEvent with the
// record already in m_EventData.
CGenTLEventHandlerErrorEvent::CGenTLEventHandlerErrorEvent(std::shared_ptr<CGenTLLibrary> library,
                                                           EVENTSRC_HANDLE hEventSrc, std::string moduleName)
    : CGenTLEventHandler(std::move(library), hEventSrc, EVENT_ERROR), m_moduleName(std::move(moduleName))
{
}

// PayloadSize is already capped at the buffer: a reported 2000 bytes in a 1024-byte buffer arrives
// as 1024.
void CGenTLEventHandlerErrorEvent::ProcessEvent(size_t PayloadSize)
{
    const char* function = "CGenTLEventHandlerErrorEvent::ProcessEvent";
    INFO_DATATYPE EventType;
    int32_t EventId = 0;
    size_t OutSize = sizeof(EventId);
    // If the handler has been released, this throws Released, which DeliverEvent swallows, and the
    // record is dropped.
    GC_ERROR status = CallProducer([&] {
        return m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, EVENT_DATA_ID, &EventType,
                                         &EventId, &OutSize);
    });
    // A failed status throws past DeliverEvent to the listener loop, which reports that failure
    // instead of this record.
    CheckGenTLCall(status, *m_gentl, "Error parsing Error Event: EVENT_DATA_ID",
                   "m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, GC::EVENT_DATA_ID, "
                   "&EventType, &EventId, &OutSize)",
                   function);
    const std::vector<uint8_t> value = ReadValue(PayloadSize, function);
    // Every byte the producer sent, a terminating zero included.
    ReportQualifiedError(CQualifiedError("GenTL Error Event received",
                                         std::string(value.begin(), value.end()), ErrorSeverity::Error,
                                         m_moduleName));
}
