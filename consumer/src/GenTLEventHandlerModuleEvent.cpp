// Module events of a module, handed to the event features of its node map.
#include "GenTLEventHandlerModuleEvent.h"

#include "CheckGenTLCall.h"

using namespace GenTL;

// Passes each module event record to the node map's event adapter as an identifier and its data
// bytes. The base class waits for the record, and ProcessEvent extracts both parts through
// producer calls before delivering them.
CGenTLEventHandlerModuleEvent::CGenTLEventHandlerModuleEvent(
    std::shared_ptr<CGenTLLibrary> library, EVENTSRC_HANDLE hEventSrc,
    std::shared_ptr<GenApi::CEventAdapterGeneric> adapter)
    : CGenTLEventHandler(std::move(library), hEventSrc, kModuleEventType), m_adapter(std::move(adapter))
{
}

void CGenTLEventHandlerModuleEvent::ProcessEvent(size_t PayloadSize)
{
    const char* function = "CGenTLEventHandlerModuleEvent::ProcessEvent";
    INFO_DATATYPE EventType;
    // The numeric identifier is read into 64 bits, so OutSize goes in as 8.
    uint64_t EventId = 0;
    size_t OutSize = sizeof(EventId);
    GC_ERROR status = CallProducer([&] {
        return m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, EVENT_DATA_NUMID, &EventType,
                                         &EventId, &OutSize);
    });
    CheckGenTLCall(
        status, *m_gentl, "Error parsing Error Event: EVENT_DATA_NUMID",
        "m_gentl->EventGetDataInfo(m_hEvent, m_EventData.data(), PayloadSize, GC::EVENT_DATA_NUMID, "
        "&EventType, &EventId, &OutSize)",
        function);
    const std::vector<uint8_t> data = ReadValue(PayloadSize, function);
    // No producer call is under way here, so a node callback may stop this listener without
    // blocking on itself. An empty value is still delivered, with length 0.
    m_adapter->DeliverMessage(data.data(), static_cast<uint32_t>(data.size()), EventId);
}
