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
// The DMA child's event-thread handler.
void SXN_AcquireEvent(DVA_Drv* psDvaDrv, DvaEvent* psEvent, void* pvUser);
