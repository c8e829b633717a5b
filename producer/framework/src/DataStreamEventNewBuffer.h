// CDataStreamEventNewBuffer: the stream's EVENT_NEW_BUFFER object; it keeps no queue of its own and
// answers from the data stream's output queue.
#pragma once

#include "EventObj.h"

#include <atomic>
#include <memory>

namespace GenICam_GenTL {
namespace Client {

class CDataStream;

class CDataStreamEventNewBuffer : public IEventObj {
public:
    explicit CDataStreamEventNewBuffer(std::weak_ptr<CDataStream> stream);

    bool GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) override;
    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t inSize, int32_t cmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;
    void EnableEvent() override;
    void DisableEvent() override;
    void Shutdown() override {}
    bool IsEnabled() const { return m_enabled; }

private:
    // The stream, kept alive for the call (a wait keeps it until it returns).
    std::shared_ptr<CDataStream> Stream(const char* function) const;

    std::weak_ptr<CDataStream> m_stream;
    std::atomic<bool> m_enabled{false};
};

} // namespace Client
} // namespace GenICam_GenTL
