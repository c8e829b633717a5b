// CStreamImpl: start, delivery callback, in-order release and the stop handshake over the core
// library's stream operations.
#include "StreamImpl.h"

#include "BufferInfo.h"
#include "DataStream.h"
#include "DeviceImpl.h"
#include "DeviceInfo.h"
#include "FormatString.h"
#include "PixelFormat.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"
#include "znx.h"
#include "znx_ids.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace GenICam_GenTL {
namespace Client {

using Varnholt::CPixelFormat;

namespace {

// How long a stop waits for the final callback before it says the board did not stop.
constexpr std::chrono::seconds kFinalCallbackWait{10};
constexpr uint32_t kRegWidth = 0x604, kRegHeight = 0x60C, kRegPixelFormat = 0x620, kRegBlocking = 0x184C;

struct EventBit {
    uint32_t bit;
    uint32_t id;
};
// The module event of each interrupt bit, in the order they are raised.
constexpr EventBit kEventBits[] = {
    {ZNX_INTRPT_FIFO_OVERFLOW, 0x8002}, {ZNX_INTRPT_FRAME_LOST, 0x8003},     {ZNX_INTRPT_FRAME_START, 0x8004},
    {ZNX_INTRPT_FRAME_END, 0x8005},     {ZNX_INTRPT_LINE_START, 0x8006},     {ZNX_INTRPT_LINE_END, 0x8007},
    {ZNX_INTRPT_SYNC_LOST, 0x8008},     {ZNX_INTRPT_CAMERA_TRIGGER, 0x8009}, {ZNX_INTRPT_TIMERM1, 0x800A},
    {ZNX_INTRPT_TIMERM2, 0x800B},       {ZNX_INTRPT_FGTRIG_START, 0x800C},   {ZNX_INTRPT_FGTRIG_END, 0x800D},
};

std::string CoreText()
{
    return CZnxError::ForCurrentThread().Text();
}

// The format of the samples the board writes into host memory for the device's pixel format. A
// packed format's samples arrive unpacked, in its destination layout (the unpacked format of the same
// colour and depth): the buffers are sized, strided and labelled by what they hold.
uint32_t DeliveredFormat(uint32_t pixelFormat)
{
    const uint64_t denominator = CPixelFormat::GetBytesPerPixel(pixelFormat) >> 32;
    if (denominator <= 1)
        return pixelFormat;
    return CPixelFormat::To_PFNC(Varnholt::ZnxSourceColour{CPixelFormat::To_ZNX_SrcCol(pixelFormat)},
                                 Varnholt::ZnxDstFormat{CPixelFormat::To_ZNX_DstFormat(pixelFormat)});
}

// The number of events a callback stands for: a stop folds the events of one kind still waiting
// into one call, which raises each of them. 1 from a core library that does not tell.
uint32_t EventCount(uint32_t handle)
{
    uint32_t count = 0;
    if (ZNX_StreamRead(handle, ZNX_CALLBACK_EVENT_COUNT, &count) != 0 || count == 0)
        return 1;
    return count;
}

uint64_t Now()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

CStreamImpl::CStreamImpl(std::shared_ptr<CDeviceInfo> device, std::shared_ptr<CDeviceImpl> impl)
    : m_deviceInfo(std::move(device)), m_impl(std::move(impl))
{
    m_stream = m_impl->GetStreamHandle();
    if (!m_stream || !m_stream->IsValid())
        TL_THROW(unknown_error, "CStreamImpl::CStreamImpl",
                 "Attempting to use a DataStream but the Stream handle is invalid.");
    m_stream->ParameterGet(ZNX_BOARD_VARIANT, &m_boardVariant);
}

// A plug-in has no window: a failed stop at destruction goes to standard error.
CStreamImpl::~CStreamImpl()
{
    try {
        Freeze();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Fatal Error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Fatal Error: Unknown Exception.\n");
    }
}

uint32_t CStreamImpl::Handle() const
{
    return m_stream->Handle();
}

uint32_t CStreamImpl::ReadRegister(uint32_t address)
{
    uint32_t value = 0;
    size_t size = sizeof value;
    m_impl->GetVirtualRegister(address, &value, &size);
    return value;
}

uint32_t CStreamImpl::GetBufferWidthSize()
{
    const uint64_t width = ReadRegister(kRegWidth);
    const uint64_t bpp = CPixelFormat::GetBytesPerPixel(DeliveredFormat(ReadRegister(kRegPixelFormat)));
    const uint64_t numerator = bpp & 0xFFFFFFFFu, denominator = bpp >> 32;
    uint64_t pitch = denominator != 0 ? width * numerator / denominator : 0;
    const uint64_t alignment = m_deviceInfo->GetTLType() == "CXP" ? 16 : 4;
    if (pitch % alignment != 0)
        pitch += alignment - pitch % alignment;
    if (pitch > 0xFFFFFFFFull)
        TL_THROW(unknown_error, "CStreamImpl::GetBufferWidthSize", "Buffer width size is too large.");
    return static_cast<uint32_t>(pitch);
}

uint64_t CStreamImpl::GetPayloadSize()
{
    return uint64_t(GetBufferWidthSize()) * ReadRegister(kRegHeight);
}

void CStreamImpl::Reset()
{
    m_acquiring = false;
    m_payloadSize = 0;
    m_width = m_height = m_pixelFormat = 0;
    m_destinations.clear();
    m_parent.reset();
    m_bufferCount = 0;
    m_frameLimit = 0;
    m_limitReached = false;
    m_delivered = 0;
    m_handedOut = 0;
}

void CStreamImpl::RefuseGeometryWrites(bool refuse)
{
    m_impl->SetStreamAcquiring(refuse);
}

void CStreamImpl::Acquire(uint64_t frameLimit, const std::deque<std::shared_ptr<CBufferInfo>>& announced,
                          std::weak_ptr<CDataStream> parent, bool bufferListChanged)
{
    std::lock_guard<std::mutex> run(m_runMutex);
    try {
        // From here on the device refuses writes that would change the images under the buffers.
        m_impl->SetStreamAcquiring(true);
        m_parent = parent.lock();
        if (!m_parent)
            TL_THROW(unknown_error, "CStreamImpl::Acquire", "Unable to lock pointer to parent Stream");
        m_destinations.clear();
        for (const auto& buffer : announced)
            if (buffer->isQueued)
                m_destinations.emplace_back(buffer->Buffer(), buffer.get());
        if (m_destinations.size() > 0xFFFFFFFFull)
            TL_THROW(outofrange_error, "CStreamImpl::Acquire",
                     FormatString("There are %zu acquisition buffers queued. This is more than the maximum "
                                  "allowed by the ZNX library (4294967295)",
                                  m_destinations.size()));
        if (m_destinations.empty())
            TL_THROW(outofrange_error, "CStreamImpl::Acquire", "No acquisition buffers queued.");
        m_bufferCount = static_cast<uint32_t>(m_destinations.size());
        m_destinations.emplace_back(nullptr, nullptr);
        m_frameLimit = frameLimit;
        m_limitReached = false;
        m_delivered = 0;
        m_handedOut = 0;
        ++m_run;

        m_stream->ParameterSet(ZNX_EVENT_CONTEXT, this);
        // The channel's own count, given back at the stop (none when it cannot be read).
        if (ZNX_ParameterGet(Handle(), ZNX_ACQ_NUM_BUFFERS, &m_channelBufferCount) != 0)
            m_channelBufferCount = 0;
        m_stream->ParameterSet(ZNX_ACQ_NUM_BUFFERS, &m_bufferCount);
        {
            std::lock_guard<std::mutex> lock(m_releaseMutex);
            m_releases.Reset(m_bufferCount);
        }
        m_nextDelivery = 0;

        const uint32_t memoryType = announced.front()->MemoryType();
        uint32_t pointerType = 0;
        if (memoryType == 0) {
            m_stream->ParameterSet(ZNX_DST_PTRS_VIRT, m_destinations.data());
            pointerType = ZNX_DST_PTR_USER_VIRT;
        } else if (memoryType == 1 || memoryType == 2) {
            m_stream->ParameterSet(ZNX_DST_PTRS_PHYS64, m_destinations.data());
            pointerType = ZNX_DST_PTR_USER_PHYS;
        } else {
            TL_THROW(invalidbuffer_error, "CStreamImpl::Acquire", "Buffer memory type is invalid.");
        }
        m_stream->ParameterSet(ZNX_DST_PTR_TYPE, &pointerType);

        uint32_t pitch = GetBufferWidthSize();
        uint32_t height = ReadRegister(kRegHeight);
        m_stream->ParameterSet(ZNX_BUF_DST_XLENGTH, &pitch);
        m_stream->ParameterSet(ZNX_BUF_DST_YLENGTH, &height);
        if (bufferListChanged || m_ringReleased)
            m_stream->ParameterSet(ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_FORCE, nullptr);
        m_ringReleased = false;
        m_stream->ParameterSet(ZNX_CACHE_FLUSH, nullptr);

        m_width = ReadRegister(kRegWidth);
        m_height = ReadRegister(kRegHeight);
        m_pixelFormat = DeliveredFormat(ReadRegister(kRegPixelFormat));
        // The padding is what the pitch holds beyond the line's own bytes, so that a consumer's
        // stride (line bytes + padding) equals the pitch the board writes with.
        const uint64_t bpp = CPixelFormat::GetBytesPerPixel(m_pixelFormat);
        const uint64_t lineBytes =
            (bpp >> 32) != 0 ? uint64_t(m_width) * (bpp & 0xFFFFFFFFu) / (bpp >> 32) : 0;
        if (pitch < lineBytes)
            TL_THROW(outofrange_error, "CStreamImpl::Acquire", "Invalid X padding.");
        m_xPadding = pitch - lineBytes;
        m_blocking = ReadRegister(kRegBlocking);
        m_payloadSize = uint64_t(pitch) * m_height;
        // The board writes every frame whole: no buffer smaller than what it is programmed for.
        for (const auto& d : m_destinations)
            if (d.second != nullptr && d.second->Size() < m_payloadSize)
                TL_THROW(
                    invalidbuffer_error, "CStreamImpl::Acquire",
                    FormatString("Size of buffer (%llu) must be greater than or equal to PayloadSize (%llu).",
                                 static_cast<unsigned long long>(d.second->Size()),
                                 static_cast<unsigned long long>(m_payloadSize)));

        m_acquiring = true;
        if (ZNX_StreamRead(Handle(), ZNX_START, reinterpret_cast<void*>(&CStreamImpl::ZNX_CallbackEvent)) !=
            0)
            TL_THROW(unknown_error, "CStreamImpl::Acquire",
                     "Failed to call ZNX_StreamRead(ZNX_START). " + CoreText());
    } catch (...) {
        ReturnChannelToItsOwnBuffers();
        Reset();
        m_impl->SetStreamAcquiring(false);
        throw;
    }
}

bool CStreamImpl::Holds(const CBufferInfo* buffer) const
{
    std::lock_guard<std::mutex> run(m_runMutex);
    return HoldsLocked(buffer);
}

bool CStreamImpl::CannotFill(const CBufferInfo* buffer) const
{
    std::lock_guard<std::mutex> run(m_runMutex);
    return m_acquiring && !m_limitReached && !HoldsLocked(buffer);
}

bool CStreamImpl::HoldsLocked(const CBufferInfo* buffer) const
{
    if (!m_acquiring)
        return false;
    for (const auto& d : m_destinations)
        if (d.second == buffer)
            return true;
    return false;
}

void CStreamImpl::ZNX_CallbackEvent(uint32_t, uint32_t mask, void* context)
{
    auto* self = static_cast<CStreamImpl*>(context);
    if (self == nullptr)
        return;
    if (!self->m_acquiring) {
        // The final callback of a stop: no callback of this acquisition follows.
        ZNX_StreamRead(self->Handle(), ZNX_EVENT_HANDLER, nullptr);
        // The wake-up under the lock: once the stop sees the flag, it may return and the stream
        // go, and this thread must no longer touch it.
        std::lock_guard<std::mutex> lock(self->m_finalMutex);
        self->m_finalCallback = true;
        self->m_finalWake.notify_one();
        return;
    }
    CDataStream* parent = self->m_parent.get();
    try {
        if (mask & ZNX_INTRPT_BUFFER_READY)
            self->Deliver();
        const uint32_t count =
            parent != nullptr && (mask & ~ZNX_INTRPT_BUFFER_READY) != 0 ? EventCount(self->Handle()) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            for (const EventBit& e : kEventBits)
                if (mask & e.bit)
                    parent->PushModuleEvent(e.id);
            if ((mask & ZNX_INTRPT_TEST) && self->m_testNotification)
                parent->PushModuleEvent(0x8001);
        }
    } catch (const std::exception& e) {
        if (parent != nullptr)
            parent->PushErrorEvent(-10001, e.what());
    } catch (...) {
        if (parent != nullptr)
            parent->PushErrorEvent(-10001, "Unknown exception caught in ZNX_CallbackEvent().");
    }
}

void CStreamImpl::Deliver()
{
    // The limit counts frames handed out: one that fell on a buffer the consumer holds does not.
    if (m_frameLimit != ~0ull && m_handedOut >= m_frameLimit) {
        ZNX_StreamRead(Handle(), ZNX_ABORT, nullptr);
        return;
    }
    CBufferInfo& record = *m_destinations[m_nextDelivery].second;
    if (++m_nextDelivery == m_bufferCount)
        m_nextDelivery = 0;
    bool handedOut = false;
    {
        // Decided in one step with the consumer's queueing of the buffer (ReleaseBuffer): a buffer
        // that is not queued is the consumer's, and its own delivery stays the consumer's to give
        // back, whatever the board wrote into it.
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        handedOut = record.isQueued;
        if (!handedOut && m_blocking == 1) {
            // The core library has the delivery: it waits here for ever, as the buffer is not queued.
            m_delivered = m_releases.Deliver(true) + 1;
            TL_THROW(invalidparameter_error, "CStreamImpl::ZNX_CallbackEvent",
                     "The buffer delivered by the acquisition engine was not queued.");
        }
        const uint64_t index = m_releases.Deliver(handedOut);
        m_delivered = index + 1;
        if (handedOut)
            Fill(record, index);
    }
    if (!handedOut) {
        // Blocking off: the board wrote over a buffer the consumer holds or that awaits delivery. The
        // frame is not handed out: it is lost for want of a queued buffer, and goes back in its turn.
        m_parent->CountUnderrun();
        GiveBackDue();
        return;
    }
    // Marked before the hand-over: a consumer that has the limit's last frame may start anew at once.
    const bool last = m_frameLimit != ~0ull && m_handedOut + 1 >= m_frameLimit;
    if (last)
        m_limitReached = true;
    if (m_parent->QueueFilledBuffer(&record)) {
        ++m_handedOut;
        return;
    }
    if (last)
        m_limitReached = false;
    // Not handed out: back to the core library, and so to the input pool.
    {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        m_releases.Release(record.acquisitionIndex);
        record.awaitingRelease = false;
        record.ResetForQueue();
    }
    GiveBackDue();
}

void CStreamImpl::Fill(CBufferInfo& record, uint64_t index)
{
    record.width = m_width;
    record.height = m_height;
    record.deliveredImageHeight = m_height;
    record.pixelFormat = m_pixelFormat;
    record.xOffset = record.yOffset = 0;
    record.xPadding = m_xPadding;
    record.yPadding = 0;
    record.imageOffset = 0;
    record.sizeFilled = m_payloadSize;
    record.newData = true;
    record.imagePresent = true;
    record.deliveredChunkPayloadSize = 0;
    record.chunkLayoutId = 0;
    record.SetTimestamp(Now());
    record.acquisitionIndex = index;
    record.acquisitionRun = m_run;
    record.awaitingRelease = true;
    // Filled before it is no longer queued: at every moment the buffer is queued, filled or
    // awaiting delivery, so that neither a queue nor a flush on another thread takes it for the
    // consumer's.
    record.filled = true;
    record.isQueued = record.isAcquiring = record.isIncomplete = false;
}

// The buffer given back is the one at the core library's user cursor, its oldest delivered one,
// named so that the board library need not resolve it (with blocking off it may count that buffer as
// overwritten). The release mutex is not held meanwhile: the core library takes its ring lock for a
// release.
void CStreamImpl::GiveBackDue()
{
    std::lock_guard<std::mutex> serial(m_giveBackMutex);
    GiveBackDueLocked();
}

void CStreamImpl::GiveBackDueLocked()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_releaseMutex);
            if (m_releases.Due() == 0)
                return;
        }
        void* object = nullptr;
        if (ZNX_StreamRead(Handle(), ZNX_BUFFER_OBJECT_GET, &object) != 0 ||
            ZNX_StreamRead(Handle(), ZNX_BUFFER_RELEASE, object) != 0)
            TL_THROW(unknown_error, "CStreamImpl::ReleaseBuffer", "Failed releasing buffer. " + CoreText());
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        m_releases.GaveBackOne();
    }
}

bool CStreamImpl::ReleaseBuffer(CBufferInfo& buffer)
{
    // The run lock keeps a stop from taking the ring between the check and the give-back: the core
    // library no longer knows a buffer of a stopped run, and a later start's ring is not this one's.
    std::lock_guard<std::mutex> run(m_runMutex);
    // Held from the release to its give-back: no other give-back comes between, so that whether this
    // delivery reached the core library is known when one fails.
    std::lock_guard<std::mutex> serial(m_giveBackMutex);
    uint64_t index = 0;
    bool due = false, queueAfterGiveBack = false;
    const bool newData = buffer.newData, imagePresent = buffer.imagePresent;
    const uint64_t sizeFilled = buffer.sizeFilled;
    {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        if (!m_acquiring || buffer.acquisitionRun != m_run || !buffer.awaitingRelease || m_bufferCount == 0)
            return false;
        index = buffer.acquisitionIndex;
        if (!m_releases.Release(index))
            TL_THROW(unknown_error, "CStreamImpl::ReleaseBuffer", "Buffer already released.");
        buffer.awaitingRelease = false;
        // Blocking on, the board fills the buffer as soon as the core library has it back: queued
        // first. Blocking off, it may write the buffer at any moment; queued only once its delivery is
        // back, so that a failed give-back leaves it with the consumer, never in the output queue.
        due = m_releases.DueOrGivenBack(index);
        queueAfterGiveBack = m_blocking != 1 && due;
        if (!queueAfterGiveBack)
            buffer.ResetForQueue();
    }
    try {
        GiveBackDueLocked();
    } catch (const std::exception& e) {
        std::unique_lock<std::mutex> lock(m_releaseMutex);
        if (due && index >= m_releases.NextToGiveBack()) {
            // Its delivery did not reach the core library: the buffer is the consumer's, as it was.
            // Blocking on, the board cannot have filled it meanwhile: its delivery is not back.
            m_releases.Hold(index);
            buffer.awaitingRelease = true;
            buffer.isQueued = false;
            buffer.newData = newData;
            buffer.imagePresent = imagePresent;
            buffer.sizeFilled = sizeFilled;
            throw;
        }
        lock.unlock();
        // This buffer's part is done (its delivery is back, or waits for an older one the consumer
        // holds); the failed give-back, of another delivery, is tried again with the next release.
        if (m_parent)
            m_parent->PushErrorEvent(-10001, e.what());
    }
    if (queueAfterGiveBack) {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        buffer.ResetForQueue();
    }
    return true;
}

void CStreamImpl::MakeBufferReadyForUser(CBufferInfo& buffer)
{
    // Only the running acquisition's buffers are the core library's to make ready: a stop made
    // ready those still held (Freeze). The run lock keeps a stop from taking the ring meanwhile.
    if (!buffer.newData)
        return;
    std::lock_guard<std::mutex> run(m_runMutex);
    if (!HoldsLocked(&buffer) || !(m_stream->SoftwareVersion() >= VersionTriple{8, 39, 0}))
        return;
    if (ZNX_StreamRead(Handle(), ZNX_BUFFER_MAKE_READY, buffer.Buffer()) != 0)
        TL_THROW(unknown_error, "CStreamImpl::MakeBufferReadyForUser",
                 "Failed processing buffer payload (ZNX_BUFFER_MAKE_READY) " + CoreText());
}

void CStreamImpl::Freeze(bool, bool keepWritesRefused)
{
    // Held to the end: until then the destination list and the buffers' memory are still the core
    // library's, and a revoke waits (Holds).
    std::lock_guard<std::mutex> run(m_runMutex);
    if (!m_acquiring)
        return;
    {
        std::lock_guard<std::mutex> lock(m_finalMutex);
        m_finalCallback = false;
    }
    std::string error = "Error stopping acquisition: ";
    bool clean = true;
    if (ZNX_StreamRead(Handle(), ZNX_ABORT, nullptr) != 0) {
        clean = false;
        error += "\n" + CoreText();
    }
    m_acquiring = false;
    // One more interrupt, which takes the final-callback step; the bit is cleared first because the
    // board raises it only when it goes from clear to set.
    uint32_t test = ZNX_INTRPT_TEST;
    ZNX_ParameterSet(Handle(), ZNX_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &test);
    if (ZNX_ParameterSet(Handle(), ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &test) != 0) {
        clean = false;
        error += "\n" + CoreText();
    }
    {
        // The final callback comes through the board's interrupt and the core library's event
        // thread: on a loaded machine that takes far longer than it usually does, and a stop that
        // gave up early would report a failure for a stop that is about to succeed. Only a board
        // that cannot raise the interrupt keeps it away for long.
        const auto deadline = std::chrono::steady_clock::now() + kFinalCallbackWait;
        std::unique_lock<std::mutex> lock(m_finalMutex);
        if (!m_finalWake.wait_until(lock, deadline, [this] { return m_finalCallback; })) {
            clean = false;
            error += "\nTimeout while waiting for final callback.";
        }
    }
    if (!m_testNotification)
        ZNX_ParameterSet(Handle(), ZNX_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &test);
    m_frameLimit = 0;
    // Delivered buffers the consumer still holds are made ready now, while the core library still
    // has them.
    if (m_stream->SoftwareVersion() >= VersionTriple{8, 39, 0})
        for (const auto& d : m_destinations) {
            bool held = false;
            if (d.second != nullptr) {
                std::lock_guard<std::mutex> lock(m_releaseMutex);
                held = d.second->newData && d.second->awaitingRelease;
            }
            if (held)
                ZNX_StreamRead(Handle(), ZNX_BUFFER_MAKE_READY, d.first);
        }
    // The core library keeps the buffers' memory locked, and a frame in flight at the abort still
    // lands in it. Its unlock waits for that frame: then the consumer may revoke and free the memory
    // as soon as the stop has returned. The next start builds the buffer ring again.
    ZNX_StreamRead(Handle(), ZNX_UNLOCK, nullptr);
    m_ringReleased = true;
    ReturnChannelToItsOwnBuffers();
    if (!keepWritesRefused || !clean)
        m_impl->SetStreamAcquiring(false);
    if (!clean) {
        // The handler goes, and with it every later callback, before the parent does.
        ZNX_StreamRead(Handle(), ZNX_EVENT_HANDLER, nullptr);
        m_parent.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TL_THROW(unknown_error, "CStreamImpl::Freeze", error);
    }
    m_parent.reset();
}

// The channel keeps the destination list of the last start until the next one sets another. Once
// stopped, those buffers are the consumer's to revoke and free: the channel goes back to buffers
// of its own and to its own buffer count, so that a commit straight through the core library (a new
// image size, say) builds the board's buffers and neither writes nor locks the consumer's memory.
void CStreamImpl::ReturnChannelToItsOwnBuffers()
{
    uint32_t internal = ZNX_DST_PTR_INTERNAL;
    ZNX_ParameterSet(Handle(), ZNX_DST_PTR_TYPE, &internal);
    if (m_channelBufferCount != 0)
        ZNX_ParameterSet(Handle(), ZNX_ACQ_NUM_BUFFERS, &m_channelBufferCount);
}

void CStreamImpl::GetVirtualRegister(uint32_t address, uint32_t* pValue)
{
    switch (address) {
    case 0x1C:
        *pValue = m_eventSelector;
        return;
    case 0x20: {
        // The board clears the test bit once it raised the test interrupt it asks for: the test
        // event's notification is the binding's own.
        if (m_eventSelector == ZNX_INTRPT_TEST) {
            *pValue = m_testNotification ? 1 : 0;
            return;
        }
        uint32_t set = 0;
        m_stream->ParameterGet(ZNX_INTRPT_SET, &set);
        *pValue = (set & m_eventSelector) != 0 ? 1 : 0;
        return;
    }
    default:
        TL_THROW(invalidparameter_error, "CStreamImpl::GetVirtualRegister",
                 FormatString("Unknown Stream internal register 0x%x", address));
    }
}

bool CStreamImpl::GenerateTestEvent()
{
    std::lock_guard<std::mutex> run(m_runMutex);
    const bool stopped = !m_acquiring;
    SetVirtualRegister(0x18, 1);
    return stopped && m_testNotification;
}

void CStreamImpl::SetVirtualRegister(uint32_t address, uint32_t value)
{
    switch (address) {
    case 0x18: {
        // The board raises the test interrupt when its bit goes from clear to set: it is cleared
        // first, so that every generate brings one interrupt.
        uint32_t set = 0, test = ZNX_INTRPT_TEST;
        m_stream->ParameterGet(ZNX_INTRPT_SET, &set);
        m_stream->ParameterSet(ZNX_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &test);
        set |= ZNX_INTRPT_TEST;
        m_stream->ParameterSet(ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &set);
        return;
    }
    case 0x1C:
        m_eventSelector = value;
        return;
    case 0x20: {
        if (value > 1)
            TL_THROW(invalidparameter_error, "CStreamImpl::SetVirtualRegister",
                     "Unknown Event Notification type (values allowed are ON, OFF and ONCE)");
        uint32_t selector = m_eventSelector;
        // The flag is set before the write: the interrupt the write raises already counts.
        if ((selector & ZNX_INTRPT_TEST) && value == 1)
            m_testNotification = true;
        m_stream->ParameterSet((value == 1 ? ZNX_INTRPT_SET : ZNX_INTRPT_CLR) | ZNX_PARAM_FLAG_COMMIT,
                               &selector);
        if ((selector & ZNX_INTRPT_TEST) && value == 0)
            m_testNotification = false;
        return;
    }
    default:
        TL_THROW(invalidparameter_error, "CStreamImpl::SetVirtualRegister",
                 FormatString("Unknown Stream internal register 0x%x", address));
    }
}

void CStreamImpl::EnableInterrupts()
{
    try {
        uint32_t all = 0xFFFFFFFFu, enable = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_BUFFER_READY;
        m_stream->ParameterSet(ZNX_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &all);
        m_stream->ParameterSet(ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &enable);
    } catch (const Varnholt::CVHLException&) {
    }
}

} // namespace Client
} // namespace GenICam_GenTL
