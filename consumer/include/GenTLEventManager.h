// The error-event and module-event listeners of one GenTL module.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

// Threads: the manager of a shared module is used by every holder of the module, from any thread and
// from the callbacks of listeners of any module: a callback may start, stop or destroy its own
// listener, its module's other one, or the listeners and managers of other modules (one error handler
// for every module that disables the device's and the stream's events). Each listener is made once,
// under the manager's lock, by the first start; later starts find it. No lock is held while client
// code runs.
// - On any thread, a stop unregisters the listener's event before it returns, waiting at most for the
//   producer call that listener has under way on the event, which the stop kills; from then on the
//   listener makes no producer call, also while its callback still runs. A module may so be closed
//   right after its listeners are stopped, on any thread (the module wrappers' close does).
// - On an application thread (no listener's), a stop returns once the listener's thread has ended and
//   its event is unregistered: no callback of that listener runs any more. A start or stop meeting a
//   stop under way waits for its end, so that a new registration follows the old one's end. The
//   destruction stops the error listener, then the module listener, and waits for every stop under
//   way, also one that a callback handed over; a start that a callback left pending is dropped. No
//   listener outlives the manager.
// - On any listener thread of the process, whatever module it serves, nothing waits for a listener
//   thread's callback, as that callback may itself be waiting for this one. A stop takes the listener
//   out, ends its registration and hands the rest over: the listener's own thread ends once its
//   callback has returned. A stop meeting a stop under way returns at once; a start meeting one is carried out
//   when that stop ends (its failure is then reported, having no caller to throw to), and a later stop
//   drops it, so the last call counts. The destruction stops both listeners alike, waits for none and
//   drops a pending start.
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
