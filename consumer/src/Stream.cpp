// The data-stream wrapper.
#include "Stream.h"

#include "CheckGenTLCall.h"
#include "Device.h"
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "ProducerLimits.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"
#include "WrapperClose.h"

#include <atomic>

using namespace GenTL;

// What a stream holds between calls. It sits behind one pointer so that the destructor of CStream
// can drop the event manager, the port and the library reference in a single reset before it
// closes the handle.
class CStream::CImpl {
public:
    explicit CImpl(std::shared_ptr<CGenTLLibrary> library) : m_library(std::move(library)) {}
    ~CImpl()
    {
        // The event manager goes first, then the port, both while m_library is still held, since
        // each was built on the library and the stream handle.
        m_eventManager.reset();
        m_port.reset();
    }

    std::shared_ptr<CGenTLLibrary> m_library;
    // Set once by the constructor, which refuses null; DSClose gets a copy after this object is
    // gone.
    DS_HANDLE m_hDs = nullptr;
    uint64_t m_streamIndex = 0;
    std::string m_id;
    // Read by other threads (a display asks whether the stream acquires).
    std::atomic<bool> m_acquiring{false};
    // Not owned, and null when the stream was made without a device.
    CDevice* m_device = nullptr;
    std::shared_ptr<CGenTLPort> m_port;
    std::shared_ptr<CGenTLEventManager> m_eventManager;
};

namespace {

// The open check of every producer operation but the counts.
void RequireOpen(DS_HANDLE hDs, const char* function, const char* text)
{
    // The caller passes its own name and text, so the exception names the operation that was
    // refused rather than this helper.
    if (hDs == nullptr)
        VHL_THROW_AT(NotInitialisedException, function, text);
}

// One count of the stream's information, asked without an open check (the handle goes to the
// producer as it is); the result starts at 0, the type as given.
template <class T>
T StreamCount(CGenTLLibrary& library, DS_HANDLE hDs, STREAM_INFO_CMD command, INFO_DATATYPE type,
              const char* lead, const char* callText, const char* function)
{
    // T must have the size that the given type stands for, because the producer writes straight
    // into count.
    T count = 0;
    // In and out: the room offered to the producer, then the size it reports. Like type, it is a
    // local copy, so what the producer writes back goes no further.
    size_t bytes = sizeof count;
    GC_ERROR status = library.DSGetInfo(hDs, command, &type, &count, &bytes);
    CheckGenTLCall(status, library, lead, callText, function);
    return count;
}

} // namespace

// Takes over an open handle: the destructor closes it. The port and the event manager are built on
// the same library and handle, and the id must be set before the event manager, which is given it.
CStream::CStream(uint64_t index, DS_HANDLE handle, CDevice* device, std::shared_ptr<CGenTLLibrary> library)
    : m_d(std::make_unique<CImpl>(std::move(library)))
{
    if (handle == nullptr)
        VHL_THROW_AT(InvalidParameterException, "CStream::CStream", "Null DataStream handle.");
    m_d->m_hDs = handle;
    // The device is asked with a 32-bit index, while m_streamIndex keeps all 64 bits. Without a
    // device there is no one to ask, so a fixed text stands in.
    m_d->m_id = device ? device->GetStreamID(static_cast<uint32_t>(index)) : std::string("Unknown Stream");
    m_d->m_streamIndex = index;
    m_d->m_device = device;
    m_d->m_port = std::make_shared<CGenTLPort>(m_d->m_library, handle);
    m_d->m_eventManager = std::make_shared<CGenTLEventManager>(m_d->m_library, handle, m_d->m_id, 1000);
}

// Closes in a fixed order: copy what the close still needs, drop the event manager and the port
// with m_d, then close the handle. Closing earlier would leave those two working on a closed
// stream.
CStream::~CStream()
{
    // The stream has no parent to tell: its device keeps no list of streams.
    CloseModuleGuarded(
        *m_d->m_eventManager, [] {},
        [&] {
            // m_d holds a reference to the library too, and resetting it could drop the last one;
            // this copy keeps the library there for DSClose and the status check.
            std::shared_ptr<CGenTLLibrary> lib = m_d->m_library; // released last
            // Copied because the failure text is built after m_d is gone.
            const std::string id = m_d->m_id;
            DS_HANDLE h = m_d->m_hDs;
            m_d.reset();
            GC_ERROR status = lib->DSClose(h);
            CheckGenTLCall(status, *lib, "Failed closing GenTL DataStream: " + id, "lib->DSClose(h)",
                           "CStream::~CStream");
        },
        __FILE__, __LINE__);
}

// The buffer count goes to the producer unchanged; it limits how many buffers the acquisition
// fills.
void CStream::AcquisitionStart(uint64_t qwBufferCount)
{
    RequireOpen(m_d->m_hDs, "CStream::AcquisitionStart", "Unable to start acquisition: stream is not open.");
    GC_ERROR status = m_d->m_library->DSStartAcquisition(m_d->m_hDs, ACQ_START_FLAGS_DEFAULT, qwBufferCount);
    CheckGenTLCall(
        status, *m_d->m_library, "Failed starting acquisition on DataStream: " + m_d->m_id,
        "m_d->m_library->DSStartAcquisition(m_d->m_hDs, GC::ACQ_START_FLAGS_DEFAULT, qwBufferCount)",
        "CStream::AcquisitionStart");
    // Set only after the status check, so an exception from there leaves the flag as it was.
    m_d->m_acquiring = true;
}

// The flag falls before the producer is called, so another thread may see IsAcquiring() false
// while the stop is still under way.
void CStream::AcquisitionStop()
{
    RequireOpen(m_d->m_hDs, "CStream::AcquisitionStop", "Unable to stop acquisition: stream is not open.");
    m_d->m_acquiring = false; // also when the stop fails
    // The kill flag asks the producer to stop at once rather than wait for the buffer being
    // filled.
    GC_ERROR status = m_d->m_library->DSStopAcquisition(m_d->m_hDs, ACQ_STOP_FLAGS_KILL);
    CheckGenTLCall(status, *m_d->m_library, "Failed stopping acquisition on DataStream: " + m_d->m_id,
                   "m_d->m_library->DSStopAcquisition(m_d->m_hDs, GC::ACQ_STOP_FLAG_KILL)",
                   "CStream::AcquisitionStop");
}

// The producer allocates the memory and owns it; the handle returned is what QueueBuffer and
// RevokeBuffer take. pPrivate is a caller's pointer that the producer keeps with the buffer.
BUFFER_HANDLE CStream::AllocAndAnnounceBuffer(size_t BufferSize, void* pPrivate)
{
    RequireOpen(m_d->m_hDs, "CStream::AllocAndAnnounceBuffer",
                "Unable to alloc and announce buffer: stream is not open.");
    BUFFER_HANDLE hBuf = nullptr;
    GC_ERROR status = m_d->m_library->DSAllocAndAnnounceBuffer(m_d->m_hDs, BufferSize, pPrivate, &hBuf);
    CheckGenTLCall(status, *m_d->m_library,
                   "Failed allocating and announcing buffer in DataStream: " + m_d->m_id,
                   "m_d->m_library->DSAllocAndAnnounceBuffer(m_d->m_hDs, BufferSize, pPrivate, &hBuf)",
                   "CStream::AllocAndAnnounceBuffer");
    return hBuf;
}

// Here the memory is the caller's, so it must stay valid until the buffer is revoked. Note the
// parameter order: pPrivate comes before the size here, but after it in the producer's call.
BUFFER_HANDLE CStream::AnnounceBuffer(void* buffer, void* pPrivate, size_t BufferSize)
{
    RequireOpen(m_d->m_hDs, "CStream::AnnounceBuffer", "Unable to announce buffer: stream is not open.");
    BUFFER_HANDLE hBuf = nullptr;
    GC_ERROR status = m_d->m_library->DSAnnounceBuffer(m_d->m_hDs, buffer, BufferSize, pPrivate, &hBuf);
    CheckGenTLCall(status, *m_d->m_library, "Failed announcing buffer in DataStream: " + m_d->m_id,
                   "m_d->m_library->DSAnnounceBuffer(m_d->m_hDs, buffer, BufferSize, pPrivate, &hBuf)",
                   "CStream::AnnounceBuffer");
    return hBuf;
}

// Hands an announced buffer to the producer for filling; announcing alone does not queue it.
void CStream::QueueBuffer(BUFFER_HANDLE hBuffer)
{
    RequireOpen(m_d->m_hDs, "CStream::QueueBuffer", "Unable to queue buffer: stream is not open.");
    GC_ERROR status = m_d->m_library->DSQueueBuffer(m_d->m_hDs, hBuffer);
    CheckGenTLCall(status, *m_d->m_library, "Failed queuing buffer in DataStream: " + m_d->m_id,
                   "m_d->m_library->DSQueueBuffer(m_d->m_hDs, hBuffer)", "CStream::QueueBuffer");
}

void CStream::RevokeBuffer(BUFFER_HANDLE hBuffer)
{
    RequireOpen(m_d->m_hDs, "CStream::RevokeBuffer", "Unable to revoke buffer: stream is not open.");
    // The producer gives back the buffer's address and private pointer, and both are dropped here.
    // A caller that announced its own memory must keep its own pointer to free it.
    void* pBuffer = nullptr;
    void* pPrivate = nullptr;
    GC_ERROR status = m_d->m_library->DSRevokeBuffer(m_d->m_hDs, hBuffer, &pBuffer, &pPrivate);
    CheckGenTLCall(status, *m_d->m_library, "Failed revoking buffer in DataStream: " + m_d->m_id,
                   "m_d->m_library->DSRevokeBuffer(m_d->m_hDs,hBuffer, &pBuffer, &pPrivate)",
                   "CStream::RevokeBuffer");
}

// Puts all announced buffers back in line for filling, including filled ones not yet fetched,
// whose data is then lost to the reader.
void CStream::FlushBuffersToInputQueue()
{
    RequireOpen(m_d->m_hDs, "CStream::FlushBuffersToInputQueue",
                "Unable to flush buffer to input queue: stream is not open.");
    GC_ERROR status = m_d->m_library->DSFlushQueue(m_d->m_hDs, ACQ_QUEUE_ALL_TO_INPUT);
    CheckGenTLCall(status, *m_d->m_library,
                   "Failed flushing DataStream queue ACQ_QUEUE_ALL_TO_INPUT(): " + m_d->m_id,
                   "m_d->m_library->DSFlushQueue(m_d->m_hDs, GC::ACQ_QUEUE_ALL_TO_INPUT)",
                   "CStream::FlushBuffersToInputQueue");
}

// Takes the buffers out of the producer's queues without revoking them. They stay announced, and
// can afterwards be revoked or queued again.
void CStream::FlushBuffersToDiscardQueue()
{
    RequireOpen(m_d->m_hDs, "CStream::FlushBuffersToDiscardQueue",
                "Unable to flush buffer to discard queue: stream is not open.");
    GC_ERROR status = m_d->m_library->DSFlushQueue(m_d->m_hDs, ACQ_QUEUE_ALL_DISCARD);
    CheckGenTLCall(status, *m_d->m_library,
                   "Failed flushing DataStream queue (ACQ_QUEUE_ALL_DISCARD): " + m_d->m_id,
                   "m_d->m_library->DSFlushQueue(m_d->m_hDs, GC::ACQ_QUEUE_ALL_DISCARD)",
                   "CStream::FlushBuffersToDiscardQueue");
}

// Counts all announced buffers, queued or not. Like the other counts it makes no open check of its
// own, so a bad handle shows up as the producer's error status.
size_t CStream::GeTotalBufferCount()
{
    return StreamCount<size_t>(
        *m_d->m_library, m_d->m_hDs, STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET,
        "Failed retrieving number of announced buffers",
        "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_NUM_ANNOUNCED, &type, &count, "
        "&bytes)",
        "CStream::GeTotalBufferCount");
}

// Buffers that are filled but not yet fetched by the reader.
size_t CStream::GetAwaitDeliveryBufferCount()
{
    return StreamCount<size_t>(
        *m_d->m_library, m_d->m_hDs, STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET,
        "Failed retrieving number of buffers awaiting delivery",
        "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_NUM_AWAIT_DELIVERY, &type, "
        "&count, &bytes)",
        "CStream::GetAwaitDeliveryBufferCount");
}

size_t CStream::GetInputQueueBufferCount()
{
    return StreamCount<size_t>(
        *m_d->m_library, m_d->m_hDs, STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET,
        "Failed retrieving number of queued buffers",
        "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_NUM_QUEUED, &type, &count, "
        "&bytes)",
        "CStream::GetInputQueueBufferCount");
}

// Asked as a 64-bit value, unlike the buffer counts, which are size_t; the template argument and
// the data type must change together.
uint64_t CStream::GetNumUnderrun()
{
    return StreamCount<uint64_t>(*m_d->m_library, m_d->m_hDs, STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64,
                                 "Failed retrieving Num Underrun",
                                 "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_NUM_UNDERRUN, &type, "
                                 "&count, &bytes)",
                                 "CStream::GetNumUnderrun");
}

// Asks in two steps: whether the stream defines a payload size at all, and only then what it is. A
// result of 0 can mean that the stream leaves the size to be found elsewhere, such as from the
// remote device.
size_t CStream::GetPayloadSize()
{
    RequireOpen(m_d->m_hDs, "CStream::GetPayloadSize", "Unable to query payloadsize: stream is not open.");
    INFO_DATATYPE type = INFO_DATATYPE_BOOL8;
    // Wider than the one-byte flag asked for and zeroed first, so bytes the producer leaves
    // unwritten cannot make a false answer look true.
    uint32_t StreamDefinesPayloadSize = 0;
    size_t bytes = 4;
    GC_ERROR status = m_d->m_library->DSGetInfo(m_d->m_hDs, STREAM_INFO_DEFINES_PAYLOADSIZE, &type,
                                                &StreamDefinesPayloadSize, &bytes);
    CheckGenTLCall(status, *m_d->m_library, "Failed retrieving PayloadSize",
                   "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_DEFINES_PAYLOADSIZE, &type, "
                   "&StreamDefinesPayloadSize, &bytes)",
                   "CStream::GetPayloadSize");
    if (StreamDefinesPayloadSize == 0)
        return 0;
    uint64_t PayloadSize = 0;
    // Set anew because the first query may have overwritten it with the size of its own answer.
    bytes = 8;
    status = m_d->m_library->DSGetInfo(m_d->m_hDs, STREAM_INFO_PAYLOAD_SIZE, &type, &PayloadSize, &bytes);
    CheckGenTLCall(
        status, *m_d->m_library, "Failed retrieving PayloadSize",
        "m_d->m_library->DSGetInfo(m_d->m_hDs, GC::STREAM_INFO_PAYLOAD_SIZE, &type, &PayloadSize, &bytes)",
        "CStream::GetPayloadSize");
    // The producer's 64-bit value goes through ProducerBufferSize instead of being narrowed to
    // size_t directly.
    return ProducerBufferSize(PayloadSize, "a payload size", "CStream::GetPayloadSize");
}

// Module events are given the port's node map, error events need none. If starting the error
// events throws, the module events are not started.
void CStream::EnableEvents()
{
    m_d->m_eventManager->StartErrorEvents();
    m_d->m_eventManager->StartModuleEvents(GetNodemap());
}

void CStream::DisableEvents()
{
    m_d->m_eventManager->StopErrorEvents();
    m_d->m_eventManager->StopModuleEvents();
}

DS_HANDLE CStream::GetDataStreamHandle() const
{
    return m_d->m_hDs;
}

DS_HANDLE CStream::GetHandle() const
{
    return m_d->m_hDs;
}

// The caller shares ownership, so the library reference it gets may outlive the stream.
std::shared_ptr<CGenTLLibrary> CStream::GetGenTLLibrary() const
{
    return m_d->m_library;
}

CDevice* CStream::GetParentDevice() const
{
    return m_d->m_device;
}

// The stream keeps ownership; the pointer must not be used once the stream is destroyed.
CGenTLPort* CStream::GetPort() const
{
    return m_d->m_port.get();
}

GenApi::CNodeMapRef CStream::GetNodemap()
{
    return m_d->m_port->GetNodemap();
}

// Refers to the string inside the stream, so copy it if it must outlive the stream.
const std::string& CStream::GetId() const
{
    return m_d->m_id;
}

// Reports what AcquisitionStart and AcquisitionStop last recorded, without asking the producer. An
// acquisition that ends by itself after its buffer count still reads as true until
// AcquisitionStop.
bool CStream::IsAcquiring() const
{
    return m_d->m_acquiring;
}

// m_d is tested first because the destructor resets it before the handle is closed.
bool CStream::IsOpen() const
{
    return m_d && m_d->m_hDs != nullptr;
}
