// The per-channel ring lock and the generation of the ring that buffer-ready events belong to.
#include "sxn_ring_lock.h"

#include <memory>
#include <mutex>
#include <new>

#include "sxn_channel.h"
#include "sxn_frame_end_hold.h"
#include "vhl_errinfo.h"

struct SxnRingLock {
    std::recursive_mutex mutex;
};

ZnxStatus SXN_RingLockCreate(SxnRingLock** ppsLock)
{
    if (ppsLock == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    std::unique_ptr<SxnRingLock> lock(new (std::nothrow) SxnRingLock);
    if (!lock)
        return ZNX_STATUS_NO_MEMORY;
    *ppsLock = lock.release(); // owned by the channel record until SXN_RingLockDestroy
    return ZNX_STATUS_OK;
}

void SXN_RingLockDestroy(SxnRingLock** ppsLock)
{
    if (ppsLock == nullptr)
        return;
    std::unique_ptr<SxnRingLock> lock(*ppsLock);
    *ppsLock = nullptr;
}

SxnRingGuard::SxnRingGuard(SxnChan* psChan) : lock_(psChan ? psChan->sAcq.psRingLock : nullptr)
{
    if (lock_ != nullptr) {
        lock_->mutex.lock();
        // The event thread needs the ring for every record: a client handler of a report made under
        // it runs once it is let go.
        VHL_ErrInfoDeferBegin();
    }
}

SxnRingGuard::~SxnRingGuard()
{
    unlock();
}

void SxnRingGuard::unlock()
{
    if (lock_ == nullptr)
        return;
    lock_->mutex.unlock();
    lock_ = nullptr;
    VHL_ErrInfoDeferEnd();
}

void SXN_RingDisarm(SxnChan* psChan)
{
    SxnAcq& a = psChan->sAcq;
    ++a.ullRingEpoch;
    a.ulRingArmed = 0;
    a.psLastHanded = nullptr;
    // Frame ends the event thread holds for fills of the run that ends here wait for none now: the
    // thread is woken for them if it waits for the driver, so a stop's wait for it covers them.
    if (a.psFrameEnds != nullptr && a.psFrameEnds->waiting.load() && psChan->psDmaDrv != nullptr)
        DVA_EventThreadWake(psChan->psDmaDrv);
}

void SXN_RingArm(SxnChan* psChan)
{
    SxnAcq& a = psChan->sAcq;
    ++a.ullRingEpoch;
    a.ulRingArmed = 1;
    a.psLastHanded = nullptr;
}

bool SXN_RingCurrent(const SxnChan* psChan, uint64_t ullEpoch)
{
    return psChan->sAcq.ulRingArmed != 0 && psChan->sAcq.ullRingEpoch == ullEpoch;
}
