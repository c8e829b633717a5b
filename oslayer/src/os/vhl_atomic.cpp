// Atomic integers: a 32-bit value guarded by its own spin lock.
#include "vhl_internal.h"
#include "vhl_os.h"

extern "C" {

// Builds the object completely before storing it in *ppsAtomic, so on failure the caller's pointer
// is still null. On success the caller owns the object until VHL_AtomicDestroy.
ZnxStatus VHL_AtomicCreate(VhlAtomic** ppsAtomic, int32_t lInitial, const char* pszName, ErrInfo* psErrInfo)
{
    if (ppsAtomic == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicCreate", ZNX_STATUS_BAD_PARAMETER, "ppsAtomic is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The pointer must be null on entry; otherwise an atomic that is still in use could be
    // overwritten and lost.
    if (*ppsAtomic != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicCreate", ZNX_STATUS_BAD_PARAMETER, "*ppsAtomic is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(VhlAtomic)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Atomic [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* atomic = static_cast<VhlAtomic*>(block);
    vhl::setName(atomic->szName, pszName);
    atomic->lValue = lInitial;
    // The 13 characters of the prefix share a VHL_NAME_SIZE buffer with the atomic's name, which
    // leaves a long name less room here than in szName.
    char lockName[VHL_NAME_SIZE];
    VHL_Snprintf(lockName, sizeof lockName, "SpinLock for %s", atomic->szName);
    ZnxStatus status = VHL_SpinLockCreate(&atomic->psSpinLock, lockName, psErrInfo);
    if (status != ZNX_STATUS_OK) {
        // Without its lock the atomic is unusable, so the block is given back and the lock's own
        // status is passed on.
        VHL_Free(&block);
        return status;
    }
    *ppsAtomic = atomic;
    return ZNX_STATUS_OK;
}

// Copies the value while holding the lock. Another thread may change it straight after the
// release, so the result is a snapshot.
ZnxStatus VHL_AtomicRead(VhlAtomic* psAtomic, int32_t* plValue, ErrInfo* psErrInfo)
{
    if (psAtomic == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicRead", ZNX_STATUS_BAD_PARAMETER, "psAtomic is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (plValue == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicRead", ZNX_STATUS_BAD_PARAMETER, "plValue is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus status = VHL_SpinLockAcquire(psAtomic->psSpinLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    *plValue = psAtomic->lValue;
    // The result is that of the release, and *plValue has already been written even if the release
    // fails.
    return VHL_SpinLockRelease(psAtomic->psSpinLock, psErrInfo);
}

// Uses plValue both ways: it brings the new value in and takes the old one out. With 5 stored and
// *plValue at 9, the atomic ends at 9 and *plValue at 5.
ZnxStatus VHL_AtomicExchange(VhlAtomic* psAtomic, int32_t* plValue, ErrInfo* psErrInfo)
{
    if (psAtomic == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicExchange", ZNX_STATUS_BAD_PARAMETER, "psAtomic is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (plValue == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicExchange", ZNX_STATUS_BAD_PARAMETER, "plValue is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus status = VHL_SpinLockAcquire(psAtomic->psSpinLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    // Both the read and the write happen under one hold of the lock, so no other exchange can slip
    // between them and lose a value.
    int32_t old = psAtomic->lValue;
    psAtomic->lValue = *plValue;
    *plValue = old;
    return VHL_SpinLockRelease(psAtomic->psSpinLock, psErrInfo);
}

ZnxStatus VHL_AtomicDestroy(VhlAtomic** ppsAtomic, ErrInfo* psErrInfo)
{
    if (ppsAtomic == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicDestroy", ZNX_STATUS_BAD_PARAMETER, "ppsAtomic is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    VhlAtomic* atomic = *ppsAtomic;
    if (atomic == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_AtomicDestroy", ZNX_STATUS_BAD_PARAMETER, "*ppsAtomic is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The lock goes first. If that fails, the block and the caller's pointer are kept, so the
    // atomic isn't leaked.
    ZnxStatus status = VHL_SpinLockDestroy(&atomic->psSpinLock, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    void* block = atomic;
    VHL_Free(&block);
    *ppsAtomic = nullptr;
    return ZNX_STATUS_OK;
}

} // extern "C"
