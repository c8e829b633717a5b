// The error-event and module-event listeners of one GenTL module.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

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
