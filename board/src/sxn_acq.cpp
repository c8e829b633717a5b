// Acquisition engine of a channel: start and stop, buffers handed out and taken back in ring
// order, check-and-wait, user-locked memory, and the event thread's dispatch with merging.
#include "sxn_acq.h"
#include "sxn_fail.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "sxn_chan_ref.h"
#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_event_runs.h"
#include "sxn_family.h"
#include "sxn_frame_end_hold.h"
#include "sxn_held_events.h"
#include "sxn_param_getset.h"
#include "sxn_regs.h"
#include "sxn_ring_lock.h"
#include "sxn_ring_state.h"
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
    SXN_RingStateForget(r);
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

// Under the master's merge lock: the run of the master an event raised at `ullIsrNs` counts for;
// false when that run is older than those the merge keeps.
bool mergeRunOf(const SxnAcq& t, uint64_t ullIsrNs, uint64_t* pullRunNs)
{
    if (t.ulMergeRuns == 0) {
        *pullRunNs = 0;
        return true;
    }
    for (uint32_t i = t.ulMergeRuns; i-- > 0;) {
        if (t.aullMergeRunNs[i] <= ullIsrNs) {
            *pullRunNs = t.aullMergeRunNs[i];
            return true;
        }
    }
    return false;
}

// A channel's entry for one bit and one run of its master; with `bMake`, a free one is taken for
// it (none free: the one of the oldest run goes).
SxnMergeEntry* mergeEntry(SxnMergeEntry (&entries)[kSxnMergeRuns], uint64_t ullRunNs, bool bMake)
{
    SxnMergeEntry* oldest = &entries[0];
    SxnMergeEntry* free = nullptr;
    for (SxnMergeEntry& e : entries) {
        if (e.ulCount > 0 && e.ullRunNs == ullRunNs)
            return &e;
        if (e.ulCount == 0 && free == nullptr)
            free = &e;
        if (e.ullRunNs < oldest->ullRunNs)
            oldest = &e;
    }
    if (!bMake)
        return nullptr;
    SxnMergeEntry* e = free != nullptr ? free : oldest;
    *e = SxnMergeEntry{};
    e->ullRunNs = ullRunNs;
    return e;
}

// Under the channel's merge lock, at its start: as a merge master, its events from now on pair in
// a run of their own, and those of its oldest run no longer pair; as a partner (of a master still
// open: `bPartner`), its counts begin again.
void mergeStart(SxnChan* psChan, bool bPartner)
{
    SxnAcq& a = psChan->sAcq;
    if (bPartner) {
        std::memset(a.asMerge, 0, sizeof a.asMerge);
        return;
    }
    if (a.ulMergeRuns == 0)
        a.aullMergeRunNs[a.ulMergeRuns++] = 0;
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    now = std::max(now, a.aullMergeRunNs[a.ulMergeRuns - 1] + 1);
    if (a.ulMergeRuns == kSxnMergeRuns) {
        std::copy(a.aullMergeRunNs + 1, a.aullMergeRunNs + kSxnMergeRuns, a.aullMergeRunNs);
        --a.ulMergeRuns;
    }
    a.aullMergeRunNs[a.ulMergeRuns++] = now;
    for (auto& entries : a.asMerge)
        for (SxnMergeEntry& e : entries)
            if (e.ullRunNs < a.aullMergeRunNs[0])
                e.ulCount = 0;
}

void mergeCount(SxnChan* t, SxnChan* c, DvaEvent* record, uint64_t ullEpoch, uint64_t ullStretch)
{
    // The master's mask, read under its parameter lock: a committed set rewrites the applied
    // settings under it (taken alone, before any merge lock).
    if (VHL_SpinLockAcquire(t->sParams.psLock, nullptr) != ZNX_STATUS_OK)
        return;
    const uint32_t mask = t->sParams.sToApply.ulMergeIntrptMask;
    VHL_SpinLockRelease(t->sParams.psLock, nullptr);
    // The master's run the record counts for, under the master's lock; then the count, under the
    // lock of the channel whose entries it is. One merge lock at a time: the merge names an event
    // thread acts on may be older than a commit that has just turned master and partner round,
    // and two threads holding one lock each while taking the other's would wait for ever.
    // (A master counting its own record takes its lock once.)
    uint64_t run = 0;
    bool kept = false;
    if (c != t) {
        MergeLock master(t->sAcq);
        if (!master.ok())
            return;
        kept = mergeRunOf(t->sAcq, record->ullIsrTime, &run);
    }
    MergeLock own(c->sAcq);
    if (!own.ok())
        return;
    if (c == t)
        kept = mergeRunOf(t->sAcq, record->ullIsrTime, &run);
    for (uint32_t b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        if (!(record->ulInterruptBits & bit) || !(mask & bit) || (bit & kNeverMerged))
            continue;
        // Raised in a run of the master that no longer pairs: nobody's.
        if (kept) {
            SxnMergeEntry& e = *mergeEntry(c->sAcq.asMerge[b], run, true);
            if (c == t) {
                e.sEvent = *record;
                e.ullEpoch = ullEpoch;
                e.ullStretch = ullStretch;
            }
            ++e.ulCount;
        }
        record->ulInterruptBits &= ~bit;
    }
}

// A partner's count of bit b, read under its lock; a partner whose lock fails counts as 0, and a
// partner that has left the group since it was built holds nothing back: it closed (another
// channel may have opened into its slot), or it names another master or none. The master is
// named by its handle (ulMaster). The caller holds
// the global lock, so the partner cannot be freed meanwhile, and a commit rewrites the applied
// merge master under it.
constexpr uint32_t kPartnerGone = UINT32_MAX;
uint32_t partnerCount(uint32_t handle, uint32_t ulMaster, uint32_t b, uint64_t ullRunNs, bool take)
{
    SxnChan* p = SXN_ChanOfHandleLocked(handle);
    if (p == nullptr || !p->ulBuilt || ulMaster == 0 || p->sParams.sToApply.ulMergeMasterHandle != ulMaster)
        return kPartnerGone;
    MergeLock lock(p->sAcq);
    if (!lock.ok())
        return 0;
    SxnMergeEntry* e = mergeEntry(p->sAcq.asMerge[b], ullRunNs, false);
    if (e == nullptr)
        return 0;
    const uint32_t n = e->ulCount;
    if (take)
        --e->ulCount;
    return n;
}

// Takes one merged event that every partner has completed. Locks in the one order of every merge
// path: the global lock (the channel table), then the master's merge lock, then a partner's.
bool takeMerged(SxnChan* t, DvaEvent* out, uint64_t* pullEpoch, uint64_t* pullStretch)
{
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return false;
    bool found = false;
    {
        MergeLock master(t->sAcq);
        SxnAcq& a = t->sAcq;
        for (uint32_t b = 0; b < 32 && master.ok() && !found; ++b) {
            // The oldest run of the master whose events of the bit every partner has: each run
            // pairs its own events.
            SxnMergeEntry* pick = nullptr;
            for (SxnMergeEntry& e : a.asMerge[b]) {
                if (e.ulCount == 0 || (pick != nullptr && pick->ullRunNs < e.ullRunNs))
                    continue;
                bool all = true;
                for (uint32_t i = 0; i < a.ulMergePartnerCount && all; ++i)
                    all = partnerCount(a.aulMergePartners[i], t->ulHandle, b, e.ullRunNs, false) > 0;
                if (all)
                    pick = &e;
            }
            if (pick == nullptr)
                continue;
            --pick->ulCount;
            for (uint32_t i = 0; i < a.ulMergePartnerCount; ++i)
                partnerCount(a.aulMergePartners[i], t->ulHandle, b, pick->ullRunNs, true);
            *out = pick->sEvent;
            *pullEpoch = pick->ullEpoch;
            *pullStretch = pick->ullStretch;
            found = true;
        }
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return found;
}

// The callbacks running on this thread, innermost last, each with the number of events it stands
// for. Plain data, so that it has no destructor (see sxn_chan_ref). Deeper nesting than this goes
// unrecorded (and still counts as inside a callback).
struct RunningCallback {
    const SxnChan* psChan;
    uint32_t ulCount;
};
constexpr uint32_t kMaxNestedCallbacks = 32;
struct RunningCallbacks {
    RunningCallback asCall[kMaxNestedCallbacks];
    uint32_t ulCount;
    uint32_t ulDepth; // callbacks running on this thread, recorded or not
};
thread_local RunningCallbacks t_callbacks;

uint32_t ownCallbacks(const SxnChan* psChan)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t_callbacks.ulCount; ++i)
        n += t_callbacks.asCall[i].psChan == psChan;
    return n;
}

// A callback's place in the channel's callback gate, for its scope.
class CallbackTicket {
public:
    explicit CallbackTicket(SxnEventRuns& runs) : runs_(runs), ticket_(runs.enterCallback()) {}
    ~CallbackTicket() { runs_.leaveCallback(ticket_); }
    uint64_t id() const { return ticket_; }
    CallbackTicket(const CallbackTicket&) = delete;
    CallbackTicket& operator=(const CallbackTicket&) = delete;

private:
    SxnEventRuns& runs_;
    uint64_t ticket_;
};

// Calls the user callback (inside its ticket, no lock of the library held) with its trace lines.
void callUser(SxnChan* psChan, const SxnDelivery& d, uint64_t ullIsrTime, uint64_t ullDpcTime)
{
    const uint32_t h = psChan->sAcq.ulCoreHandle;
    const uint32_t bits = d.ulBits;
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
        t_callbacks.asCall[t_callbacks.ulCount++] = RunningCallback{psChan, d.ulCount};
    ++t_callbacks.ulDepth;
    d.pfnCallback(h, bits, d.pvContext);
    --t_callbacks.ulDepth;
    if (recorded)
        --t_callbacks.ulCount;
    if (name)
        SXN_HandleTraceF(h, "Callback Exit  : %s", name);
    else
        SXN_HandleTraceF(h, "Callback Exit  : 0x%08x", bits);
}

// Hands over the folds of runs that are over: one call per interrupt bit, carrying its count.
void deliverFolds(SxnChan* psChan, const std::vector<SxnDelivery>& folds)
{
    if (folds.empty())
        return;
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    for (const SxnDelivery& d : folds) {
        {
            CallbackTicket ticket(*psChan->sAcq.psRuns);
            callUser(psChan, d, now, now);
        }
        // A stop that ended the folded stretch waits for this.
        psChan->sAcq.psRuns->foldDelivered(d.ullStretch);
    }
}

// Hands an event to the run or pause it was raised in: its callback, a fold of a run a stop waits
// for, or check-and-wait. The callback runs inside a ticket of the channel's callback gate and no
// lock of the library is held, so a rebuild of the buffers it gets and releases waits for it (or is
// refused) and it may call anything of the library. A buffer-ready bit counts only for the ring its
// bookkeeping saw (ullEpoch; for a merged event, the master's own event's) and while that ring is
// armed: a run that a stop, rebuild or unlock has ended hands out no more buffers.
void dispatch(SxnChan* psChan, DvaEvent* record, uint64_t ullEpoch, uint64_t ullStretch, uint64_t ullMergedNs,
              bool bKept = false)
{
    SxnAcq& a = psChan->sAcq;
    uint32_t bits = record->ulInterruptBits;
    if (bits == 0)
        return;
    CallbackTicket ticket(*a.psRuns);
    if (bits & ZNX_INTRPT_BUFFER_READY) {
        SxnRingGuard ring(psChan);
        ZnxStatus st = ZNX_STATUS_OK;
        if (!SXN_RingCurrent(psChan, ullEpoch) || bufferValid(psChan, &st) == 0)
            bits &= ~ZNX_INTRPT_BUFFER_READY;
    }
    if (bits == 0)
        return;
    for (;;) {
        uint64_t now = 0;
        VHL_TimeNsGet(&now);
        SxnDelivery d{};
        switch (a.psRuns->decide(ullStretch, record->ullIsrTime, bits, now, &d, ullMergedNs, ticket.id(),
                                 bKept)) {
        case SxnRecordFate::Deliver:
            callUser(psChan, d, record->ullIsrTime, record->ullDpcTime);
            return;
        case SxnRecordFate::Folded:
        case SxnRecordFate::Dropped:
            return;
        case SxnRecordFate::HandOver:
            break;
        }
        // Check-and-wait: the event is kept for a caller and the thread goes on reading the driver's
        // records, whose fills are booked meanwhile. Under the ring lock, under which a start, a
        // handler set and a close change the stretch or its callback and withdraw what is kept: the
        // decision is taken again here.
        SxnRingGuard ring(psChan);
        // A close has begun: nobody takes the event any more.
        if (a.ulStartsRefused)
            return;
        if (!a.psRuns->isCurrent(ullStretch) || a.psRuns->currentCallback() != nullptr) {
            ring.unlock();
            continue;
        }
        a.psHeld->hold(SxnHeldEvent{bits, ullStretch, ullEpoch, record->ullIsrTime, record->ullDpcTime});
        return;
    }
}

// On the event thread, before anything raised later: the events a handler set took back from
// check-and-wait go to the run or pause they were raised in (the callback set since takes them).
void deliverWithdrawn(SxnChan* psChan)
{
    if (psChan->sAcq.psHeld == nullptr)
        return;
    std::vector<SxnHeldEvent> events;
    while (psChan->sAcq.psHeld->takeWithdrawn(&events)) {
        for (const SxnHeldEvent& e : events) {
            DvaEvent record{};
            record.ulInterruptBits = e.ulBits;
            record.ullIsrTime = e.ullIsrNs;
            record.ullDpcTime = e.ullDpcNs;
            dispatch(psChan, &record, e.ullEpoch, e.ullStretch, e.ullMergedNs, e.ullMergedNs == 0);
        }
    }
}

// Dispatches the master's merged events with no lock of the merge held, on the thread whose
// record raised at `ullCompletedNs` completed them. Each counts for the ring and the run the
// master's own event was booked in, if its partners had all raised it before that run ended.
void mergeDispatch(SxnChan* t, uint64_t ullCompletedNs)
{
    DvaEvent record{};
    uint64_t epoch = 0, stretch = 0;
    while (takeMerged(t, &record, &epoch, &stretch)) {
        const uint64_t mergedNs = std::max(ullCompletedNs, record.ullIsrTime);
        // While the master's event thread hands the events a handler set took back from
        // check-and-wait to the new callback, a merged event goes behind them, handed out by that
        // thread: the callback gets them in the order they came.
        if (t->sAcq.psHeld != nullptr &&
            t->sAcq.psHeld->queueBehindWithdrawn(SxnHeldEvent{
                record.ulInterruptBits, stretch, epoch, record.ullIsrTime, record.ullDpcTime, mergedNs}))
            continue;
        dispatch(t, &record, epoch, stretch, mergedNs);
    }
}

// Waits until the channel's event thread has handed over every record raised before `ullNs` (it
// never waits for a check-and-wait caller: it keeps their events and reads on). With
// `ullDeadlineNs` (not 0), the wait ends then at the latest.
void syncThreadBefore(SxnChan* psChan, uint64_t ullNs, uint64_t ullDeadlineNs = 0)
{
    if (ullDeadlineNs == 0) {
        DVA_EventThreadSyncBefore(psChan->psDmaDrv, ullNs);
        return;
    }
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    const uint64_t leftMs = now < ullDeadlineNs ? (ullDeadlineNs - now + 999999) / 1000000 : 0;
    DVA_EventThreadSyncBeforeWithin(psChan->psDmaDrv, ullNs, static_cast<uint32_t>(leftMs));
}

// Waits until the event threads of the channel's merge partners have handed over every record
// raised before `ullNs` (or wait for a check-and-wait caller of their own): the merged events they
// complete for a run that a stop has ended reach it before the stop returns.
// Every channel that counts its events into this one's merges, in its group or not (one that named
// this master after the group was built merges into it all the same): their handles, and how many.
uint32_t mergingChannels(SxnChan* psChan, uint32_t (&handles)[kSxnMaxChannels])
{
    uint32_t count = 0;
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return 0;
    const uint32_t self = psChan->ulHandle;
    for (SxnChan* c : gapsSxnChan)
        if (c != nullptr && c->ulBuilt && c != psChan && self != 0 &&
            c->sParams.sToApply.ulMergeMasterHandle == self)
            handles[count++] = c->ulHandle;
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return count;
}

// Calls `visit` with each channel merging into psChan that has its driver access (looked up under
// the global lock, visited outside it) until `visit` returns true; whether one did.
template <typename Visit> bool anyMergingChannel(SxnChan* psChan, Visit visit)
{
    uint32_t handles[kSxnMaxChannels] = {};
    const uint32_t count = mergingChannels(psChan, handles);
    for (uint32_t i = 0; i < count; ++i) {
        SxnChanRef partner;
        if (partner.fromHandle(handles[i]) != ZNX_STATUS_OK)
            continue;
        SxnChan* p = partner.get();
        if (p->psDmaDrv != nullptr && visit(p))
            return true;
    }
    return false;
}

bool onEventThreadOf(SxnChan* psChan)
{
    uint32_t onEventThread = 0;
    return psChan->psDmaDrv != nullptr &&
           DVA_IsEventThread(psChan->psDmaDrv, &onEventThread) == ZNX_STATUS_OK && onEventThread != 0;
}

// The partners' threads hand their own records to their own callbacks, one call each and never
// folded (their runs go on): however long those take, or if one blocks, the wait for them ends
// within the time bound of a stop's wait for its own records (kSxnFoldAfterNs from when this wait
// begins). The merged events of the runs the stop ended that they complete later are dropped.
void syncMergePartnersBefore(SxnChan* psChan, uint64_t ullNs)
{
    uint64_t began = 0;
    VHL_TimeNsGet(&began);
    const uint64_t deadline = began + kSxnFoldAfterNs;
    anyMergingChannel(psChan, [&](SxnChan* p) {
        syncThreadBefore(p, ullNs, deadline);
        return false;
    });
}

// Whether this thread is one that a stop of the channel waits for: the channel's event thread, or
// that of a channel merging into it (its merged events of the run reach the run first).
bool onThreadStopsWaitFor(SxnChan* psChan)
{
    return onEventThreadOf(psChan) || anyMergingChannel(psChan, onEventThreadOf);
}

// Under the ring lock: the DMA engine off (the commit returns once the board is idle).
ZnxStatus engineOffLocked(SxnChan* psChan)
{
    SxnSoftwareRegisters* regs = psChan->psRegs;
    ZnxStatus st = VHL_SpinLockAcquire(regs->psLock, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    regs->aulWanted[kDma40000] &= ~0x10001u;
    VHL_SpinLockRelease(regs->psLock, psChan->psErrInfo);
    return SXN_RegistersCommit(psChan);
}

// Under the ring lock: why the ring as it stands cannot be armed for a run, reported; OK when it can.
ZnxStatus ringRefusal(SxnChan* psChan, const char* kR)
{
    const SxnBufferRing& r = psChan->sBuffers;
    if (r.psFirst == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "First ZHC Buffer Pointer NOT Set");
    if (r.psStart == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Next ZHC Buffer Pointer NOT Set");
    const ZHC_Buffer* start = r.psStart;
    if (start->psProgram == nullptr || start->psProgram->psDvaLock == nullptr ||
        start->psProgram->psDvaLock->ullAddress == 0)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                        "RISC Code NOT Generated Correctly : Invalid pvData");
    if (start->ullFirstInstrPhys == 0)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                        "RISC Code NOT Generated Correctly : Invalid RiscPhysFirstInstr");
    return ZNX_STATUS_OK;
}

// Under the ring lock: a start the board failed after its run began (a register write it refused,
// a program it could not flush). The run ends here as a stop inside a callback ends it, waiting for
// nothing (its records follow, to its callback), and nothing of the start stays for a later commit
// to write: no engine-on word, no image credits for the ring. The engine-off write is tried now and,
// should it fail too, made by the next commit, which writes every register again. Reported with the
// board's status, or with `pszText` where the start knows what failed.
void runFailedLocked(SxnChan* psChan)
{
    SxnAcq& a = psChan->sAcq;
    SXN_RingDisarm(psChan);
    a.ulStartCredits = 0;
    engineOffLocked(psChan);
    uint64_t ended = 0;
    VHL_TimeNsGet(&ended);
    if (a.psRuns != nullptr)
        a.psRuns->beginPause(ended);
}
ZnxStatus startFailedLocked(SxnChan* psChan, const char* kR, ZnxStatus st, const char* pszText = nullptr)
{
    runFailedLocked(psChan);
    if (pszText != nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, st, "%s", pszText);
    return SXN_Fail(psChan->psErrInfo, kR, st, "Acquisition NOT Started : the Board Failed its Start (%d)",
                    static_cast<int>(st));
}

// The run a start ends, as the start found it before its stop: what takes it up again where the start
// is refused only after the stop (the client got the last buffer, or another thread set values the
// commit refuses, while the stop waited; the machine failed the rebuild).
struct SxnRunEnded {
    bool running = false;              // the board was running the ring
    const ZHC_Buffer* first = nullptr; // the ring
    uint64_t run = 0;                  // its run: a rebuild, unlock or another start changes it
};

// Under the ring lock, before the stop: the run as it stands.
SxnRunEnded runEndedLocked(SxnChan* psChan)
{
    SxnRunEnded e;
    const SxnBufferRing& r = psChan->sBuffers;
    e.first = r.psFirst;
    e.run = r.ullRun;
    uint32_t control = 0;
    e.running = psChan->sAcq.ulRingArmed != 0 && psChan->psRegs != nullptr && psChan->psDmaDrv != nullptr &&
                DVA_RegRead(psChan->psDmaDrv, DVA_REGOP_READ32, 0x40000, &control) == ZNX_STATUS_OK &&
                (control & 1u) != 0;
    return e;
}

// A start's count in ulStartsResuming, from its judgement before the stop (when it found the run
// going) until its run begins or it has answered its refusal; each change under the ring lock.
class StartResuming {
public:
    explicit StartResuming(SxnChan* psChan) : chan_(psChan) {}
    ~StartResuming()
    {
        if (counted_) {
            SxnRingGuard ring(chan_);
            end();
        }
    }
    StartResuming(const StartResuming&) = delete;
    StartResuming& operator=(const StartResuming&) = delete;
    void begin(bool bRunning)
    {
        if (bRunning && !counted_) {
            ++chan_->sAcq.ulStartsResuming;
            counted_ = true;
        }
    }
    void end()
    {
        if (counted_) {
            --chan_->sAcq.ulStartsResuming;
            counted_ = false;
        }
    }

private:
    SxnChan* chan_;
    bool counted_ = false;
};

// Under the ring lock, after the stop of a start that is refused: the run the stop ended goes on, on
// the same ring from the buffer the board was to fill next, with the same callback. Nothing of the
// ring changes: its positions, the buffers the client holds (the board's path leaves out those held
// over the run's start, and blocking mode's credits stay as the board has them) and the fills waiting
// to be got stay as they were. Nothing to take up when no run went on, when the ring or its run
// changed meanwhile (a rebuild, an unlock, a run another start began) or a close has begun. Returns
// `refused`, the start's answer; the report stays the refusal's.
ZnxStatus resumeLocked(SxnChan* psChan, const SxnRunEnded& e, ZnxStatus refused)
{
    SxnAcq& a = psChan->sAcq;
    SxnBufferRing& r = psChan->sBuffers;
    if (!e.running || a.ulStartsRefused || a.ulRingArmed || a.psRuns == nullptr || r.psFirst != e.first ||
        r.ullRun != e.run || r.psNextFill == nullptr)
        return refused;
    ErrInfo* quiet = nullptr;
    SxnSoftwareRegisters* regs = psChan->psRegs;
    if (VHL_SpinLockAcquire(regs->psLock, quiet) != ZNX_STATUS_OK)
        return refused;
    const uint64_t program = r.psNextFill->ullFirstInstrPhys;
    regs->aulWanted[kDma40008] = static_cast<uint32_t>(program);
    regs->aulWanted[kDma4000C] = static_cast<uint32_t>(program >> 32);
    regs->aulWanted[kDma40000] |= 0x10001u;
    SXN_RegMarkChanged(regs, kDma40008);
    SXN_RegMarkChanged(regs, kDma4000C);
    VHL_SpinLockRelease(regs->psLock, quiet);
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    a.psRuns->beginRun(now, a.pfnUserCallback, a.pvEventContext);
    const bool partner = SXN_MergeMasterOpen(psChan);
    if (VHL_SpinLockAcquire(a.psMergeLock, quiet) == ZNX_STATUS_OK) {
        mergeStart(psChan, partner);
        VHL_SpinLockRelease(a.psMergeLock, quiet);
    }
    // No image credits are written (ulStartCredits stays 0): the board keeps those it has.
    SXN_RingArm(psChan);
    if (SXN_RegistersCommit(psChan) != ZNX_STATUS_OK)
        runFailedLocked(psChan); // stopped, as after a start the board fails
    return refused;
}

// The merge master a channel's settings name (ulMergeMaster) and its handle, read under the ring
// lock: a committed set rewrites the settings while holding it.
struct MergeNames {
    uint32_t named;
    uint32_t master;
};
MergeNames mergeNamesLocked(const SxnChan* c)
{
    return MergeNames{c->sParams.sToApply.ulMergeMaster, c->sParams.sToApply.ulMergeMasterHandle};
}

// Hands one booked record over: it counts into its merge master's merges (the master's merged
// events complete here) and goes to the channel's own run or pause.
void handOver(SxnChan* c, DvaEvent* record, uint64_t ullEpoch, uint64_t ullStretch, MergeNames names)
{
    const uint32_t named = names.named, master = names.master;
    // The master is held while its count and dispatch run here, so its close waits for them. A
    // channel whose master has closed (or was not open when the setting was applied) is unmerged
    // in effect: it is a master itself, as a channel that names none.
    SxnChanRef masterRef;
    SxnChan* t = c;
    if (named != 0 && master != 0 && masterRef.fromHandle(master) == ZNX_STATUS_OK)
        t = masterRef.get();
    mergeCount(t, c, record, ullEpoch, ullStretch);
    mergeDispatch(t, record->ullIsrTime);
    // The master is let go before the channel's own dispatch, which may wait for a check-and-wait
    // caller of this channel: the master's close does not wait for that.
    masterRef.reset();
    dispatch(c, record, ullEpoch, ullStretch, 0);
}

// On the event thread: hands over the records waiting behind a held frame end, oldest first, as
// far as the first frame end whose fill is still to come in a run that goes on (and is not past
// the bound). A run that a stop, start, rebuild or unlock has ended brings no fill any more: its
// held frame ends go to that run as any of its records.
void handOverWaiting(SxnChan* c)
{
    SxnFrameEndHold& hold = *c->sAcq.psFrameEnds;
    auto& queue = hold.queue();
    if (queue.empty())
        return;
    while (!queue.empty()) {
        MergeNames names{};
        {
            SxnRingGuard ring(c);
            const SxnPendingRecord& front = queue.front();
            const bool runGoesOn =
                SXN_RingCurrent(c, front.ullEpoch) && c->sAcq.psRuns->isCurrent(front.ullStretch);
            if (front.ullAwaitFill != 0 && queue.size() <= kSxnRecordsBehindHeldFrameEnd && runGoesOn &&
                !hold.filled(front.ullEpoch, front.ullAwaitFill, front.sRecord.ullWord2))
                return;
            names = mergeNamesLocked(c);
        }
        SxnPendingRecord next = queue.front();
        queue.pop_front();
        handOver(c, &next.sRecord, next.ullEpoch, next.ullStretch, names);
    }
    hold.waiting = false;
}

// The moment up to which the runs that ended are over: not past a record still waiting.
uint64_t retireUpTo(SxnChan* c, uint64_t ullNs)
{
    const auto& queue = c->sAcq.psFrameEnds->queue();
    return queue.empty() ? ullNs : std::min(ullNs, queue.front().sRecord.ullIsrTime);
}

} // namespace

void SXN_AcquireHeldEventsDrop(SxnChan* psChan)
{
    if (psChan->sAcq.psHeld != nullptr)
        psChan->sAcq.psHeld->withdraw(0);
}

void SXN_AcquireCheckWaitsWake(SxnChan* psChan)
{
    if (psChan->sAcq.psHeld != nullptr)
        psChan->sAcq.psHeld->wakeWaiters();
}

namespace {
// The channels whose callbacks a hold inside a callback on this thread could not hold back, for
// the hold's scope: a rebuild there is refused (a callback may begin under it).
thread_local std::vector<const SxnEventRuns*> t_unheld;
} // namespace

SxnCallbackHold::SxnCallbackHold(SxnChan* psChan)
{
    if (psChan->sAcq.psRuns == nullptr)
        return;
    if (SXN_AcquireInsideCallback(psChan)) {
        if (psChan->sAcq.psRuns->tryHoldCallbacks(ownCallbacks(psChan))) {
            runs_ = psChan->sAcq.psRuns;
        } else {
            unheld_ = psChan->sAcq.psRuns;
            t_unheld.push_back(unheld_);
        }
        return;
    }
    runs_ = psChan->sAcq.psRuns;
    runs_->holdCallbacks();
}

SxnCallbackHold::~SxnCallbackHold()
{
    if (runs_ != nullptr)
        runs_->releaseCallbacks();
    if (unheld_ != nullptr) {
        auto last = std::find(t_unheld.rbegin(), t_unheld.rend(), unheld_);
        if (last != t_unheld.rend())
            t_unheld.erase(std::next(last).base());
    }
}

bool SXN_AcquireInsideCallback(SxnChan* psChan)
{
    if (t_callbacks.ulDepth > 0)
        return true;
    uint32_t onEventThread = 0;
    return psChan->psDmaDrv != nullptr &&
           DVA_IsEventThread(psChan->psDmaDrv, &onEventThread) == ZNX_STATUS_OK && onEventThread != 0;
}

ZnxStatus SXN_AcquireMemsetModeCheck(SxnChan* psChan, const char* pszRoutine)
{
    uint32_t mode = 0;
    return memsetMode(psChan, pszRoutine, &mode);
}

bool SXN_AcquireCallbacksHoldBuffers(SxnChan* psChan)
{
    return psChan->sAcq.psRuns != nullptr && psChan->sAcq.psRuns->othersRunning(ownCallbacks(psChan));
}

bool SXN_AcquireCallbacksMayHoldBuffers(SxnChan* psChan)
{
    const SxnEventRuns* runs = psChan->sAcq.psRuns;
    return runs != nullptr && (psChan->sAcq.psRuns->rebuildBlockedInside(ownCallbacks(psChan)) ||
                               std::find(t_unheld.begin(), t_unheld.end(), runs) != t_unheld.end());
}

ZnxStatus SXN_AcquireStart(SxnChan* psChan, uint32_t ulOp, ZnxEventCallback pfnCallback)
{
    static const char* kR = "SXN_AcquireStart";
    // Inside a callback the start waits for no callback, and its commit's rebuild is judged possible
    // before the run ends: from that judgement to the rebuild no callback of the channel begins (it
    // would hold a buffer the rebuild frees, and the build would refuse after the run has ended).
    std::optional<SxnCallbackHold> inside;
    if (SXN_AcquireInsideCallback(psChan))
        inside.emplace(psChan);
    SxnRunEnded ended;
    StartResuming resuming(psChan);
    // What refuses the start whatever its commit does is asked before the current run ends: a
    // close under way, a start without a commit and no ring to arm, a memset mode it cannot apply.
    {
        SxnRingGuard ring(psChan);
        ended = runEndedLocked(psChan);
        resuming.begin(ended.running);
        uint32_t mode = 0;
        ZnxStatus refused = ZNX_STATUS_OK;
        if (psChan->sAcq.ulStartsRefused)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_HANDLE, "Channel is Closing");
        // Without a commit the ring is the one the run will take.
        if (ulOp != ZNX_START && (refused = ringRefusal(psChan, kR)) != ZNX_STATUS_OK)
            return refused;
        // With a commit the mode is the one it applies (the commit refuses a mode it cannot apply).
        if ((refused = memsetMode(psChan, kR, &mode)) != ZNX_STATUS_OK)
            return refused;
        if (psChan->sBuffers.psFirst != nullptr && SXN_RingStateAllHeld(psChan->sBuffers))
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY, "Every ZHC Buffer is Held by the Client");
        // The start's commit of values the board refuses, or of a ring that cannot be built.
        if (ulOp == ZNX_START && (refused = SXN_ParameterCommitJudge(psChan)) != ZNX_STATUS_OK)
            return refused;
    }
    // The current run ends first, as a stop ends it (waiting for its records outside a callback).
    ZnxStatus st = SXN_AcquireStopAbort(psChan, ZNX_ABORT);
    if (st != ZNX_STATUS_OK)
        return SXN_Fail(psChan->psErrInfo, kR, st,
                        "Acquisition NOT Started : the Running Acquisition could not be Stopped (%d)",
                        static_cast<int>(st));
    // The commit may rebuild the buffers: the callbacks running now return first, none begins.
    SxnCallbackHold hold(psChan);
    SxnRingGuard ring(psChan);
    SxnAcq& a = psChan->sAcq;
    // A close has begun: the run would outlive the ring the close frees.
    if (a.ulStartsRefused)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_HANDLE, "Channel is Closing");
    // A run begun since the stop above (a callback's start, or another thread's, while this one
    // waited for the callbacks) ends here as a stop inside a callback ends it, waiting for nothing
    // (its records follow, to its callback): the engine is off before the ring is armed again.
    // That run, not the one the stop ended, is what a refusal below takes up again.
    if (a.ulRingArmed && psChan->psRegs != nullptr) {
        ended = runEndedLocked(psChan);
        resuming.begin(ended.running);
        SXN_RingDisarm(psChan);
        // The run begun meanwhile ends whatever the board answers: its credits go, its pause begins.
        if ((st = engineOffLocked(psChan)) != ZNX_STATUS_OK)
            return startFailedLocked(psChan, kR, st);
        uint64_t endedNs = 0;
        VHL_TimeNsGet(&endedNs);
        if (a.psRuns != nullptr)
            a.psRuns->beginPause(endedNs);
    }
    // Every judgement made before the stop is made again here, under the ring lock and the hold of
    // the callbacks: another thread may have set values without a commit, got the last buffer or
    // released one while the stop waited. A start refused here leaves the run the stop ended going on.
    // The commit judges the values as they are now by its own trial before it changes anything (they
    // may need a rebuild now where they needed none before the stop); a rebuild the machine fails
    // (memory, page locks) leaves the old ring in force.
    // A client holding every buffer refuses the start before its commit, as before the stop: a start
    // refused applies none of the values set without a commit.
    if (psChan->sBuffers.psFirst != nullptr && SXN_RingStateAllHeld(psChan->sBuffers))
        return resumeLocked(
            psChan, ended,
            SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY, "Every ZHC Buffer is Held by the Client"));
    if (ulOp == ZNX_START && (st = SXN_ParameterSet(psChan->ulHandle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT,
                                                    nullptr)) != ZNX_STATUS_OK)
        return resumeLocked(psChan, ended, st);
    // What the start can fail on is asked before the run begins: a start that fails begins none,
    // and the events after it stay the pause's (and its callback's).
    SxnBufferRing& r = psChan->sBuffers;
    if ((st = ringRefusal(psChan, kR)) != ZNX_STATUS_OK)
        return resumeLocked(psChan, ended, st);
    uint32_t mode = 0;
    if ((st = memsetMode(psChan, kR, &mode)) != ZNX_STATUS_OK)
        return resumeLocked(psChan, ended, st);
    ZHC_Buffer* start = r.psStart;
    // Asked again of the ring the commit leaves (a rebuild's).
    if (SXN_RingStateAllHeld(r))
        return resumeLocked(
            psChan, ended,
            SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY, "Every ZHC Buffer is Held by the Client"));
    if ((st = setBufferValid(psChan, 1)) != ZNX_STATUS_OK)
        return st;
    SxnParamStore& s = psChan->sParams;
    // From here on the start is not refused: the run it ended is not taken up again.
    resuming.end();
    a.pfnUserCallback = pfnCallback;
    a.pvEventContext = reinterpret_cast<void*>(s.sApplied.ullEventContext);
    // Asked before the new run begins: the records the driver still holds belong to the runs and
    // pauses before it, and a stop inside a callback did not wait for them.
    const bool earlierCallbacks = a.psRuns->callbackPending();
    // With the new callback a new run begins: the events raised from now on are its own; those
    // raised before go to the pause (or run) they were raised in.
    uint64_t now = 0;
    VHL_TimeNsGet(&now);
    a.psRuns->beginRun(now, pfnCallback, a.pvEventContext);
    SXN_RingStateStart(r);
    // The board's path runs through the buffers of the run only: those the client holds lie off it.
    start = r.psNextFill;
    if (!SXN_RingStateChain(r, s.sApplied.ulAcqContinuous == 1))
        return startFailedLocked(psChan, kR, ZNX_STATUS_BAD_PARAMETER, "Last Instruction Not Found");
    if ((st = ZHC_RiscCodeFlush(r.psFirst, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return startFailedLocked(psChan, kR, st);
    if (mode != ZNX_ACQ_BUFFER_MEMSET_NONE) {
        ZHC_Buffer* b = start;
        for (uint32_t i = 0; i < r.ulCount; ++i, b = b->psNext) {
            while (b->ulOwner == kSxnOwnHeld)
                b = b->psNext;
            ZHC_Buffer* position = b;
            ZHC_BufferMemset(&position, static_cast<uint8_t>(s.sToApply.ulAcqBufferMemsetValue),
                             psChan->psErrInfo);
        }
    }
    SxnSoftwareRegisters* regs = psChan->psRegs;
    if ((st = VHL_SpinLockAcquire(regs->psLock, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return startFailedLocked(psChan, kR, st);
    regs->aulWanted[kDma40008] = static_cast<uint32_t>(start->ullFirstInstrPhys);
    regs->aulWanted[kDma4000C] = static_cast<uint32_t>(start->ullFirstInstrPhys >> 32);
    regs->aulWanted[kDma40000] |= 0x10001u;
    // An image credit for each buffer of the run.
    regs->aulWanted[kDma18104] = r.ulCount * std::max(s.sApplied.ulAcqImagesPerBuffer, 1u);
    a.ulStartCredits = 1;
    SXN_RegMarkChanged(regs, kDma40008);
    SXN_RegMarkChanged(regs, kDma4000C);
    SXN_RegMarkChanged(regs, kDma18104);
    VHL_SpinLockRelease(regs->psLock, psChan->psErrInfo);
    // Check-and-wait drops what the driver still holds (a waiter would take a record of the last
    // run). With a callback, or while an earlier run or pause with a callback is not over (a start
    // inside a callback waits for nothing), every record reaches the run or pause it was raised
    // in: nothing is dropped, and the event thread drops those of the runs without one.
    if (pfnCallback == nullptr && !earlierCallbacks &&
        (st = DVA_DeviceControl(psChan->psDmaDrv, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr)) != ZNX_STATUS_OK)
        return startFailedLocked(psChan, kR, st);
    // The events kept for check-and-wait were raised in the runs and pauses before: nobody's now.
    SXN_AcquireHeldEventsDrop(psChan);
    // Looked up before the merge lock, which is taken after the global lock.
    const bool partner = SXN_MergeMasterOpen(psChan);
    if (VHL_SpinLockAcquire(a.psMergeLock, psChan->psErrInfo) == ZNX_STATUS_OK) {
        mergeStart(psChan, partner);
        VHL_SpinLockRelease(a.psMergeLock, psChan->psErrInfo);
    }
    VHL_TimeNsGet(&a.ullStartTimeNs);
    SXN_RingArm(psChan);
    if ((st = SXN_RegistersCommit(psChan)) != ZNX_STATUS_OK)
        return startFailedLocked(psChan, kR, st);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireStopAbort(SxnChan* psChan, uint32_t ulOp)
{
    SxnAcq& a = psChan->sAcq;
    uint64_t now = 0;
    bool callback = false;
    uint64_t ended = 0;
    {
        SxnRingGuard ring(psChan);
        // Buffer-ready events of this run that the event thread has not dispatched yet are dropped.
        SXN_RingDisarm(psChan);
        ZnxStatus st = setBufferValid(psChan, 1);
        if (st != ZNX_STATUS_OK)
            return st;
        if (psChan->psRegs == nullptr)
            return ZNX_STATUS_OK;
        if (ulOp != ZNX_STOP && ulOp != ZNX_ABORT)
            return ZNX_STATUS_BAD_PARAMETER;
        st = engineOffLocked(psChan);
        if (st != ZNX_STATUS_OK || psChan->psDmaDrv == nullptr || a.psRuns == nullptr)
            return st;
        // The engine is off and the board has raised every event of the run: the run ends now, and
        // what the board raises from now on belongs to the pause after it. Under the same hold of
        // the ring lock as the engine's stop: a start on another thread in between would begin a
        // run that this stop, which found the one before, must not end.
        VHL_TimeNsGet(&now);
        SxnEventRuns& runs = *a.psRuns;
        callback = runs.currentCallback() != nullptr;
        ended = runs.beginPause(now);
    }
    SxnEventRuns& runs = *a.psRuns;
    // The callbacks running on the channel now (on whichever thread), and any that has taken its
    // ticket but not yet found the run over: the stop waits for them.
    const uint64_t runningNow = runs.ticketsIssued();
    if (!callback) {
        // Check-and-wait: the events still queued in the driver are dropped. With nobody waiting
        // the event thread would take them one by one and block on each. (A hand-over left from
        // the pause before a run with a callback was completed by its start.) Not while an earlier
        // run or pause with a callback is unfinished (a start or stop inside a callback waits for
        // nothing): its records still reach its callback, and the event thread drops the others.
        if (!runs.callbackPending())
            DVA_DeviceControl(psChan->psDmaDrv, DVA_CTL_CLEAR_EVENT_QUEUE, nullptr);
        // A callback that took its event while the run still had one (the handler was cleared
        // since) is waited for all the same, outside the callbacks, and so is a record the event
        // thread had taken before the clear (of an earlier run with a callback) and a merged event
        // a partner's thread completes for such a run: the events kept for check-and-wait stay
        // kept, for check-and-waits after the stop.
        // Those records come as the stop's own do: a bounded number one call each, the rest folded.
        if (!SXN_AcquireInsideCallback(psChan)) {
            const uint64_t wait = runs.waitBegins(now, now);
            syncThreadBefore(psChan, now);
            syncMergePartnersBefore(psChan, now);
            runs.waitEnds(wait);
            runs.sealUpTo(ended);
            runs.awaitCallbacksBefore(runningNow);
            runs.awaitDeliveriesUpTo(ended);
        }
        return ZNX_STATUS_OK;
    }
    // Inside a callback the stop waits for nothing: the run's records still waiting follow the
    // callback, to the run's own callback, and no wait can wait for itself.
    if (SXN_AcquireInsideCallback(psChan))
        return ZNX_STATUS_OK;
    // Outside: the records raised before now reach the run (a bounded number of them one call
    // each, the rest folded by kind), and the callback running now returns. Nothing raised later,
    // and no run a callback begins meanwhile, is waited for.
    const uint64_t wait = runs.waitBegins(now, now);
    syncThreadBefore(psChan, now);
    syncMergePartnersBefore(psChan, now);
    runs.waitEnds(wait);
    runs.retireBefore(now, nullptr); // over already, unless the event thread has ended
    // The merged events of the runs it ended that the partners' threads have not completed by now
    // are nobody's: none reaches a callback after the stop has returned.
    runs.sealUpTo(ended);
    runs.awaitCallbacksBefore(runningNow);
    // And for a merged event of the run that a partner's thread decided to deliver before the run
    // was over, whose callback may have begun only now.
    runs.awaitDeliveriesUpTo(ended);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireEventsStart(SxnChan* psChan)
{
    if (psChan->psDmaDrv == nullptr)
        return ZNX_STATUS_OK;
    ZnxStatus st = DVA_EventThreadStart(psChan->psDmaDrv, "", SXN_AcquireEvent, psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    return DVA_EventThreadIdleSet(psChan->psDmaDrv, SXN_AcquireEventIdle);
}

uint32_t SXN_AcquireCallbackCount(const SxnChan* psChan)
{
    for (uint32_t i = t_callbacks.ulCount; i-- > 0;)
        if (t_callbacks.asCall[i].psChan == psChan)
            return t_callbacks.asCall[i].ulCount;
    return 0;
}

void SXN_AcquireEventIdle(DVA_Drv*, void* pvUser, uint64_t ullCaughtUpNs)
{
    auto* c = static_cast<SxnChan*>(pvUser);
    if (c == nullptr || c->sAcq.psRuns == nullptr)
        return;
    // What a handler set took back from check-and-wait was raised before anything still to come,
    // and so were the frame ends held for a run that has ended since (a stop waits for them here).
    deliverWithdrawn(c);
    handOverWaiting(c);
    // Every record raised before ullCaughtUpNs has been handed over (or waits behind a frame end
    // whose fill is to come): the runs that ended by then are over, and what they folded goes out
    // now.
    std::vector<SxnDelivery> folds;
    c->sAcq.psRuns->retireBefore(retireUpTo(c, ullCaughtUpNs), &folds);
    deliverFolds(c, folds);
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
    // The mask, read under the parameter lock: a commit on another thread rewrites the settings.
    uint32_t mask = 0;
    if (VHL_SpinLockAcquire(psChan->sParams.psLock, nullptr) == ZNX_STATUS_OK) {
        mask = psChan->sParams.sToApply.ulIntrptMask;
        VHL_SpinLockRelease(psChan->sParams.psLock, nullptr);
    }
    if (!(mask & ZNX_INTRPT_GLOBAL_ENABLE))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "Polled Mode Acquisition requires interrupts to be enabled");
    // Only the channel's event thread hands events over: a wait on that thread (a callback of the
    // channel, or a merged callback on it) would wait for itself, and every stop and close after it.
    // A wait on the thread of a channel merging into it would hold every stop and close of the
    // channel (they wait for that thread) until an event came.
    if (timeout != 0 && onThreadStopsWaitFor(psChan))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY,
                        "Check & Wait cannot Wait on an Event Thread the Channel's Stop waits for");
    // Each event kept goes to one caller, oldest first; callers waiting at once take them in turn,
    // none displaced, and a close ends every wait.
    uint32_t bits = 0;
    switch (psChan->sAcq.psHeld->take(
        timeout != 0, [psChan] { return SxnChanRef::closing(psChan); }, &bits)) {
    case SxnHeldEvents::Taken::Closing:
        return ZNX_STATUS_BAD_HANDLE;
    case SxnHeldEvents::Taken::Event:
        if (pulBits)
            *pulBits = bits;
        return ZNX_STATUS_OK;
    case SxnHeldEvents::Taken::None:
        break;
    }
    *pulBits = 0;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireEventHandlerSet(SxnChan* psChan, ZnxEventCallback pfnCallback)
{
    SxnRingGuard ring(psChan);
    psChan->sAcq.pfnUserCallback = pfnCallback;
    if (psChan->sAcq.psRuns != nullptr)
        psChan->sAcq.psRuns->setCallback(pfnCallback);
    // The events kept for check-and-wait go to the new callback instead, on the event thread, which
    // is woken for them if it waits for the driver: until they are out it is not caught up, so a
    // stop after this call waits for them. (Under the ring lock, under which a stop begins.)
    // Those of a run or pause that is over are nobody's.
    if (pfnCallback != nullptr && psChan->sAcq.psHeld != nullptr && psChan->sAcq.psRuns != nullptr &&
        psChan->sAcq.psHeld->withdraw(psChan->sAcq.psRuns->currentId()) && psChan->psDmaDrv != nullptr)
        DVA_EventThreadWake(psChan->psDmaDrv);
    return ZNX_STATUS_OK;
}

// The buffer status the event thread sets: filled by a frame (the make-ready step processes it).
constexpr uint32_t kBufferDelivered = 2;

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
    SxnBufferRing& r = psChan->sBuffers;
    if (r.psNextUser == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Next ZHC Buffer Pointer NOT Set");
    // In blocking mode the board writes no buffer the client holds: while it runs, one it has not
    // filled in this run yet (a get that ran ahead of its fill) is not handed out, as the board
    // would write it under its holder.
    // So too while a start that found the run going waits for its stop: a start refused after it
    // takes the run up again.
    const bool onlyFilled = psChan->sParams.sApplied.ulAcqBlocking == 1 &&
                            (psChan->sAcq.ulRingArmed != 0 || psChan->sAcq.ulStartsResuming != 0);
    ZHC_Buffer* next = SXN_RingStateNextGet(r, onlyFilled);
    if (next == nullptr)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Next ZHC Buffer NOT Yet Filled");
    SXN_RingStateTake(next);
    *ppsBuffer = next;
    psChan->sAcq.psLastHanded = *ppsBuffer;
    SXN_MakeBufferReady(psChan, *ppsBuffer);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_AcquireBufferGet(SxnChan* psChan, uint64_t* pullOut)
{
    SxnRingGuard ring(psChan);
    ZHC_Buffer* psBuffer = nullptr;
    const ZnxStatus st = SXN_AcquireZhcBufferGet(psChan, &psBuffer);
    if (st == ZNX_STATUS_OK && pullOut != nullptr && psBuffer != nullptr) {
        pullOut[0] = reinterpret_cast<uint64_t>(SXN_ZhcBufferData(psBuffer));
        pullOut[1] = SXN_ZhcBufferContext(psBuffer);
    }
    return st;
}

bool SXN_AcquireBufferInRing(SxnChan* psChan, const ZHC_Buffer* psBuffer)
{
    return inRing(psChan->sBuffers, psBuffer);
}

namespace {

// Under the ring lock, in blocking mode: the released buffers at the end of the board's credits go
// back to it in ring order, each one's image slots with it. A buffer not yet released there (filled
// and waiting to be got, or held) holds the others back: the board fills in ring order, and a
// credit given past it would let the board write it.
void giveBackReleased(SxnChan* psChan, ErrInfo* psErr)
{
    const SxnParamStore& s = psChan->sParams;
    if (s.sApplied.ulAcqBlocking != 1)
        return;
    const uint32_t k = SXN_RingStateGiveBack(psChan->sBuffers);
    if (k > 0 && psChan->psRegs) {
        if (VHL_SpinLockAcquire(psChan->psRegs->psLock, psErr) == ZNX_STATUS_OK) {
            const uint32_t slots = k * s.sApplied.ulAcqImagesPerBuffer;
            for (uint32_t i = 0; i < slots; ++i)
                DVA_RegWrite(psChan->psDmaDrv, DVA_REGOP_WRITE32, 0x18108, 0);
            DVA_RegFlushLocked(psChan->psDmaDrv);
            VHL_SpinLockRelease(psChan->psRegs->psLock, psErr);
        }
    }
}

} // namespace

ZnxStatus SXN_AcquireBufferRelease(SxnChan* psChan, ZHC_Buffer* psBuffer)
{
    static const char* kR = "SXN_AcquireBufferRelease";
    SxnRingGuard ring(psChan);
    SxnBufferRing& r = psChan->sBuffers;
    // No buffer named: the fill a get hands out now (got or not), else the one the last get handed
    // out.
    if (psBuffer == nullptr) {
        ZHC_Buffer* next = r.psNextUser;
        psBuffer = next != nullptr && (next->ulOwner == kSxnOwnFilled || next->ulOwner == kSxnOwnHeld)
                       ? next
                       : psChan->sAcq.psLastHanded;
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
    uint32_t mode = 0;
    if ((st = memsetMode(psChan, kR, &mode)) != ZNX_STATUS_OK)
        return st;
    if (psBuffer == psChan->sAcq.psLastHanded)
        psChan->sAcq.psLastHanded = nullptr;
    const SxnParamStore& s = psChan->sParams;
    // Cleared only once the board is done with it: a buffer handed out before its fill (in
    // free-running mode, or after a stop) may be being written still, and so may one filled before
    // a start re-armed the ring (the start clears the ring itself in this mode).
    const bool held = psBuffer->ulOwner == kSxnOwnFilled || psBuffer->ulOwner == kSxnOwnHeld;
    if (mode == ZNX_ACQ_BUFFER_MEMSET_ALWAYS && held && SXN_RingStateFilledThisRun(r, psBuffer))
        ZHC_BufferMemset(&psBuffer, static_cast<uint8_t>(s.sToApply.ulAcqBufferMemsetValue),
                         psChan->psErrInfo);
    if (held)
        ZHC_BufferStatusSet(psBuffer, 4, psChan->psErrInfo);
    SXN_RingStateRelease(r, psBuffer, s.sApplied.ulAcqBlocking == 1, psChan->sAcq.ulRingArmed != 0);
    giveBackReleased(psChan, psChan->psErrInfo);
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

namespace {

// Whether the channel's DMA engine is off, so that its buffers may go (else why not, as a status).
ZnxStatus engineOff(SxnChan* psChan, const char* kR)
{
    uint32_t acqStatus = 0;
    ZnxStatus st = SXN_AcqStatusRead(psChan, &acqStatus);
    if (st != ZNX_STATUS_OK)
        return st;
    if (acqStatus == ZNX_ACQ_STATUS_IN_PROGRESS || psChan->sAcq.ulRingArmed)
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
    return ZNX_STATUS_OK;
}

} // namespace

ZnxStatus SXN_AcquireUnlock(SxnChan* psChan, void* pvAddress)
{
    static const char* kR = "SXN_AcquireUnlock";
    // Refused at once while the engine runs; asked again below, once the callbacks the unlock waited
    // for have returned (one may have started the channel) and under the ring lock, under which a
    // start arms the ring and turns the engine on.
    ZnxStatus st = ZNX_STATUS_OK;
    {
        SxnRingGuard ring(psChan);
        if ((st = engineOff(psChan, kR)) != ZNX_STATUS_OK)
            return st;
    }
    SxnCallbackHold hold(psChan);
    SxnRingGuard ring(psChan);
    if ((st = engineOff(psChan, kR)) != ZNX_STATUS_OK)
        return st;
    if (SXN_AcquireCallbacksHoldBuffers(psChan))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BUSY,
                        "Cannot Unlock Buffers Whilst an Event Callback of the Channel Runs");
    SxnBufferRing& r = psChan->sBuffers;
    if (pvAddress == nullptr) {
        SXN_RingDisarm(psChan);
        setBufferValid(psChan, 0);
        SXN_RingStateForget(r);
        r.psStart = nullptr;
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
    // No buffer at that address: nothing changes (the ring stays as it was), and the caller hears so.
    if (match == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    SXN_RingDisarm(psChan);
    setBufferValid(psChan, 0);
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

namespace {

// Under the ring lock and the user-lock list's lock: whether a capture buffer of the ring lies in
// the user-locked region that begins at `ullAddress` (its blocks' pages are that region's).
bool ringInUserRegion(SxnChan* psChan, uint64_t ullAddress)
{
    uint64_t end = 0;
    for (DVA_BufferList* n = psChan->psUserLocks; n != nullptr; n = n->psNext)
        if (n->psDvaBuffer && n->psDvaBuffer->psDvaLock &&
            n->psDvaBuffer->psDvaLock->ullAddress == ullAddress)
            end = ullAddress + n->psDvaBuffer->psDvaLock->ullSize;
    const ZHC_Buffer* first = psChan->sBuffers.psFirst;
    if (end == 0 || first == nullptr)
        return false;
    const ZHC_Buffer* b = first;
    do {
        for (uint32_t j = 0; j < b->ulBlockCount && j < 2; ++j) {
            const DVA_Lock* lk = b->apsData[j] ? b->apsData[j]->psDvaLock : nullptr;
            if (lk && lk->ullAddress < end && lk->ullAddress + lk->ullSize > ullAddress)
                return true;
        }
        b = b->psNext;
    } while (b != nullptr && b != first);
    return false;
}

} // namespace

ZnxStatus SXN_AcquireUserUnlock(SxnChan* psChan, const SxnUserRegion* psRegion)
{
    if (psRegion == nullptr)
        return SXN_Fail(psChan->psErrInfo, "SXN_AcquireUserUnlock", ZNX_STATUS_BAD_VALUE,
                        "Invalid User Buffer Structure (Null Pointer)");
    // The ring lock first, as a rebuild takes them: the ring cannot be built into the region meanwhile.
    SxnRingGuard ring(psChan);
    ZnxStatus st = VHL_SpinLockAcquire(psChan->psUserLockLock, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    // The board writes into the ring's buffers whenever the channel runs: their memory stays locked
    // until the ring goes (ZNX_UNLOCK, a rebuild elsewhere or the close).
    if (ringInUserRegion(psChan, psRegion->ullAddress))
        st = SXN_Fail(psChan->psErrInfo, "SXN_AcquireUserUnlock", ZNX_STATUS_BUSY,
                      "Cannot Unlock User Memory that holds Capture Buffers");
    else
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

namespace {

// Under the global lock: the channel open now with core number ulMaster (the one a set of
// ZNX_MERGE_MASTER would name), NULL for none.
SxnChan* openWithNumberLocked(const SxnChan* psChan, uint32_t ulMaster)
{
    SxnChan* m = nullptr;
    for (SxnChan* c : gapsSxnChan)
        if (c != nullptr && c != psChan && c->ulBuilt && !c->ulClosing && c->sAcq.ulCoreHandle == ulMaster)
            m = c;
    return m;
}

// Under the global lock: the master the settings name, as handles are named, while it is open;
// NULL for none, or for one that has closed since (the channel is unmerged in effect).
SxnChan* openOfHandleLocked(uint32_t ulHandle)
{
    SxnChan* m = ulHandle != 0 ? SXN_ChanOfHandleLocked(ulHandle) : nullptr;
    return m != nullptr && m->ulBuilt && !m->ulClosing ? m : nullptr;
}

SxnChan* namedMasterLocked(const SxnLogical& s)
{
    return s.ulMergeMaster != 0 ? openOfHandleLocked(s.ulMergeMasterHandle) : nullptr;
}

} // namespace

namespace {

// Under the global lock: the open masters the channel names, asked for, to apply, or kept by a set
// or start in progress that puts them back if it is refused (SxnMergeMastersKept): every one of them
// may be the channel's master once that set or commit is over. Returns how many it wrote.
constexpr uint32_t kNamesPerChannel = 4;
uint32_t mastersNamedLocked(const SxnChan* c, SxnChan* (&out)[kNamesPerChannel])
{
    uint32_t n = 0;
    for (SxnChan* m : {namedMasterLocked(c->sParams.sRequested), namedMasterLocked(c->sParams.sToApply),
                       openOfHandleLocked(c->sParams.aulMergeMasterKept[0]),
                       openOfHandleLocked(c->sParams.aulMergeMasterKept[1])})
        if (m != nullptr)
            out[n++] = m;
    return n;
}

// Under the global lock: whether naming the open channel `m` as master closes a cycle of masters.
// Every master named along the way counts (see mastersNamedLocked), so that no commit of either
// kind, nor a refused one putting back what it had, can close one later.
bool formsCycleLocked(const SxnChan* psChan, SxnChan* m)
{
    const SxnChan* seen[kSxnMaxChannels] = {};
    uint32_t seenCount = 0;
    SxnChan* todo[kNamesPerChannel * kSxnMaxChannels + 1] = {m};
    uint32_t n = m != nullptr ? 1 : 0;
    while (n > 0) {
        SxnChan* c = todo[--n];
        if (c == psChan)
            return true;
        // Each open channel once (there are at most kSxnMaxChannels of them).
        if (std::find(seen, seen + seenCount, c) != seen + seenCount || seenCount == kSxnMaxChannels)
            continue;
        seen[seenCount++] = c;
        SxnChan* next[kNamesPerChannel] = {};
        for (uint32_t i = 0, count = mastersNamedLocked(c, next); i < count; ++i)
            todo[n++] = next[i];
    }
    return false;
}

// Under the global lock: whether the open channel `m` already has the most partners a master takes
// (another channel naming it would wait outside its group for ever), this channel aside.
bool groupFullLocked(const SxnChan* psChan, const SxnChan* m)
{
    uint32_t partners = 0;
    for (SxnChan* c : gapsSxnChan) {
        if (c == nullptr || c == psChan || c == m)
            continue;
        SxnChan* named[kNamesPerChannel] = {};
        const uint32_t count = mastersNamedLocked(c, named);
        if (std::find(named, named + count, m) != named + count)
            ++partners;
    }
    return partners >= kSxnMaxMergePartners;
}

} // namespace

ZnxStatus SXN_MergeMasterSet(SxnChan* psChan, uint32_t ulMaster)
{
    static const char* kR = "SXN_ParameterSet";
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_SYSTEM_FAILURE, "Failed to Take the Global Lock");
    SxnLogical& r = psChan->sParams.sRequested;
    // Checked and stored in one hold of the global lock, under which every other set reads this
    // channel's master: of two channels naming each other at once, the second sees the first.
    // A channel naming itself, or a number no open channel has, merges nothing.
    SxnChan* m = ulMaster != 0 && ulMaster != psChan->sAcq.ulCoreHandle
                     ? openWithNumberLocked(psChan, ulMaster)
                     : nullptr;
    const bool cycle = formsCycleLocked(psChan, m);
    const bool full = !cycle && m != nullptr && r.ulMergeMaster != ulMaster && groupFullLocked(psChan, m);
    if (!cycle && !full) {
        r.ulMergeMaster = ulMaster;
        // Named as handles are (its slot and open): a master closed since names nobody, and a
        // channel that gets its number later is not it.
        r.ulMergeMasterHandle = ulMaster != 0 && m != nullptr ? m->ulHandle : 0;
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    if (cycle)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Merge Master %u would make a Cycle of Merged Channels", ulMaster);
    if (full)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Merge Master %u has %u Partners already", ulMaster, kSxnMaxMergePartners);
    return ZNX_STATUS_OK;
}

SxnMergeMastersKept::SxnMergeMastersKept(SxnChan* psChan) : chan_(psChan)
{
    SxnParamStore& s = psChan->sParams;
    locked_ =
        g_psSxnGlobalLock != nullptr && VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) == ZNX_STATUS_OK;
    if (!locked_)
        return;
    std::copy(std::begin(s.aulMergeMasterKept), std::end(s.aulMergeMasterKept), before_);
    s.aulMergeMasterKept[0] = s.sRequested.ulMergeMaster != 0 ? s.sRequested.ulMergeMasterHandle : 0;
    s.aulMergeMasterKept[1] = s.sToApply.ulMergeMaster != 0 ? s.sToApply.ulMergeMasterHandle : 0;
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
}

SxnMergeMastersKept::~SxnMergeMastersKept()
{
    if (!locked_ || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return;
    std::copy(std::begin(before_), std::end(before_), chan_->sParams.aulMergeMasterKept);
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
}

bool SXN_MergeMasterOpen(SxnChan* psChan)
{
    if (g_psSxnGlobalLock == nullptr || VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) != ZNX_STATUS_OK)
        return false;
    const bool open = namedMasterLocked(psChan->sParams.sToApply) != nullptr;
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    return open;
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
    if (psChan->ulHandle == 0) {
        VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
        return;
    }
    // At most eight partners; later channels naming this master stay outside its group.
    for (uint32_t h = 1; h <= kSxnMaxChannels && a.ulMergePartnerCount < kSxnMaxMergePartners; ++h) {
        SxnChan* c = gapsSxnChan[h - 1];
        if (c == nullptr || c == psChan)
            continue;
        const uint32_t master = c->sParams.sToApply.ulMergeMasterHandle;
        if (master != 0 && master == psChan->ulHandle)
            a.aulMergePartners[a.ulMergePartnerCount++] = c->ulHandle;
    }
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
}

void SXN_AcquireEvent(DVA_Drv*, DvaEvent* psEvent, void* pvUser)
{
    auto* c = static_cast<SxnChan*>(pvUser);
    if (c == nullptr || psEvent == nullptr || c->sAcq.psRuns == nullptr)
        return;
    // What a handler set took back from check-and-wait was raised before this record, and so were
    // the frame ends held for a run that has ended since.
    deliverWithdrawn(c);
    handOverWaiting(c);
    DvaEvent record = *psEvent;
    const uint32_t original = record.ulInterruptBits;
    SxnEventRuns& runs = *c->sAcq.psRuns;
    // Every record raised before this one has been handed over (or waits behind a frame end): the
    // runs that ended before it was raised are over (their folds go out first), and a stop waiting
    // for them may return.
    std::vector<SxnDelivery> folds;
    runs.retireBefore(retireUpTo(c, record.ullIsrTime), &folds);
    deliverFolds(c, folds);
    DVA_EventThreadPassed(c->psDmaDrv, record.ullIsrTime);
    uint64_t stretch = 0;
    if (!runs.stretchOf(record.ullIsrTime, &stretch)) {
        // Raised in a run that is over already (before the channel's first pause): nobody's.
        if (original & ZNX_INTRPT_CXP_ERROR)
            SXN_CxpErrorRearm(c, psEvent);
        return;
    }
    SxnBufferRing& r = c->sBuffers;
    SxnFrameEndHold& hold = *c->sAcq.psFrameEnds;
    ZnxStatus st = ZNX_STATUS_OK;
    SxnRingGuard ring(c);
    const uint64_t epoch = c->sAcq.ullRingEpoch;
    // An event the board raised before this run began belongs to the run a stop ended: it fills no
    // buffer of this run. The board's buffer-captured signal is on whatever the client's mask asks
    // for (the ring's bookkeeping needs every fill), and so is its frame-lost signal (a lost frame's
    // frame end completes no fill); the client sees them only when its mask has them.
    const bool thisRun = record.ullIsrTime >= c->sAcq.ullStartTimeNs;
    const bool armedRun = c->sAcq.ulRingArmed && thisRun && r.psFirst;
    const uint32_t mask = c->sParams.sToApply.ulIntrptMask;
    const bool blocking = c->sParams.sApplied.ulAcqBlocking == 1;
    const bool filled = armedRun && (record.ulInterruptBits & ZNX_INTRPT_BUFFER_READY);
    bool booked = false;
    if (filled && r.psNextFill && bufferValid(c, &st) == 1 && st == ZNX_STATUS_OK &&
        ZHC_BufferClearProcFlags(r.psNextFill, nullptr) == ZNX_STATUS_OK) {
        ZHC_Buffer* b = SXN_RingStateFill(r, blocking);
        booked = true;
        ZHC_BufferStatusSet(b, kBufferDelivered, nullptr);
        b->ullWord2 = record.ullWord2;
        b->ullIsrTime = relative(record.ullIsrTime, c->sAcq.ullStartTimeNs);
        b->ullDpcTime = relative(record.ullDpcTime, c->sAcq.ullStartTimeNs);
        b->ullWarning = record.ullWord1;
        b->sEvent = record;
        // The fill used a credit: a buffer released meanwhile may now go back to the board.
        giveBackReleased(c, nullptr);
    }
    // A frame end that completes a fill of the run waits until that fill is booked: a get on it
    // finds its frame (in either mode). The records after it wait behind it, in order.
    const uint64_t awaited =
        armedRun ? hold.note(record, epoch, c->sParams.sApplied.ulAcqImagesPerBuffer, filled) : 0;
    const bool clientAll = (mask & ZNX_INTRPT_GLOBAL_ENABLE) != 0;
    if (!clientAll || !(mask & ZNX_INTRPT_BUFFER_READY))
        booked = false;
    // A buffer-ready bit that filled no buffer, or that the client did not ask for, hands none out
    // (to the callback, a waiter or a merge); nor does a frame-lost bit the library turned on for
    // its count beside the frame ends the client asked for, nor one raised before a commit took the
    // bit from the client and read after it.
    if (!booked)
        record.ulInterruptBits &= ~ZNX_INTRPT_BUFFER_READY;
    const bool clientLost = clientAll && (mask & ZNX_INTRPT_FRAME_LOST);
    if (!clientLost && ((clientAll && (mask & ZNX_INTRPT_FRAME_END)) ||
                        record.ullIsrTime < __atomic_load_n(&c->sAcq.ullOwnLostOffNs, __ATOMIC_ACQUIRE)))
        record.ulInterruptBits &= ~ZNX_INTRPT_FRAME_LOST;
    const bool waits = awaited != 0 || !hold.queue().empty();
    if (waits)
        hold.waiting = true;
    const MergeNames names = mergeNamesLocked(c);
    ring.unlock();
    if (waits)
        hold.queue().push_back(SxnPendingRecord{record, epoch, stretch, awaited});
    else
        handOver(c, &record, epoch, stretch, names);
    // This record's fill may release the frame ends waiting for it.
    if (!hold.queue().empty())
        handOverWaiting(c);
    if (original & ZNX_INTRPT_CXP_ERROR)
        SXN_CxpErrorRearm(c, psEvent);
}
