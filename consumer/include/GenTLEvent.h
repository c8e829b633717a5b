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
