// A registered GenTL event that waits for one record at a time and hands it to its subclass.
#pragma once

#include "GenTLLibrary.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class CGenTLEventHandler {
public:
    // Registers the event and sizes the record buffer; throws when the producer refuses.
    CGenTLEventHandler(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                       GenTL::EVENT_TYPE eventType);
    // Unregisters the event unless Release has; its status and an exception escaping the producer are
    // ignored.
    virtual ~CGenTLEventHandler();
    CGenTLEventHandler(const CGenTLEventHandler&) = delete;
    CGenTLEventHandler& operator=(const CGenTLEventHandler&) = delete;

    // Makes a pending wait of this event return; returns EventKill's status.
    virtual GenTL::GC_ERROR Kill();
    // Waits up to the time-out for one record and processes it; throws on a producer error. Once the
    // handler is released it returns at once, and a record under way is dropped.
    virtual void DeliverEvent(uint64_t timeoutMs);
    // Ends the registration now, from any thread: kills a pending wait, waits for the producer call
    // under way on the event (never for what a record's processing calls beyond the producer), then
    // unregisters. From then on the handler makes no producer call, so its module may be closed at
    // once while a callback of it still runs. Later calls do nothing. Never throws: it runs from
    // destructors and from a stop under way (the kill's and the unregistration's failures are ignored).
    void Release() noexcept;
    const char* GetEventTypeName() const;

protected:
    // Interprets the record of PayloadSize bytes now in m_EventData.
    virtual void ProcessEvent(size_t PayloadSize) = 0;
    // The value bytes of the record (EVENT_DATA_VALUE), read in two steps: size, then data.
    std::vector<uint8_t> ReadValue(size_t PayloadSize, const char* function);
    // Every producer call on the registered event: made under the call lock (shared: waits of several
    // threads run at once), refused once released (the processing of the record then ends silently).
    template <class Call> GenTL::GC_ERROR CallProducer(Call call)
    {
        std::shared_lock<std::shared_mutex> lock(m_callMutex);
        if (m_released)
            throw Released();
        return call();
    }

    std::shared_ptr<CGenTLLibrary> m_gentl;
    GenTL::EVENTSRC_HANDLE m_hEventSrc;
    GenTL::EVENT_TYPE m_EventType;
    GenTL::EVENT_HANDLE m_hEvent = nullptr;
    uint64_t m_EventSizeMax = 0;
    std::vector<uint8_t> m_EventData;

private:
    struct Released {};
    std::shared_mutex m_callMutex;
    bool m_released = false; // under m_callMutex
    std::atomic<bool> m_releaseBegun{false};
};
