// Driver-access extras of the utility programs: named codes, capability search,
// child-device management and single 32-bit reads.
#include "dva_extras.h"

#include "dva_internal.h"
#include "vh_registry.h"

#include <chrono>
#include <memory>
#include <thread>

extern "C" {

// Tears down the register list before the record, because DVA_RegDestroy finds the list through
// the record. Operations still queued are dropped, not submitted, so flush first if they matter.
// The caller's pointer ends up null, so a second call returns ZNX_STATUS_BAD_PARAMETER.
ZnxStatus DVA_DrvFree(DVA_Drv** ppsDvaDrv)
{
    if (ppsDvaDrv == nullptr || *ppsDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_RegDestroy(*ppsDvaDrv);
    void* block = *ppsDvaDrv;
    VHL_Free(&block);
    *ppsDvaDrv = nullptr;
    return ZNX_STATUS_OK;
}

// Appends one operation under the list lock. Without DVA_REGOP_FLAG_SUBMIT, ZNX_STATUS_OK only
// means that the operation was queued.
ZnxStatus DVA_RegQueue(DVA_Drv* psDvaDrv, const DvaRegOp* psOp)
{
    if (psOp == nullptr || psDvaDrv == nullptr || psDvaDrv->psReg == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DvaReg* reg = psDvaDrv->psReg;
    ZnxStatus st = VHL_SpinLockAcquire(reg->psSpinLock, reg->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    st = DVA_RegListAppend(psDvaDrv, psOp);
    // The lock is already held here, so this calls DVA_RegFlush and not DVA_RegFlushLocked, which
    // would take it again.
    if (st == ZNX_STATUS_OK && (psOp->ulOp & DVA_REGOP_FLAG_SUBMIT))
        st = DVA_RegFlush(psDvaDrv);
    VHL_SpinLockRelease(reg->psSpinLock, reg->psErrInfo);
    return st;
}

// On success the caller owns a heap copy of the key and must give it to DVA_DRV_RegKeyClose. If
// the path cannot be opened, *phKey keeps its old value; if the copy cannot be allocated, it
// becomes null.
ZnxStatus DVA_DRV_RegKeyOpen(const char* pszPath, DvaRegKey* phKey)
{
    if (pszPath == nullptr || phKey == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, pszPath);
    if (!key)
        return ZNX_STATUS_SYSTEM_FAILURE;
    *phKey = new (std::nothrow) vhreg::Key(*key);
    return *phKey ? ZNX_STATUS_OK : ZNX_STATUS_NO_MEMORY;
}

// Nulls the handle after deleting the key, so a second close reports ZNX_STATUS_OPEN_FAILED
// instead of deleting twice.
ZnxStatus DVA_DRV_RegKeyClose(DvaRegKey* phKey)
{
    if (phKey == nullptr || *phKey == nullptr)
        return ZNX_STATUS_OPEN_FAILED;
    delete static_cast<vhreg::Key*>(*phKey);
    *phKey = nullptr;
    return ZNX_STATUS_OK;
}

// Reads into a local first, so *pulValue changes only when the request succeeds and returns
// exactly four bytes.
ZnxStatus DVA_IoctlRead32(DvaPortHandle hPort, uint32_t ulCode, uint32_t* pulValue)
{
    if (pulValue == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t value = 0;
    uint64_t bytes = 0;
    const ZnxStatus st = DVA_DRV_DeviceIoControl(hPort, ulCode, nullptr, 0, &value, sizeof value, &bytes);
    if (st != ZNX_STATUS_OK)
        return st;
    if (bytes != sizeof value)
        return ZNX_STATUS_SYSTEM_FAILURE;
    *pulValue = value;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_PortInfoGet(DvaPortHandle hPort, uint32_t* pulInfo)
{
    return DVA_IoctlRead32(hPort, DVA_IOCTL_PORT_INFO, pulInfo);
}

// Walks the psNext links, so the list must not be circular. An empty list gives null.
DVA_BufferList* DVA_ListLast(DVA_BufferList* psFirst)
{
    DVA_BufferList* node = psFirst;
    while (node && node->psNext)
        node = node->psNext;
    return node;
}

// Returns string literals, which the caller must not free. The result is never null, so it can go
// straight into a message.
const char* DVA_IOCTL_NAME_TABLE(uint32_t ulCode)
{
    switch (ulCode) {
    case QVA_IOCTL_MEMORY_UNLOCK:
        return "QVA_IOCTL_MEMORY_UNLOCK";
    case QVA_IOCTL_CLAIM:
        return "QVA_IOCTL_CLAIM";
    case DVA_IOCTL_MEMORY_LOCK_IMAGE:
        return "DVA_IOCTL_MEMORY_LOCK_IMAGE";
    case DVA_IOCTL_MEMORY_LOCK_RISC:
        return "DVA_IOCTL_MEMORY_LOCK_RISC";
    case QVA_IOCTL_DEVICEINFO:
        return "QVA_IOCTL_DEVICEINFO";
    case QVA_IOCTL_EVENT_PUT:
        return "QVA_IOCTL_EVENT_PUT";
    case DVA_IOCTL_MEMORY_FLUSH:
        return "DVA_IOCTL_MEMORY_FLUSH";
    case QVA_IOCTL_REGLIST:
        return "QVA_IOCTL_REGLIST";
    case DVA_IOCTL_MALLOC32:
        return "DVA_IOCTL_MALLOC32";
    case DVA_IOCTL_FREE32:
        return "DVA_IOCTL_FREE32";
    case DVA_IOCTL_DVA_EVENT:
        return "DVA_IOCTL_DVA_EVENT";
    case DVA_IOCTL_POWER_EVENT:
        return "DVA_IOCTL_POWER_EVENT";
    case DVA_IOCTL_POWER_ACKNOWLEDGE:
        return "DVA_IOCTL_POWER_ACKNOWLEDGE";
    case DVA_IOCTL_DMA_INFO:
        return "DVA_IOCTL_DMA_INFO";
    case DVA_IOCTL_CLEAR_EVENT_QUEUE:
        return "DVA_IOCTL_CLEAR_EVENT_QUEUE";
    case DVAENUM_IOCTL_GET_CHILD_NAME:
        return "DVAENUM_IOCTL_GET_CHILD_NAME";
    case DVAENUM_IOCTL_REGLIST:
        return "DVAENUM_IOCTL_REGLIST";
    case DVAENUM_IOCTL_WRITE_ENABLE:
        return "DVAENUM_IOCTL_WRITE_ENABLE";
    case DVAENUM_IOCTL_WRITE_DISABLE:
        return "DVAENUM_IOCTL_WRITE_DISABLE";
    case DVAENUM_IOCTL_MANAGE_CHILD_DEVICES:
        return "DVAENUM_IOCTL_MANAGE_CHILD_DEVICES";
    case DVACXP_IOCTL_CXP_GET_LAST_ERROR:
        return "DVACXP_IOCTL_CXP_GET_LAST_ERROR";
    case DVACXP_IOCTL_CXP_WRITE:
        return "DVACXP_IOCTL_CXP_WRITE";
    case DVACXP_IOCTL_CXP_READ:
        return "DVACXP_IOCTL_CXP_READ";
    case DVACXP_IOCTL_RESET_DEVICE:
        return "DVACXP_IOCTL_RESET_DEVICE";
    default:
        return "Unknown Ioctl";
    }
}

// Walks the PCI Express extended capabilities for a vendor-specific one with the given ID. A
// missing capability still returns ZNX_STATUS_OK with *pulDataOffset at 0, so callers must test
// the offset as well as the status.
ZnxStatus DVA_PciVsecFind(DVA_Drv* psDvaDrv, uint32_t ulCapabilityId, uint32_t* pulDataOffset,
                          uint32_t* pulRevision)
{
    if (pulDataOffset == nullptr || pulRevision == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulDataOffset = 0;
    *pulRevision = 0;
    constexpr uint32_t kRead = DVA_REGOP_PCI_READ32 | DVA_REGOP_FLAG_IMMEDIATE;
    constexpr uint32_t kConfigSpace = 0x1000;
    // Extended capabilities begin at 0x100, directly after the 256 bytes of conventional
    // configuration space.
    uint32_t offset = 0x100;
    for (;;) {
        uint32_t header = 0;
        ZnxStatus st = DVA_RegRead(psDvaDrv, kRead, offset, &header);
        if (st != ZNX_STATUS_OK)
            return st;
        // The low 16 bits hold the capability ID, and 0x000B is the vendor-specific one. For
        // example, header 0x1481000B at 0x100 matches and links to 0x148. If the next word is
        // 0x00C20010, the vendor ID is 0x0010, the revision is 2 and the data offset is 0x108.
        if ((header & 0xFFFF) == 0x000B) {
            uint32_t vsec = 0;
            st = DVA_RegRead(psDvaDrv, kRead, offset + 4, &vsec);
            if (st != ZNX_STATUS_OK)
                return st;
            if ((vsec & 0xFFFF) == ulCapabilityId) {
                *pulDataOffset = offset + 8;
                *pulRevision = (vsec >> 16) & 0xF;
                return st;
            }
        }
        // Below 0x100000 the top 12 bits, the next pointer, are zero, which marks the end of the
        // list.
        if (header < 0x100000)
            return ZNX_STATUS_OK;
        // A header of all ones gives next 0xFFF; 0xFFF + 4 is above 0x1000, so the walk stops with
        // an error.
        const uint32_t next = header >> 20;
        // Each capability lies further up, inside configuration space: anything else
        // would walk for ever or outside the space.
        if (next <= offset || next + 4 > kConfigSpace) {
            VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_PciVsecFind", ZNX_STATUS_SYSTEM_FAILURE,
                              "Malformed Extended Capability List at 0x%03x [%s]", offset, psDvaDrv->szName);
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        offset = next;
    }
}

ZnxStatus DVA_ManageChildDevices(DVA_Drv* psEnumDrv, uint32_t ulValue)
{
    if (psEnumDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    uint64_t bytes = 0;
    const ZnxStatus st = DVA_DeviceIoControl(psEnumDrv, DVAENUM_IOCTL_MANAGE_CHILD_DEVICES, &ulValue,
                                             sizeof ulValue, nullptr, 0, &bytes);
    // A non-zero value blocks the calling thread for one second after the request, whatever its
    // status.
    if (ulValue != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return st;
}

} // extern "C"
