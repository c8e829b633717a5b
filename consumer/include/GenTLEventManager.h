// The error-event and module-event listeners of one GenTL module.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

// Threads: the manager of a shared module is used by every holder of the module, from any thread and
// from the listeners' callbacks, a callback calling for either listener (its own or the other's).
// Each listener is made once, under the manager's lock, by the first start; later starts find it. A
// stop takes the listener out under the lock and waits for its thread outside it. On a listener
// thread of the module (in a callback) nothing waits for a listener thread: a listener stopped there,
// whose thread cannot end while a callback runs (its own, or one that may be waiting for this one),
// is taken down by its own thread once its callback has returned, which then unregisters its event.
// A start or stop of a listener whose stop is under way waits until that thread has ended and the
// event is unregistered, except on a listener thread of the module, which waits for nothing: a stop
// there returns at once, and a start there is carried out once the stop under way has ended (its
// failure is then reported, having no caller to throw to); a later stop drops it, so the last call
// counts. The manager's destruction on a listener thread waits for neither listener alike. No lock is
// held while client code runs.
class CGenTLEventManager {
public:
    CGenTLEventManager(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                       std::string moduleName, uint32_t timeoutMs = 1000);
    ~CGenTLEventManager();

    // A producer that does not implement the event leaves the module without that listener, silently.
    void StartErrorEvents();
    void StartModuleEvents(GenApi::CNodeMapRef nodeMap);
    void StopErrorEvents();
    void StopModuleEvents();

private:
    class CImpl;
    std::shared_ptr<CImpl> m_d;
};
