// One GenTL event registered on a module, polled by a thread of its own that calls a handler per record.
#pragma once

#include "GenTLLibrary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Name of a GenTL event type in messages ("New Buffer", "Error", ... "Unknown").
const char* EventTypeName(int32_t eventType);

// Ends a registration on the way out (a destructor, a construction that failed, a release), where a
// failure has no one to go to: the status is ignored, and so is an exception the producer lets
// escape (the library hands it on as a std::runtime_error), which a destructor must not throw.
void UnregisterEventOnTheWayOut(CGenTLLibrary& library, GenTL::EVENTSRC_HANDLE source,
                                GenTL::EVENT_TYPE eventType) noexcept;

class CGenTLEvent {
public:
    using Handler = std::function<void()>;

    // Registers the event and starts the thread, idle until Start. Throws when the producer refuses.
    CGenTLEvent(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                GenTL::EVENT_TYPE eventType, Handler handler);
    // Ends the thread and unregisters the event; never throws.
    ~CGenTLEvent();
    CGenTLEvent(const CGenTLEvent&) = delete;
    CGenTLEvent& operator=(const CGenTLEvent&) = delete;

    // Lets the thread poll the event.
    void Start();
    // Makes the thread idle again; returns once it no longer polls. Throws when EventKill fails.
    void Stop();
    // The record that has just arrived (for the handler, on the event thread); the size is the
    // producer's maximum record size, not that of the last record.
    void* GetData(size_t& size);

private:
    struct State;
    void EndThread();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
