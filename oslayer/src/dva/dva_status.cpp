// Mapping of driver completion statuses to ZnxStatus, and their texts.
#include "dva_internal.h"

#include <cstddef>

namespace wire = vhkd::status;

// The driver interface's numbers are defined twice (driver side and here); they must agree.
static_assert(QVA_IOCTL_MEMORY_UNLOCK == vhkd::ioctl::MemoryUnlock);
// Checked at compile time, so a number changed on one side only stops the build here instead of
// reaching the driver as a different request.
static_assert(QVA_IOCTL_CLAIM == vhkd::ioctl::Claim);
static_assert(DVA_IOCTL_MEMORY_LOCK_IMAGE == vhkd::ioctl::MemoryLockImage);
static_assert(DVA_IOCTL_MEMORY_LOCK_RISC == vhkd::ioctl::MemoryLockRisc);
static_assert(QVA_IOCTL_DEVICEINFO == vhkd::ioctl::DeviceInfo);
static_assert(QVA_IOCTL_EVENT_PUT == vhkd::ioctl::EventPut);
static_assert(DVA_IOCTL_MEMORY_FLUSH == vhkd::ioctl::MemoryFlush);
static_assert(QVA_IOCTL_REGLIST == vhkd::ioctl::ChildRegList);
static_assert(DVA_IOCTL_MALLOC32 == vhkd::ioctl::Malloc32);
static_assert(DVA_IOCTL_FREE32 == vhkd::ioctl::Free32);
static_assert(DVA_IOCTL_DVA_EVENT == vhkd::ioctl::DvaEvent);
static_assert(DVA_IOCTL_POWER_EVENT == vhkd::ioctl::PowerEvent);
static_assert(DVA_IOCTL_POWER_ACKNOWLEDGE == vhkd::ioctl::PowerAcknowledge);
static_assert(DVA_IOCTL_DMA_INFO == vhkd::ioctl::DmaInfo);
static_assert(DVA_IOCTL_CLEAR_EVENT_QUEUE == vhkd::ioctl::ClearEventQueue);
static_assert(DVA_IOCTL_EVENT_CANCEL == vhkd::ioctl::EventCancel);
static_assert(DVAENUM_IOCTL_GET_CHILD_NAME == vhkd::ioctl::EnumGetChildName);
static_assert(DVAENUM_IOCTL_REGLIST == vhkd::ioctl::EnumRegList);
static_assert(DVAENUM_IOCTL_WRITE_ENABLE == vhkd::ioctl::EnumWriteEnable);
static_assert(DVAENUM_IOCTL_WRITE_DISABLE == vhkd::ioctl::EnumWriteDisable);
static_assert(DVAENUM_IOCTL_MANAGE_CHILD_DEVICES == vhkd::ioctl::EnumManageChildDevices);
static_assert(DVACXP_IOCTL_CXP_GET_LAST_ERROR == vhkd::ioctl::CxpGetLastError);
static_assert(DVACXP_IOCTL_CXP_WRITE == vhkd::ioctl::CxpWrite);
static_assert(DVACXP_IOCTL_CXP_READ == vhkd::ioctl::CxpRead);
static_assert(DVACXP_IOCTL_RESET_DEVICE == vhkd::ioctl::CxpResetDevice);
static_assert(DVACXP_IOCTL_SET_TIMEOUT == vhkd::ioctl::CxpSetTimeout);
static_assert(DVACXP_IOCTL_GET_CHILD_NAME == vhkd::ioctl::CxpGetChildName);
static_assert(DVA_IOCTL_PORT_INFO == vhkd::ioctl::PortInfo);
static_assert(DVA_IOCTL_BOARD_ORDER == vhkd::ioctl::BoardOrder);
static_assert(DVACXP_IOCTL_REGLIST == vhkd::ioctl::CxpRegList);
// Only total sizes are compared, so two fields of equal width that trade places would still pass.
// Field order has to be kept in step by hand when one of these structures changes.
static_assert(sizeof(DvaRegOp) == sizeof(vhkd::RegOp));
static_assert(sizeof(DvaEvent) == sizeof(vhkd::EventRecord));
static_assert(sizeof(DvaDmaInfo) == sizeof(vhkd::DmaInfo));
// The fields ahead of psEntries must fill exactly DVA_SG_WIRE_SIZE bytes. Adding, widening or
// reordering a field before it so that its offset moves breaks the build.
static_assert(offsetof(SgInfoHeader, psEntries) == DVA_SG_WIRE_SIZE);

namespace dva {

// Picks a fixed text for the raw driver status. The result is a string literal and never null, so
// callers may keep the pointer and must not free it. NoSuchDevice, InvalidDeviceRequest and
// ObjectNameNotFound have texts of their own here, while DVA_DRV_StatusToError leaves them to its
// default branch.
const char* driverStatusText(uint32_t status)
{
    switch (status) {
    case wire::Success:
        return "The operation completed successfully.";
    case wire::Timeout:
        return "The operation timed out.";
    case wire::AbandonedWait:
        return "The wait was abandoned.";
    case wire::Cancelled:
        return "The I/O request was cancelled.";
    case wire::ThreadIsTerminating:
        return "The thread is terminating.";
    case wire::DeviceBusy:
        return "The device is busy.";
    case wire::AccessViolation:
        return "Access violation.";
    case wire::InvalidParameter:
        return "An invalid parameter was passed.";
    case wire::BufferTooSmall:
        return "The buffer is too small.";
    case wire::NoMemory:
        return "Not enough memory.";
    case wire::DeviceNotReady:
        return "The device is not ready.";
    case wire::DeviceProtocolError:
        return "Device protocol error.";
    case wire::NoSuchDevice:
        return "No such device.";
    case wire::InvalidDeviceRequest:
        return "The request is not valid for this device.";
    case wire::ObjectNameNotFound:
        return "The device does not exist.";
    default:
        return "The driver request failed.";
    }
}

} // namespace dva

// Folds the driver's statuses into fewer ZnxStatus values, so the mapping can't be reversed. Code
// that wants the precise text has to keep the raw status and pass that to driverStatusText.
extern "C" ZnxStatus DVA_DRV_StatusToError(uint32_t status)
{
    switch (status) {
    case wire::Success:
        return ZNX_STATUS_OK;
    case wire::Timeout:
        return ZNX_STATUS_TIMEOUT;
    // The driver's Cancelled becomes ABORTED, together with an abandoned wait;
    // ZNX_STATUS_CANCELLED comes only from a terminating thread.
    case wire::AbandonedWait:
    case wire::Cancelled:
        return ZNX_STATUS_ABORTED;
    case wire::ThreadIsTerminating:
        return ZNX_STATUS_CANCELLED;
    case wire::DeviceBusy:
        return ZNX_STATUS_DEVICE_BUSY;
    case wire::AccessViolation:
        return ZNX_STATUS_ACCESS_VIOLATION;
    // A buffer that is too small is reported as a bad argument, so a caller that would retry with
    // a larger one can't tell the two apart from this result.
    case wire::InvalidParameter:
    case wire::BufferTooSmall:
        return ZNX_STATUS_BAD_ARGUMENT;
    case wire::NoMemory:
        return ZNX_STATUS_NO_MEMORY;
    case wire::DeviceNotReady:
        return ZNX_STATUS_DEVICE_NOT_READY;
    case wire::DeviceProtocolError:
        return ZNX_STATUS_PROTOCOL_ERROR;
    default:
        // For a status not listed above, the top two bits decide, and either one being set means
        // failure. For example, 0x80000005 masks to 0x80000000 and gives SYSTEM_FAILURE, while
        // 0x00000105 masks to 0 and gives OK.
        return (status & 0xC0000000u) ? ZNX_STATUS_SYSTEM_FAILURE : ZNX_STATUS_OK;
    }
}
