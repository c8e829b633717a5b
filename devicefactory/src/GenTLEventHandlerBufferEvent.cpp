// The new-buffer event handler of the device object.
#include "GenTLEventHandlerBufferEvent.h"

#include "ThrowSite.h"

CGenTLEventHandlerBufferEvent::CGenTLEventHandlerBufferEvent(std::shared_ptr<CGenTLLibrary> library,
                                                             GenTL::EVENTSRC_HANDLE hEventSrc,
                                                             const std::string& name)
    : CGenTLEventHandler(std::move(library), hEventSrc, GenTL::EVENT_NEW_BUFFER), m_name(name)
{
    // The device reads the buffer handle at the start of each event's data.
    if (m_EventSizeMax < sizeof(GenTL::BUFFER_HANDLE))
        VHL_THROW_AT(RuntimeException, "CGenTLEventHandlerBufferEvent::CGenTLEventHandlerBufferEvent",
                     "The producer's " + m_name + " data is too small to hold a buffer handle.");
}

void CGenTLEventHandlerBufferEvent::ProcessEvent(size_t)
{
    m_newData = true;
}

const void* CGenTLEventHandlerBufferEvent::TakeDeliveredBuffer()
{
    if (!m_newData)
        return nullptr;
    m_newData = false;
    return m_EventData.data();
}
