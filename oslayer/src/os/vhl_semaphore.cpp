// Counting semaphores with a maximum, and the rule that only one thread waits on a semaphore at a time.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "vhl_internal.h"
#include "vhl_os.h"

namespace {

// A count with a maximum, as a kernel semaphore keeps it. The epoch moves on each time
// a newer waiter displaces the recorded one, so the displaced waiter wakes without a
// count being handed out for it (a count released for it could go to anyone).
struct OsSemaphore {
    // Guards count and epoch. It is separate from the record's psThreadIdLock, which guards
    // ulWaitingThreadId; a front-end wait takes this one while holding the spin lock, never the
    // reverse.
    std::mutex lock;
    std::condition_variable changed;
    // Stays within 0..maximum: creation checks the start value, a signal or give-back stops at the
    // maximum, and a wait takes one only when the count is above 0.
    uint32_t count = 0;
    uint32_t maximum = 0;
    // Compared only for equality with the value a waiter took earlier, so the number itself has no
    // meaning.
    uint64_t epoch = 0;
};

// The record must not be NULL. The result is NULL when the record has no back end, and callers
// have to check for that.
OsSemaphore* osOf(VhlSemaphore* semaphore)
{
    return static_cast<OsSemaphore*>(semaphore->sOsSemaphore.hSem);
}

} // namespace

namespace vhl {

// Answers 0 without a back end; the semaphoreWait that follows then reports the missing handle
// itself.
uint64_t semaphoreEpoch(VhlSemaphore* semaphore)
{
    OsSemaphore* os = osOf(semaphore);
    if (os == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(os->lock);
    return os->epoch;
}

void semaphoreDisplaceWaiter(VhlSemaphore* semaphore)
{
    OsSemaphore* os = osOf(semaphore);
    if (os == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(os->lock);
        ++os->epoch;
    }
    // Wakes every waiter, because plain back-end waits share this condition variable: notify_one
    // could pick one of those, which would go back to sleep and leave the displaced waiter
    // blocked.
    os->changed.notify_all();
}

void semaphoreGiveBack(VhlSemaphore* semaphore)
{
    OsSemaphore* os = osOf(semaphore);
    if (os == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(os->lock);
        // A signal may have filled the semaphore since the count was taken. With a maximum of 1,
        // the waiter takes the count (0), a signal restores it (1), and the give-back then adds
        // nothing.
        if (os->count < os->maximum)
            ++os->count;
    }
    os->changed.notify_one();
}

// Waits until a count is there, the epoch differs from *epoch, or the time is up. A NULL epoch
// makes a plain wait that no newer waiter can end. Only bad parameters are reported; timeout and
// displacement come back as status alone.
ZnxStatus semaphoreWait(VhlSemaphore* semaphore, uint32_t timeoutMs, const uint64_t* epoch, ErrInfo* errInfo)
{
    if (semaphore == nullptr) {
        VHL_ErrInfoReport(errInfo, "VHL_DRV_SemaphoreWaitWithTimeout", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    OsSemaphore* os = osOf(semaphore);
    if (os == nullptr) {
        VHL_ErrInfoReport(errInfo, "VHL_DRV_SemaphoreWaitWithTimeout", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore->sOsSemaphore.hSem is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Evaluated with os->lock held, on entry and after each wake-up, so a spurious wake-up or a
    // count already taken by another thread just continues the wait.
    auto ready = [&] { return (epoch != nullptr && os->epoch != *epoch) || os->count > 0; };
    std::unique_lock<std::mutex> guard(os->lock);
    if (timeoutMs == VHL_INFINITE) {
        os->changed.wait(guard, ready);
    } else if (timeoutMs != 0) {
        // steady_clock is CLOCK_MONOTONIC: a change of the wall clock does not move the deadline.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The deadline is absolute, so wake-ups that find nothing ready do not lengthen the wait.
        // A timeout of 0 skips both waits and only tests the current state.
        os->changed.wait_until(guard, deadline, ready);
    }
    // Tested before the count: when both a displacement and a count are there, the count is left
    // for the newer waiter.
    if (epoch != nullptr && os->epoch != *epoch)
        return kDisplaced;
    if (os->count == 0)
        return ZNX_STATUS_TIMEOUT;
    --os->count;
    return ZNX_STATUS_OK;
}

} // namespace vhl

extern "C" {

// ---- back end ----

ZnxStatus VHL_DRV_SemaphoreCreate(VhlSemaphore* psSemaphore, ErrInfo* psErrInfo)
{
    if (psSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreCreate", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // As with a kernel semaphore, the maximum must be positive and the start within it.
    if (psSemaphore->ulMaximumCount == 0 || psSemaphore->ulInitialCount > psSemaphore->ulMaximumCount) {
        // No system call has failed here, so errno is set by hand before the report.
        errno = EINVAL;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Create Semaphore [%s]", psSemaphore->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    auto os = std::make_unique<OsSemaphore>();
    os->count = psSemaphore->ulInitialCount;
    os->maximum = psSemaphore->ulMaximumCount;
    // The record owns the object from here on, through a plain pointer; VHL_DRV_SemaphoreDestroy
    // takes it back and deletes it.
    psSemaphore->sOsSemaphore.hSem = os.release();
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_SemaphoreSignal(VhlSemaphore* psLclSemaphore, uint32_t ulCount, ErrInfo* psErrInfo)
{
    if (psLclSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreSignal", ZNX_STATUS_BAD_PARAMETER,
                          "psLclSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    OsSemaphore* os = osOf(psLclSemaphore);
    if (os == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreSignal", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore->sOsSemaphore.hSem is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    {
        // Comparing with the free room avoids the overflow that count + ulCount could have, and
        // the subtraction cannot wrap because count never passes maximum. With maximum 5 and count
        // 3, a signal of 2 gives 5, while a signal of 3 changes nothing and still returns OK.
        std::lock_guard<std::mutex> guard(os->lock);
        // A release that would pass the maximum is refused whole; the count stays and
        // the caller is not told (a semaphore already full has nothing to wake).
        if (ulCount > os->maximum - os->count)
            return ZNX_STATUS_OK;
        os->count += ulCount;
    }
    // One signal can add several counts, so all waiters get to look; those that find none left
    // sleep on.
    os->changed.notify_all();
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_SemaphoreWaitWithTimeout(VhlSemaphore* psSemaphore, uint32_t ulTimeoutMs,
                                           ErrInfo* psErrInfo)
{
    return vhl::semaphoreWait(psSemaphore, ulTimeoutMs, nullptr, psErrInfo);
}

ZnxStatus VHL_DRV_SemaphoreDestroy(VhlSemaphore* psSemaphore, ErrInfo* psErrInfo)
{
    if (psSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psSemaphore->sOsSemaphore.hSem == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SemaphoreDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore->sOsSemaphore.hSem is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Deletes the object on return. No thread may still be waiting on it or signalling it, as its
    // mutex and condition variable end here. The handle is cleared, so a second call gets
    // BAD_PARAMETER.
    std::unique_ptr<OsSemaphore> owned(osOf(psSemaphore));
    psSemaphore->sOsSemaphore.hSem = nullptr;
    return ZNX_STATUS_OK;
}

// ---- front end ----

ZnxStatus VHL_SemaphoreCreate(VhlSemaphore** ppsSemaphore, const char* pszName, uint32_t ulInitialCount,
                              uint32_t ulMaximumCount, ErrInfo* psErrInfo)
{
    if (ppsSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreCreate", ZNX_STATUS_BAD_PARAMETER, "ppsSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The caller's pointer must start as NULL, which keeps a live semaphore from being overwritten
    // and lost. It is set only after every step has succeeded, so it is still NULL after a
    // failure.
    if (*ppsSemaphore != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreCreate", ZNX_STATUS_BAD_PARAMETER,
                          "*ppsSemaphore is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(VhlSemaphore)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Semaphore [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* semaphore = static_cast<VhlSemaphore*>(block);
    vhl::setName(semaphore->szName, pszName);
    semaphore->ulInitialCount = ulInitialCount;
    semaphore->ulMaximumCount = ulMaximumCount;
    semaphore->ulWaitingThreadId = VHL_NO_THREAD;
    ZnxStatus status = VHL_SpinLockCreate(&semaphore->psThreadIdLock, "Thread ID Protection", psErrInfo);
    if (status == ZNX_STATUS_OK) {
        status = VHL_DRV_SemaphoreCreate(semaphore, psErrInfo);
        // Undoes the earlier step without reporting, so psErrInfo keeps the failure that caused
        // it.
        if (status != ZNX_STATUS_OK)
            VHL_SpinLockDestroy(&semaphore->psThreadIdLock, nullptr);
    }
    if (status != ZNX_STATUS_OK) {
        VHL_Free(&block);
        return status;
    }
    *ppsSemaphore = semaphore;
    return ZNX_STATUS_OK;
}

// Refuses counts that could never fit, namely 0 or more than the maximum. A count that merely does
// not fit now passes here and is dropped by the back end: with maximum 3 and count 2, a signal of
// 4 gives BAD_ARGUMENT, a signal of 2 gives OK and leaves the count at 2.
ZnxStatus VHL_SemaphoreSignal(VhlSemaphore* psSemaphore, uint32_t ulCount, ErrInfo* psErrInfo)
{
    if (psSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreSignal", ZNX_STATUS_BAD_PARAMETER, "psSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (ulCount == 0) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreSignal", ZNX_STATUS_BAD_ARGUMENT,
                          "Invalid Semaphore Signal Count of 0, [%s]", psSemaphore->szName);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    if (ulCount > psSemaphore->ulMaximumCount) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreSignal", ZNX_STATUS_BAD_ARGUMENT,
                          "Semaphore Signal Count [%d] Exceeds the Maximum of %d, [%s]",
                          static_cast<int>(ulCount), static_cast<int>(psSemaphore->ulMaximumCount),
                          psSemaphore->szName);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    return VHL_DRV_SemaphoreSignal(psSemaphore, ulCount, psErrInfo);
}

// The thread records itself as the waiter, waits without holding the spin lock, then looks at the
// record again to learn whether it was replaced. The newest waiter wins; the one it replaces gets
// ZNX_STATUS_ABORTED.
ZnxStatus VHL_SemaphoreWaitWithTimeout(VhlSemaphore* psSemaphore, uint32_t ulTimeoutMs, ErrInfo* psErrInfo)
{
    if (psSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreWaitWithTimeout", ZNX_STATUS_BAD_PARAMETER,
                          "psSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A poll never blocks, so it neither records itself nor displaces the thread that is waiting.
    if (ulTimeoutMs == 0)
        return VHL_DRV_SemaphoreWaitWithTimeout(psSemaphore, 0, psErrInfo);

    const uint32_t self = vhl::currentThreadId();
    ZnxStatus status = VHL_SpinLockAcquire(psSemaphore->psThreadIdLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // The record is guarded by the spin lock; it is read and written atomically as well so
    // that anyone may look at it (a debugger, a test) without a data race.
    uint32_t recorded = __atomic_load_n(&psSemaphore->ulWaitingThreadId, __ATOMIC_RELAXED);
    if (recorded != VHL_NO_THREAD && recorded != self) {
        if (psSemaphore->ulMaximumCount == 0) {
            VHL_SpinLockRelease(psSemaphore->psThreadIdLock, nullptr);
            VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreWaitWithTimeout", ZNX_STATUS_BAD_ARGUMENT,
                              "Semaphore Signal Count [%d] Exceeds the Maximum of %d, [%s]", 1,
                              static_cast<int>(psSemaphore->ulMaximumCount), psSemaphore->szName);
            return ZNX_STATUS_BAD_ARGUMENT;
        }
        vhl::semaphoreDisplaceWaiter(psSemaphore);
    }
    __atomic_store_n(&psSemaphore->ulWaitingThreadId, self, __ATOMIC_RELAXED);
    // Must follow the displacement above, or this thread would take its own step for a newer
    // waiter's. It must also come before the spin lock is released, or a newer waiter could move
    // the epoch first and this thread would sleep through its displacement.
    const uint64_t epoch = vhl::semaphoreEpoch(psSemaphore);
    // Released before blocking; otherwise no newer waiter could reach the record to take over.
    VHL_SpinLockRelease(psSemaphore->psThreadIdLock, nullptr);

    ZnxStatus waited = vhl::semaphoreWait(psSemaphore, ulTimeoutMs, &epoch, psErrInfo);

    status = VHL_SpinLockAcquire(psSemaphore->psThreadIdLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // The record decides, not the wait's result. If A takes a count and B records itself before A
    // gets the spin lock back, A finds B here, returns the count and reports ABORTED. The same
    // holds if B has already finished and left VHL_NO_THREAD.
    if (__atomic_load_n(&psSemaphore->ulWaitingThreadId, __ATOMIC_RELAXED) == self) {
        __atomic_store_n(&psSemaphore->ulWaitingThreadId, VHL_NO_THREAD, __ATOMIC_RELAXED);
    } else {
        // A newer waiter took over. A count this thread happened to take belongs to it.
        if (waited == ZNX_STATUS_OK)
            vhl::semaphoreGiveBack(psSemaphore);
        waited = ZNX_STATUS_ABORTED;
    }
    VHL_SpinLockRelease(psSemaphore->psThreadIdLock, nullptr);
    // kDisplaced is internal to the OS layer and must not reach callers.
    return waited == vhl::kDisplaced ? ZNX_STATUS_ABORTED : waited;
}

ZnxStatus VHL_SemaphoreDestroy(VhlSemaphore** ppsSemaphore, ErrInfo* psErrInfo)
{
    if (ppsSemaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "ppsSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    VhlSemaphore* semaphore = *ppsSemaphore;
    if (semaphore == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SemaphoreDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "*ppsSemaphore is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus status = VHL_SpinLockDestroy(&semaphore->psThreadIdLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    status = VHL_DRV_SemaphoreDestroy(semaphore, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // VHL_Free clears only this local copy, so the caller's pointer is cleared separately. The
    // early returns above leave it set.
    void* block = semaphore;
    VHL_Free(&block);
    *ppsSemaphore = nullptr;
    return ZNX_STATUS_OK;
}

} // extern "C"
