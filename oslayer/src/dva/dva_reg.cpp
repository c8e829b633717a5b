// Register lists: queued register writes, reads and batches carried by one request each.
#include "dva_internal.h"

#include <cstring>

namespace {

// Holds a record's list lock for a scope.
class ListLock {
public:
    // A failed acquire is kept in status_, so users must check status() before touching the list.
    explicit ListLock(DvaReg* reg) : reg_(reg), status_(VHL_SpinLockAcquire(reg->psSpinLock, reg->psErrInfo))
    {
    }
    // Releases only a lock that was really taken.
    ~ListLock()
    {
        if (status_ == ZNX_STATUS_OK)
            VHL_SpinLockRelease(reg_->psSpinLock, reg_->psErrInfo);
    }
    // A copy would release the same lock twice.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    ZnxStatus status() const { return status_; }

private:
    DvaReg* reg_;
    ZnxStatus status_;
};

// A record without a register list cannot take the list lock or queue operations, so most entry
// points test this first.
bool usable(const DVA_Drv* drv)
{
    return drv != nullptr && drv->psReg != nullptr;
}

#ifdef DVA_PRODUCER_REGPATH
// The GenTL producer's build sends every register list to the driver with one request code,
// whatever the device, and leaves DMA-channel records without register operations.
constexpr uint32_t kProducerRegList = DVACXP_IOCTL_REGLIST;
constexpr uint32_t kNoFlushOp = 0xCD010040u;

bool isDmaChannel(const DVA_Drv* drv)
{
    return drv->ulChildType == DVA_CHILD_DMA;
}

// Register reads (0x200) and PCI-configuration reads (0x400).
bool isRead(uint32_t op)
{
    return (op & 0x0600u) != 0;
}
#endif

} // namespace

extern "C" {

// Builds the lock and the entry array, and attaches them to the record only when everything
// succeeded. An existing psReg would be overwritten, so destroy the old list first.
ZnxStatus DVA_RegCreate(DVA_Drv* psDvaDrv, uint32_t ulMaxEntries)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(DvaReg)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_RegCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for DvaReg [%s]", psDvaDrv->szName);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* reg = static_cast<DvaReg*>(block);
    ZnxStatus st = VHL_SpinLockCreate(&reg->psSpinLock, psDvaDrv->szName, psDvaDrv->psErrInfo);
    if (st == ZNX_STATUS_OK && ulMaxEntries == 0) {
        VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_RegCreate", ZNX_STATUS_BAD_ARGUMENT,
                          "nMaxEntries is 0 [%s]", psDvaDrv->szName);
        st = ZNX_STATUS_BAD_ARGUMENT;
    }
    if (st == ZNX_STATUS_OK) {
        void* entries = nullptr;
        // The cast comes before the + 1 so that the sum is done in size_t, not in 32 bits.
        if (VHL_Calloc(&entries, (static_cast<size_t>(ulMaxEntries) + 1) * sizeof(DvaRegOp)) !=
            ZNX_STATUS_OK) {
            VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_RegCreate", ZNX_STATUS_NO_MEMORY,
                              "Failed to Allocate Memory for DvaRegList [%s]", psDvaDrv->szName);
            st = ZNX_STATUS_NO_MEMORY;
        }
        reg->psEntries = static_cast<DvaRegOp*>(entries);
    }
    if (st != ZNX_STATUS_OK) {
        // The lock may be what failed, so it is destroyed only if it exists.
        if (reg->psSpinLock)
            VHL_SpinLockDestroy(&reg->psSpinLock, nullptr);
        VHL_Free(&block);
        return st;
    }
    reg->ulMaxEntries = ulMaxEntries;
    reg->psCursor = reg->psEntries;
    psDvaDrv->psReg = reg;
    return ZNX_STATUS_OK;
}

// Frees the list without flushing it, and no other thread may be using it. A second call finds
// psReg null and returns ZNX_STATUS_OK.
ZnxStatus DVA_RegDestroy(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DvaReg* reg = psDvaDrv->psReg;
    if (reg == nullptr)
        return ZNX_STATUS_OK;
    VHL_SpinLockDestroy(&reg->psSpinLock, nullptr);
    void* entries = reg->psEntries;
    VHL_Free(&entries);
    void* block = reg;
    VHL_Free(&block);
    psDvaDrv->psReg = nullptr;
    return ZNX_STATUS_OK;
}

// Sends the operations in one request and takes no lock. The same array is input and output, so
// values read come back in psOps.
ZnxStatus DVA_RegExecute(DVA_Drv* psDvaDrv, DvaRegOp* psOps, uint32_t ulCount)
{
    if (psDvaDrv == nullptr || psOps == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
#ifdef DVA_PRODUCER_REGPATH
    if (isDmaChannel(psDvaDrv))
        return ZNX_STATUS_BAD_PARAMETER;
    const uint32_t code = kProducerRegList;
#else
    const uint32_t code = psDvaDrv->ulRegListIoctl;
#endif
    if (ulCount == 0)
        return ZNX_STATUS_OK;
    // The request carries its size in 32 bits: a count whose bytes do not fit would
    // silently run only part of the list.
    if (ulCount > UINT32_MAX / sizeof(DvaRegOp))
        return ZNX_STATUS_BAD_PARAMETER;
    const uint32_t size = ulCount * static_cast<uint32_t>(sizeof(DvaRegOp));
    uint64_t bytes = 0;
    return DVA_DeviceIoControl(psDvaDrv, code, psOps, size, psOps, size, &bytes);
}

// The caller must hold the list lock.
ZnxStatus DVA_RegFlush(DVA_Drv* psDvaDrv)
{
    if (!usable(psDvaDrv))
        return ZNX_STATUS_BAD_PARAMETER;
    DvaReg* reg = psDvaDrv->psReg;
    if (reg->ulUsedEntries == 0)
        return ZNX_STATUS_OK;
    const ZnxStatus st = DVA_RegExecute(psDvaDrv, reg->psEntries, reg->ulUsedEntries);
    // The list is emptied only on success, so after a failure the same operations go out with the
    // next flush.
    if (st == ZNX_STATUS_OK) {
        reg->ulUsedEntries = 0;
        reg->psCursor = reg->psEntries;
    }
    return st;
}

// The caller must hold the list lock. The operation is copied, so psOp may point to a local.
ZnxStatus DVA_RegListAppend(DVA_Drv* psDvaDrv, const DvaRegOp* psOp)
{
    if (!usable(psDvaDrv) || psOp == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DvaReg* reg = psDvaDrv->psReg;
    ZnxStatus st = ZNX_STATUS_OK;
    // With ulMaxEntries 4, a fourth operation first sends the three queued ones and then starts a
    // new list.
    if (reg->ulUsedEntries != 0 && reg->ulUsedEntries >= reg->ulMaxEntries - 1) {
        st = DVA_RegFlush(psDvaDrv);
        // A full list that could not be submitted refuses the operation rather than
        // growing past its capacity; the queued ones stay for the next submission.
        if (st != ZNX_STATUS_OK)
            return st;
    }
    *reg->psCursor++ = *psOp;
    ++reg->ulUsedEntries;
    return st;
}

// Success means the write is queued. It reaches the driver when the list fills, is flushed, or a
// batch flushes it first.
ZnxStatus DVA_RegWrite(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, uint32_t ulValue)
{
    if (!usable(psDvaDrv))
        return ZNX_STATUS_BAD_PARAMETER;
    ListLock lock(psDvaDrv->psReg);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    const DvaRegOp op{ulOp, ulAddress, ulValue};
    return DVA_RegListAppend(psDvaDrv, &op);
}

// With ulAccessMode 1 the call can return ZNX_STATUS_OK and leave *pulValue untouched, so
// initialise it beforehand, as DVA_PciVsecFind does.
ZnxStatus DVA_RegRead(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, uint32_t* pulValue)
{
    if (!usable(psDvaDrv) || pulValue == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // A batch of one: the value comes back in the operation.
    DvaRegOp op{ulOp, ulAddress, 0};
    const ZnxStatus st = DVA_RegBatch(psDvaDrv, &op, 1);
    if (st == ZNX_STATUS_OK && psDvaDrv->ulAccessMode != 1)
        *pulValue = op.ulValue;
    return st;
}

// Runs the operations at once instead of queueing them, holding the lock throughout so that no
// other thread can queue or flush in between.
ZnxStatus DVA_RegBatch(DVA_Drv* psDvaDrv, DvaRegOp* psOps, uint32_t ulCount)
{
    if (!usable(psDvaDrv) || psOps == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
#ifdef DVA_PRODUCER_REGPATH
    // Reports success without a request, whereas DVA_RegExecute rejects the same record.
    if (isDmaChannel(psDvaDrv))
        return ZNX_STATUS_OK;
#else
    if (psDvaDrv->ulAccessMode == 1)
        return ZNX_STATUS_OK;
#endif
    ListLock lock(psDvaDrv->psReg);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
#ifdef DVA_PRODUCER_REGPATH
    // Only the first operation decides for the whole batch. The flush is skipped only if all bits
    // of kNoFlushOp are set in it.
    const bool flushFirst = ulCount > 0 && (psOps[0].ulOp & kNoFlushOp) != kNoFlushOp;
    // A read the driver leaves untouched comes back as all ones; write values go out as given.
    for (uint32_t i = 0; i < ulCount; ++i)
        if (isRead(psOps[i].ulOp))
            psOps[i].ulValue = 0xFFFFFFFFu;
#else
    const bool flushFirst = ulCount > 0 && !(psOps[0].ulOp & DVA_REGOP_FLAG_IMMEDIATE);
#endif
    // Sends queued writes first, so reads in the batch see their effect. If that fails, the batch
    // is not sent.
    if (flushFirst) {
        const ZnxStatus st = DVA_RegFlush(psDvaDrv);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    // Changes the caller's array before the driver sees it. In the build without
    // DVA_PRODUCER_REGPATH, reusing the array without setting the flag again causes a flush.
    if (ulCount > 0)
        psOps[0].ulOp &= ~DVA_REGOP_FLAG_IMMEDIATE;
    return DVA_RegExecute(psDvaDrv, psOps, ulCount);
}

// For callers that do not hold the list lock. With ulAccessMode 1 it returns ZNX_STATUS_OK and
// leaves the queue as it is.
ZnxStatus DVA_RegFlushLocked(DVA_Drv* psDvaDrv)
{
    if (!usable(psDvaDrv))
        return ZNX_STATUS_BAD_PARAMETER;
    if (psDvaDrv->ulAccessMode == 1)
        return ZNX_STATUS_OK;
    ListLock lock(psDvaDrv->psReg);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    return DVA_RegFlush(psDvaDrv);
}

} // extern "C"
