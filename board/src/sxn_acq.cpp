// Acquisition engine of a channel: start and stop, buffers handed out and taken back in ring
// order, check-and-wait, user-locked memory, and the event thread's dispatch with merging.
#include "sxn_acq.h"
#include "sxn_fail.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sxn_chan_ref.h"
#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_family.h"
#include "sxn_regs.h"
#include "sxn_ring_lock.h"
#include "sxn_tap.h"

namespace {

constexpr uint32_t kNeverMerged = 0x80003004u;

int32_t bufferValid(SxnChan* psChan, ZnxStatus* st)
{
    int32_t value = 0;
    *st = VHL_AtomicRead(psChan->sAcq.psZhcBufferValid, &value, psChan->psErrInfo);
    return value;
}

ZnxStatus setBufferValid(SxnChan* psChan, int32_t value)
{
    return VHL_AtomicExchange(psChan->sAcq.psZhcBufferValid, &value, psChan->psErrInfo);
}

uint64_t relative(uint64_t t, uint64_t start)
{
    return t > start ? t - start : start - t - 1;
}

ZnxStatus memsetMode(SxnChan* psChan, const char* routine, uint32_t* mode)
{
    *mode = psChan->sParams.sToApply.ulAcqBufferMemsetMode;
    if (*mode != ZNX_ACQ_BUFFER_MEMSET_NONE && *mode != ZNX_ACQ_BUFFER_MEMSET_START &&
        *mode != ZNX_ACQ_BUFFER_MEMSET_ALWAYS)
        return SXN_Fail(psChan->psErrInfo, routine, ZNX_STATUS_BAD_PARAMETER,
                        "Unexpected ZNX_ACQ_BUFFER_MEMSET_MODE");
    return ZNX_STATUS_OK;
}

bool inRing(const SxnBufferRing& r, const ZHC_Buffer* psBuffer)
{
    const ZHC_Buffer* b = r.psFirst;
    if (b == nullptr)
        return false;
    do {
        if (b == psBuffer)
            return true;
        b = b->psNext;
    } while (b != r.psFirst);
    return false;
}

// Re-links the programs of what is left of the ring after one buffer went, so the board never
// jumps into a program that no longer exists.
void rechain(SxnChan* psChan)
{
    SxnBufferRing& r = psChan->sBuffers;
    r.psNextUser = r.psNextFill = r.psOldest = nullptr;
    r.psStart = r.psFirst;
    if (r.psFirst == nullptr)
        return;
    ZHC_Buffer* start = nullptr;
    if (ZHC_RiscCodeChain(r.psFirst, &start, 1, psChan->sParams.sApplied.ulAcqContinuous == 1,
                          psChan->psErrInfo) == ZNX_STATUS_OK)
        ZHC_RiscCodeFlush(r.psFirst, psChan->psErrInfo);
}

class MergeLock {
public:
    explicit MergeLock(SxnAcq& a) : a_(a)
    {
        ok_ = VHL_SpinLockAcquire(a.psMergeLock, nullptr) == ZNX_STATUS_OK;
    }
    ~MergeLock()
    {
        if (ok_)
            VHL_SpinLockRelease(a_.psMergeLock, nullptr);
    }
    MergeLock(const MergeLock&) = delete;
    MergeLock& operator=(const MergeLock&) = delete;
    bool ok() const { return ok_; }

private:
    SxnAcq& a_;
    bool ok_;
};

void mergeCount(SxnChan* t, SxnChan* c, DvaEvent* record, uint64_t ullEpoch, uint64_t ullRun)
{
    // The master's mask, read under its parameter lock: a committed set rewrites the applied
    // settings under it (taken alone, before any merge lock).
    if (VHL_SpinLockAcquire(t->sParams.psLock, nullptr) != ZNX_STATUS_OK)
        return;
    const uint32_t mask = t->sParams.sToApply.ulMergeIntrptMask;
    VHL_SpinLockRelease(t->sParams.psLock, nullptr);
    MergeLock master(t->sAcq);
    if (!master.ok())
        return;
    bool own = false;
    if (c != t) {
        own = VHL_SpinLockAcquire(c->sAcq.psMergeLock, nullptr) == ZNX_STATUS_OK;
        if (!own)
            return;
    }
    for (uint32_t b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        if (!(record->ulInterruptBits & bit) || !(mask & bit) || (bit & kNeverMerged))
            continue;
        if (c == t) {
            t->sAcq.asMerge[b].sEvent = *record;
            t->sAcq.asMerge[b].ullEpoch = ullEpoch;
            t->sAcq.asMerge[b].ullRunEpoch = ullRun;
        }
        ++c->sAcq.asMerge[b].ulCount;
        record->ulInterruptBits &= ~bit;
    }
    if (own)
        VHL_SpinLockRelease(c->sAcq.psMergeLock, nullptr);
}

// A partner's count of bit b, read under its lock; a partner whose lock fails counts as 0, and a
// partner that closed has left the group (it holds nothing back). The caller holds the global
// lock, so the partner cannot be freed meanwhile.
constexpr uint32_t kPartnerGone = UINT32_MAX;
uint32_t partnerCount(uint32_t handle, uint32_t b, bool take)
{
    SxnChan* p = handle >= 1 && handle <= kSxnMaxChannels ? gapsSxnChan[handle - 1] : nullptr;
    if (p == nullptr)
        return kPartnerGone;
    MergeLock lock(p->sAcq);
    if (!lock.ok())
        return 0;
    const uint32_t n = p->sAcq.asMerge[b].ulCount;
    if (take && n > 0)
        --p->sAcq.asMerge[b].ulCount;
    return n;
}

// Takes one merged event that every partner has completed. Locks in the one order of every merge
// path: the global lock (the channel table), then the master's merge lock, then a partner's.
bool takeMerged(SxnChan* t, DvaEvent* out, uint64_t* pullEpoch, uint64_t* pullRun)
{
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return false;
    bool found = false;
    {
        MergeLock master(t->sAcq);
        SxnAcq& a = t->sAcq;
        for (uint32_t b = 0; b < 32 && master.ok() && !found; ++b) {
            if (a.asMerge[b].ulCount == 0)
                continue;
            bool all = true;
            for (uint32_t i = 0; i < a.ulMergePartnerCount && all; ++i)
                all = partnerCount(a.aulMergePartners[i], b, false) > 0;
            if (!all)
                continue;
            --a.asMerge[b].ulCount;
            for (uint32_t i = 0; i < a.ulMergePartnerCount; ++i)
                partnerCount(a.aulMergePartners[i], b, true);
            *out = a.asMerge[b].sEvent;
            *pullEpoch = a.asMerge[b].ullEpoch;
            *pullRun = a.asMerge[b].ullRunEpoch;
            found = true;
        }
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return found;
}

void dispatch(SxnChan* psChan, DvaEvent* record, uint64_t ullEpoch, uint64_t ullRun);

// The callbacks running on this thread, innermost last, each with the number of events it stands
// for. Plain data, so that it has no destructor (see sxn_chan_ref). Deeper nesting than this goes
// unrecorded.
struct RunningCallback {
    const SxnChan* psChan;
    uint32_t ulCount;
};
constexpr uint32_t kMaxNestedCallbacks = 32;
struct RunningCallbacks {
    RunningCallback asCall[kMaxNestedCallbacks];
    uint32_t ulCount;
};
thread_local RunningCallbacks t_callbacks;

// Calls the user callback (ring lock held) for `ulCount` events of `bits`, with its trace lines.
void callUser(SxnChan* psChan, uint32_t bits, uint32_t ulCount, uint64_t ullIsrTime, uint64_t ullDpcTime)
{
    SxnAcq& a = psChan->sAcq;
    const uint32_t h = a.ulCoreHandle;
    const char* name = nullptr;
    if (ZNX_IntrptEnum2Desc(&name, bits) != ZNX_STATUS_OK)
        name = nullptr;
    if (name) {
        SXN_HandleTraceTimestampF(h, ullIsrTime, "Driver ISR: %s", name);
        SXN_HandleTraceTimestampF(h, ullDpcTime, "Driver DPC: %s", name);
        SXN_HandleTraceF(h, "Callback Enter: %s", name);
    } else {
        SXN_HandleTraceTimestampF(h, ullIsrTime, "Driver ISR: 0x%08x", bits);
        SXN_HandleTraceTimestampF(h, ullDpcTime, "Driver DPC: 0x%08x", bits);
        SXN_HandleTraceF(h, "Callback Enter: 0x%08x", bits);
    }
    const bool recorded = t_callbacks.ulCount < kMaxNestedCallbacks;
    if (recorded)
        t_callbacks.asCall[t_callbacks.ulCount++] = RunningCallback{psChan, ulCount};
    a.pfnUserCallback(h, bits, a.pvEventContext);
    if (recorded)
        --t_callbacks.ulCount;
    if (name)
        SXN_HandleTraceF(h, "Callback Exit  : %s", name);
    else
        SXN_HandleTraceF(h, "Callback Exit  : 0x%08x", bits);
}

// Folds an event of the run a stop waits for into the events of its kind (ring lock held); false
// when it is to be handed over at once: a buffer-ready event (each hands out a buffer), an event
// dispatched on another channel's event thread (a merged one, which the stop does not wait for),
// or one of a kind beyond the table's room.
bool fold(SxnChan* psChan, uint32_t bits, uint64_t ullRun)
{
    SxnAcq& a = psChan->sAcq;
    if (a.ulDraining == 0 || ullRun != a.ullDrainRun || (bits & ZNX_INTRPT_BUFFER_READY))
        return false;
    uint32_t onEventThread = 0;
    if (DVA_IsEventThread(psChan->psDmaDrv, &onEventThread) != ZNX_STATUS_OK || !onEventThread)
        return false;
    for (uint32_t i = 0; i < a.ulFoldCount; ++i) {
        if (a.asFolds[i].ulBits == bits) {
            ++a.asFolds[i].ulCount;
            return true;
        }
    }
    if (a.ulFoldCount == kSxnMaxFolds)
        return false;
    a.asFolds[a.ulFoldCount++] = SxnFold{bits, 1};
    return true;
}

// Dispatches the master's merged events with no lock of the merge held. Each counts for the ring
// and the run the master's own event was booked in: a merged buffer-ready bit of a run that a
// stop, rebuild or unlock has ended is not handed to the next run (its buffer would be one the
// board fills), and no merged event of a run that a stop has ended reaches anybody.
void mergeDispatch(SxnChan* t)
{
    DvaEvent record{};
    uint64_t epoch = 0, run = 0;
    while (takeMerged(t, &record, &epoch, &run))
        dispatch(t, &record, epoch, run);
}

// Hands an event to the user callback (under the ring lock, so that the buffers the callback gets
// and releases cannot be rebuilt meanwhile, and a stop that ends the run waits for it) or to
// check-and-wait. An event reaches nobody once the run (or pause) it was raised in is over
// (ullRun), and a buffer-ready bit counts only for the ring its bookkeeping saw (ullEpoch; for a
// merged event, the master's own event's).
void dispatch(SxnChan* psChan, DvaEvent* record, uint64_t ullEpoch, uint64_t ullRun)
{
    SxnRingGuard ring(psChan);
    SxnAcq& a = psChan->sAcq;
    if (ullRun != a.ullRunEpoch)
        return;
    uint32_t bits = record->ulInterruptBits;
    ZnxStatus st = ZNX_STATUS_OK;
    if (bits & ZNX_INTRPT_BUFFER_READY) {
        if (!SXN_RingCurrent(psChan, ullEpoch) || bufferValid(psChan, &st) == 0)
            bits &= ~ZNX_INTRPT_BUFFER_READY;
    }
    if (bits == 0)
        return;
    if (a.pfnUserCallback) {
        if (!fold(psChan, bits, ullRun))
            callUser(psChan, bits, 1, record->ullIsrTime, record->ullDpcTime);
        return;
    }
    // A stop waiting for the run's last events would wait for a check-and-wait caller too.
    if (a.ulDraining)
        return;
    a.ulLastBits = bits;
    a.ulHandingOver = 1;
    // The waiter gets and releases buffers after the hand-over: the ring lock is not held across it.
    ring.unlock();
    VHL_SemaphoreSignal(a.psCheckWaitSem, 1, psChan->psErrInfo);
    VHL_SemaphoreWaitWithTimeout(a.psEventQueueSem, VHL_INFINITE, psChan->psErrInfo);
    SxnRingGuard handedOver(psChan);
    a.ulHandingOver = 0;
}

} // namespace

ZnxStatus SXN_AcquireStart(SxnChan* psChan, uint32_t ulOp, ZnxEventCallback pfnCallback)
{
    static const char* kR = "SXN_AcquireStart";
    // The stop waits for the event thread to hand over the last run's events, which takes the
    // ring lock: it is taken only afterwards.
    ZnxStatus st = SXN_AcquireStopAbort(psChan, ZNX_ABORT);
    if (st != ZNX_STATUS_OK)
        return st;
    SxnRingGuard ring(psChan);
    if (ulOp == ZNX_START && (st = SXN_ParameterSet(psChan->ulHandle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT,
                                                    nullptr)) != ZNX_STATUS_OK)
        return st;
    if ((st = setBufferValid(psChan, 1)) != ZNX_STATUS_OK)
        return st;
    SxnAcq& a = psChan->sAcq;
    SxnParamStore& s = psChan->sParams;
    a.pfnUserCallback = pfnCallback;
    a.pvEventContext = reinterpret_cast<void*>(s.sApplied.ullEventContext);
    // With the new callback a new run begins: no event raised before reaches it.
    SXN_RunBegin(psChan);
    SxnBufferRing& r = psChan->sBuffers;
    if (r.psFirst == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "First ZHC Buffer Pointer NOT Set");
    if (r.psStart == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Next ZHC Buffer Pointer NOT Set");
    r.psNextUser = r.psNextFill = r.psOldest = r.psStart;
    uint32_t mode = 0;
    if ((st = memsetMode(psChan, kR, &mode)) != ZNX_STATUS_OK)
        return st;
    if (mode != ZNX_ACQ_BUFFER_MEMSET_NONE) {
        ZHC_Buffer* position = r.psStart;
        ZHC_BufferMemsetAll(&position, s.sToApply.ulAcqNumBuffers,
                            static_cast<uint8_t>(s.sToApply.ulAcqBufferMemsetValue), psChan->psErrInfo);
    }
    ZHC_Buffer* start = r.psStart;
    if (start->psProgram == nullptr || start->psProgram->psDvaLock == nullptr ||
        start->psProgram->psDvaLock->ullAddress == 0)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                        "RISC Code NOT Generated Correctly : Invalid pvData");
    if (start->ullFirstInstrPhys == 0)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                        "RISC Code NOT Generated Correctly : Invalid RiscPhysFirstInstr");
    SxnSoftwareRegisters* regs = psChan->psRegs;
    if ((st = VHL_SpinLockAcquire(regs->psLock, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    regs->aulWanted[kDma40008] = static_cast<uint32_t>(start->ullFirstInstrPhys);
    regs->aulWanted[kDma4000C] = static_cast<uint32_t>(start->ullFirstInstrPhys >> 32);
    regs->aulWanted[kDma40000] |= 0x10001u;
    SXN_RegMarkChanged(regs, kDma40008);
    SXN_RegMarkChanged(regs, kDma4000C);
    SXN_RegMarkChanged(regs, kDma18104);
    VHL_SpinLockRelease(regs->psLock, psChan->psErrInfo);
    if ((st = DVA_DeviceControl(psChan->psDmaDrv, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr)) != ZNX_STATUS_OK)
        return st;
    if (s.sToApply.ulIntrptMask & ZNX_INTRPT_GLOBAL_ENABLE) {
        // A hand-over left from the last run is completed, so the event thread is free.
        if (VHL_SemaphoreWaitWithTimeout(a.psCheckWaitSem, 0, nullptr) == ZNX_STATUS_OK)
            VHL_SemaphoreSignal(a.psEventQueueSem, 1, psChan->psErrInfo);
    }
    if (VHL_SpinLockAcquire(a.psMergeLock, psChan->psErrInfo) == ZNX_STATUS_OK) {
        std::memset(a.asMerge, 0, sizeof a.asMerge);
        VHL_SpinLockRelease(a.psMergeLock, psChan->psErrInfo);
    }
    VHL_TimeNsGet(&a.ullStartTimeNs);
    SXN_RingArm(psChan);
    return SXN_RegistersCommit(psChan);
}

ZnxStatus SXN_AcquireStopAbort(SxnChan* psChan, uint32_t ulOp)
{
    // The ring lock is held by no caller (the stop may wait for the event thread, which takes it),
    // except by a callback of this channel, which never waits for itself. The stop goes before the
    // event thread's next record.
    SxnRingGuard ring(psChan, true);
    // Buffer-ready events of this run that the event thread has not dispatched yet are dropped.
    SXN_RingDisarm(psChan);
    ZnxStatus st = setBufferValid(psChan, 1);
    if (st != ZNX_STATUS_OK)
        return st;
    if (psChan->psRegs == nullptr)
        return ZNX_STATUS_OK;
    if (ulOp != ZNX_STOP && ulOp != ZNX_ABORT)
        return ZNX_STATUS_BAD_PARAMETER;
    SxnSoftwareRegisters* regs = psChan->psRegs;
    if ((st = VHL_SpinLockAcquire(regs->psLock, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    regs->aulWanted[kDma40000] &= ~0x10001u;
    VHL_SpinLockRelease(regs->psLock, psChan->psErrInfo);
    st = SXN_RegistersCommit(psChan);
    if (st != ZNX_STATUS_OK || psChan->psDmaDrv == nullptr)
        return st;
    // The board has raised every event of the run: its stop returns once the engine is idle. With
    // a callback the run ends once the event thread has handed all of them over (frame lost and
    // frame end included, their buffers no longer), so that no callback of the run runs after
    // the stop returns and every frame lost is counted. A stop from the callback itself cannot
    // wait for its own thread: the thread hands the rest over after it, and the next stop from
    // another thread (or the next start) ends the run.
    SxnAcq& a = psChan->sAcq;
    if (a.ulRunActive && SXN_AcquireWaitIsOwn(psChan))
        return ZNX_STATUS_OK;
    if (!a.ulRunActive || a.pfnUserCallback == nullptr || a.ulHandingOver) {
        // No run, or check-and-wait: the events still queued in the driver are dropped. With
        // nobody waiting the event thread would take them one by one and block on each, so that
        // a close could never stop it.
        DVA_DeviceControl(psChan->psDmaDrv, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr);
        SXN_RunEnd(psChan);
        return ZNX_STATUS_OK;
    }
    // The run's events still waiting are folded by kind while the stop waits (fold), so that the
    // wait does not grow with the number of records a slow callback has left behind.
    const uint64_t found = a.ullRunEpoch;
    a.ullDrainRun = found;
    ++a.ulDraining;
    ring.unlock();
    DVA_EventThreadSync(psChan->psDmaDrv);
    SxnRingGuard ended(psChan);
    --a.ulDraining;
    // A start on another thread may meanwhile have ended that run and begun the next: the stop
    // ends only the run it found.
    if (a.ullRunEpoch == found)
        SXN_RunEnd(psChan);
    return ZNX_STATUS_OK;
}

bool SXN_AcquireWaitIsOwn(SxnChan* psChan)
{
    uint32_t onEventThread = 0;
    if (psChan->psDmaDrv != nullptr && DVA_IsEventThread(psChan->psDmaDrv, &onEventThread) == ZNX_STATUS_OK &&
        onEventThread)
        return true;
    // The channel's event thread dispatches the master's merged events under the master's ring lock.
    const uint32_t master = psChan->sParams.sToApply.ulMergeMaster;
    for (uint32_t i = 0; i < t_callbacks.ulCount; ++i) {
        const SxnChan* c = t_callbacks.asCall[i].psChan;
        if (c == psChan || (master != 0 && c->sAcq.ulCoreHandle == master))
            return true;
    }
    return false;
}

uint32_t SXN_AcquireCallbackCount(const SxnChan* psChan)
{
    for (uint32_t i = t_callbacks.ulCount; i-- > 0;)
        if (t_callbacks.asCall[i].psChan == psChan)
            return t_callbacks.asCall[i].ulCount;
    return 0;
}

void SXN_AcquireEventIdle(DVA_Drv*, void* pvUser)
{
    auto* c = static_cast<SxnChan*>(pvUser);
    if (c == nullptr)
        return;
    SxnRingGuard ring(c);
    SxnAcq& a = c->sAcq;
    const uint32_t n = a.ulFoldCount;
    if (n == 0)
        return;
    SxnFold folds[kSxnMaxFolds];
    std::memcpy(folds, a.asFolds, n * sizeof folds[0]);
    a.ulFoldCount = 0;
    // One call for each kind, carrying its count, in the order the kinds first came; none once the
    // run is over (a start from one of these calls begins another) or the callback is gone.
    const uint64_t run = a.ullRunEpoch;
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    for (uint32_t i = 0; i < n && a.pfnUserCallback != nullptr && a.ullRunEpoch == run; ++i)
        callUser(c, folds[i].ulBits, folds[i].ulCount, now, now);
}

ZnxStatus SXN_AcquireCheckAnd(SxnChan* psChan, uint32_t ulOp, uint32_t* pulBits)
{
    static const char* kR = "SXN_AcquireCheckAnd";
    uint32_t timeout;
    if (ulOp == ZNX_CHECK_AND_WAIT) {
        timeout = VHL_INFINITE;
    } else if (ulOp == ZNX_CHECK_AND_RETURN) {
        timeout = 0;
        if (pulBits == nullptr)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_ARGUMENT,
                            "Invalid pointer for returning CheckAndReturn semaphore status");
    } else {
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (!(psChan->sParams.sToApply.ulIntrptMask & ZNX_INTRPT_GLOBAL_ENABLE))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "Polled Mode Acquisition requires interrupts to be enabled");
    SxnAcq& a = psChan->sAcq;
    const ZnxStatus st = VHL_SemaphoreWaitWithTimeout(a.psCheckWaitSem, timeout, nullptr);
    if (st == ZNX_STATUS_OK && SxnChanRef::closing(psChan))
        return ZNX_STATUS_BAD_HANDLE; // woken by the channel's close
    if (st == ZNX_STATUS_OK) {
        if (pulBits)
            *pulBits = a.ulLastBits;
        VHL_SemaphoreSignal(a.psEventQueueSem, 1, psChan->psErrInfo);
        return ZNX_STATUS_OK;
    }
    if (st == ZNX_STATUS_TIMEOUT && ulOp == ZNX_CHECK_AND_RETURN) {
        *pulBits = 0;
        return ZNX_STATUS_OK;
    }
    return st;
}

ZnxStatus SXN_AcquireEventHandlerSet(SxnChan* psChan, ZnxEventCallback pfnCallback)
{
    SxnRingGuard ring(psChan); // the event thread reads it under the ring lock
    psChan->sAcq.pfnUserCallback = pfnCallback;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireZhcBufferGet(SxnChan* psChan, ZHC_Buffer** ppsBuffer)
{
    static const char* kR = "SXN_AcquireZhcBufferGet";
    if (ppsBuffer == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "NULL == ppsZhcBuffer");
    SxnRingGuard ring(psChan);
    ZnxStatus st = ZNX_STATUS_OK;
    if (bufferValid(psChan, &st) == 0)
        return st != ZNX_STATUS_OK ? st
                                   : SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                                              "ZHC Buffer is NO Longer Valid");
    *ppsBuffer = psChan->sBuffers.psNextUser;
    if (*ppsBuffer == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Next ZHC Buffer Pointer NOT Set");
    psChan->sAcq.psLastHanded = *ppsBuffer;
    SXN_MakeBufferReady(psChan, *ppsBuffer);
    return ZNX_STATUS_OK;
}

// Buffer states the event thread and the make-ready step set: filled by a frame, then processed.
constexpr uint32_t kBufferDelivered = 2;
constexpr uint32_t kBufferMadeReady = 3;

ZnxStatus SXN_AcquireBufferRelease(SxnChan* psChan, ZHC_Buffer* psBuffer)
{
    static const char* kR = "SXN_AcquireBufferRelease";
    SxnRingGuard ring(psChan);
    SxnBufferRing& r = psChan->sBuffers;
    // No buffer named: the oldest delivered one not yet given back, the buffer at the user cursor
    // (a get may have handed out a later one, or that one may have been given back by name);
    // else the one the last get handed out.
    if (psBuffer == nullptr) {
        uint32_t status = 0;
        if (r.psNextUser && ZHC_BufferStatusGet(r.psNextUser, &status, psChan->psErrInfo) == ZNX_STATUS_OK &&
            (status == kBufferDelivered || status == kBufferMadeReady))
            psBuffer = r.psNextUser;
        else
            psBuffer = psChan->sAcq.psLastHanded;
    }
    if (psBuffer == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    if (r.psNextUser == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBufferGet");
    ZnxStatus st = ZNX_STATUS_OK;
    if (bufferValid(psChan, &st) == 0)
        return st != ZNX_STATUS_OK ? st
                                   : SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                                              "ZHC Buffer is NO Longer Valid");
    // A buffer of a ring that has been rebuilt since it was handed out is gone.
    if (!inRing(r, psBuffer))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "ZHC Buffer is NO Longer Valid");
    if (psBuffer == psChan->sAcq.psLastHanded)
        psChan->sAcq.psLastHanded = nullptr;
    uint32_t mode = 0;
    if ((st = memsetMode(psChan, kR, &mode)) != ZNX_STATUS_OK)
        return st;
    const SxnParamStore& s = psChan->sParams;
    if (mode == ZNX_ACQ_BUFFER_MEMSET_ALWAYS)
        ZHC_BufferMemset(&psBuffer, static_cast<uint8_t>(s.sToApply.ulAcqBufferMemsetValue),
                         psChan->psErrInfo);
    ZHC_BufferStatusSet(psBuffer, 4, psChan->psErrInfo);
    r.psNextUser = r.psNextUser->psNext;
    uint32_t k = 0, status = 0;
    while (r.psOldest && ZHC_BufferStatusGet(r.psOldest, &status, psChan->psErrInfo) == ZNX_STATUS_OK &&
           status == 4 && k < s.sToApply.ulAcqNumBuffers) {
        ZHC_BufferStatusSet(r.psOldest, 5, psChan->psErrInfo);
        r.psOldest = r.psOldest->psNext;
        ++k;
    }
    if (s.sApplied.ulAcqBlocking == 1 && k > 0 && psChan->psRegs) {
        if (VHL_SpinLockAcquire(psChan->psRegs->psLock, psChan->psErrInfo) == ZNX_STATUS_OK) {
            const uint32_t slots = k * s.sApplied.ulAcqImagesPerBuffer;
            for (uint32_t i = 0; i < slots; ++i)
                DVA_RegWrite(psChan->psDmaDrv, DVA_REGOP_WRITE32, 0x18108, 0);
            DVA_RegFlushLocked(psChan->psDmaDrv);
            VHL_SpinLockRelease(psChan->psRegs->psLock, psChan->psErrInfo);
        }
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_MakeBufferReady(SxnChan* psChan, ZHC_Buffer* psBuffer)
{
    static const char* kR = "SXN_MakeBufferReady";
    if (psBuffer == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    SxnRingGuard ring(psChan);
    ZnxStatus st = ZNX_STATUS_OK;
    if (bufferValid(psChan, &st) == 0)
        return st != ZNX_STATUS_OK ? st
                                   : SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                                              "ZHC Buffer is NO Longer Valid");
    uint32_t flushed = 0;
    if ((st = ZHC_BufferProcFlagGet(psBuffer, 0, &flushed, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    if (!flushed) {
        // Blocks the application gave by physical pages have no host address to flush.
        for (uint32_t j = 0; j < psBuffer->ulBlockCount; ++j)
            if (psBuffer->apsData[j]->psDvaLock && psBuffer->apsData[j]->psDvaLock->ullAddress != 0 &&
                DVA_DvaBufferFlush(psBuffer->apsData[j]) != ZNX_STATUS_OK)
                return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_SYSTEM_FAILURE,
                                "Failed to Flush ZhcBuffer %d", static_cast<int>(j + 1));
        ZHC_BufferProcFlagSet(psBuffer, 0, 1, psChan->psErrInfo);
    }
    // Status check, reordering of every image and the status change happen under one lock,
    // so two threads making the same buffer ready never reorder it twice.
    SXN_BufferProcessReady(psChan, psBuffer);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_ZhcBufferFind(SxnChan* psChan, void* pvAddress, ZHC_Buffer** ppsBuffer)
{
    *ppsBuffer = nullptr;
    SxnRingGuard ring(psChan);
    ZHC_Buffer* first = psChan->sBuffers.psFirst;
    if (first == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    ZHC_Buffer* b = first;
    do {
        if (SXN_ZhcBufferData(b) == pvAddress) {
            *ppsBuffer = b;
            return ZNX_STATUS_OK;
        }
        b = b->psNext;
    } while (b != first);
    return ZNX_STATUS_NULL_POINTER;
}

ZnxStatus SXN_AcquireUnlock(SxnChan* psChan, void* pvAddress)
{
    static const char* kR = "SXN_AcquireUnlock";
    uint32_t acqStatus = 0;
    ZnxStatus st = SXN_ReadBack(psChan, &acqStatus);
    if (st != ZNX_STATUS_OK)
        return st;
    if (acqStatus == ZNX_ACQ_STATUS_IN_PROGRESS)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY,
                        "Cannot Unlock Buffers Whilst Acquisition is in Progress");
    // The read-back keeps the last state it could read: a board whose DMA state cannot be read
    // now may still be writing into the buffers, so they stay.
    uint32_t control = 0;
    if (psChan->psDmaDrv &&
        DVA_RegRead(psChan->psDmaDrv, DVA_REGOP_READ32, 0x40000, &control) != ZNX_STATUS_OK)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY,
                        "Cannot Unlock Buffers Whilst the DMA State cannot be Read");
    if (control & 1)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY,
                        "Cannot Unlock Buffers Whilst Acquisition is in Progress");
    SxnRingGuard ring(psChan);
    SXN_RingDisarm(psChan);
    setBufferValid(psChan, 0);
    SxnBufferRing& r = psChan->sBuffers;
    if (pvAddress == nullptr) {
        r.psStart = r.psNextUser = r.psNextFill = r.psOldest = nullptr;
        return ZHC_BufferDestroyAll(&r.psFirst, psChan->psErrInfo);
    }
    ZHC_Buffer* b = r.psFirst;
    ZHC_Buffer* match = nullptr;
    if (b) {
        do {
            for (uint32_t j = 0; j < 2 && !match; ++j)
                if (b->apsData[j] && SXN_ZhcBufferData(b) && b->apsData[j]->psDvaLock &&
                    reinterpret_cast<void*>(b->apsData[j]->psDvaLock->ullAddress) == pvAddress)
                    match = b;
            b = b->psNext;
        } while (b != r.psFirst && !match);
    }
    // No buffer at that address: nothing is destroyed, and the caller hears so.
    if (match == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (ZHC_BufferDestroy(&r.psFirst, match, psChan->psErrInfo) != ZNX_STATUS_OK)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY, "Failed to Unlock Buffer at Address %p",
                        pvAddress);
    rechain(psChan);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireUserLock(SxnChan* psChan, const SxnUserRegion* psRegion)
{
    static const char* kR = "SXN_AcquireUserLock";
    if (psRegion == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Invalid User Buffer Structure (Null Pointer)");
    ZnxStatus st = VHL_SpinLockAcquire(psChan->psUserLockLock, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    const uint64_t a = psRegion->ullAddress, end = a + psRegion->ullLength;
    for (DVA_BufferList* n = psChan->psUserLocks; n && st == ZNX_STATUS_OK; n = n->psNext) {
        if (n->psDvaBuffer == nullptr) {
            st = SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "psDvaBuffer is NULL");
        } else if (n->psDvaBuffer->psDvaLock == nullptr) {
            st = SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "psDvaLock is NULL");
        } else {
            const uint64_t s = n->psDvaBuffer->psDvaLock->ullAddress;
            const uint64_t e = s + n->psDvaBuffer->psDvaLock->ullSize;
            // True overlap: enclosing a region overlaps it, touching its end does not.
            if (a < e && s < end)
                st = SXN_Fail(
                    psChan->psErrInfo, kR, ZNX_STATUS_SYSTEM_FAILURE,
                    "Requested Lock Straddles an Existing Lock\nRequested Lock Start,End = %p/%p, Existing "
                    "Lock Start/End = %p/%p",
                    reinterpret_cast<void*>(a), reinterpret_cast<void*>(end), reinterpret_cast<void*>(s),
                    reinterpret_cast<void*>(e));
        }
    }
    if (st == ZNX_STATUS_OK)
        st = DVA_DvaBufferListInsert(&psChan->psUserLocks, psChan->psDmaDrv, reinterpret_cast<void*>(a),
                                     psRegion->ullLength, psChan->psErrInfo);
    VHL_SpinLockRelease(psChan->psUserLockLock, psChan->psErrInfo);
    return st;
}

ZnxStatus SXN_AcquireUserUnlock(SxnChan* psChan, const SxnUserRegion* psRegion)
{
    if (psRegion == nullptr)
        return SXN_Fail(psChan->psErrInfo, "SXN_AcquireUserUnlock", ZNX_STATUS_BAD_VALUE,
                        "Invalid User Buffer Structure (Null Pointer)");
    ZnxStatus st = VHL_SpinLockAcquire(psChan->psUserLockLock, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    st = DVA_DvaBufferListRemove(&psChan->psUserLocks, reinterpret_cast<void*>(psRegion->ullAddress),
                                 psChan->psErrInfo);
    VHL_SpinLockRelease(psChan->psUserLockLock, psChan->psErrInfo);
    return st;
}

ZnxStatus SXN_AcquireSoftwareTrigger(SxnChan* psChan, uint32_t ulOp)
{
    if (ulOp != ZNX_SWTRIG)
        return ZNX_STATUS_BAD_PARAMETER;
    return SXN_Specific_SoftwareTrigger(psChan);
}

bool SXN_MergeFormsCycle(SxnChan* psChan, uint32_t ulMaster)
{
    const uint32_t self = psChan->sAcq.ulCoreHandle;
    if (ulMaster == 0 || ulMaster == self || g_psSxnGlobalLock == nullptr)
        return false;
    if (VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return false;
    bool cycle = false;
    uint32_t next = ulMaster;
    // Follow the masters named (asked for or applied) until the chain ends or comes back here.
    for (uint32_t step = 0; step < kSxnMaxChannels && next != 0 && !cycle; ++step) {
        SxnChan* m = nullptr;
        for (SxnChan* p : gapsSxnChan)
            if (p != nullptr && p != psChan && p->sAcq.ulCoreHandle == next)
                m = p;
        if (m == nullptr)
            break;
        const uint32_t asked = m->sParams.sRequested.ulMergeMaster;
        const uint32_t applied = m->sParams.sToApply.ulMergeMaster;
        cycle = asked == self || applied == self;
        next = asked != 0 ? asked : applied;
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return cycle;
}

bool SXN_MergeGroupFull(SxnChan* psChan, uint32_t ulMaster)
{
    if (ulMaster == 0 || ulMaster == psChan->sAcq.ulCoreHandle || g_psSxnGlobalLock == nullptr)
        return false;
    if (VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return false;
    // The partners the master has or is about to have (asked for or applied), this channel aside.
    uint32_t partners = 0;
    for (SxnChan* c : gapsSxnChan) {
        if (c == nullptr || c == psChan || c->sAcq.ulCoreHandle == ulMaster)
            continue;
        if (c->sParams.sRequested.ulMergeMaster == ulMaster || c->sParams.sToApply.ulMergeMaster == ulMaster)
            ++partners;
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return partners >= kSxnMaxMergePartners;
}

void SXN_MergeGroupBuild(SxnChan* psChan)
{
    SxnAcq& a = psChan->sAcq;
    // The group is rewritten under the global lock, under which the event thread reads it.
    const bool locked =
        g_psSxnGlobalLock != nullptr && VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) == ZNX_STATUS_OK;
    std::memset(a.aulMergePartners, 0, sizeof a.aulMergePartners);
    a.ulMergePartnerCount = 0;
    if (!locked)
        return;
    if (a.ulCoreHandle == 0) {
        VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
        return;
    }
    // At most eight partners; later channels naming this master stay outside its group.
    for (uint32_t h = 1; h <= kSxnMaxChannels && a.ulMergePartnerCount < kSxnMaxMergePartners; ++h) {
        SxnChan* c = gapsSxnChan[h - 1];
        if (c == nullptr || c == psChan)
            continue;
        const uint32_t master = c->sParams.sToApply.ulMergeMaster;
        if (master != 0 && master == a.ulCoreHandle)
            a.aulMergePartners[a.ulMergePartnerCount++] = c->ulHandle;
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
}

void SXN_AcquireEvent(DVA_Drv*, DvaEvent* psEvent, void* pvUser)
{
    auto* c = static_cast<SxnChan*>(pvUser);
    if (c == nullptr || psEvent == nullptr)
        return;
    DvaEvent record = *psEvent;
    const uint32_t original = record.ulInterruptBits;
    SxnBufferRing& r = c->sBuffers;
    ZnxStatus st = ZNX_STATUS_OK;
    SXN_RingYield(c);
    SxnRingGuard ring(c);
    const uint64_t epoch = c->sAcq.ullRingEpoch;
    // An event raised before the run (or pause) now current belongs to one a stop or a start has
    // ended: it reaches nobody.
    uint64_t run = 0;
    if (!SXN_RunOfEvent(c, record.ullIsrTime, &run)) {
        ring.unlock();
        if (original & ZNX_INTRPT_CXP_ERROR)
            SXN_CxpErrorRearm(c, psEvent);
        return;
    }
    // An event the board raised before this run began belongs to the run a stop ended: the event
    // thread may have taken it from the driver just before the stop cleared the queue, and get the
    // ring only after the next start. It fills no buffer of this run.
    const bool thisRun = record.ullIsrTime >= c->sAcq.ullStartTimeNs;
    bool booked = false;
    if ((record.ulInterruptBits & ZNX_INTRPT_BUFFER_READY) && c->sAcq.ulRingArmed && thisRun &&
        r.psNextFill && r.psFirst && bufferValid(c, &st) == 1 && st == ZNX_STATUS_OK) {
        ZHC_Buffer* b = r.psNextFill;
        if (ZHC_BufferClearProcFlags(b, nullptr) == ZNX_STATUS_OK) {
            booked = true;
            ZHC_BufferStatusSet(b, 2, nullptr);
            b->ullWord2 = record.ullWord2;
            b->ullIsrTime = relative(record.ullIsrTime, c->sAcq.ullStartTimeNs);
            b->ullDpcTime = relative(record.ullDpcTime, c->sAcq.ullStartTimeNs);
            b->ullWarning = record.ullWord1;
            b->sEvent = record;
            r.psNextFill = b->psNext;
        }
    }
    // A buffer-ready bit that filled no buffer hands none out (to the callback, a waiter or a merge).
    if (!booked)
        record.ulInterruptBits &= ~ZNX_INTRPT_BUFFER_READY;
    // Read under the ring lock: a committed set rewrites the settings while holding it.
    const uint32_t master = c->sParams.sToApply.ulMergeMaster;
    ring.unlock();
    // The master is held while its count and dispatch run here, so its close waits for them.
    SxnChanRef masterRef;
    SxnChan* t = c;
    if (master != 0) {
        if (masterRef.fromCoreHandle(master) != ZNX_STATUS_OK)
            return; // no open channel answers to that master: the event is dropped
        t = masterRef.get();
    }
    mergeCount(t, c, &record, epoch, run);
    mergeDispatch(t);
    dispatch(c, &record, epoch, run);
    if (original & ZNX_INTRPT_CXP_ERROR)
        SXN_CxpErrorRearm(c, psEvent);
}
