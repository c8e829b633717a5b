/* Core acquisition library (znxlx64): the ZNX_ functions that applications, the producer and the
 * Camera Link serial library call. Handles are numbers from 1 up; 0 means none. */
#pragma once

#include <stdint.h>

#include "vhl_status.h"
#include "zhd.h"
#include "znx_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZNX_EXPORT __attribute__((visibility("default")))

typedef uint32_t ZnxHandle;

/* ZNX_Open of a handle whose ZNX_CONFIG_MODE is ZNX_CONFIG_COMMS_ONLY answers this status when the
 * board library reported that the board's primary and secondary firmware do not match ("Board
 * Firmware Mismatch ..."). The report reaches the handle's error handler with this status as its
 * description; the channel is nevertheless open (serial port usable) and must be closed. Other
 * configuration modes pass the report on as a warning and open normally. */
#define ZNX_STATUS_FIRMWARE_MISMATCH 0x8009u

/* Called on a failure with (function name, status, description); either text may be NULL. */
typedef void (*ZnxErrorHandler)(const char* pszFunction, uint32_t ulStatus, const char* pszDescription);

ZNX_EXPORT ZnxStatus ZNX_Create(ZnxHandle* phZnx, ZnxErrorHandler pfnHandler);
ZNX_EXPORT ZnxStatus ZNX_Open(ZnxHandle hZnx);
/* Closing refuses new starts, aborts a running acquisition and, like ZNX_STOP (see znx_ids.h), waits
 * for the run's last callback: a client must not hold a lock around ZNX_Close that its event callback
 * also takes. A close from inside any event callback is refused. */
ZNX_EXPORT ZnxStatus ZNX_Close(ZnxHandle* phZnx);
ZNX_EXPORT ZnxStatus ZNX_Destroy(ZnxHandle* phZnx);
ZNX_EXPORT ZnxStatus ZNX_ParameterGet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue);
ZNX_EXPORT ZnxStatus ZNX_ParameterSet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue);
/* ZNX_ACTION_CONFIG_SAVE with a ZNX_SAVE_ sections word and the file path as argument. */
ZNX_EXPORT ZnxStatus ZNX_Action(ZnxHandle hZnx, uint32_t ulAction, uint32_t ulValue, void* pvArgument);
ZNX_EXPORT ZnxStatus ZNX_ControlRead(ZnxHandle hZnx, uint32_t ulSource, uint32_t* pulAddress,
                                     uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs);
ZNX_EXPORT ZnxStatus ZNX_ControlWrite(ZnxHandle hZnx, uint32_t ulDestination, uint32_t* pulAddress,
                                      uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs);
ZNX_EXPORT ZnxStatus ZNX_ControlReset(ZnxHandle hZnx, uint32_t ulSource);
/* An acquire operation (ZNX_START ... ZNX_BUFFER_MAKE_READY) with its argument. */
ZNX_EXPORT ZnxStatus ZNX_StreamRead(ZnxHandle hZnx, uint32_t ulOperation, void* pvArgument);
/* Serial ports of all boards: ZNX_COM_PORT_COUNT (port 0), ZNX_COM_PORT_HANDLE and
 * ZNX_COM_PORT_BOARD_CHANNEL (port index + 1). */
ZNX_EXPORT ZnxStatus ZNX_ComParameterGet(uint32_t ulPort, uint32_t ulParam, uint32_t* pulValue);
ZNX_EXPORT ZnxStatus ZNX_CommsReceive(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount,
                                      uint32_t ulTimeoutMs);
ZNX_EXPORT ZnxStatus ZNX_CommsTransmit(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount,
                                       uint32_t ulTimeoutMs);
/* The library's own report: one line on standard error. */
ZNX_EXPORT void ZNX_ErrHandlerDefault(const char* pszFunction, uint32_t ulStatus, const char* pszDescription);

#ifdef __cplusplus
}
#endif
