// A minimal GenTL producer for tests: every function answers the status a test scripts through the
// control entry; the last error is kept per thread. Variants built without GCCloseLib or without the
// GenTL 1.1 functions show how the consumer treats older or broken producers.
#include "fixture_control.h"
#include "fixture_functions.h"
#ifdef FIXTURE_TREE
#include "fixture_tree.h"
#endif

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace GenTL;

// Scripted statuses travel by position in this table: SetStatus looks a name up here and writes
// the g_status slot at that index, and the exported functions read the slot back through Answer
// with their FunctionId. The order must therefore match the ids, or a test scripting one function
// would change another. A surplus name fails to compile, but a missing one silently leaves a null
// pointer at the end, which SetStatus would hand to strcmp.
const char* const kFunctionNames[kFunctionCount] = {
    "GCGetInfo",
    "GCGetLastError",
    "GCInitLib",
    "GCCloseLib",
    "GCReadPort",
    "GCWritePort",
    "GCGetPortURL",
    "GCGetPortInfo",
    "GCRegisterEvent",
    "GCUnregisterEvent",
    "EventGetData",
    "EventGetDataInfo",
    "EventGetInfo",
    "EventFlush",
    "EventKill",
    "TLOpen",
    "TLClose",
    "TLGetInfo",
    "TLGetNumInterfaces",
    "TLGetInterfaceID",
    "TLGetInterfaceInfo",
    "TLOpenInterface",
    "TLUpdateInterfaceList",
    "IFClose",
    "IFGetInfo",
    "IFGetNumDevices",
    "IFGetDeviceID",
    "IFUpdateDeviceList",
    "IFGetDeviceInfo",
    "IFOpenDevice",
    "DevGetPort",
    "DevGetNumDataStreams",
    "DevGetDataStreamID",
    "DevOpenDataStream",
    "DevGetInfo",
    "DevClose",
    "DSAnnounceBuffer",
    "DSAllocAndAnnounceBuffer",
    "DSFlushQueue",
    "DSStartAcquisition",
    "DSStopAcquisition",
    "DSGetInfo",
    "DSGetBufferID",
    "DSClose",
    "DSRevokeBuffer",
    "DSQueueBuffer",
    "DSGetBufferInfo",
    "GCGetNumPortURLs",
    "GCGetPortURLInfo",
    "GCReadPortStacked",
    "GCWritePortStacked",
    "DSGetBufferChunkData",
};

std::atomic<GC_ERROR> g_status[kFunctionCount];
std::atomic<uint32_t> g_initLibCalls{0};
std::atomic<uint32_t> g_closeLibCalls{0};

// Last errors per thread in a map rather than in thread_local storage: thread_local objects with
// destructors would keep the module from unloading.
struct LastError {
    GC_ERROR code;
    std::string text;
    size_t reportedSize;
};
// Guards g_lastErrors alone; the statuses and call counters are atomics and are used without it.
std::mutex g_lastErrorMutex;
// A thread's entry outlives the thread, and the system may reuse thread ids, so a later thread can
// find an old entry until Reset clears the map.
std::map<std::thread::id, LastError> g_lastErrors;

// Relaxed order is enough because a status stands alone: no other data is published through it.
GC_ERROR Answer(FunctionId id)
{
    return g_status[id].load(std::memory_order_relaxed);
}

// Clears the last errors of every thread, not just the caller's. The statuses are stored one at a
// time, so a call running in parallel can still meet an old one.
void Reset()
{
    for (auto& status : g_status)
        status = GC_ERR_SUCCESS;
    g_initLibCalls = 0;
    g_closeLibCalls = 0;
    std::lock_guard<std::mutex> lock(g_lastErrorMutex);
    g_lastErrors.clear();
}

// The match is exact and case-sensitive. An unknown name changes nothing and returns false, so a
// test can notice a misspelling.
bool SetStatus(const char* function, GC_ERROR status)
{
    for (int id = 0; id < kFunctionCount; ++id) {
        if (std::strcmp(kFunctionNames[id], function) == 0) {
            g_status[id] = status;
            return true;
        }
    }
    return false;
}

// Stores the error for the calling thread, so a test has to call this on the thread that will
// later ask GCGetLastError. The explicit length keeps embedded zero bytes, and a terminator is
// part of the text only if the length counts it.
void SetLastError(GC_ERROR code, const char* text, size_t length, size_t reportedSize)
{
    std::lock_guard<std::mutex> lock(g_lastErrorMutex);
    g_lastErrors[std::this_thread::get_id()] = LastError{code, std::string(text, length), reportedSize};
}

uint32_t InitLibCalls()
{
    return g_initLibCalls;
}
uint32_t CloseLibCalls()
{
    return g_closeLibCalls;
}

// The buffers DSGetBufferInfo describes: a handle is the address of one of these.
struct FixtureBuffer {
    size_t size = 640 * 480;
    uint64_t frameId = 0;
    uint64_t pixelFormat = 0x01080001;
};
FixtureBuffer g_buffer;

BUFFER_HANDLE Buffer()
{
    return &g_buffer;
}

// InitLibCalls and CloseLibCalls have the same signature, so swapping them here would still
// compile; keep the order of the members of FixtureControl.
const FixtureControl kControl = {&Reset, &SetStatus, &SetLastError, &InitLibCalls, &CloseLibCalls, &Buffer};

// Serves the usual two-step query. For an 8-byte value, a null pBuffer yields size 8; a second
// call with *piSize of 4 gets GC_ERR_BUFFER_TOO_SMALL and keeps its 4, though piType is already
// written. T must have the width that the type tag announces, since sizeof(T) decides both the
// size and the copy.
template <class T>
GC_ERROR AnswerInfo(const T& value, INFO_DATATYPE type, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    if (!piSize)
        return GC_ERR_INVALID_PARAMETER;
    if (piType)
        *piType = type;
    if (!pBuffer) {
        *piSize = sizeof(T);
        return GC_ERR_SUCCESS;
    }
    if (*piSize < sizeof(T))
        return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, &value, sizeof(T));
    *piSize = sizeof(T);
    return GC_ERR_SUCCESS;
}

// Only the address matters: it gives a non-null handle that is unique within the process.
int g_system;
TL_HANDLE const kSystemHandle = &g_system;

// Exceptions of the producer's own types: their type information, text and destructors live in this
// module only, and are gone once it is unloaded.
struct FixtureInitFailure : std::exception {
    const char* what() const noexcept override { return "fixture initialisation failed"; }
};
// Has no std::exception base, so a handler for that type misses it and only a catch-all stops it.
struct FixtureInitFault {
    int code;
};

// A file beside the module, named as the module with ".throw" appended, makes GCInitLib throw: "std"
// one derived from std::exception, "plain" one that is not. A file rather than the control entry: a
// test that holds the module loaded to script it would hide what happens when it is unloaded.
void ThrowWhenScripted()
{
    Dl_info info{};
    // Looking up the function's own address yields the path of the module that contains it,
    // whatever name or copy it was loaded from.
    if (::dladdr(reinterpret_cast<void*>(&ThrowWhenScripted), &info) == 0 || !info.dli_fname)
        return;
    std::ifstream scripted(std::string(info.dli_fname) + ".throw");
    std::string kind;
    // A missing or empty file leaves the word empty, so nothing is thrown; surrounding whitespace
    // and a final newline are skipped.
    scripted >> kind;
    if (kind == "std")
        throw FixtureInitFailure();
    if (kind == "plain")
        throw FixtureInitFault{7};
}

} // namespace

// C linkage and default visibility keep the entry findable by its plain name, even in a build that
// hides symbols. The returned table lies in the module, so its pointers die when the module is
// unloaded.
extern "C" __attribute__((visibility("default"))) const FixtureControl* GenTLFixtureControl()
{
    return &kControl;
}

namespace GenTL {

// A scripted status wins before any argument is looked at. Reading does not consume the entry, so
// the size query and the text query that follows see the same error.
GC_ERROR GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    if (const GC_ERROR status = Answer(kGCGetLastError))
        return status;
    if (!piSize)
        return GC_ERR_INVALID_PARAMETER;
    // Held until the return, because the reference taken below points into the map, where
    // SetLastError could overwrite the entry or Reset erase it.
    std::lock_guard<std::mutex> lock(g_lastErrorMutex);
    const auto found = g_lastErrors.find(std::this_thread::get_id());
    if (found == g_lastErrors.end())
        return GC_ERR_NO_DATA;
    const LastError& error = found->second;
    if (piErrorCode)
        *piErrorCode = error.code;
    // The reported size is scripted apart from the text: with "abc" and a reported size of 100,
    // this query answers 100, while the copy below delivers 3 bytes and sets *piSize to 3.
    if (!sErrText) {
        *piSize = error.reportedSize;
        return GC_ERR_SUCCESS;
    }
    // A short buffer receives the beginning of the text and the call still succeeds; no terminator
    // is added.
    const size_t copied = std::min(*piSize, error.text.size());
    std::memcpy(sErrText, error.text.data(), copied);
    *piSize = copied;
    return GC_ERR_SUCCESS;
}

GC_ERROR GCInitLib()
{
    // Counted before anything can throw, so a failed or throwing initialisation shows in
    // InitLibCalls too.
    ++g_initLibCalls;
    ThrowWhenScripted();
#ifdef FIXTURE_TREE
    fixture::RunInitLibHook();
#endif
    return Answer(kGCInitLib);
}

#ifndef FIXTURE_WITHOUT_CLOSELIB
GC_ERROR GCCloseLib()
{
    ++g_closeLibCalls;
    return Answer(kGCCloseLib);
}
#endif

#ifndef FIXTURE_TREE // the tree fixture opens and closes modules of its own
GC_ERROR TLOpen(TL_HANDLE* phTL)
{
    if (const GC_ERROR status = Answer(kTLOpen))
        return status;
    if (!phTL)
        return GC_ERR_INVALID_PARAMETER;
    *phTL = kSystemHandle;
    return GC_ERR_SUCCESS;
}
#endif

// Like the other status-only functions below, this ignores its arguments and writes no output:
// with a success status, the caller's variables keep what they held before the call.
GC_ERROR GCGetInfo(TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kGCGetInfo);
}

GC_ERROR GCGetPortURL(PORT_HANDLE, char*, size_t*)
{
    return Answer(kGCGetPortURL);
}

GC_ERROR EventFlush(EVENT_HANDLE)
{
    return Answer(kEventFlush);
}

#ifndef FIXTURE_TREE
GC_ERROR TLClose(TL_HANDLE)
{
    return Answer(kTLClose);
}

GC_ERROR TLGetInfo(TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kTLGetInfo);
}

GC_ERROR TLGetNumInterfaces(TL_HANDLE, uint32_t*)
{
    return Answer(kTLGetNumInterfaces);
}

GC_ERROR TLGetInterfaceID(TL_HANDLE, uint32_t, char*, size_t*)
{
    return Answer(kTLGetInterfaceID);
}

GC_ERROR TLGetInterfaceInfo(TL_HANDLE, const char*, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kTLGetInterfaceInfo);
}

GC_ERROR TLOpenInterface(TL_HANDLE, const char*, IF_HANDLE*)
{
    return Answer(kTLOpenInterface);
}

GC_ERROR TLUpdateInterfaceList(TL_HANDLE, bool8_t*, uint64_t)
{
    return Answer(kTLUpdateInterfaceList);
}

GC_ERROR IFClose(IF_HANDLE)
{
    return Answer(kIFClose);
}

GC_ERROR IFGetInfo(IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kIFGetInfo);
}

GC_ERROR IFGetNumDevices(IF_HANDLE, uint32_t*)
{
    return Answer(kIFGetNumDevices);
}

GC_ERROR IFGetDeviceID(IF_HANDLE, uint32_t, char*, size_t*)
{
    return Answer(kIFGetDeviceID);
}

GC_ERROR IFUpdateDeviceList(IF_HANDLE, bool8_t*, uint64_t)
{
    return Answer(kIFUpdateDeviceList);
}

GC_ERROR IFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kIFGetDeviceInfo);
}

GC_ERROR IFOpenDevice(IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS, DEV_HANDLE*)
{
    return Answer(kIFOpenDevice);
}

GC_ERROR DevGetPort(DEV_HANDLE, PORT_HANDLE*)
{
    return Answer(kDevGetPort);
}

GC_ERROR DevGetNumDataStreams(DEV_HANDLE, uint32_t*)
{
    return Answer(kDevGetNumDataStreams);
}

GC_ERROR DevGetDataStreamID(DEV_HANDLE, uint32_t, char*, size_t*)
{
    return Answer(kDevGetDataStreamID);
}

GC_ERROR DevOpenDataStream(DEV_HANDLE, const char*, DS_HANDLE*)
{
    return Answer(kDevOpenDataStream);
}

GC_ERROR DevGetInfo(DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kDevGetInfo);
}

GC_ERROR DevClose(DEV_HANDLE)
{
    return Answer(kDevClose);
}

GC_ERROR DSFlushQueue(DS_HANDLE, ACQ_QUEUE_TYPE)
{
    return Answer(kDSFlushQueue);
}

GC_ERROR DSStartAcquisition(DS_HANDLE, ACQ_START_FLAGS, uint64_t)
{
    return Answer(kDSStartAcquisition);
}

GC_ERROR DSStopAcquisition(DS_HANDLE, ACQ_STOP_FLAGS)
{
    return Answer(kDSStopAcquisition);
}

GC_ERROR DSGetInfo(DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    return Answer(kDSGetInfo);
}

GC_ERROR DSGetBufferID(DS_HANDLE, uint32_t, BUFFER_HANDLE*)
{
    return Answer(kDSGetBufferID);
}

GC_ERROR DSClose(DS_HANDLE)
{
    return Answer(kDSClose);
}
#endif

#ifndef FIXTURE_WITHOUT_GENTL_1_1
// Leaving this function out of a build does not shorten the name table, so SetStatus still accepts
// its name there.
GC_ERROR GCReadPortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*)
{
    return Answer(kGCReadPortStacked);
}
#endif

#ifndef FIXTURE_WITHOUT_GENTL_1_1
GC_ERROR GCWritePortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*)
{
    return Answer(kGCWritePortStacked);
}
#endif

#ifndef FIXTURE_WITHOUT_GENTL_1_1
GC_ERROR DSGetBufferChunkData(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*)
{
    return Answer(kDSGetBufferChunkData);
}
#endif

} // namespace GenTL

// Gives other source files a way to Answer, which has internal linkage.
GC_ERROR FixtureAnswer(FunctionId id)
{
    return Answer(id);
}

GC_ERROR FixtureControlBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                  INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Any non-null stream passes, but the buffer must be the one handed out by the control table.
    // Comparing addresses before the cast means a foreign handle is never dereferenced. Scripted
    // statuses are not consulted here.
    if (!hDataStream || hBuffer != &g_buffer)
        return GC_ERR_INVALID_HANDLE;
    const FixtureBuffer& buffer = *static_cast<const FixtureBuffer*>(hBuffer);
    switch (iInfoCmd) {
    case BUFFER_INFO_SIZE:
        return AnswerInfo(buffer.size, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case BUFFER_INFO_FRAMEID:
        return AnswerInfo(buffer.frameId, INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
    case BUFFER_INFO_PIXELFORMAT:
        return AnswerInfo(buffer.pixelFormat, INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
    default:
        return GC_ERR_INVALID_PARAMETER;
    }
}

const char* FixtureFunctionName(FunctionId id)
{
    // Ids outside the table, such as -1 or kFunctionCount itself, give "?" instead of reading past
    // it.
    return id >= 0 && id < kFunctionCount ? kFunctionNames[id] : "?";
}
