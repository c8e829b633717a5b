/* Driver-access routines that the utility programs carry: a named-code table, a
 * capability search in PCI configuration space, child-device management and single
 * 32-bit I/O control reads. */
#pragma once

#include "dva.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An open registry key of the driver-access layer; NULL when none. */
typedef void* DvaRegKey;

/* Frees the register list and the record, leaving the port and children alone. */
ZnxStatus DVA_DrvFree(DVA_Drv** ppsDvaDrv);
/* Appends one operation under the list lock (a full list is submitted first) and submits
 * the list at once when the operation carries DVA_REGOP_FLAG_SUBMIT. */
ZnxStatus DVA_RegQueue(DVA_Drv* psDvaDrv, const DvaRegOp* psOp);
/* Opens a machine key of the registry for reading; 15 when it does not exist. */
ZnxStatus DVA_DRV_RegKeyOpen(const char* pszPath, DvaRegKey* phKey);
/* 5 when the handle holds no key; else closes it and clears the handle. */
ZnxStatus DVA_DRV_RegKeyClose(DvaRegKey* phKey);
ZnxStatus DVA_PortInfoGet(DvaPortHandle hPort, uint32_t* pulInfo);
/* Any request without input whose answer is 4 bytes; 15 when it is not. */
ZnxStatus DVA_IoctlRead32(DvaPortHandle hPort, uint32_t ulCode, uint32_t* pulValue);
DVA_BufferList* DVA_ListLast(DVA_BufferList* psFirst);
/* Name of a request of the driver interface, "Unknown Ioctl" for any other code. */
const char* DVA_IOCTL_NAME_TABLE(uint32_t ulCode);
/* Walks the extended capabilities from offset 0x100 for the vendor-specific capability
 * with the id: data offset (header + 8) and revision, both 0 when there is none. A chain
 * whose offsets do not grow or leave the 4 KiB space stops with 15. */
ZnxStatus DVA_PciVsecFind(DVA_Drv* psDvaDrv, uint32_t ulCapabilityId, uint32_t* pulDataOffset,
                          uint32_t* pulRevision);
/* Sends the child-device management value; after a non-zero value waits 1000 ms. */
ZnxStatus DVA_ManageChildDevices(DVA_Drv* psEnumDrv, uint32_t ulValue);

#ifdef __cplusplus
}
#endif
