// The per-channel lock of the capture-buffer ring: held briefly by the event thread's buffer
// bookkeeping, by buffer get, release and make-ready, and by every rebuild or unlock of the ring.
// It is never held while a client's callback runs: the buffers a callback holds are kept from a
// rebuild by the callback gate (sxn_event_runs).
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct SxnRingLock; // recursive: make-ready runs inside a get, a commit inside a start

ZnxStatus SXN_RingLockCreate(SxnRingLock** ppsLock);
void SXN_RingLockDestroy(SxnRingLock** ppsLock);

// Holds the channel's ring lock for its scope (nothing for a channel without one); the handlers of
// the reports made meanwhile run once the thread holds no lock of the library.
class SxnRingGuard {
public:
    explicit SxnRingGuard(SxnChan* psChan);
    ~SxnRingGuard();
    SxnRingGuard(const SxnRingGuard&) = delete;
    SxnRingGuard& operator=(const SxnRingGuard&) = delete;
    void unlock();

private:
    SxnRingLock* lock_;
};

// Under the ring lock: buffer-ready events stop counting for the ring as it is (a stop, a
// rebuild or an unlock), or start counting for a new run (a start). Events taken by the event
// thread before the change are dropped when they come to be dispatched.
void SXN_RingDisarm(SxnChan* psChan);
void SXN_RingArm(SxnChan* psChan);
// Whether an event whose bookkeeping saw ring generation `ullEpoch` may still hand a buffer out.
bool SXN_RingCurrent(const SxnChan* psChan, uint64_t ullEpoch);
