// ZHD_Entry, the operation table, the acquire-operation dispatch, the buffer-parameter slots and
// the per-handle trace routines.
#include "sxn_entry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sxn_chan_ref.h"
#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_ring_lock.h"
#include "vhl_trace.h"

// Hands callers one static table of function pointers and implements several of the operations
// behind it. ZHD_Entry returns the table's address; calls then arrive through its entries with a
// 32-bit handle. The operations defined here turn that handle into a channel through SxnChanRef
// before doing anything else, and SXN_Acquire then passes the work to a handler chosen by
// operation code. The ring lock covers access to ring buffers, while the global lock, created by
// SXN_GlobalInit, covers the core handle. The initialiser is positional, so the null entries must
// stay to keep later functions in their slots.
const ZhdOpTable g_sZhdOpTable = {
    ZHD_OP_TABLE_SIZE,
    SXN_Acquire,
    SXN_Close,
    nullptr,
    SXN_CommsReceive,
    SXN_CommsTransmit,
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    SXN_Open,
    SXN_ParameterGet,
    SXN_ParameterSet,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    SXN_ControlRead,
    SXN_ControlReset,
    SXN_ControlWrite,
    SXN_CameraConfigSave,
    ZNX_WrapperConfigProcess,
    SXN_CoreHandleSet,
    SXN_BufferParameterGet,
    SXN_BufferParameterSet,
};

// Checks the total size only: two entries of the same signature swapped in the initialiser would
// still compile.
static_assert(sizeof(ZhdOpTable) == ZHD_OP_TABLE_SIZE, "operation table layout");

extern "C" ZnxStatus ZHD_Entry(void** ppvTable)
{
    if (ppvTable == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    *ppvTable = const_cast<ZhdOpTable*>(&g_sZhdOpTable);
    // Cheap once bound; a missing trace library is tried again on the next call.
    (void)VHL_TraceBind();
    // The result of the trace binding is ignored, so a caller gets the table even when tracing
    // cannot be bound.
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_GlobalInit()
{
    ZnxStatus st = VHL_HeapSpinLockCreate(&g_psSxnGlobalLock, "Strixon Global Access");
    if (st != ZNX_STATUS_OK)
        return st;
    st = DVA_BoardTableInit();
    // A failed table set-up takes the lock down again, so a failed init does not leave it behind.
    if (st != ZNX_STATUS_OK)
        VHL_HeapSpinLockDestroy(&g_psSxnGlobalLock);
    return st;
}

ZnxStatus SXN_GlobalFini()
{
    ZnxStatus st = VHL_HeapSpinLockDestroy(&g_psSxnGlobalLock);
    ZnxStatus st2 = DVA_BoardTableTerm();
    // Both teardown steps have run by now whatever the first returned; if both fail, the lock's
    // status is the one reported.
    return st != ZNX_STATUS_OK ? st : st2;
}

namespace {

// Shared body of the two trace routines, which own va_start and va_end around it. ullTimeNs is
// used only when withTime is set.
ZnxStatus traceV(uint32_t ulNumber, bool withTime, uint64_t ullTimeNs, const char* pszFormat, va_list args)
{
    // With tracing off this counts as success and skips the formatting.
    if (!VHL_TRACE_ENTRY(VH_TraceIsEnabled)())
        return ZNX_STATUS_OK;
    char text[1024];
    VHL_VSnprintf(text, sizeof text, pszFormat, args);
    // A board handle shows as its slot, 1 to 64 (core numbers are 1 to 64 already).
    ulNumber = SXN_HandleSlot(ulNumber);
    // The message goes in as an argument to %s, so percent signs in the finished text are not read
    // as format directives again.
    uint32_t rc = withTime ? VHL_TRACE_ENTRY(VH_TraceTimestampF)(ullTimeNs, "Handle %d : %s", ulNumber, text)
                           : VHL_TRACE_ENTRY(VH_TraceF)("Handle %d : %s", ulNumber, text);
    return rc != 0 ? ZNX_STATUS_BAD_PARAMETER : ZNX_STATUS_OK;
}

} // namespace

ZnxStatus SXN_HandleTraceF(uint32_t ulNumber, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    ZnxStatus st = traceV(ulNumber, false, 0, pszFormat, args);
    va_end(args);
    return st;
}

ZnxStatus SXN_HandleTraceTimestampF(uint32_t ulNumber, uint64_t ullTimeNs, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    ZnxStatus st = traceV(ulNumber, true, ullTimeNs, pszFormat, args);
    va_end(args);
    return st;
}

// The type behind pvParam depends on ulOp: a callback, a pointer to a count, a buffer, a region,
// or nothing used at all. Each case casts it accordingly, so a new operation must settle its type
// here. Any failure to resolve the handle is reported as a bad handle.
ZnxStatus SXN_Acquire(uint32_t ulHandle, uint32_t ulOp, void* pvParam)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* psChan = ref.get();
    const char* pszName = nullptr;
    // The trace is written before the dispatch, so refused operations show up too; a code without
    // a name appears in hex.
    if (SXN_AcquireOpName(&pszName, ulOp) == ZNX_STATUS_OK)
        SXN_HandleTraceF(ulHandle, "ZNX_Acquire %s", pszName);
    else
        SXN_HandleTraceF(ulHandle, "ZNX_Acquire 0x%x", ulOp);

    switch (ulOp) {
    case ZNX_START:
    case ZNX_START_IMMEDIATELY:
        return SXN_AcquireStart(psChan, ulOp, reinterpret_cast<ZnxEventCallback>(pvParam));
    case ZNX_CHECK_AND_WAIT:
    case ZNX_CHECK_AND_RETURN:
        return SXN_AcquireCheckAnd(psChan, ulOp, static_cast<uint32_t*>(pvParam));
    case ZNX_STOP:
    case ZNX_ABORT:
        return SXN_AcquireStopAbort(psChan, ulOp);
    case ZNX_BUFFER_GET:
        return SXN_AcquireBufferGet(psChan, static_cast<uint64_t*>(pvParam));
    case ZNX_BUFFER_RELEASE:
        return SXN_AcquireBufferRelease(psChan, static_cast<ZHC_Buffer*>(pvParam));
    case ZNX_EVENT_HANDLER:
        return SXN_AcquireEventHandlerSet(psChan, reinterpret_cast<ZnxEventCallback>(pvParam));
    case ZNX_SWTRIG:
        return SXN_AcquireSoftwareTrigger(psChan, ulOp);
    case ZNX_UNLOCK:
        return SXN_AcquireUnlock(psChan, pvParam);
    case ZNX_USER_LOCK:
        return SXN_AcquireUserLock(psChan, static_cast<const SxnUserRegion*>(pvParam));
    case ZNX_USER_UNLOCK:
        return SXN_AcquireUserUnlock(psChan, static_cast<const SxnUserRegion*>(pvParam));
    case ZNX_BUFFER_OBJECT_GET:
        if (pvParam == nullptr)
            return ZNX_STATUS_BAD_PARAMETER;
        return SXN_AcquireZhcBufferGet(psChan, static_cast<ZHC_Buffer**>(pvParam));
    case ZNX_BUFFER_MAKE_READY: {
        SxnRingGuard ring(psChan); // the buffer found stays in the ring until it is ready
        ZHC_Buffer* psBuffer = nullptr;
        ZnxStatus st = SXN_ZhcBufferFind(psChan, pvParam, &psBuffer);
        // The search can succeed and still yield no buffer; that case gets its own status instead
        // of passing null on.
        if (st != ZNX_STATUS_OK || psBuffer == nullptr)
            return st != ZNX_STATUS_OK ? st : ZNX_STATUS_NULL_POINTER;
        // The call is evaluated before ring is destroyed, so the buffer is made ready with the
        // guard still in place.
        return SXN_MakeBufferReady(psChan, psBuffer);
    }
    case ZNX_CALLBACK_EVENT_COUNT: {
        if (pvParam == nullptr)
            return ZNX_STATUS_BAD_PARAMETER;
        const uint32_t count = SXN_AcquireCallbackCount(psChan);
        // Copies exactly four bytes, which puts no alignment demand on the caller's pointer.
        std::memcpy(pvParam, &count, sizeof count);
        return ZNX_STATUS_OK;
    }
    // These codes are recognised but refused, so a caller can tell them from an unknown code,
    // which gets a bad parameter.
    case ZNX_BUFFER_ABORT:
    case ZNX_AUTO_WHITE_BALANCE:
    case ZNX_AUTO_RESTART:
    case ZNX_BUFFER_GET_MERGED:
        return ZNX_STATUS_NOT_SUPPORTED;
    default:
        return ZNX_STATUS_BAD_PARAMETER;
    }
}

// Unlike SXN_Acquire, this passes on the exact status of a failed handle lookup. If the lock
// cannot be taken, the stored core handle stays as it was.
ZnxStatus SXN_CoreHandleSet(uint32_t ulHandle, uint32_t ulCoreHandle)
{
    SxnChanRef ref;
    ZnxStatus st = ref.fromHandle(ulHandle);
    if (st != ZNX_STATUS_OK)
        return st;
    // Under the global lock, under which the event threads of other channels look channels up by
    // their core handle (a merge partner finds its master so).
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return ZNX_STATUS_SYSTEM_FAILURE;
    ref.get()->sAcq.ulCoreHandle = ulCoreHandle;
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferParameterGet(uint32_t ulHandle, void* pvBuffer, int32_t lItem, uint64_t* pullValue)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    if (pvBuffer == nullptr || pullValue == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    SXN_HandleTraceF(ulHandle, "ZNX_BufferParameterGet %x", static_cast<unsigned>(lItem));
    // lItem is signed, so negative values need their own test; only 0 to 5 reach the switch.
    if (lItem < 0 || lItem > 5)
        return ZNX_STATUS_BAD_PARAMETER;
    auto* psBuffer = static_cast<ZHC_Buffer*>(pvBuffer);
    // Read under the ring lock, and only from a buffer of the ring as it stands: a rebuild or an
    // unlock on another thread frees the buffers it had.
    SxnRingGuard ring(ref.get());
    // pvBuffer comes from the caller and may be stale, so membership is tested before any of its
    // fields are read below.
    if (!SXN_AcquireBufferInRing(ref.get(), psBuffer))
        return ZNX_STATUS_BAD_PARAMETER;
    // May be null: item 2 then reads as 0 and the final status is plain success.
    const DvaEvent* psEvent = SXN_ZhcBufferEvent(psBuffer);
    switch (lItem) {
    case 0:
        *pullValue = reinterpret_cast<uint64_t>(SXN_ZhcBufferData(psBuffer));
        break;
    case 1:
        *pullValue = SXN_ZhcBufferContext(psBuffer);
        break;
    case 2:
        *pullValue = psEvent ? psEvent->ullWord2 : 0;
        break;
    case 3: {
        // The result of this item is the address of the buffer's times array, filled just before
        // it is returned, or 0 if there is no array.
        uint64_t* pullTimes = SXN_ZhcBufferTimes(psBuffer);
        // The times taken when the buffer was filled, relative to the start of its own run (a
        // later start must not move them).
        if (pullTimes != nullptr) {
            pullTimes[0] = psBuffer->ullIsrTime;
            pullTimes[1] = 2;
            pullTimes[2] = psBuffer->ullDpcTime;
            pullTimes[3] = 2;
        }
        *pullValue = reinterpret_cast<uint64_t>(pullTimes);
        break;
    }
    case 4:
        *pullValue = 1;
        break;
    case 5:
        *pullValue = SXN_ZhcBufferMetaAddress(psBuffer);
        // Returns ahead of the final status line, so a missing address takes precedence over a
        // warning; the caller's value is already 0.
        if (*pullValue == 0)
            return ZNX_STATUS_BAD_VALUE;
        break;
    default:
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A warning still comes with a valid *pullValue: it only tells that ullWord1 of the buffer's
    // event is non-zero.
    return (psEvent && psEvent->ullWord1 != 0) ? ZNX_STATUS_WARNING : ZNX_STATUS_OK;
}

// Nothing can be set: every path returns an error. Items 0 to 3 are reported as read-only, while 4
// and 5, though readable through SXN_BufferParameterGet, count as bad parameters here.
ZnxStatus SXN_BufferParameterSet(uint32_t ulHandle, void* pvObject, uint32_t ulItem)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    if (pvObject == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    SXN_HandleTraceF(ulHandle, "ZNX_BufferParameterSet %x", ulItem);
    return ulItem <= 3 ? ZNX_STATUS_READ_ONLY : ZNX_STATUS_BAD_PARAMETER;
}
