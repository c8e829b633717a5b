// How a module wrapper's destructor closes its module: the module's event listeners stop, its
// parent forgets it (where the parent keeps a record of it), then its record goes and its handle is
// closed. On any thread, a listener's callback too, the stops leave no call of the listeners to reach
// the handle (they end the registrations before they return), so the close follows at once; on a
// listener thread a stopped listener's callback may still be running while its module closes. Each step runs under a guard of its own, so that a failing step neither leaves the
// destructor nor keeps the later steps from running (a parent that refuses must not keep the handle
// open).
#pragma once

#include "CheckGenTLCall.h"
#include "GenTLEventManager.h"

#include <cstdint>

template <class TellParent, class Close>
void CloseModuleGuarded(CGenTLEventManager& events, TellParent tellParent, Close close, const char* file,
                        int32_t line) noexcept
{
    try {
        events.StopErrorEvents();
        events.StopModuleEvents();
    } catch (...) {
        WriteSwallowedException(file, line);
    }
    try {
        tellParent();
    } catch (...) {
        WriteSwallowedException(file, line);
    }
    try {
        close();
    } catch (...) {
        WriteSwallowedException(file, line);
    }
}

// A module whose parent forgets it by itself once it is closed (SharedModules).
template <class Close>
void CloseModuleGuarded(CGenTLEventManager& events, Close close, const char* file, int32_t line) noexcept
{
    const auto nothingToTell = [] {};
    CloseModuleGuarded(events, nothingToTell, close, file, line);
}
