// CDataStream: buffers and their states, the output queue and its waits, start and stop, the
// stream's information and events.
#include "DataStream.h"

#include "DataStreamEventNewBuffer.h"
#include "Device.h"
#include "FormatString.h"
#include "Helper.h"
#include "StreamImpl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

namespace {
constexpr const char* kInvalidHandle = "Invalid Buffer Handle.";
} // namespace

std::shared_ptr<CDataStream> CDataStream::Create(std::shared_ptr<CDevice> device,
                                                 std::shared_ptr<CDataStreamInfo> info)
{
    auto stream = MakeObject<CDataStream>(std::move(device), std::move(info));
    stream->m_newBufferEvent = MakeObject<CDataStreamEventNewBuffer>(stream);
    return stream;
}

CDataStream::CDataStream(std::shared_ptr<CDevice> device, std::shared_ptr<CDataStreamInfo> info)
    : ICommonBase(info->GetID(), 7), m_device(std::move(device)), m_info(std::move(info))
{
    m_errorEvent = MakeObject<CEventError>();
    m_moduleEvent = MakeObject<CEventModule>();
    m_impl = std::make_shared<CStreamImpl>(m_device->Info(), m_device->GetDeviceImpl());
    InitPort();
}

CDataStream::~CDataStream() = default;

std::shared_ptr<CBufferInfo> CDataStream::FindAnnounced(BUFFER_HANDLE hBuffer, const char* function)
{
    std::shared_ptr<CBufferInfo> buffer = TypeCast<CBufferInfo>(hBuffer);
    if (std::find(m_announced.begin(), m_announced.end(), buffer) == m_announced.end())
        throw invalidparameter_error(kInvalidHandle,
                                     std::string("GenICam_GenTL::Client::CDataStream::") + function, __FILE__,
                                     __LINE__);
    return buffer;
}

bool CDataStream::InOutputQueue(const CBufferInfo* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    return m_output.Contains(buffer);
}

void CDataStream::DSAnnounceBuffer(void* pBuffer, uint64_t size, void* pPrivate, BUFFER_HANDLE* phBuffer,
                                   uint32_t memoryType)
{
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer", "Invalid Memory Buffer.");
    if (phBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer", kInvalidHandle);
    if (size == 0)
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer", "Size of buffer cannot be null.");
    // Under the announced lock, under which a start sets acquiring: no buffer joins a starting run.
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    if (m_acquiring)
        TL_THROW(
            accessdenied_error, "CDataStream::DSAnnounceBuffer",
            "You cannot announce new buffers while the acquisition is running. Stop the acquisition first.");
    if (static_cast<int32_t>(memoryType) < 0 || memoryType > 2)
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer", "Invalid buffer memory type.");
    // The board's DMA programs take whole words only: refused now rather than at the start.
    if (memoryType == 0 && reinterpret_cast<uintptr_t>(pBuffer) % kBufferAlignment != 0)
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer",
                 FormatString("Buffer address %p is not aligned to %u bytes: the board writes images only to "
                              "addresses on a %u-byte boundary.",
                              pBuffer, kBufferAlignment, kBufferAlignment));
    if (!m_announced.empty() && ((memoryType == 0) != (m_announced.front()->MemoryType() == 0)))
        TL_THROW(invalidparameter_error, "CDataStream::DSAnnounceBuffer",
                 "Previously announced buffers are of a different memory type.");
    for (const auto& b : m_announced) {
        if (b->MemoryType() != memoryType)
            continue;
        if (memoryType == 1) {
            uint64_t physical = 0;
            std::memcpy(&physical, pBuffer, sizeof physical);
            if (b->ComparePhysicalAddress(&physical))
                TL_THROW(resourceinuse_error, "CDataStream::DSAnnounceBuffer",
                         "Physical address already in use");
        } else if (b->Buffer() == pBuffer) {
            TL_THROW(resourceinuse_error, "CDataStream::DSAnnounceBuffer", "Buffer already in use");
        }
    }
    auto buffer = MakeObject<CBufferInfo>(pBuffer, size, pPrivate, memoryType);
    m_announced.push_back(buffer);
    *phBuffer = HandleOf(buffer);
    m_announcedSinceStart = true;
}

// Why a buffer of the producer's memory may not join the stream now; run with the announced lock held.
void CDataStream::RefuseAllocatedBufferLocked() const
{
    if (m_acquiring)
        TL_THROW(
            accessdenied_error, "CDataStream::DSAllocAndAnnounceBuffer",
            "You cannot announce new buffers while the acquisition is running. Stop the acquisition first.");
    if (!m_announced.empty() && m_announced.front()->MemoryType() != 0)
        TL_THROW(invalidparameter_error, "CDataStream::DSAllocAndAnnounceBuffer",
                 "Previously announced buffers are of a different memory type.");
}

void CDataStream::DSAllocAndAnnounceBuffer(uint64_t size, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    if (phBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::DSAllocAndAnnounceBuffer", kInvalidHandle);
    if (size == 0)
        TL_THROW(invalidparameter_error, "CDataStream::DSAllocAndAnnounceBuffer",
                 "Size of buffer cannot be null.");
    // Judged before the buffer is made (a refused one would be zero-filled first), and again once it is
    // made: the lock is not held while it is made, and the stream may have changed meanwhile.
    {
        std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
        RefuseAllocatedBufferLocked();
    }
    std::shared_ptr<CBufferInfo> buffer;
    try {
        // A size the address space cannot hold is refused before it is cut to a smaller one.
        if (size > std::vector<uint8_t>().max_size())
            throw std::bad_alloc();
        buffer = MakeObject<CBufferInfo>(size, pPrivate, false);
    } catch (const std::bad_alloc&) {
        TL_THROW(outofmemory_error, "CDataStream::DSAllocAndAnnounceBuffer",
                 FormatString("Not enough memory for a buffer of %llu bytes.",
                              static_cast<unsigned long long>(size)));
    }
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    RefuseAllocatedBufferLocked();
    m_announced.push_back(buffer);
    *phBuffer = HandleOf(buffer);
    m_announcedSinceStart = true;
}

void CDataStream::RevokeLocked(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate)
{
    std::shared_ptr<CBufferInfo> buffer = FindAnnounced(hBuffer, "DSRevokeBuffer");
    if (buffer->isQueued || buffer->filled || InOutputQueue(buffer.get()))
        TL_THROW(resourceinuse_error, "CDataStream::DSRevokeBuffer", "Buffer is still queued.");
    // Delivered and held by the consumer, but still in the running acquisition's list: the board may
    // write it again once it is queued, and the core library keeps its memory until the stop.
    if (m_impl->Holds(buffer.get()))
        TL_THROW(resourceinuse_error, "CDataStream::DSRevokeBuffer",
                 "The running acquisition still holds the buffer. Stop the acquisition before revoking it.");
    void* memory = buffer->OwnsMemory() ? nullptr : buffer->Buffer();
    void* user = buffer->UserPointer();
    m_announced.erase(std::find(m_announced.begin(), m_announced.end(), buffer));
    if (ppBuffer != nullptr)
        *ppBuffer = memory;
    if (ppPrivate != nullptr)
        *ppPrivate = user;
}

void CDataStream::DSRevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate)
{
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    RevokeLocked(hBuffer, ppBuffer, ppPrivate);
}

bool CDataStream::ReleaseIfDelivered(CBufferInfo& buffer)
{
    return m_acquiring && m_impl->ReleaseBuffer(buffer);
}

void CDataStream::DSQueueBuffer(BUFFER_HANDLE hBuffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    std::shared_ptr<CBufferInfo> buffer = FindAnnounced(hBuffer, "DSQueueBuffer");
    if (buffer->isQueued)
        return;
    // Read in this order: the acquisition sets filled before it clears is-queued, and the buffer
    // stays filled until the consumer takes it off the output queue. Queued while it waits there,
    // the board would refill it and the consumer get it twice.
    if (buffer->filled || InOutputQueue(buffer.get()))
        TL_THROW(resourceinuse_error, "CDataStream::DSQueueBuffer", "Buffer is awaiting delivery.");
    // The running acquisition fills only the buffers it was started with, each in its turn: any
    // other one (kept over from an earlier run, or delivered by a flush) would lie idle in the input
    // pool. Once the acquisition has handed out its last frame, or has stopped (a stop on another
    // thread may be under way), every queued buffer waits for the next start alike.
    if (m_acquiring && m_impl->CannotFill(buffer.get()))
        TL_THROW(accessdenied_error, "CDataStream::DSQueueBuffer",
                 "The running acquisition was started without this buffer and cannot fill it. Queue it "
                 "again once the acquisition has stopped: it then joins the next start.");
    // A delivery of the running acquisition goes back and the buffer is queued in one step against
    // the deliveries; should the core library not take it back, it stays the consumer's, as it was.
    if (!ReleaseIfDelivered(*buffer))
        buffer->ResetForQueue();
}

void CDataStream::StopLocked(bool kill, bool keepWritesRefused)
{
    m_acquiring = false;
    m_impl->Freeze(kill, keepWritesRefused);
}

void CDataStream::DSFlushQueue(int32_t queueType)
{
    switch (queueType) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT: {
        std::lock_guard<std::recursive_mutex> run(m_runStateLock);
        StopLocked(false);
        std::lock_guard<std::recursive_mutex> announced(m_announcedLock);
        std::lock_guard<std::recursive_mutex> output(m_outputLock);
        for (const auto& b : m_announced)
            if (b->isQueued) {
                m_output.push_back(b.get());
                b->isQueued = false;
                m_wakeUp.notify_one();
            }
        return;
    }
    case ACQ_QUEUE_OUTPUT_DISCARD: {
        // The releases go to the core library after the output lock is given up: its callback
        // thread takes that lock while it holds its own. The announced lock keeps the buffers.
        std::lock_guard<std::recursive_mutex> announced(m_announcedLock);
        std::vector<CBufferInfo*> discarded;
        {
            std::lock_guard<std::recursive_mutex> output(m_outputLock);
            for (size_t i = m_output.size(); i-- > 0;)
                discarded.push_back(m_output[i]);
            m_output.clear();
        }
        // A buffer the running acquisition delivered goes back to the board, and so to the input
        // pool: queued again before the board has it, its next fill is accepted. Any other one is
        // the consumer's again.
        for (CBufferInfo* b : discarded) {
            bool requeued = false;
            try {
                requeued = b->newData && ReleaseIfDelivered(*b);
            } catch (...) {
                b->newData = b->isQueued = b->filled = false;
                throw;
            }
            if (!requeued)
                b->newData = b->isQueued = b->filled = false;
        }
        return;
    }
    case ACQ_QUEUE_ALL_TO_INPUT: {
        std::lock_guard<std::recursive_mutex> run(m_runStateLock);
        StopLocked(false);
        {
            std::lock_guard<std::recursive_mutex> output(m_outputLock);
            m_output.clear();
        }
        std::lock_guard<std::recursive_mutex> announced(m_announcedLock);
        for (const auto& b : m_announced)
            b->ResetForQueue();
        return;
    }
    case ACQ_QUEUE_UNQUEUED_TO_INPUT: {
        std::lock_guard<std::recursive_mutex> announced(m_announcedLock);
        // As DSQueueBuffer: a buffer the running acquisition cannot fill stays the consumer's.
        size_t leftOut = 0;
        for (const auto& b : m_announced)
            if (!b->isQueued && !b->filled && !InOutputQueue(b.get())) {
                if (m_acquiring && m_impl->CannotFill(b.get())) {
                    ++leftOut;
                    continue;
                }
                if (!ReleaseIfDelivered(*b))
                    b->ResetForQueue();
            }
        if (leftOut > 0)
            TL_THROW(
                accessdenied_error, "CDataStream::DSFlushQueue",
                FormatString("Buffers left out: %zu. The running acquisition was started without them "
                             "and cannot fill them. Queue them again once the acquisition has stopped: they "
                             "then join the next start.",
                             leftOut));
        return;
    }
    case ACQ_QUEUE_ALL_DISCARD: {
        std::lock_guard<std::recursive_mutex> run(m_runStateLock);
        StopLocked(false);
        {
            std::lock_guard<std::recursive_mutex> announced(m_announcedLock);
            for (const auto& b : m_announced)
                b->newData = b->isQueued = b->filled = false;
        }
        std::lock_guard<std::recursive_mutex> output(m_outputLock);
        m_output.clear();
        return;
    }
    default:
        TL_THROW(invalidparameter_error, "CDataStream::DSFlushQueue", "ACQ_QUEUE_TYPE value not supported.");
    }
}

void CDataStream::DSStartAcquisition(int32_t flags, uint64_t numToAcquire)
{
    if (flags != ACQ_START_FLAGS_DEFAULT)
        TL_THROW(invalidparameter_error, "CDataStream::DSStartAcquisition",
                 "Invalid acquisition start flag: only supports ACQ_START_FLAGS_DEFAULT.");
    // Kills that no wait took before this start belong to the acquisition before it and go with a
    // successful start; one that another thread sets while the start is under way is kept.
    const uint64_t newBufferKills = KillMark(), errorKills = m_errorEvent->KillMark(),
                   moduleKills = m_moduleEvent->KillMark();
    // The whole start under the run-state lock: a stop on another thread comes before or after it,
    // never between the engine's start and the acquiring flag.
    std::lock_guard<std::recursive_mutex> run(m_runStateLock);
    // A running acquisition may fill any queued buffer while this start looks at them: ending it
    // for a new one could leave no buffer to start with, or buffers out that the new run cannot
    // fill. Once its frame limit is reached it fills nothing more, and a new one may begin.
    if (m_impl->IsFilling())
        TL_THROW(accessdenied_error, "CDataStream::DSStartAcquisition",
                 "The acquisition is already running. Stop the acquisition first.");
    // From here on the device refuses writes that change the payload size (a write in progress
    // ends first): the buffers are checked against the geometry the engine programs.
    m_impl->RefuseGeometryWrites(true);
    try {
        CheckBuffersForStart(m_impl->GetPayloadSize());
    } catch (...) {
        if (!m_impl->IsAcquiring())
            m_impl->RefuseGeometryWrites(false);
        throw;
    }
    StopLocked(false, true);
    {
        std::lock_guard<std::recursive_mutex> output(m_outputLock);
        m_delivered = 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    m_impl->Acquire(numToAcquire, m_announced, weak_from_this(), m_announcedSinceStart);
    m_acquiring = true;
    m_announcedSinceStart = false;
    // A kill no wait took belongs to the acquisition before: it would end this one's first wait.
    DropKeptKills(newBufferKills);
    m_errorEvent->DropKeptKills(errorKills);
    m_moduleEvent->DropKeptKills(moduleKills);
}

void CDataStream::CheckBuffersForStart(uint64_t payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    bool anyQueued = false;
    size_t out = 0;
    for (const auto& b : m_announced) {
        // Delivered and not queued again, or waiting in the output queue.
        if (b->filled || (b->newData && !b->isQueued) || InOutputQueue(b.get()))
            ++out;
        if (!b->isQueued)
            continue;
        anyQueued = true;
        if (b->Size() < payload)
            TL_THROW(
                invalidbuffer_error, "CDataStream::DSStartAcquisition",
                FormatString("Size of buffer (%llu) must be greater than or equal to PayloadSize (%llu).",
                             static_cast<unsigned long long>(b->Size()),
                             static_cast<unsigned long long>(payload)));
    }
    if (!anyQueued)
        TL_THROW(invalidbuffer_error, "CDataStream::DSStartAcquisition",
                 "You must queue at least one buffer before starting acquisition.");
    // The board fills only the buffers it is given at its start, in their turn: a buffer of the
    // last run queued again once this one runs would never be filled.
    if (out > 0)
        TL_THROW(resourceinuse_error, "CDataStream::DSStartAcquisition",
                 FormatString("%zu buffers of the last acquisition are still held or awaiting delivery. "
                              "Queue them again, or flush the queues (DSFlushQueue), before starting.",
                              out));
}

void CDataStream::DSStopAcquisition(int32_t flags)
{
    if (flags != ACQ_STOP_FLAGS_DEFAULT && flags != ACQ_STOP_FLAGS_KILL)
        TL_THROW(invalidparameter_error, "CDataStream::DSStopAcquisition", "Invalid Acquisition Stop Flag.");
    std::lock_guard<std::recursive_mutex> run(m_runStateLock);
    StopLocked(flags == ACQ_STOP_FLAGS_KILL);
}

bool CDataStream::QueueFilledBuffer(CBufferInfo* buffer)
{
    try {
        {
            std::lock_guard<std::recursive_mutex> lock(m_outputLock);
            buffer->frameId = ++m_delivered;
            m_output.push_back(buffer);
        }
        m_wakeUp.notify_one();
        return true;
    } catch (const std::exception& e) {
        PushErrorEvent(-10001, e.what());
    } catch (...) {
        PushErrorEvent(-10001, "Unknown exception.");
    }
    return false;
}

bool CDataStream::GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(m_outputLock);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 0xFFFFFFFFull));
    // Until a buffer, a kill of this wait, an unregistration, a close or the deadline: a spurious
    // wake-up or another wait's kill only means waiting on.
    CWaitKills::Wait wait(m_waitKills);
    for (;;) {
        if (wait.Killed() || m_closed || !m_newBufferEvent->IsEnabled())
            TL_THROW(abort_error, "CDataStream::GetFilledBuffer", "Wait terminated");
        if (!m_output.empty())
            break;
        if (m_wakeUp.wait_until(lock, deadline) == std::cv_status::timeout && m_output.empty() &&
            !wait.Killed() && !m_closed && m_newBufferEvent->IsEnabled())
            return false;
    }
    CBufferInfo* buffer = m_output.front();
    struct {
        void* handle;
        void* user;
    } data{buffer->Handle(), buffer->UserPointer()};
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // A size query or a short buffer leaves the buffer at the head of the queue.
    if (pBuffer == nullptr || *piSize < sizeof data) {
        SetReturnParam(pBuffer, piSize, &type, INFO_DATATYPE_BUFFER, &data, sizeof data);
        return true;
    }
    m_output.pop_front();
    buffer->isQueued = false;
    buffer->filled = false;
    SetReturnParam(pBuffer, piSize, &type, INFO_DATATYPE_BUFFER, &data, sizeof data);
    return true;
}

// Ends one wait (CWaitKills); every waiter wakes to see whether the kill was its own.
void CDataStream::TerminateWait()
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    m_waitKills.Kill();
    m_wakeUp.notify_all();
}

uint64_t CDataStream::KillMark()
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    return m_waitKills.Mark();
}

void CDataStream::DropKeptKills(uint64_t mark)
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    m_waitKills.ForgetUpTo(mark);
}

uint64_t CDataStream::NumDelivered()
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    return m_delivered;
}

size_t CDataStream::NumAwaitingDelivery()
{
    std::lock_guard<std::recursive_mutex> lock(m_outputLock);
    return m_output.size();
}

size_t CDataStream::GetNumQueued()
{
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    return static_cast<size_t>(std::count_if(m_announced.begin(), m_announced.end(),
                                             [](const auto& b) { return b->isQueued.load(); }));
}

void CDataStream::PushErrorEvent(int32_t code, const std::string& message)
{
    m_errorEvent->AddEntry(CErrorEventEntry{code, message.substr(0, 2043)});
}

void CDataStream::PushModuleEvent(uint32_t id)
{
    if (id == 0x8003)
        ++m_underruns;
    m_moduleEvent->AddEntry(CModuleEventEntry{id});
}

void CDataStream::DSGetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
    case STREAM_INFO_ID:
        SetReturnParam(pBuffer, piSize, piType, std::string("0"));
        return;
    case STREAM_INFO_NUM_DELIVERED:
        SetReturnParam(pBuffer, piSize, piType, NumDelivered());
        return;
    case STREAM_INFO_NUM_UNDERRUN:
        SetReturnParam(pBuffer, piSize, piType, m_underruns.load());
        return;
    case STREAM_INFO_NUM_ANNOUNCED: {
        std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
        SetReturnParamSize_t(pBuffer, piSize, piType, m_announced.size());
        return;
    }
    case STREAM_INFO_NUM_QUEUED:
        SetReturnParamSize_t(pBuffer, piSize, piType, GetNumQueued());
        return;
    case STREAM_INFO_NUM_AWAIT_DELIVERY:
        SetReturnParamSize_t(pBuffer, piSize, piType, NumAwaitingDelivery());
        return;
    case STREAM_INFO_NUM_STARTED:
        SetReturnParam(pBuffer, piSize, piType, m_impl->GetNumDelivered());
        return;
    case STREAM_INFO_PAYLOAD_SIZE:
        SetReturnParamSize_t(pBuffer, piSize, piType, static_cast<size_t>(m_impl->GetPayloadSize()));
        return;
    case STREAM_INFO_IS_GRABBING:
        SetReturnParam(pBuffer, piSize, piType, m_acquiring.load());
        return;
    case STREAM_INFO_DEFINES_PAYLOADSIZE:
        SetReturnParam(pBuffer, piSize, piType, true);
        return;
    case STREAM_INFO_TLTYPE:
        SetReturnParam(pBuffer, piSize, piType, m_info->GetTLType());
        return;
    case STREAM_INFO_NUM_CHUNKS_MAX:
        TL_THROW(notimplemented_error, "CDataStream::DSGetInfo", "STREAM_INFO_NUM_CHUNKS_MAX not supported.");
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
        SetReturnParamSize_t(pBuffer, piSize, piType, 2);
        return;
    case STREAM_INFO_BUF_ALIGNMENT:
        TL_THROW(notimplemented_error, "CDataStream::DSGetInfo", "STREAM_INFO_BUF_ALIGNMENT not supported.");
    default:
        TL_THROW(invalidparameter_error, "CDataStream::DSGetInfo",
                 FormatString("Invalid DataStream STREAM_INFO_CMD %d", static_cast<int>(cmd)));
    }
}

void CDataStream::DSGetBufferInfo(BUFFER_HANDLE hBuffer, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                                  size_t* piSize)
{
    std::shared_ptr<CBufferInfo> buffer = TypeCast<CBufferInfo>(hBuffer);
    if (cmd == BUFFER_INFO_BASE) {
        m_impl->MakeBufferReadyForUser(*buffer);
        void* base = buffer->Buffer();
        SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_PTR, &base, sizeof base);
    } else if (cmd == BUFFER_INFO_IS_QUEUED) {
        // In the input pool or in the output queue, as GenTL defines it: filled and awaiting
        // delivery, or flushed there. Read in this order: the acquisition sets filled before it
        // clears is-queued.
        const bool queued = buffer->isQueued || buffer->filled || InOutputQueue(buffer.get());
        SetReturnParam(pBuffer, piSize, piType, queued);
    } else if (cmd == BUFFER_INFO_TLTYPE) {
        SetReturnParam(pBuffer, piSize, piType, m_info->GetTLType());
    } else if (cmd == BUFFER_INFO_FILENAME) {
        SetReturnParam(pBuffer, piSize, piType, std::string("ImageFileName.img"));
    } else if (!buffer->GetInfo(cmd, piType, pBuffer, piSize)) {
        TL_THROW(invalidparameter_error, "CDataStream::DSGetBufferInfo",
                 FormatString("Invalid DataStream BUFFER_INFO_CMD %d", static_cast<int>(cmd)));
    }
}

void CDataStream::DSGetBufferID(uint32_t index, BUFFER_HANDLE* phBuffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
    if (index >= m_announced.size())
        TL_THROW(invalidbuffer_error, "CDataStream::DSGetBufferID",
                 FormatString("Invalid Buffer Index %d", static_cast<int>(index)));
    *phBuffer = HandleOf(m_announced[index]);
}

void CDataStream::Close()
{
    {
        // No start on another thread comes between the stop and the revokes.
        std::lock_guard<std::recursive_mutex> run(m_runStateLock);
        StopLocked(false);
        DSFlushQueue(ACQ_QUEUE_ALL_DISCARD);
        std::lock_guard<std::recursive_mutex> lock(m_announcedLock);
        while (!m_announced.empty())
            RevokeLocked(HandleOf(m_announced.front()), nullptr, nullptr);
    }
    m_impl->EnableInterrupts();
    // Waits in progress end now; the stream lives on until they have returned.
    {
        std::lock_guard<std::recursive_mutex> lock(m_outputLock);
        m_closed = true;
    }
    m_wakeUp.notify_all();
    m_errorEvent->Shutdown();
    m_moduleEvent->Shutdown();
    m_device->ReleaseChild(shared_from_this());
}

std::shared_ptr<IEventObj> CDataStream::Register(int32_t eventType)
{
    std::shared_ptr<IEventObj> event;
    if (eventType == EVENT_ERROR)
        event = m_errorEvent;
    else if (eventType == EVENT_NEW_BUFFER)
        event = m_newBufferEvent;
    else if (eventType == static_cast<int32_t>(CModuleEventEntry::kEventType))
        event = m_moduleEvent;
    else
        TL_THROW(notimplemented_error, "CDataStream::Register",
                 FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
    event->EnableEvent();
    return event;
}

void CDataStream::Unregister(int32_t eventType)
{
    if (eventType == EVENT_ERROR) {
        m_errorEvent->DisableEvent();
    } else if (eventType == static_cast<int32_t>(CModuleEventEntry::kEventType)) {
        m_moduleEvent->DisableEvent();
    } else if (eventType == EVENT_NEW_BUFFER) {
        m_newBufferEvent->DisableEvent();
        std::lock_guard<std::recursive_mutex> lock(m_outputLock);
        m_waitKills.Forget();
        m_wakeUp.notify_all();
    } else {
        TL_THROW(notimplemented_error, "CDataStream::Unregister",
                 FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
    }
}

} // namespace Client
} // namespace GenICam_GenTL
