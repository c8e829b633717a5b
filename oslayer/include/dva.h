/* Driver access: driver records, board table, I/O control requests, register lists,
 * locked memory with scatter-gather tables, driver events and CoaXPress requests.
 *
 * This layer is the only path from host code to the kernel driver; it reaches the
 * driver only through the kernel-driver port (platform/kdriver). Every routine returns
 * a ZnxStatus and reports failures through an error-information record (NULL: silent). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vhl_errinfo.h"
#include "vhl_os.h"
#include "vhl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- I/O control requests of the driver interface -------------------------------- */

#define QVA_IOCTL_MEMORY_UNLOCK 0xB5A03375u
#define QVA_IOCTL_CLAIM 0xB5A0337Du
#define DVA_IOCTL_MEMORY_LOCK_IMAGE 0xB5A033FEu
#define DVA_IOCTL_MEMORY_LOCK_RISC 0xB5A03402u
#define QVA_IOCTL_DEVICEINFO 0xB5A07368u
#define QVA_IOCTL_EVENT_PUT 0xB5A0B384u
#define DVA_IOCTL_MEMORY_FLUSH 0xB5A0B399u
#define QVA_IOCTL_REGLIST 0xB5A0F36Du
#define DVA_IOCTL_MALLOC32 0xB5A12080u
#define DVA_IOCTL_FREE32 0xB5A12084u
#define DVA_IOCTL_DVA_EVENT 0xB5A160C0u
#define DVA_IOCTL_POWER_EVENT 0xB5A160C4u
#define DVA_IOCTL_POWER_ACKNOWLEDGE 0xB5A160C8u
#define DVA_IOCTL_DMA_INFO 0xB5A160CCu
#define DVA_IOCTL_CLEAR_EVENT_QUEUE 0xB5A1A0D0u
#define DVA_IOCTL_EVENT_CANCEL 0xB5A1A0D4u
#define DVAENUM_IOCTL_GET_CHILD_NAME 0xB5B0737Cu
#define DVAENUM_IOCTL_REGLIST 0xB5B0F371u
#define DVAENUM_IOCTL_WRITE_ENABLE 0xB5B0F374u
#define DVAENUM_IOCTL_WRITE_DISABLE 0xB5B0F378u
#define DVAENUM_IOCTL_MANAGE_CHILD_DEVICES 0xB5B0F384u
#define DVACXP_IOCTL_CXP_GET_LAST_ERROR 0xB5C07390u
#define DVACXP_IOCTL_CXP_WRITE 0xB5C0B374u
#define DVACXP_IOCTL_CXP_READ 0xB5C0B378u
#define DVACXP_IOCTL_RESET_DEVICE 0xB5C0B380u
#define DVACXP_IOCTL_SET_TIMEOUT 0xB5C0B394u
#define DVACXP_IOCTL_GET_CHILD_NAME 0xB5C0B39Au
#define DVA_IOCTL_PORT_INFO 0xFDB07F70u
#define DVA_IOCTL_BOARD_ORDER 0xFDB07F74u
#define DVACXP_IOCTL_REGLIST 0xFDB0FF78u

/* Child device types of a child request. */
#define DVA_CHILD_ENUM 0u
#define DVA_CHILD_DMA 1u
#define DVA_CHILD_CXP 2u
#define DVA_CHILD_SERIAL 3u
#define DVA_CHILD_SERIAL_B 4u
#define DVA_CHILD_OTHER 5u /* sent to the driver as 6 */

/* DVA_DeviceControl codes. */
#define DVA_CTL_EVENT_PUT 1u
#define DVA_CTL_WRITE_ENABLE 2u
#define DVA_CTL_WRITE_DISABLE 3u
#define DVA_CTL_EVENT_CANCEL 10u
#define DVA_CTL_CLEAR_EVENT_QUEUE 11u
#define DVA_CTL_CLAIM 12u

#define DVA_MAX_BOARDS 8u
#define DVA_BOARD_TABLE_SIZE 64u
#define DVA_NAME_SIZE 129u
#define DVA_PORT_NAME_SIZE 128u
#define DVA_LOG_FILE_NAME_SIZE 144u
#define DVA_REG_LIST_ENTRIES 1024u

/* ---- register operations ----------------------------------------------------------- */

#define DVA_REGOP_WRITE32 0xCD010104u
#define DVA_REGOP_WRITE32_WINDOW 0xCD010124u
#define DVA_REGOP_READ32 0xCD010204u
#define DVA_REGOP_PCI_READ8 0xCD010401u
#define DVA_REGOP_PCI_READ16 0xCD010402u
#define DVA_REGOP_PCI_READ32 0xCD010404u
#define DVA_REGOP_FLAG_SUBMIT 0x10u    /* DVA_RegQueue: submit the list with this operation */
#define DVA_REGOP_FLAG_WINDOW 0x20u    /* passed to the driver unchanged */
#define DVA_REGOP_FLAG_IMMEDIATE 0x40u /* a read or batch that does not submit the queue first */

/* One register operation; also the driver's wire format (12 bytes). */
typedef struct DvaRegOp {
    uint32_t ulOp;
    uint32_t ulAddress;
    uint32_t ulValue;
} DvaRegOp;

/* The register list of a driver record. */
typedef struct DvaReg {
    uint32_t ulMaxEntries;
    uint32_t ulUsedEntries;
    DvaRegOp* psEntries; /* ulMaxEntries + 1 entries */
    DvaRegOp* psCursor;  /* next free entry */
    VhlSpinLock* psSpinLock;
    ErrInfo* psErrInfo; /* error record of the lock: none */
} DvaReg;

/* ---- driver records ------------------------------------------------------------------ */

/* Requested (and found) hardware: board number 1 to 8 and PCI identity; 0xFFFFFFFF in an
 * id field matches any value in DVA_PciIdMatch. */
typedef struct DvaReqHwInfo {
    uint32_t ulBoardNumber;
    uint32_t ulReserved;
    uint32_t ulVendorId;
    uint32_t ulDeviceId;
    uint32_t ulRevisionId;
    uint32_t ulSubsystemVendorId;
    uint32_t ulSubsystemId;
    uint32_t ulReserved2;
} DvaReqHwInfo;

typedef struct DvaChildRequest {
    uint32_t ulChildIndex; /* channel number - 1 */
    uint32_t ulSubIndex;
    uint32_t ulChildType;
} DvaChildRequest;

/* The 48-byte event record; times are nanoseconds once delivered to the callback. */
typedef struct DvaEvent {
    uint64_t ullWord0;
    uint64_t ullWord1;
    uint64_t ullWord2;
    uint64_t ullIsrTime;
    uint64_t ullDpcTime;
    uint32_t ulInterruptBits;
    uint32_t ulReserved;
} DvaEvent;

struct DVA_Drv;
typedef void (*DvaEventCallback)(struct DVA_Drv* psDvaDrv, DvaEvent* psEvent, void* pvUser);

/* An open driver port; NULL when closed. */
typedef void* DvaPortHandle;

typedef struct DVA_Drv {
    uint32_t ulAccessMode; /* 1: register operations are skipped and answer success */
    uint32_t ulChildIndex;
    uint32_t ulReserved;
    uint32_t ulChildType;
    struct DVA_Drv* psParent;
    struct DVA_Drv* psSibling;
    DvaPortHandle hPort;
    char szPortName[DVA_PORT_NAME_SIZE];
    uint32_t ulRegListIoctl;
    uint64_t ullCounterFrequency;
    char szName[DVA_NAME_SIZE];
    uint32_t ulPortInfo;
    DvaReqHwInfo sReqHwInfo;
    DvaReg* psReg;
    VhlThread* psEventThread;
    DvaEventCallback pfnEventCallback;
    void* pvUserPtr;
    uint32_t ulLoggingEnabled;
    uint32_t ulDebuggerAttached;
    char szLogFileName[DVA_LOG_FILE_NAME_SIZE];
    ErrInfo* psErrInfo;
} DVA_Drv;

ZnxStatus DVA_Create(DVA_Drv** ppsDvaDrv, const char* pszName, ErrInfo* psErrInfo);
/* Closes the sibling, the port and the register list and frees the record. A running
 * event thread is stopped first; called on that thread itself the close is refused (8). */
ZnxStatus DVA_Close(DVA_Drv** ppsDvaDrv);
ZnxStatus DVA_Destroy(DVA_Drv** ppsDvaDrv);

ZnxStatus DVA_OpenEnumDrv(DVA_Drv** ppsDvaDrv, const char* pszName, DvaReqHwInfo* psReq, ErrInfo* psErrInfo);
ZnxStatus DVA_OpenChildDrv(DVA_Drv* psParent, DVA_Drv** ppsChild, const char* pszName,
                           DvaChildRequest* psChildReq, DvaReqHwInfo* psReq, ErrInfo* psErrInfo);
ZnxStatus DVA_OpenSiblingDrv(DVA_Drv* psDvaDrv);
ZnxStatus DVA_CloseSiblingDrv(DVA_Drv* psDvaDrv);
ZnxStatus DVA_GetEnumChildName(DVA_Drv* psEnumDrv, char* pszBuffer, size_t size, DvaChildRequest* psChildReq,
                               ErrInfo* psErrInfo);
ZnxStatus DVA_GetCxpChildName(DVA_Drv* psCxpDrv, char* pszBuffer, size_t size, DvaChildRequest* psChildReq);
/* Identity: vendor, device, revision, subsystem vendor, subsystem id, 0. */
ZnxStatus DVA_PciIdRead(DVA_Drv* psEnumDrv, uint32_t aulId[6]);
uint32_t DVA_PciIdMatch(const uint32_t aulRequested[6], const uint32_t aulFound[6]);
ZnxStatus DVA_BoardOrderGet(DVA_Drv* psEnumDrv, uint32_t* pulOrder);
ZnxStatus DVA_BoardTableInit(void);
ZnxStatus DVA_BoardTableTerm(void);
/* Number of boards in the table. */
uint32_t DVA_BoardCountGet(void);
ZnxStatus DVA_DeviceControl(DVA_Drv* psDvaDrv, uint32_t ulControl, void* pvData);
ZnxStatus DVA_IsEventThread(DVA_Drv* psDvaDrv, uint32_t* pulIsEventThread);
ZnxStatus DVA_DeviceIoControl(DVA_Drv* psDvaDrv, uint32_t ulCode, const void* pvIn, uint32_t ulInSize,
                              void* pvOut, uint32_t ulOutSize, uint64_t* pullReturned);

/* Ports and overlapped requests. */
ZnxStatus DVA_DRV_StatusToError(uint32_t ulDriverStatus);
ZnxStatus DVA_DRV_PortOpen(DVA_Drv* psDvaDrv);
ZnxStatus DVA_PortOpen(DVA_Drv* psDvaDrv, const char* pszDeviceName);
ZnxStatus DVA_DRV_PortClose(DVA_Drv* psDvaDrv);
ZnxStatus DVA_OpenEnumPort(DVA_Drv* psDvaDrv, uint32_t ulDeviceIndex);
ZnxStatus DVA_OpenChildPortByType(DVA_Drv* psParent, DVA_Drv* psChild, DvaChildRequest* psChildReq);
ZnxStatus DVA_DRV_DeviceIoControl(DvaPortHandle hPort, uint32_t ulCode, const void* pvIn, uint32_t ulInSize,
                                  void* pvOut, uint32_t ulOutSize, uint64_t* pullReturned);
ZnxStatus DVA_DRV_GetLoggingInformation(DVA_Drv* psDvaDrv);

/* An overlapped record: one request at a time that may go pending. */
typedef struct DvaOverlapped {
    void* pvRequest;
} DvaOverlapped;
/* Prepares the record; 1 when it is usable. */
uint32_t DVA_DRV_OverlappedInit(DvaOverlapped* psOverlapped);
/* Releases the record (cancelling a request still pending); 1 when there was one. */
uint32_t DVA_DRV_OverlappedClose(DvaOverlapped* psOverlapped);
/* Issues a request on the record. When it goes pending the answer is 0 with *pulPending 1
 * (finish it with DVA_DRV_OverlappedWait); otherwise *pulPending is 0 and the answer is
 * the request's mapped status. */
ZnxStatus DVA_DRV_OverlappedIssue(DvaPortHandle hPort, DvaOverlapped* psOverlapped, uint32_t ulCode,
                                  const void* pvIn, uint32_t ulInSize, void* pvOut, uint32_t ulOutSize,
                                  uint32_t* pulPending);
/* Waits for the record's request and maps its completion status; *pullReturned gets the
 * byte count. */
ZnxStatus DVA_DRV_OverlappedWait(DvaOverlapped* psOverlapped, uint64_t* pullReturned);

/* ---- register lists ------------------------------------------------------------------ */

ZnxStatus DVA_RegCreate(DVA_Drv* psDvaDrv, uint32_t ulMaxEntries);
ZnxStatus DVA_RegDestroy(DVA_Drv* psDvaDrv);
ZnxStatus DVA_RegWrite(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, uint32_t ulValue);
ZnxStatus DVA_RegRead(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, uint32_t* pulValue);
ZnxStatus DVA_RegBatch(DVA_Drv* psDvaDrv, DvaRegOp* psOps, uint32_t ulCount);
ZnxStatus DVA_RegFlushLocked(DVA_Drv* psDvaDrv);
ZnxStatus DVA_RegFlush(DVA_Drv* psDvaDrv);
ZnxStatus DVA_RegListAppend(DVA_Drv* psDvaDrv, const DvaRegOp* psOp);
ZnxStatus DVA_RegExecute(DVA_Drv* psDvaDrv, DvaRegOp* psOps, uint32_t ulCount);

/* ---- locked memory and scatter-gather tables ------------------------------------------ */

#define DVA_MEM_FLAG_FILL 0x4000u
#define DVA_MEM_FLAG_DRIVER 0x8000u
#define DVA_LOCK_IMAGE 0x1u
#define DVA_LOCK_RISC 0x2u
#define DVA_LOCK_USER_LIST 0x10000u
#define DVA_LOCK_BY_DRIVER 0x20000u

typedef struct DvaMem {
    void* pvRaw;
    void* pvAligned;
    DVA_Drv* psDvaDrv;
    uint64_t ullSize;
    uint32_t ulAlignment;
    uint32_t ulFlags;
} DvaMem;

typedef struct SgInfoEntry {
    uint64_t ullPhysical;
    uint64_t ullLength;
} SgInfoEntry;

/* The first 48 bytes are the wire record of lock, unlock and flush requests. */
typedef struct SgInfoHeader {
    uint64_t ullTableSize;
    uint64_t ullAddress;
    uint64_t ullEntryCount;
    uint64_t ullLength;
    uint64_t ullOffset;
    uint64_t ullChunkLength;
    SgInfoEntry* psEntries;
} SgInfoHeader;
#define DVA_SG_WIRE_SIZE 48u

typedef struct DVA_Lock {
    uint64_t ullAddress;
    uint64_t ullReserved;
    uint64_t ullSize;
    SgInfoHeader* psSgInfo;
    uint64_t ullMaxChunk;
    uint32_t ulPageSize;
    uint32_t ulFlags;
    uint32_t ulLockCount;
    DVA_Drv* psDvaDrv;
} DVA_Lock;

typedef struct DVA_Buffer {
    DvaMem* psDvaMem;
    DVA_Lock* psDvaLock;
    void* pvReserved;
    ErrInfo* psErrInfo;
} DVA_Buffer;

typedef struct DVA_BufferList {
    DVA_Buffer* psDvaBuffer;
    struct DVA_BufferList* psPrev;
    struct DVA_BufferList* psNext;
} DVA_BufferList;

typedef struct DvaDmaInfo {
    uint64_t ullMaxTransfer;
    uint64_t aullReserved[3];
    uint64_t ullMaxTable;
    uint64_t ullReserved;
} DvaDmaInfo;

ZnxStatus DVA_DvaMemAlloc(DvaMem** ppsMem, DVA_Drv* psDvaDrv, uint64_t ullSize, uint32_t ulAlignment,
                          uint32_t ulFlags, uint8_t bFill);
ZnxStatus DVA_DvaMemFree(DvaMem** ppsMem);
uint64_t DVA_BufferSizeCompute(uint32_t ulCount, uint32_t ulSize);
ZnxStatus DVA_DvaBufferCreate(DVA_Buffer** ppsBuffer, DVA_Drv* psDvaDrv, uint32_t ulFlags,
                              ErrInfo* psErrInfo);
/* Unlocks the block completely when it is locked, frees its memory and the buffer. */
ZnxStatus DVA_DvaBufferDestroy(DVA_Buffer** ppsBuffer);
ZnxStatus DVA_DvaBufferLock(DVA_Buffer* psBuffer, DVA_BufferList* psListHead);
ZnxStatus DVA_DvaBufferUnlock(DVA_Buffer* psBuffer);
ZnxStatus DVA_DvaBufferFlush(DVA_Buffer* psBuffer);
ZnxStatus DVA_DvaBufferListInsert(DVA_BufferList** ppsHead, DVA_Drv* psDvaDrv, void* pvAddress,
                                  uint64_t ullSize, ErrInfo* psErrInfo);
ZnxStatus DVA_DvaBufferListRemove(DVA_BufferList** ppsHead, void* pvAddress, ErrInfo* psErrInfo);
ZnxStatus DVA_DRV_CheckAvailableMemory(DVA_Buffer* psBuffer);
ZnxStatus DVA_NoOp(DVA_Buffer* psBuffer);

/* ---- driver events ------------------------------------------------------------------- */

ZnxStatus DVA_EventThreadStart(DVA_Drv* psDvaDrv, const char* pszThreadName, DvaEventCallback pfnCallback,
                               void* pvUser);
ZnxStatus DVA_EventThreadStop(DVA_Drv** ppsDvaDrv);
/* Waits until the record's event thread has handed every event record that the driver queued
 * before the call to the callback (and the callback has returned), or cannot take records any more.
 * 0 at once without an event thread; refused (8) on the event thread itself, which would wait for
 * itself. */
ZnxStatus DVA_EventThreadSync(DVA_Drv* psDvaDrv);
/* Waits until the event thread has handed over every record raised before ullRaisedBeforeNs (the
 * clock of VHL_TimeNsGet, that of the records' converted times): the thread has caught up with the
 * driver, or its callback has said so with DVA_EventThreadPassed, or it cannot take records any
 * more. Records raised later are not waited for. Refused (8) on the event thread itself. */
ZnxStatus DVA_EventThreadSyncBefore(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs);
/* As DVA_EventThreadSyncBefore, waiting at most ulTimeoutMs milliseconds: ZNX_STATUS_TIMEOUT when
 * the thread had not handed those records over by then. */
ZnxStatus DVA_EventThreadSyncBeforeWithin(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs,
                                          uint32_t ulTimeoutMs);
/* On the event thread, from its callback: every record raised before ullRaisedBeforeNs has been
 * handed over (what DVA_EventThreadSyncBefore waits for). 23 without a thread. */
ZnxStatus DVA_EventThreadPassed(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs);
/* Called on the event thread, with the record and the callback's user pointer, each time the
 * thread has handed over every record the driver had queued and is about to wait for the next: a
 * callback that holds events back hands them over here, before a DVA_EventThreadSync returns.
 * Every record raised before ullCaughtUpNs has been handed over. */
typedef void (*DvaEventIdleCallback)(DVA_Drv* psDvaDrv, void* pvUser, uint64_t ullCaughtUpNs);
/* Sets (or with NULL removes) the running event thread's idle callback; 23 without a thread. */
ZnxStatus DVA_EventThreadIdleSet(DVA_Drv* psDvaDrv, DvaEventIdleCallback pfnIdle);
/* Wakes the running event thread from its wait for the next record (the driver's cancel of that
 * wait, which ends the thread only during a stop): it calls its idle callback again before it
 * waits, or its callback with the next record already queued, so that what the callback holds back
 * for it goes out now (also when the driver fails the cancel). Until then it does not count as caught
 * up. 23 without a thread. */
ZnxStatus DVA_EventThreadWake(DVA_Drv* psDvaDrv);

/* ---- CoaXPress control requests ------------------------------------------------------- */

#define DVA_CXP_OP_WRITE 5u
#define DVA_CXP_OP_READ 6u
#define DVA_CXP_OP_RESET 7u
#define DVA_CXP_OP_LAST_ERROR 8u
#define DVA_CXP_OP_SET_TIMEOUT 9u
#define DVA_CXP_DATA_TEXT_SIZE 64u

ZnxStatus DVA_CxpIoctl(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, void* pvData, uint64_t* pullSize,
                       ErrInfo* psErrInfo);
ZnxStatus DVA_LIB_CxpIoctl(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, void* pvData,
                           uint64_t* pullSize, ErrInfo* psErrInfo);
/* The data part of write messages: the bytes written (at most eight, then " ..."),
 * cut to fit textSize. */
void DVA_CxpDataText(char* pszText, size_t textSize, const void* pvData, uint64_t ullSize);

/* ---- logging ------------------------------------------------------------------------- */

/* Writes "DVA_LoggingHandler : %s 0x%08x %s\n" to the trace ring when tracing is enabled. */
void DVA_LoggingHandler(const char* pszRoutine, int32_t lCode, const char* pszMessage);
void DVA_LoggingHandlerInstall(ErrInfo* psErrInfo);

#ifdef __cplusplus
}
#endif
