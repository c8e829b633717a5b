// The per-channel lock of the capture-buffer ring: held by the event thread's buffer bookkeeping
// and dispatch, by buffer get, release and make-ready, and by every rebuild or unlock of the ring.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct SxnRingLock; // a recursive lock: a user callback run under it may get and release buffers

ZnxStatus SXN_RingLockCreate(SxnRingLock** ppsLock);
void SXN_RingLockDestroy(SxnRingLock** ppsLock);

// Holds the channel's ring lock for its scope (nothing for a channel without one). An urgent guard
// (a stop's) goes before the event thread's next record: the thread, which takes the lock again
// right after each callback, would otherwise keep it from a stop for as long as records wait.
class SxnRingGuard {
public:
    explicit SxnRingGuard(SxnChan* psChan, bool bUrgent = false);
    ~SxnRingGuard();
    SxnRingGuard(const SxnRingGuard&) = delete;
    SxnRingGuard& operator=(const SxnRingGuard&) = delete;
    void unlock();

private:
    SxnRingLock* lock_;
};

// On the event thread, before it takes the ring lock for a record: lets urgent guards go first.
void SXN_RingYield(SxnChan* psChan);

// Under the ring lock: buffer-ready events stop counting for the ring as it is (a stop, a
// rebuild or an unlock), or start counting for a new run (a start). Events taken by the event
// thread before the change are dropped when they come to be dispatched.
void SXN_RingDisarm(SxnChan* psChan);
void SXN_RingArm(SxnChan* psChan);
// Whether an event whose bookkeeping saw ring generation `ullEpoch` may still hand a buffer out.
bool SXN_RingCurrent(const SxnChan* psChan, uint64_t ullEpoch);

// Under the ring lock: the generation of the events dispatched. A start begins a run (its events
// are those the board raises from now on); a stop ends it once the event thread has handed over
// the run's last events, and the events raised from then on belong to the pause until the next
// start. An event reaches the callback only while the generation it was raised in is current.
void SXN_RunBegin(SxnChan* psChan);
void SXN_RunEnd(SxnChan* psChan);
// The generation an event raised at `ullIsrTimeNs` belongs to, or false when it belongs to one
// that is over.
bool SXN_RunOfEvent(const SxnChan* psChan, uint64_t ullIsrTimeNs, uint64_t* pullRun);
