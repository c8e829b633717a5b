// Module events (type 1001): each record goes into the node map's event features.
#pragma once

#include "GenTLEventHandler.h"

#include <GenApi/GenApi.h>

#include <memory>

class CGenTLEventHandlerModuleEvent : public CGenTLEventHandler {
public:
    // One above EVENT_CUSTOM_ID: the type under which producers deliver module events.
    static constexpr GenTL::EVENT_TYPE kModuleEventType = 1001;

    CGenTLEventHandlerModuleEvent(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                                  std::shared_ptr<GenApi::CEventAdapterGeneric> adapter);

protected:
    void ProcessEvent(size_t PayloadSize) override;

private:
    std::shared_ptr<GenApi::CEventAdapterGeneric> m_adapter;
};
