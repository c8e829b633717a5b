// The fixture producer's ports, events and buffers: the GenTL functions over the scripted modules.
#include "fixture_modules.h"

#include "fixture_answer.h"
#include "fixture_functions.h"

#include <chrono>
#include <exception>

using namespace GenTL;

namespace {

// The exception of a call scripted to throw: of this module's own type, as a producer's would be.
struct FixtureCallFault : std::exception {
    // Marked noexcept to match the base class, whose text this replaces.
    const char* what() const noexcept override { return "fixture call failed"; }
};

fixture::Modules& modules()
{
    // Built on the first call, which the language makes thread-safe, and shared by all the
    // functions here, so a change made through FixtureModules is seen by the next GenTL call.
    static fixture::Modules instance;
    return instance;
}

// The frame of every call on a module: a scripted answer for the call comes first; then, under the
// fixture's lock, the module behind the handle (unknown: GC_ERR_INVALID_HANDLE) goes to `body`.
template <typename Body> GC_ERROR OnModule(FunctionId call, void* handle, Body&& body)
{
    // GC_ERR_SUCCESS is zero, so any other scripted status ends the call here. That happens before
    // the lock and the handle check: even a bad handle gets the scripted status, and no counter or
    // log of the module changes.
    if (const GC_ERROR scripted = FixtureAnswer(call))
        return scripted;
    auto& m = modules();
    // Held until `body` returns or throws. The mutex is not recursive, so a body must not call
    // another function that takes it, such as any GenTL function in this part; the thread would
    // block on itself.
    std::lock_guard<std::mutex> lock(m.mutex);
    fixture::Module* module = m.FindModule(handle);
    if (!module) {
        // The caller still gets the same error for a closed module as for a handle that was never
        // given out; the record is what lets a test tell them apart.
        m.RecordIfClosedLocked(handle, FixtureFunctionName(call));
        return GC_ERR_INVALID_HANDLE;
    }
    return body(m, module);
}

constexpr GC_ERROR kBufferTooSmall = GC_ERR_BUFFER_TOO_SMALL;

using fixture::Answer;
using fixture::AnswerFlag;
using fixture::AnswerText;
using fixture::AnswerValue;

// The handle is used as a lookup key and is not dereferenced, so a stale or foreign value gives
// null instead of a read of freed memory. The caller must hold the mutex.
fixture::Event* FindEvent(fixture::Modules& m, EVENT_HANDLE hEvent)
{
    auto it = m.events.find(static_cast<fixture::Event*>(hEvent));
    return it == m.events.end() ? nullptr : it->second.get();
}

// The event of a call (scripted answers are given before), else null with the call recorded when
// the handle is one of an unregistered event or of a closed module.
fixture::Event* EventOfCall(fixture::Modules& m, EVENT_HANDLE hEvent, FunctionId call)
{
    fixture::Event* event = FindEvent(m, hEvent);
    if (!event)
        m.RecordIfClosedLocked(hEvent, FixtureFunctionName(call));
    return event;
}

// A buffer announced on another stream counts as not found, so a handle works only together with
// the stream it was announced on. The caller must hold the mutex.
fixture::Buffer* FindBuffer(fixture::Modules& m, fixture::Module* stream, BUFFER_HANDLE hBuffer)
{
    auto it = m.buffers.find(static_cast<fixture::Buffer*>(hBuffer));
    return it == m.buffers.end() || it->second->stream != stream ? nullptr : it->second.get();
}

} // namespace

// Exported under an unmangled name so that a test can look it up in the loaded library. The object
// stays owned by this library, and whoever changes it while other threads make calls must take its
// mutex.
extern "C" __attribute__((visibility("default"))) fixture::Modules* FixtureModules()
{
    return &modules();
}

namespace GenTL {

// ---------------------------------------------------------------- ports

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    return OnModule(kGCReadPort, hPort, [&](fixture::Modules&, fixture::Module* port) -> GC_ERROR {
        // A null buffer is accepted for a transfer of zero bytes only.
        if (!piSize || (!pBuffer && *piSize))
            return GC_ERR_INVALID_PARAMETER;
        // Logged before the status and range checks, so reads that fail there are in the log too.
        // Calls with a scripted answer, an unknown handle or bad arguments are not.
        port->readLog.emplace_back(iAddress, *piSize);
        if (port->readStatus != GC_ERR_SUCCESS)
            return port->readStatus;
        // Compares with the space left instead of adding address and size, as the sum could wrap.
        // With 16 registers, 8 bytes at address 12 are refused because only 4 remain. The first
        // test must come first, since otherwise the subtraction itself would wrap.
        if (iAddress > port->registers.size() || *piSize > port->registers.size() - iAddress)
            return GC_ERR_INVALID_ADDRESS;
        // memcpy must not be given a null pointer even for zero bytes, and pBuffer may be null
        // here.
        if (*piSize)
            std::memcpy(pBuffer, port->registers.data() + iAddress, *piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    return OnModule(kGCWritePort, hPort, [&](fixture::Modules&, fixture::Module* port) -> GC_ERROR {
        if (!piSize || (!pBuffer && *piSize))
            return GC_ERR_INVALID_PARAMETER;
        if (port->writeStatus != GC_ERR_SUCCESS)
            return port->writeStatus;
        // Same range rule as in GCReadPort. It comes before the copy, so a write running past the
        // end changes no register at all.
        if (iAddress > port->registers.size() || *piSize > port->registers.size() - iAddress)
            return GC_ERR_INVALID_ADDRESS;
        if (*piSize)
            std::memcpy(port->registers.data() + iAddress, pBuffer, *piSize);
        // The hook sees the new bytes already stored and may change the module further, for
        // instance to imitate a device reacting to a command. It runs with the mutex held, so it
        // must not call back into the GenTL functions here. Refused writes do not reach it.
        if (port->afterWrite)
            port->afterWrite(*port, iAddress, *piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                     size_t* piSize)
{
    return OnModule(kGCGetPortInfo, hPort, [&](fixture::Modules&, fixture::Module* port) -> GC_ERROR {
        // A scripted status for one command replaces that answer alone; the other commands still
        // work, and the output arguments stay untouched.
        auto failure = port->portInfoStatus.find(iInfoCmd);
        if (failure != port->portInfoStatus.end())
            return failure->second;
        switch (iInfoCmd) {
        case PORT_INFO_ID:
        case PORT_INFO_MODULE:
            return AnswerText(port->name, piType, pBuffer, piSize);
        case PORT_INFO_VENDOR:
            return AnswerText("Fixture", piType, pBuffer, piSize);
        case PORT_INFO_MODEL:
            return AnswerText("FixtureModel", piType, pBuffer, piSize);
        case PORT_INFO_VERSION:
            return AnswerText("1.0", piType, pBuffer, piSize);
        case PORT_INFO_TLTYPE:
            return AnswerText(port->tlType, piType, pBuffer, piSize);
        case PORT_INFO_PORTNAME:
            return AnswerText(port->portName, piType, pBuffer, piSize);
        // The registers are declared little-endian, and the big-endian flag must stay the opposite
        // of this one.
        case PORT_INFO_LITTLE_ENDIAN:
            return AnswerFlag(true, piType, pBuffer, piSize);
        case PORT_INFO_BIG_ENDIAN:
            return AnswerFlag(false, piType, pBuffer, piSize);
        case PORT_INFO_ACCESS_READ:
            return AnswerFlag(port->accessRead, piType, pBuffer, piSize);
        case PORT_INFO_ACCESS_WRITE:
            return AnswerFlag(port->accessWrite, piType, pBuffer, piSize);
        case PORT_INFO_ACCESS_NA:
            return AnswerFlag(port->accessNA, piType, pBuffer, piSize);
        case PORT_INFO_ACCESS_NI:
            return AnswerFlag(port->accessNI, piType, pBuffer, piSize);
        default:
            return GC_ERR_INVALID_PARAMETER;
        }
    });
}

#ifndef FIXTURE_WITHOUT_GENTL_1_1
// A build with FIXTURE_WITHOUT_GENTL_1_1 has neither this function nor GCGetPortURLInfo, so a
// consumer's handling of a producer without them can be tested.
GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return OnModule(kGCGetNumPortURLs, hPort, [&](fixture::Modules&, fixture::Module* port) -> GC_ERROR {
        if (!piNumURLs)
            return GC_ERR_INVALID_PARAMETER;
        // Past this check, a nonzero claimedUrls is reported in place of the real number of
        // entries.
        if (port->numUrlsStatus != GC_ERR_SUCCESS)
            return port->numUrlsStatus;
        *piNumURLs = port->claimedUrls ? port->claimedUrls : static_cast<uint32_t>(port->urls.size());
        return GC_ERR_SUCCESS;
    });
}
#endif

#ifndef FIXTURE_WITHOUT_GENTL_1_1
GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize)
{
    return OnModule(kGCGetPortURLInfo, hPort, [&](fixture::Modules&, fixture::Module* port) -> GC_ERROR {
        // An index is good when it is below either the real or the claimed count. With no entries
        // every index is refused, which also keeps the modulo below from dividing by zero.
        if (port->urls.empty() || (iURLIndex >= port->urls.size() && iURLIndex >= port->claimedUrls))
            return GC_ERR_INVALID_PARAMETER;
        auto failure = port->urlInfoStatus.find(iInfoCmd);
        if (failure != port->urlInfoStatus.end())
            return failure->second;
        // Claimed indexes beyond the real entries wrap around. With 2 entries and 5 claimed, index
        // 3 answers with entry 1, while index 5 has already been refused.
        const fixture::UrlEntry& url = port->urls[iURLIndex % port->urls.size()];
        switch (iInfoCmd) {
        case URL_INFO_URL:
            return AnswerText(url.url, piType, pBuffer, piSize);
        case URL_INFO_SCHEMA_VER_MAJOR:
            return AnswerValue(url.schemaMajor, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
        case URL_INFO_SCHEMA_VER_MINOR:
            return AnswerValue(url.schemaMinor, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
        case URL_INFO_FILE_VER_MAJOR:
            return AnswerValue(url.fileMajor, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
        case URL_INFO_FILE_VER_MINOR:
            return AnswerValue(url.fileMinor, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
        case URL_INFO_FILE_VER_SUBMINOR:
            return AnswerValue(url.fileSubminor, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
        default:
            return GC_ERR_INVALID_PARAMETER;
        }
    });
}
#endif

// ---------------------------------------------------------------- events

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    return OnModule(kGCRegisterEvent, hEventSrc,
                    [&](fixture::Modules& m, fixture::Module* source) -> GC_ERROR {
                        if (!phEvent)
                            return GC_ERR_INVALID_PARAMETER;
                        // Counted before the outcome is known, so refused registrations are
                        // included.
                        ++source->registerCalls[iEventID];
                        auto scripted = source->registerStatus.find(iEventID);
                        if (scripted != source->registerStatus.end())
                            return scripted->second;
                        // sizeMax doubles as the list of event types the module supports: a type
                        // without an entry cannot be registered.
                        auto size = source->sizeMax.find(iEventID);
                        if (size == source->sizeMax.end())
                            return GC_ERR_NOT_IMPLEMENTED;
                        // An event stays enabled until it is unregistered.
                        if (source->registered.count(iEventID))
                            return GC_ERR_RESOURCE_IN_USE;
                        auto event = std::make_unique<fixture::Event>();
                        event->source = source;
                        event->type = iEventID;
                        event->sizeMax = size->second;
                        // Taken before the move, which leaves `event` empty. The address is both
                        // the handle given to the caller and the key in m.events, which owns the
                        // object; source->registered holds a plain pointer to it.
                        fixture::Event* handle = event.get();
                        m.events[handle] = std::move(event);
                        source->registered[iEventID] = handle;
                        *phEvent = handle;
                        return GC_ERR_SUCCESS;
                    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    return OnModule(kGCUnregisterEvent, hEventSrc,
                    [&](fixture::Modules& m, fixture::Module* source) -> GC_ERROR {
                        // Counted first, so calls that then throw or find nothing registered are
                        // included.
                        ++source->unregisterCalls;
                        // Thrown before anything is changed, so the event is still registered
                        // afterwards. The lock in OnModule is released as the exception passes
                        // through.
                        if (source->unregisterThrows)
                            throw FixtureCallFault();
                        auto it = source->registered.find(iEventID);
                        if (it == source->registered.end())
                            return GC_ERR_NOT_INITIALIZED;
                        // Copied out first, because erasing the entry invalidates `it`. With the
                        // entry gone, the same type can be registered again.
                        fixture::Event* event = it->second;
                        source->registered.erase(it);
                        // A wait still pending on the event ends with an abort before the record goes.
                        event->killed = true;
                        // Woken threads cannot go on until this call gives up the mutex, so they
                        // look at the event only after it has been retired below.
                        m.eventArrived.notify_all();
                        m.RetireEventLocked(m.events.find(event));
                        return GC_ERR_SUCCESS;
                    });
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize)
{
    // OnModule looks up modules, not events, so the event functions repeat its order themselves:
    // the scripted answer, the lock, then the handle.
    if (const GC_ERROR scripted = FixtureAnswer(kEventGetInfo))
        return scripted;
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    fixture::Event* event = EventOfCall(m, hEvent, kEventGetInfo);
    if (!event)
        return GC_ERR_INVALID_HANDLE;
    switch (iInfoCmd) {
    case EVENT_EVENT_TYPE:
        return AnswerValue(event->type, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
    // Counts the records not yet fetched by EventGetData.
    case EVENT_NUM_IN_QUEUE:
        return AnswerValue(static_cast<uint64_t>(event->records.size()), INFO_DATATYPE_UINT64, piType,
                           pBuffer, piSize);
    case EVENT_SIZE_MAX:
        // The cast makes the copied size match the reported type, whatever type the field has.
        return AnswerValue(static_cast<size_t>(event->sizeMax), INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    default:
        return GC_ERR_INVALID_PARAMETER;
    }
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    if (const GC_ERROR scripted = FixtureAnswer(kEventGetData))
        return scripted;
    auto& m = modules();
    // A unique_lock, because the condition variable has to release the mutex during the wait.
    // Otherwise EventKill and GCUnregisterEvent could not get in to end it.
    std::unique_lock<std::mutex> lock(m.mutex);
    fixture::Event* event = EventOfCall(m, hEvent, kEventGetData);
    if (!event)
        return GC_ERR_INVALID_HANDLE;
    if (!piSize || !pBuffer)
        return GC_ERR_INVALID_PARAMETER;
    fixture::Module* source = event->source;
    // Counted ahead of the scripted outcomes, since the alternation below depends on this number.
    ++source->eventGetDataCalls;
    // Odd calls get GC_ERR_IO and even ones GC_ERR_ACCESS_DENIED, without waiting. The count runs
    // from the module's first such call, not from when the flag was set.
    if (source->eventGetDataAlternates)
        return source->eventGetDataCalls % 2 ? GC_ERR_IO : GC_ERR_ACCESS_DENIED;
    if (source->eventGetDataStatus != GC_ERR_SUCCESS)
        return source->eventGetDataStatus;
    // The lookup must stay first: once the event is unregistered, `event` may point to a freed
    // object, and the short circuit keeps the other two tests from touching it.
    auto ready = [&] { return FindEvent(m, hEvent) != event || event->killed || !event->records.empty(); };
    // GENTL_INFINITE needs its own wait, as it does not fit the signed millisecond count of
    // std::chrono. With a timeout of 0, wait_for tests the condition and returns at once, so an
    // empty queue gives GC_ERR_TIMEOUT.
    if (iTimeout == GENTL_INFINITE)
        m.eventArrived.wait(lock, ready);
    else if (!m.eventArrived.wait_for(lock, std::chrono::milliseconds(iTimeout), ready))
        return GC_ERR_TIMEOUT;
    if (FindEvent(m, hEvent) != event)
        return GC_ERR_ABORT; // unregistered while waiting
    // A kill comes before any queued record and is used up by one call: the next call gets the
    // record. With two waiting threads, the first to wake takes the abort and the other goes back
    // to waiting. Being a flag, two kills in a row still abort one call.
    if (event->killed) {
        event->killed = false;
        return GC_ERR_ABORT;
    }
    // The queue cannot be empty here: the wait has ended, and neither of the other two reasons for
    // that applies.
    std::vector<uint8_t>& record = event->records.front();
    // The record stays at the front, so the caller can try again with a larger buffer and lose
    // nothing.
    if (*piSize < record.size())
        return kBufferTooSmall;
    std::memcpy(pBuffer, record.data(), record.size());
    *piSize = record.size();
    // Comes last because `record` refers to the element removed here.
    event->records.pop_front();
    return GC_ERR_SUCCESS;
}

// Takes apart a record the caller already fetched with EventGetData. The bytes come from pInBuffer
// and the queue is not touched; the event handle supplies only the type, which decides the layout.
GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                        EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                        size_t* piOutSize)
{
    if (const GC_ERROR scripted = FixtureAnswer(kEventGetDataInfo))
        return scripted;
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    fixture::Event* event = EventOfCall(m, hEvent, kEventGetDataInfo);
    if (!event)
        return GC_ERR_INVALID_HANDLE;
    if (!pInBuffer)
        return GC_ERR_INVALID_PARAMETER;
    const auto* in = static_cast<const uint8_t*>(pInBuffer);
    // Error records: 4-byte code, then the text; module records: 8-byte id, then the value.
    const size_t header = event->type == EVENT_ERROR ? 4 : event->type == 1001 ? 8 : 0;
    // Types without a known layout have header 0 and are refused. The length test keeps the
    // subtraction for EVENT_DATA_VALUE from wrapping: a 10-byte error record has a 6-byte text,
    // and a 4-byte one has an empty text.
    if (header == 0 || iInSize < header)
        return GC_ERR_INVALID_PARAMETER;
    switch (iInfoCmd) {
    case EVENT_DATA_ID:
        // Each kind of record has one form of id: error records answer EVENT_DATA_ID with 4 bytes,
        // module records EVENT_DATA_NUMID with 8. The other form is not available.
        if (event->type != EVENT_ERROR)
            return GC_ERR_NOT_AVAILABLE;
        return Answer(in, 4, INFO_DATATYPE_INT32, piType, pOutBuffer, piOutSize);
    case EVENT_DATA_NUMID:
        if (event->type != 1001)
            return GC_ERR_NOT_AVAILABLE;
        return Answer(in, 8, INFO_DATATYPE_UINT64, piType, pOutBuffer, piOutSize);
    case EVENT_DATA_VALUE:
        return Answer(in + header, iInSize - header, INFO_DATATYPE_BUFFER, piType, pOutBuffer, piOutSize);
    default:
        return GC_ERR_INVALID_PARAMETER;
    }
}

GC_API EventKill(EVENT_HANDLE hEvent)
{
    if (const GC_ERROR scripted = FixtureAnswer(kEventKill))
        return scripted;
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    fixture::Event* event = EventOfCall(m, hEvent, kEventKill);
    if (!event)
        return GC_ERR_INVALID_HANDLE;
    // Counted before the scripted failures, which leave the event as it was, so a waiting thread
    // goes on waiting.
    ++event->source->eventKillCalls;
    if (event->source->eventKillThrows)
        throw FixtureCallFault();
    if (event->source->eventKillStatus != GC_ERR_SUCCESS)
        return event->source->eventKillStatus;
    // The flag stays set until EventGetData takes it, so a kill sent while nobody waits aborts the
    // next call.
    event->killed = true;
    m.eventArrived.notify_all();
    return GC_ERR_SUCCESS;
}

// ---------------------------------------------------------------- buffers

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                        BUFFER_HANDLE* phBuffer)
{
    return OnModule(kDSAnnounceBuffer, hDataStream,
                    [&](fixture::Modules& m, fixture::Module* stream) -> GC_ERROR {
                        if (!pBuffer || !phBuffer || iSize == 0)
                            return GC_ERR_INVALID_PARAMETER;
                        auto buffer = std::make_unique<fixture::Buffer>();
                        buffer->stream = stream;
                        // The memory remains the caller's and must outlive the announcement.
                        // `storage` stays empty, which is how DSRevokeBuffer tells this case from
                        // memory allocated here.
                        buffer->base = static_cast<uint8_t*>(pBuffer);
                        buffer->size = iSize;
                        buffer->user = pPrivate;
                        *phBuffer = buffer.get();
                        stream->announced.push_back(buffer.get());
                        // std::move is just a cast, so get() still gives the key; ownership passes
                        // in the assignment itself. The raw pointers handed out above stay valid
                        // because the object does not move.
                        m.buffers[buffer.get()] = std::move(buffer);
                        return GC_ERR_SUCCESS;
                    });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    return OnModule(kDSAllocAndAnnounceBuffer, hDataStream,
                    [&](fixture::Modules& m, fixture::Module* stream) -> GC_ERROR {
                        if (!phBuffer || iSize == 0)
                            return GC_ERR_INVALID_PARAMETER;
                        auto buffer = std::make_unique<fixture::Buffer>();
                        buffer->stream = stream;
                        // make_unique fills the array with zeros, so a buffer that has not been
                        // written to reads as zero.
                        buffer->storage = std::make_unique<uint8_t[]>(iSize);
                        buffer->base = buffer->storage.get();
                        buffer->size = iSize;
                        buffer->user = pPrivate;
                        *phBuffer = buffer.get();
                        stream->announced.push_back(buffer.get());
                        m.buffers[buffer.get()] = std::move(buffer);
                        return GC_ERR_SUCCESS;
                    });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
    return OnModule(kDSRevokeBuffer, hDataStream,
                    [&](fixture::Modules& m, fixture::Module* stream) -> GC_ERROR {
                        fixture::Buffer* buffer = FindBuffer(m, stream, hBuffer);
                        if (!buffer)
                            return GC_ERR_INVALID_HANDLE;
                        // Both outputs are optional and must be filled before the erase below
                        // destroys the buffer. Memory allocated here is reported as null, since it
                        // is about to be freed; announced memory goes back to the caller.
                        if (pBuffer)
                            *pBuffer = buffer->storage ? nullptr : buffer->base;
                        if (pPrivate)
                            *pPrivate = buffer->user;
                        // Keeps the order of revocation for tests. The entry is a mere value to
                        // compare with, as the buffer behind it is gone after the next line.
                        stream->revoked.push_back(hBuffer);
                        m.buffers.erase(buffer); // producer-allocated memory goes with it
                        return GC_ERR_SUCCESS;
                    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    return OnModule(kDSQueueBuffer, hDataStream,
                    [&](fixture::Modules& m, fixture::Module* stream) -> GC_ERROR {
                        // Counted before the lookup, so attempts with an unknown buffer are
                        // included.
                        ++stream->queueCalls;
                        fixture::Buffer* buffer = FindBuffer(m, stream, hBuffer);
                        if (!buffer)
                            return GC_ERR_INVALID_HANDLE;
                        buffer->queued = true;
                        return GC_ERR_SUCCESS;
                    });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Does not use OnModule, because here an unknown stream handle is not yet an error: the
    // control entry's buffer may still answer for it.
    if (const GC_ERROR scripted = FixtureAnswer(kDSGetBufferInfo))
        return scripted;
    auto& m = modules();
    std::lock_guard<std::mutex> lock(m.mutex);
    fixture::Module* stream = m.FindModule(hDataStream);
    if (!stream) // the control entry's buffer, on any stream handle
        return FixtureControlBufferInfo(hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize);
    // Counts each query on a known stream, including those for unknown buffers and those scripted
    // to fail.
    ++stream->bufferInfoCalls;
    fixture::Buffer* buffer = FindBuffer(m, stream, hBuffer);
    if (!buffer)
        return GC_ERR_INVALID_HANDLE;
    // Checked before the switch, so a test can make even the base address or the size fail.
    auto failure = stream->bufferInfoStatus.find(iInfoCmd);
    if (failure != stream->bufferInfoStatus.end())
        return failure->second;
    // These four come from the buffer's own fields. An entry for one of them in narrowInfo or info
    // has no effect, as the maps are consulted after the switch.
    switch (iInfoCmd) {
    case BUFFER_INFO_BASE:
        return AnswerValue(static_cast<void*>(buffer->base), INFO_DATATYPE_PTR, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE:
        return AnswerValue(buffer->size, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case BUFFER_INFO_USER_PTR:
        return AnswerValue(buffer->user, INFO_DATATYPE_PTR, piType, pBuffer, piSize);
    case BUFFER_INFO_IS_QUEUED:
        return AnswerFlag(buffer->queued, piType, pBuffer, piSize);
    default:
        break;
    }
    // A value placed here is answered as UINT32 instead of UINT64 and wins over an entry in `info`
    // for the same command, so a consumer can be tested against a producer that gives the smaller
    // type.
    auto narrow = buffer->narrowInfo.find(iInfoCmd);
    if (narrow != buffer->narrowInfo.end())
        return AnswerValue(narrow->second, INFO_DATATYPE_UINT32, piType, pBuffer, piSize);
    auto value = buffer->info.find(iInfoCmd);
    // A value the test did not supply is reported as not available, not as zero.
    if (value == buffer->info.end())
        return GC_ERR_NOT_AVAILABLE;
    return AnswerValue(value->second, INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
}

} // namespace GenTL
