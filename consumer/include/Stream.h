// One open GenTL data stream: buffers announced, queued and revoked, queues flushed, acquisition
// started and stopped, buffer counts and payload size, the stream's port, node map and events.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDevice;
class CGenTLPort;

class CStream {
public:
    // handle is already open (the device's DevOpenDataStream); the wrapper closes it. Without a
    // device the stream's ID is "Unknown Stream".
    CStream(uint64_t index, GenTL::DS_HANDLE handle, CDevice* device, std::shared_ptr<CGenTLLibrary> library);
    // Stops the stream's events and closes the handle; never throws. Acquisition is not stopped here.
    // From any thread, a listener's callback of any module too: its event listeners end their
    // registrations before the handle closes, and none of their calls reaches it afterwards.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Each is one producer call. QueueBuffer and RevokeBuffer may run on different threads at once:
    // they share no state of the stream.
    void AcquisitionStart(uint64_t qwBufferCount);
    void AcquisitionStop();
    GenTL::BUFFER_HANDLE AllocAndAnnounceBuffer(size_t BufferSize, void* pPrivate);
    GenTL::BUFFER_HANDLE AnnounceBuffer(void* buffer, void* pPrivate, size_t BufferSize);
    void QueueBuffer(GenTL::BUFFER_HANDLE hBuffer);
    void RevokeBuffer(GenTL::BUFFER_HANDLE hBuffer);
    void FlushBuffersToInputQueue();
    void FlushBuffersToDiscardQueue();
    size_t GeTotalBufferCount();
    size_t GetAwaitDeliveryBufferCount();
    size_t GetInputQueueBufferCount();
    uint64_t GetNumUnderrun();
    // 0 when the stream does not define the payload size.
    size_t GetPayloadSize();

    void EnableEvents();
    void DisableEvents();

    GenTL::DS_HANDLE GetDataStreamHandle() const;
    GenTL::DS_HANDLE GetHandle() const;
    std::shared_ptr<CGenTLLibrary> GetGenTLLibrary() const;
    CDevice* GetParentDevice() const;
    CGenTLPort* GetPort() const;
    GenApi::CNodeMapRef GetNodemap();
    const std::string& GetId() const;
    bool IsAcquiring() const;
    bool IsOpen() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
