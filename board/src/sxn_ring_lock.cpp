// The per-channel ring lock, the generation of the ring that buffer-ready events belong to, and the
// generation (run or pause) that every event belongs to.
#include "sxn_ring_lock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "sxn_channel.h"

struct SxnRingLock {
    std::recursive_mutex mutex;
    std::atomic<uint32_t> urgent{0}; // urgent guards waiting for the lock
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

SxnRingGuard::SxnRingGuard(SxnChan* psChan, bool bUrgent) : lock_(psChan ? psChan->sAcq.psRingLock : nullptr)
{
    if (lock_ == nullptr)
        return;
    if (!bUrgent) {
        lock_->mutex.lock();
        return;
    }
    lock_->urgent.fetch_add(1);
    lock_->mutex.lock();
    lock_->urgent.fetch_sub(1);
}

void SXN_RingYield(SxnChan* psChan)
{
    SxnRingLock* lock = psChan->sAcq.psRingLock;
    while (lock != nullptr && lock->urgent.load() != 0)
        std::this_thread::yield();
}

SxnRingGuard::~SxnRingGuard()
{
    unlock();
}

void SxnRingGuard::unlock()
{
    if (lock_)
        lock_->mutex.unlock();
    lock_ = nullptr;
}

void SXN_RingDisarm(SxnChan* psChan)
{
    SxnAcq& a = psChan->sAcq;
    ++a.ullRingEpoch;
    a.ulRingArmed = 0;
    a.psLastHanded = nullptr;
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

namespace {
// A new generation whose events are those raised from now on.
void nextGeneration(SxnAcq& a, uint32_t ulActive)
{
    ++a.ullRunEpoch;
    a.ulRunActive = ulActive;
    a.ulFoldCount = 0; // events of the generation that ended reach nobody
    uint64_t now = 0;
    if (VHL_TimeNsGet(&now) == ZNX_STATUS_OK)
        a.ullRunBeginNs = now;
}
} // namespace

void SXN_RunBegin(SxnChan* psChan)
{
    nextGeneration(psChan->sAcq, 1);
}

void SXN_RunEnd(SxnChan* psChan)
{
    nextGeneration(psChan->sAcq, 0);
}

bool SXN_RunOfEvent(const SxnChan* psChan, uint64_t ullIsrTimeNs, uint64_t* pullRun)
{
    *pullRun = psChan->sAcq.ullRunEpoch;
    return ullIsrTimeNs >= psChan->sAcq.ullRunBeginNs;
}
