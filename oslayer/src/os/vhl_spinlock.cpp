// Spin locks: non-recursive mutual exclusion between the threads of one process.
#include <cerrno>
#include <cstdlib>

#include "vhl_internal.h"
#include "vhl_os.h"

namespace {

// Implements a named lock on a recursive pthread mutex in two layers: the VHL_DRV_ functions work
// the mutex and record the owner's thread id, while the VHL_SpinLock functions manage memory and a
// use count. An acquire takes the mutex first and then looks at the count, so a second acquire by
// the holder is refused rather than nested. A release checks count and owner, clears both, and
// only then unlocks. Reports to error handlers are deferred from a successful acquire until its
// release. The heap variants reuse the back end but allocate directly and report nothing. Count
// and owner are accessed atomically because threads that do not hold the mutex read them too.
uint32_t loadRelaxed(const uint32_t* value)
{
    return __atomic_load_n(value, __ATOMIC_RELAXED);
}

void storeRelaxed(uint32_t* value, uint32_t v)
{
    __atomic_store_n(value, v, __ATOMIC_RELAXED);
}

} // namespace

extern "C" {

// ---- back end ----

ZnxStatus VHL_DRV_SpinLockCreate(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockCreate", ZNX_STATUS_BAD_PARAMETER,
                          "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Recursive like a critical section: the holder asking again gets an answer (the
    // front end refuses it through the use count) instead of hanging for ever.
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) {
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        rc = pthread_mutex_init(&psSpinLock->sOsSpinLock.sMutex, &attr);
        // The attributes only matter while the mutex is being initialised, so they can go whether
        // or not that succeeded.
        pthread_mutexattr_destroy(&attr);
    }
    if (rc != 0) {
        // The pthread calls return their error code instead of setting errno. It is copied there
        // because errno is where VHL_DRV_LastErrorText looks for the last error.
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Create SpinLock [%s]", psSpinLock->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Zero stands for no owner; it cannot match a caller, since Linux thread ids are positive.
    storeRelaxed(&psSpinLock->sOsSpinLock.ulOwner, 0);
    return ZNX_STATUS_OK;
}

// Blocks until the mutex is free, or enters it once more when the caller already holds it. Telling
// these two cases apart is left to VHL_SpinLockAcquire, which reads the use count afterwards.
ZnxStatus VHL_DRV_SpinLockAcquire(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockAcquire", ZNX_STATUS_BAD_PARAMETER,
                          "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    int rc = pthread_mutex_lock(&psSpinLock->sOsSpinLock.sMutex);
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockAcquire", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Acquire SpinLock [%s]", psSpinLock->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Written only after the mutex is held, so two threads cannot record themselves at once. A
    // repeated entry by the holder writes the same id again.
    storeRelaxed(&psSpinLock->sOsSpinLock.ulOwner, vhl::currentThreadId());
    return ZNX_STATUS_OK;
}

// Undoes one entry of the mutex and touches neither count nor owner. VHL_SpinLockRelease has to
// clear both before calling this, because another thread may own the lock as soon as the unlock
// succeeds.
ZnxStatus VHL_DRV_SpinLockRelease(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockRelease", ZNX_STATUS_BAD_PARAMETER,
                          "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The owner stays recorded while the holder's own recursion is unwound.
    int rc = pthread_mutex_unlock(&psSpinLock->sOsSpinLock.sMutex);
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockRelease", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Release SpinLock [%s]", psSpinLock->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

// Ends the mutex but leaves the record's memory to the caller, as VHL_SpinLockDestroy and
// VHL_HeapSpinLockDestroy free it in different ways.
ZnxStatus VHL_DRV_SpinLockDestroy(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    int rc = pthread_mutex_destroy(&psSpinLock->sOsSpinLock.sMutex);
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_SpinLockDestroy", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Destroy SpinLock [%s]", psSpinLock->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

// ---- front end ----

ZnxStatus VHL_SpinLockCreate(VhlSpinLock** ppsSpinLock, const char* pszName, ErrInfo* psErrInfo)
{
    if (ppsSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockCreate", ZNX_STATUS_BAD_PARAMETER, "ppsSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The output must start out null, so that an existing lock is not overwritten and leaked by a
    // second create.
    if (*ppsSpinLock != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockCreate", ZNX_STATUS_BAD_PARAMETER,
                          "*ppsSpinLock is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    // The zeroed block gives the use count its starting value of 0, meaning not held; nothing
    // later in the creation sets it.
    if (VHL_Calloc(&block, sizeof(VhlSpinLock)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for SpinLock [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    VhlSpinLock* lock = static_cast<VhlSpinLock*>(block);
    // The name is set before the back end runs because its failure report prints szName.
    vhl::setName(lock->szName, pszName);
    ZnxStatus status = VHL_DRV_SpinLockCreate(lock, psErrInfo);
    if (status != ZNX_STATUS_OK) {
        // The output pointer has not been written yet, so after a failure the caller still holds
        // null and may try again.
        VHL_Free(&block);
        return status;
    }
    *ppsSpinLock = lock;
    return ZNX_STATUS_OK;
}

// Succeeds only for a thread that does not hold the lock yet. Every success must be matched by a
// VHL_SpinLockRelease on the same thread, which also ends the deferral of reports begun here.
ZnxStatus VHL_SpinLockAcquire(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockAcquire", ZNX_STATUS_BAD_PARAMETER, "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus status = VHL_DRV_SpinLockAcquire(psSpinLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // The count is read with the mutex held. Another thread's 1 cannot show up here, as this
    // thread would still be blocked in the back end, so a nonzero count means that the caller
    // itself came in twice.
    if (loadRelaxed(&psSpinLock->ulCount) != 0) {
        // Only the holder can get here: give back the recursive entry just taken.
        pthread_mutex_unlock(&psSpinLock->sOsSpinLock.sMutex);
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockAcquire", ZNX_STATUS_BAD_PARAMETER,
                          "pSpinLock Count is NOT 0 [%s]", psSpinLock->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The count goes from 0 to 1 and no higher, because a nested acquire is turned away above.
    storeRelaxed(&psSpinLock->ulCount, 1);
    // No client handler runs while the lock is held: reports made under it wait for its release.
    VHL_ErrInfoDeferBegin();
    return ZNX_STATUS_OK;
}

// Gives the lock back if the caller is its recorded owner. For example, if thread 100 holds it,
// count is 1 and owner is 100; a call from thread 200 passes the count test, fails the owner test
// and changes nothing.
ZnxStatus VHL_SpinLockRelease(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo)
{
    if (psSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockRelease", ZNX_STATUS_BAD_PARAMETER, "psSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A thread that does not hold the lock sees it as not held by itself: releasing it
    // would otherwise unlock on another thread's behalf.
    if (loadRelaxed(&psSpinLock->ulCount) != 1 ||
        loadRelaxed(&psSpinLock->sOsSpinLock.ulOwner) != vhl::currentThreadId()) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockRelease", ZNX_STATUS_BAD_PARAMETER,
                          "psSpinLock Count is NOT 1 [%s]", psSpinLock->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Both fields are cleared while the mutex is still held. Clearing them after the unlock could
    // wipe out the 1 and the id that the next holder has just stored.
    storeRelaxed(&psSpinLock->ulCount, 0);
    storeRelaxed(&psSpinLock->sOsSpinLock.ulOwner, 0);
    ZnxStatus status = VHL_DRV_SpinLockRelease(psSpinLock, psErrInfo);
    if (status != ZNX_STATUS_OK) {
        // The unlock failed, so the record is put back to held by this thread. The deferral also
        // stays open, in step with the count.
        storeRelaxed(&psSpinLock->sOsSpinLock.ulOwner, vhl::currentThreadId());
        storeRelaxed(&psSpinLock->ulCount, 1);
        return status;
    }
    // Comes after the unlock, so that reports held back during the lock are let go only once the
    // lock is free.
    VHL_ErrInfoDeferEnd();
    return status;
}

ZnxStatus VHL_SpinLockDestroy(VhlSpinLock** ppsSpinLock, ErrInfo* psErrInfo)
{
    if (ppsSpinLock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockDestroy", ZNX_STATUS_BAD_PARAMETER, "ppsSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    VhlSpinLock* lock = *ppsSpinLock;
    if (lock == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockDestroy", ZNX_STATUS_BAD_PARAMETER, "*ppsSpinLock is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A held lock is refused, since its holder still needs the record for the release.
    if (loadRelaxed(&lock->ulCount) != 0) {
        VHL_ErrInfoReport(psErrInfo, "VHL_SpinLockDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "SpinLock Count is NOT 0 [%s]", lock->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // If the back end fails, the record is neither freed nor cleared from the caller's pointer, so
    // the caller still owns it.
    ZnxStatus status = VHL_DRV_SpinLockDestroy(lock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // VHL_Free takes the address of a void pointer, hence the local copy; the caller's own pointer
    // is nulled separately.
    void* block = lock;
    VHL_Free(&block);
    *ppsSpinLock = nullptr;
    return ZNX_STATUS_OK;
}

// Heap spin locks come straight from the process heap, without the allocation wrapper
// and without an error record: they are made while a library loads.
ZnxStatus VHL_HeapSpinLockCreate(VhlSpinLock** ppsSpinLock, const char* pszName)
{
    if (ppsSpinLock == nullptr || *ppsSpinLock != nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    auto* lock = static_cast<VhlSpinLock*>(std::calloc(1, sizeof(VhlSpinLock)));
    if (lock == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    vhl::setName(lock->szName, pszName);
    // A null error record is passed on, and the status is the only thing that tells the caller of
    // a failure.
    ZnxStatus status = VHL_DRV_SpinLockCreate(lock, nullptr);
    if (status != ZNX_STATUS_OK) {
        std::free(lock);
        return status;
    }
    *ppsSpinLock = lock;
    return ZNX_STATUS_OK;
}

// Pairs with VHL_HeapSpinLockCreate only: the record came from calloc and goes back through free,
// not through VHL_Free.
ZnxStatus VHL_HeapSpinLockDestroy(VhlSpinLock** ppsSpinLock)
{
    if (ppsSpinLock == nullptr || *ppsSpinLock == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    VHL_DRV_SpinLockDestroy(*ppsSpinLock, nullptr);
    std::free(*ppsSpinLock);
    *ppsSpinLock = nullptr;
    return ZNX_STATUS_OK;
}

} // extern "C"
