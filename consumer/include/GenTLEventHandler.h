// A registered GenTL event that waits for one record at a time and hands it to its subclass.
#pragma once

#include "GenTLLibrary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CGenTLEventHandler {
public:
    // Registers the event and sizes the record buffer; throws when the producer refuses.
    CGenTLEventHandler(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                       GenTL::EVENT_TYPE eventType);
    // Unregisters the event (its status ignored).
    virtual ~CGenTLEventHandler();
    CGenTLEventHandler(const CGenTLEventHandler&) = delete;
    CGenTLEventHandler& operator=(const CGenTLEventHandler&) = delete;

    // Makes a pending wait of this event return; returns EventKill's status.
    virtual GenTL::GC_ERROR Kill();
    // Waits up to the time-out for one record and processes it; throws on a producer error.
    virtual void DeliverEvent(uint64_t timeoutMs);
    const char* GetEventTypeName() const;

protected:
    // Interprets the record of PayloadSize bytes now in m_EventData.
    virtual void ProcessEvent(size_t PayloadSize) = 0;
    // The value bytes of the record (EVENT_DATA_VALUE), read in two steps: size, then data.
    std::vector<uint8_t> ReadValue(size_t PayloadSize, const char* function);

    std::shared_ptr<CGenTLLibrary> m_gentl;
    GenTL::EVENTSRC_HANDLE m_hEventSrc;
    GenTL::EVENT_TYPE m_EventType;
    GenTL::EVENT_HANDLE m_hEvent = nullptr;
    uint64_t m_EventSizeMax = 0;
    std::vector<uint8_t> m_EventData;
};
