// IEventObj: what the event exports call on an event object behind an EVENT_HANDLE.
#pragma once

#include "ICommonBase.h"

#include <cstddef>
#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

class IEventObj : public virtual ICommonBaseType {
public:
    explicit IEventObj(uint32_t eventType) : m_eventType(eventType) {}
    uint32_t GetEventType() const { return m_eventType; }

    // True when data (or its size) was delivered, false when the wait timed out.
    virtual bool GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) = 0;
    virtual void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    virtual void GetDataInfo(const void* pInBuffer, size_t inSize, int32_t cmd, INFO_DATATYPE* piType,
                             void* pOutBuffer, size_t* piOutSize) = 0;
    virtual void Flush() = 0;
    virtual void Kill() = 0;
    virtual void EnableEvent() = 0;
    virtual void DisableEvent() = 0;
    // The owning module closes: every wait ends with "Wait terminated", now and later.
    virtual void Shutdown() = 0;

private:
    uint32_t m_eventType;
};

} // namespace Client
} // namespace GenICam_GenTL
