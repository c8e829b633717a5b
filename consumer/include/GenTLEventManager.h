// The error-event and module-event listeners of one GenTL module.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

// Threads: the manager of a shared module is used by every holder of the module, from any thread and
// from the listeners' own callbacks. Each listener is made once, under the manager's lock, by the
// first start; later starts find it. A stop takes the listener out under the lock and waits for its
// thread outside it (a stop from the listener's own callback cannot wait: its thread ends when the
// callback returns). A start or stop of the same listener meanwhile waits until that thread has ended
// and the event is unregistered, except on the stopping listener's own thread, where the stop wins (a
// start there starts nothing). No lock is held while client code runs.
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
