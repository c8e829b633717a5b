// Acquisition engine of a channel: start, stop, buffers handed out in ring order, events.
#pragma once

#include <cstdint>

#include "dva.h"
#include "vhl.h"
#include "zhd.h"

struct SxnChan;
struct SxnRingLock;
struct ZHC_Buffer;

// One entry of the merge area: the events of one interrupt bit a channel raised in one run of its
// merge master, counted until every partner has it. Events pair only within the master's run they
// were raised in: a partner's thread may still bring those of a run the master has ended (and
// begun others since, from inside a callback, where a start waits for no thread).
struct SxnMergeEntry {
    uint64_t ullRunNs; // when that run of the master began; the entry is free while ulCount is 0
    uint32_t ulCount;
    DvaEvent sEvent;     // the master's own: its last event of the bit in that run
    uint64_t ullEpoch;   // the ring generation the master's bookkeeping saw for sEvent
    uint64_t ullStretch; // the run or pause sEvent was raised in (sxn_event_runs)
};

// The latest runs of a merge master whose events still pair: a merged event whose channels raised
// it in an older run (the master began this many runs since, none of them waiting for the
// partners' threads) is dropped.
constexpr uint32_t kSxnMergeRuns = 8;

constexpr uint32_t kSxnMaxMergePartners = 8;

class SxnEventRuns;
class SxnHeldEvents;
class SxnFrameEndHold;

struct SxnAcq {
    // Created by the channel open, destroyed by the close.
    VhlAtomic* psZhcBufferValid; // "psZhcBufferValid Flag"
    VhlSpinLock* psMergeLock;    // "Channel Merge SpinLock"
    SxnRingLock* psRingLock;     // guards the ring and the fields below up to ulStartsRefused
    // The runs and pauses of the events, their folds and the callback gate: what reaches which
    // callback, and what a stop waits for.
    SxnEventRuns* psRuns;
    // The events kept for check-and-wait (a run or pause without a callback).
    SxnHeldEvents* psHeld;
    // The frame ends held back until the board's fill of their frame is booked, and the records
    // behind them (the event thread's).
    SxnFrameEndHold* psFrameEnds;
    uint64_t ullRingEpoch;    // generation of the ring that buffer-ready events count for
    uint32_t ulRingArmed;     // 1 from a start until the next stop, rebuild or unlock
    ZHC_Buffer* psLastHanded; // the buffer the last get handed out, until it is released
    uint32_t ulStartsRefused; // the channel's close has begun: no start begins another run
    // Starts between the stop of the run they found and their answer: the run may go on (a start
    // refused after its stop takes it up again), so gets hand out what they would while it runs and
    // the start's commit leaves the board's image credits as they are (see writeIfNeeded).
    uint32_t ulStartsResuming;
    // 1 from a start's setting of the board's image slots (the buffers of its run) until its commit
    // writes them: while the ring is armed no other commit writes them (see writeIfNeeded).
    uint32_t ulStartCredits;
    // A commit last took the frame-lost bit from the client at this time (0: never): a frame-lost
    // record raised before it and read after is not the client's (the library keeps the signal on
    // beside the client's frame ends, for its count of frames). Stamped by the commit once the
    // board has the new mask (pending until then), read by the event thread (atomic builtins).
    uint64_t ullOwnLostOffNs;
    uint32_t ulOwnLostOffPending;
    uint32_t ulCoreHandle; // the core library's number for the channel (slot 25)
    ZnxEventCallback pfnUserCallback;
    void* pvEventContext;
    uint64_t ullStartTimeNs;
    SxnMergeEntry asMerge[32][kSxnMergeRuns];
    // As a merge master: when its latest runs began, oldest first (none yet: one run from 0).
    uint64_t aullMergeRunNs[kSxnMergeRuns];
    uint32_t ulMergeRuns;
    uint32_t aulMergePartners[kSxnMaxMergePartners]; // handles of the partner channels
    uint32_t ulMergePartnerCount;
};

struct SxnUserRegion {
    uint64_t ullAddress;
    uint64_t ullLength;
};

// A start (ZNX_START with its commit, ZNX_START_IMMEDIATELY without) and the calls beside it.
// - Callers: any thread, a callback of this or another channel included; gets, releases, sets
//   without commit and commits may run on other threads at the same time.
// - A start judges under the ring lock everything that refuses it (a close under way, the ring it
//   would arm, the memset mode, a client holding every buffer, its commit's trial), then ends the
//   run as a stop does: outside a callback it waits for the run's records and the callbacks running
//   (no lock of ours held meanwhile); inside one it waits for nothing.
// - After that wait, under the ring lock and with the channel's new callbacks held back, it judges
//   all of it again: what other threads did during the wait counts. A start refused there, or whose
//   rebuild the machine fails (memory, page locks: the old ring stays), takes the run it ended up
//   again (the one it found, or one another start began during its wait) on the same ring from where
//   the board was, with the buffers held and the fills waiting as they were; then it answers the
//   refusal. A client holding every buffer refuses it before its commit applies anything.
// - While a start that found the run going waits for its stop, a get in blocking mode hands out
//   only buffers the board has filled, as while the run goes on; releases wait for the ring lock.
ZnxStatus SXN_AcquireStart(SxnChan* psChan, uint32_t ulOp, ZnxEventCallback pfnCallback);
ZnxStatus SXN_AcquireStopAbort(SxnChan* psChan, uint32_t ulOp);
ZnxStatus SXN_AcquireCheckAnd(SxnChan* psChan, uint32_t ulOp, uint32_t* pulBits);
ZnxStatus SXN_AcquireEventHandlerSet(SxnChan* psChan, ZnxEventCallback pfnCallback);
// Under the ring lock: the events kept for check-and-wait are dropped (a start or a close ends
// the pause or run they were raised in; nobody takes them).
void SXN_AcquireHeldEventsDrop(SxnChan* psChan);
// The channel's close has begun: each check-and-wait waiting on it returns.
void SXN_AcquireCheckWaitsWake(SxnChan* psChan);
ZnxStatus SXN_AcquireZhcBufferGet(SxnChan* psChan, ZHC_Buffer** ppsBuffer);
// ZNX_BUFFER_GET: the next buffer's data address and context (pullOut[0], [1]; pullOut may be
// NULL), read under the ring lock that keeps the buffer alive.
ZnxStatus SXN_AcquireBufferGet(SxnChan* psChan, uint64_t* pullOut);
// Under the ring lock: whether psBuffer is a buffer of the channel's ring as it stands.
bool SXN_AcquireBufferInRing(SxnChan* psChan, const ZHC_Buffer* psBuffer);
ZnxStatus SXN_AcquireBufferRelease(SxnChan* psChan, ZHC_Buffer* psBuffer);
ZnxStatus SXN_MakeBufferReady(SxnChan* psChan, ZHC_Buffer* psBuffer);
ZnxStatus SXN_ZhcBufferFind(SxnChan* psChan, void* pvAddress, ZHC_Buffer** ppsBuffer);
ZnxStatus SXN_AcquireUnlock(SxnChan* psChan, void* pvAddress);
ZnxStatus SXN_AcquireUserLock(SxnChan* psChan, const SxnUserRegion* psRegion);
ZnxStatus SXN_AcquireUserUnlock(SxnChan* psChan, const SxnUserRegion* psRegion);
ZnxStatus SXN_AcquireSoftwareTrigger(SxnChan* psChan, uint32_t ulOp);
// A set of the channel's merge master (ulMaster, a core handle; 0 for none), asked for: refused
// with ZNX_STATUS_BAD_VALUE, nothing changed, when it would close a cycle of masters (two channels
// would take each other's merge locks in opposite orders; a channel whose master has closed names
// nobody, so no cycle goes through it) or when that master has the most partners already.
ZnxStatus SXN_MergeMasterSet(SxnChan* psChan, uint32_t ulMaster);
// For its lifetime, the merge masters the channel names when it begins (asked for, to apply) stay
// named for every other channel's merge set: a set or a start's judgement that changes them on the
// way and puts them back when it is refused then closes no cycle of masters, whatever another
// channel names meanwhile. Taken under the channel's parameter lock; nests.
class SxnMergeMastersKept {
public:
    explicit SxnMergeMastersKept(SxnChan* psChan);
    ~SxnMergeMastersKept();
    SxnMergeMastersKept(const SxnMergeMastersKept&) = delete;
    SxnMergeMastersKept& operator=(const SxnMergeMastersKept&) = delete;

private:
    SxnChan* chan_;
    bool locked_ = false;
    uint32_t before_[2] = {};
};
// Whether the merge master the channel's applied settings name is still open (it is a partner);
// one that names none, or a master that has closed, is a master itself.
bool SXN_MergeMasterOpen(SxnChan* psChan);
// Refreshes the list of channels whose events merge into this one's (register steps).
void SXN_MergeGroupBuild(SxnChan* psChan);
// The DMA child's event-thread handler, and its handler for a thread that has caught up with the
// driver (it hands over the folded events of the runs that are over).
void SXN_AcquireEvent(DVA_Drv* psDvaDrv, DvaEvent* psEvent, void* pvUser);
void SXN_AcquireEventIdle(DVA_Drv* psDvaDrv, void* pvUser, uint64_t ullCaughtUpNs);
// Starts the channel's event thread, once the open has built the channel.
ZnxStatus SXN_AcquireEventsStart(SxnChan* psChan);
// Whether this thread is inside a callback of the library (any channel, any board, merged or not)
// or on the channel's event thread: a call there waits for no event thread and no callback.
bool SXN_AcquireInsideCallback(SxnChan* psChan);
// Whether a rebuild of the channel's buffers must be refused: a callback of the channel other
// than this thread's own runs (its buffers would go under it).
bool SXN_AcquireCallbacksHoldBuffers(SxnChan* psChan);
// The same judged inside a callback, which cannot wait: also while another thread holds the
// channel's callbacks back (one may begin once it lets them go, before the rebuild is made), and
// within a hold of this thread's that could not hold them back (SxnCallbackHold).
bool SXN_AcquireCallbacksMayHoldBuffers(SxnChan* psChan);
// The buffer fill mode of the values to apply (ZNX_ACQ_BUFFER_MEMSET_MODE): 0, or its refusal reported
// for `pszRoutine`.
ZnxStatus SXN_AcquireMemsetModeCheck(SxnChan* psChan, const char* pszRoutine);
// For its scope, outside any callback: holds the channel's new callbacks back and waits for the
// running ones (a rebuild may follow). Inside a callback, where a wait could wait for itself, it
// waits for nothing: it holds new callbacks back only when no other callback of the channel runs
// and no other thread holds them, so that a rebuild judged possible there stays possible until it
// is made (the busy rule of the judge refuses one it could not hold for).
class SxnCallbackHold {
public:
    explicit SxnCallbackHold(SxnChan* psChan);
    ~SxnCallbackHold();
    SxnCallbackHold(const SxnCallbackHold&) = delete;
    SxnCallbackHold& operator=(const SxnCallbackHold&) = delete;

private:
    SxnEventRuns* runs_ = nullptr;
    const SxnEventRuns* unheld_ = nullptr; // inside a callback: callbacks it could not hold back
};
// Within a callback of the channel on this thread: the number of events the call stands for (1,
// or the count of the events a stop folded into it); 0 outside its callbacks.
uint32_t SXN_AcquireCallbackCount(const SxnChan* psChan);
