// The new-buffer event of a data stream, waited for on the caller's thread and taken once.
#pragma once

#include "GenTLEventHandler.h"

#include <string>

class CGenTLEventHandlerBufferEvent : public CGenTLEventHandler {
public:
    // Registers the stream's new-buffer event; refuses a producer whose event data cannot hold a
    // buffer handle.
    CGenTLEventHandlerBufferEvent(std::shared_ptr<CGenTLLibrary> library, GenTL::EVENTSRC_HANDLE hEventSrc,
                                  const std::string& name);

    // The data of the last delivered event (starting with its buffer handle), once; else null.
    const void* TakeDeliveredBuffer();

protected:
    void ProcessEvent(size_t PayloadSize) override;

private:
    std::string m_name;
    bool m_newData = false;
};
