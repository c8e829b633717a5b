// CDataStream: the data stream module "Stream #1" of a device opened for control: announced
// buffers, the input pool and the output queue, the new-buffer, error and module events, and the
// start and stop of the acquisition through the board binding's CStreamImpl.
#pragma once

#include "BufferInfo.h"
#include "DataStreamInfo.h"
#include "EventQueue.h"
#include "ICommonBase.h"
#include "OutputQueue.h"
#include "RegisterMap.h"
#include "WaitKills.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

class CDevice;
class CStreamImpl;
class CDataStreamEventNewBuffer;

class CDataStream : public ICommonBase, public std::enable_shared_from_this<CDataStream> {
public:
    using BufferList = std::deque<std::shared_ptr<CBufferInfo>>;

    // Builds the stream (its events and its acquisition engine) and makes it a live handle object.
    static std::shared_ptr<CDataStream> Create(std::shared_ptr<CDevice> device,
                                               std::shared_ptr<CDataStreamInfo> info);
    CDataStream(std::shared_ptr<CDevice> device, std::shared_ptr<CDataStreamInfo> info);
    ~CDataStream() override;

    void DSAnnounceBuffer(void* pBuffer, uint64_t size, void* pPrivate, BUFFER_HANDLE* phBuffer,
                          uint32_t memoryType);
    void DSAllocAndAnnounceBuffer(uint64_t size, void* pPrivate, BUFFER_HANDLE* phBuffer);
    void DSRevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate);
    void DSQueueBuffer(BUFFER_HANDLE hBuffer);
    void DSFlushQueue(int32_t queueType);
    void DSStartAcquisition(int32_t flags, uint64_t numToAcquire);
    void DSStopAcquisition(int32_t flags);
    void DSGetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    void DSGetBufferInfo(BUFFER_HANDLE hBuffer, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                         size_t* piSize);
    void DSGetBufferID(uint32_t index, BUFFER_HANDLE* phBuffer);
    void Close();

    // The new-buffer event's side.
    bool GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t timeoutMs);
    void TerminateWait();
    uint64_t NumDelivered();
    size_t NumAwaitingDelivery();

    // The acquisition's side (core library's callback thread).
    bool QueueFilledBuffer(CBufferInfo* buffer);
    // A frame lost for want of a queued buffer (with blocking off, the board wrote it into a buffer
    // the consumer holds or that awaits delivery): counted as an underrun.
    void CountUnderrun() { ++m_underruns; }
    void PushErrorEvent(int32_t code, const std::string& message);
    void PushModuleEvent(uint32_t id);
    size_t GetNumQueued();

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    static void RegCB_ReadStreamParam(uint64_t address, uint32_t* pValue, void* pContext);
    static void RegCB_WriteStreamParam(uint64_t address, uint32_t* pValue, void* pContext);

    static constexpr uint64_t kXmlAddress = 0x200;
    // The boundary the board's DMA programs need for the address of a consumer's buffer.
    static constexpr unsigned kBufferAlignment = 4;

private:
    // Builds the stream port's register map from its description DSREGS.
    void InitPort();
    std::string URL() const;
    // The announced buffer behind a handle; "Invalid Buffer Handle." for any other (announced lock held).
    std::shared_ptr<CBufferInfo> FindAnnounced(BUFFER_HANDLE hBuffer, const char* function);
    bool InOutputQueue(const CBufferInfo* buffer);
    // Ends the acquisition (run-state lock held); keepWritesRefused for a start, which goes on to
    // start the engine anew with the geometry it checked.
    void StopLocked(bool kill, bool keepWritesRefused = false);
    // The start's checks of the announced buffers against the payload size.
    void CheckBuffersForStart(uint64_t payload);
    // Why a buffer of the producer's memory may not join now (acquiring, another memory type).
    void RefuseAllocatedBufferLocked() const;
    void RevokeLocked(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate);
    // The kills of the new-buffer waits kept so far, and the drop of those up to such a mark that
    // no wait took (CWaitKills), for a start.
    uint64_t KillMark();
    void DropKeptKills(uint64_t mark);
    // Hands a buffer back to the running acquisition and queues it when that acquisition delivered it
    // (true; CStreamImpl::ReleaseBuffer). False: the caller queues it.
    bool ReleaseIfDelivered(CBufferInfo& buffer);

    std::shared_ptr<CStreamImpl> m_impl;
    std::atomic<bool> m_acquiring{false};
    std::atomic<bool> m_announcedSinceStart{false};
    std::shared_ptr<CDevice> m_device;
    std::shared_ptr<CDataStreamInfo> m_info;
    BufferList m_announced;
    COutputQueue m_output;
    // Held by starts, stops, the stopping flushes and the close for their whole length: the
    // acquiring flag, the engine's state and the device's refusal of geometry writes change
    // together. Taken before the announced and the output lock.
    std::recursive_mutex m_runStateLock;
    std::recursive_mutex m_announcedLock;
    std::recursive_mutex m_outputLock;
    std::condition_variable_any m_wakeUp;
    std::atomic<uint64_t> m_underruns{0}; // FrameLost events and frames lost on held buffers
    uint64_t m_delivered = 0;
    CWaitKills m_waitKills; // under the output lock
    bool m_closed = false;
    std::shared_ptr<CDataStreamEventNewBuffer> m_newBufferEvent;
    std::shared_ptr<CEventError> m_errorEvent;
    std::shared_ptr<CEventModule> m_moduleEvent;
    CRegisterMap m_registers{0};
    uint32_t m_xmlLength = 0;
};

} // namespace Client
} // namespace GenICam_GenTL
