// Error events of a module: each record goes to the error reporter, tagged with the module's name.
#pragma once

#include "GenTLEventHandler.h"

#include <string>

class CGenTLEventHandlerErrorEvent : public CGenTLEventHandler {
public:
    CGenTLEventHandlerErrorEvent(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                                 std::string moduleName);

protected:
    void ProcessEvent(size_t PayloadSize) override;

private:
    std::string m_moduleName;
};
