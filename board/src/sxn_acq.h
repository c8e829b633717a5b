// Acquisition engine of a channel: start, stop, buffers handed out in ring order, events.
#pragma once

#include <cstdint>

#include "dva.h"
#include "vhl.h"
#include "zhd.h"

struct SxnChan;
struct SxnRingLock;
struct ZHC_Buffer;

// One entry of the merge area: events of one interrupt bit counted until every partner has it.
struct SxnMergeEntry {
    uint32_t ulCount;
    DvaEvent sEvent;
    uint64_t ullEpoch;    // the ring generation the master's bookkeeping saw for sEvent
    uint64_t ullRunEpoch; // the generation (run or pause) sEvent was raised in
};

constexpr uint32_t kSxnMaxMergePartners = 8;

// Events of one kind (one interrupt word) that a stop folded into one call of the callback.
struct SxnFold {
    uint32_t ulBits;
    uint32_t ulCount;
};
constexpr uint32_t kSxnMaxFolds = 16;

struct SxnAcq {
    // Created by the channel open, destroyed by the close.
    VhlAtomic* psZhcBufferValid;   // "psZhcBufferValid Flag"
    VhlSemaphore* psCheckWaitSem;  // "Check & Wait Semaphore"
    VhlSemaphore* psEventQueueSem; // "Event Queue Semaphore"
    VhlSpinLock* psMergeLock;      // "Channel Merge SpinLock"
    SxnRingLock* psRingLock;       // guards the ring and the three fields below (sxn_ring_lock)
    uint64_t ullRingEpoch;         // generation of the ring that buffer-ready events count for
    uint32_t ulRingArmed;          // 1 from a start until the next stop, rebuild or unlock
    ZHC_Buffer* psLastHanded;      // the buffer the last get handed out, until it is released
    // Also under the ring lock (sxn_ring_lock): the generation of the events dispatched, when it
    // began (events raised earlier belong to one that is over), and whether it is a run.
    uint64_t ullRunEpoch;
    uint64_t ullRunBeginNs;
    uint32_t ulRunActive;   // 1 from a start until a stop has handed over the run's last events
    uint32_t ulDraining;    // stops waiting for the event thread to hand over the run's last events
    uint32_t ulHandingOver; // the event thread waits for a check-and-wait caller to take an event
    // Also under the ring lock: the events of the run a stop waits for that the event thread has
    // taken but not yet handed over, folded by kind; the thread hands them over once it has caught
    // up with the driver, one call for each kind, so that a stop behind a slow callback waits for
    // a few calls and not for one call per waiting record.
    SxnFold asFolds[kSxnMaxFolds];
    uint32_t ulFoldCount;
    uint64_t ullDrainRun;   // the run the latest waiting stop found
    uint32_t ulCoreHandle;  // the core library's number for the channel (slot 25)
    ZnxEventCallback pfnUserCallback;
    void* pvEventContext;
    uint64_t ullStartTimeNs;
    uint32_t ulLastBits; // bits of the last event handed to check-and-wait
    SxnMergeEntry asMerge[32];
    uint32_t aulMergePartners[kSxnMaxMergePartners]; // handles of the partner channels
    uint32_t ulMergePartnerCount;
};

struct SxnUserRegion {
    uint64_t ullAddress;
    uint64_t ullLength;
};

ZnxStatus SXN_AcquireStart(SxnChan* psChan, uint32_t ulOp, ZnxEventCallback pfnCallback);
ZnxStatus SXN_AcquireStopAbort(SxnChan* psChan, uint32_t ulOp);
ZnxStatus SXN_AcquireCheckAnd(SxnChan* psChan, uint32_t ulOp, uint32_t* pulBits);
ZnxStatus SXN_AcquireEventHandlerSet(SxnChan* psChan, ZnxEventCallback pfnCallback);
ZnxStatus SXN_AcquireZhcBufferGet(SxnChan* psChan, ZHC_Buffer** ppsBuffer);
ZnxStatus SXN_AcquireBufferRelease(SxnChan* psChan, ZHC_Buffer* psBuffer);
ZnxStatus SXN_MakeBufferReady(SxnChan* psChan, ZHC_Buffer* psBuffer);
ZnxStatus SXN_ZhcBufferFind(SxnChan* psChan, void* pvAddress, ZHC_Buffer** ppsBuffer);
ZnxStatus SXN_AcquireUnlock(SxnChan* psChan, void* pvAddress);
ZnxStatus SXN_AcquireUserLock(SxnChan* psChan, const SxnUserRegion* psRegion);
ZnxStatus SXN_AcquireUserUnlock(SxnChan* psChan, const SxnUserRegion* psRegion);
ZnxStatus SXN_AcquireSoftwareTrigger(SxnChan* psChan, uint32_t ulOp);
// Whether naming ulMaster (a core handle) as this channel's merge master would close a cycle of
// masters: two channels would then take each other's merge locks in opposite orders.
bool SXN_MergeFormsCycle(SxnChan* psChan, uint32_t ulMaster);
// Whether the channel with core handle ulMaster already has the most merge partners a master
// takes (another channel naming it would wait outside its group for ever).
bool SXN_MergeGroupFull(SxnChan* psChan, uint32_t ulMaster);
// Refreshes the list of channels whose events merge into this one's (register steps).
void SXN_MergeGroupBuild(SxnChan* psChan);
// The DMA child's event-thread handler, and its handler for a thread that has caught up with the
// driver (it hands over the folded events).
void SXN_AcquireEvent(DVA_Drv* psDvaDrv, DvaEvent* psEvent, void* pvUser);
void SXN_AcquireEventIdle(DVA_Drv* psDvaDrv, void* pvUser);
// Whether a wait of this thread for the channel's event thread could wait for itself: on that
// thread, or inside a callback of the channel or of its merge master (whose ring lock the channel's
// event thread may need), on whichever thread it runs. The caller holds the ring lock.
bool SXN_AcquireWaitIsOwn(SxnChan* psChan);
// Within a callback of the channel on this thread: the number of events the call stands for (1,
// or the count of the events a stop folded into it); 0 outside its callbacks.
uint32_t SXN_AcquireCallbackCount(const SxnChan* psChan);
