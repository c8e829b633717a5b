/* Board-library plug-in interface: the open record, the operation table and the one export
 * ZHD_Entry that the core library binds in every board library it loads. */
#pragma once

#include <stdint.h>

#include "vhl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ErrInfo;

/* The open record handed to slot 12; at most 56 bytes, its first word is its size. */
typedef struct ZnxApiLibIf {
    uint32_t ulSize;
    uint32_t aulReserved[7];
    uint32_t ulBoardVariant;  /* offset 32 */
    uint32_t ulBoardNumber;   /* offset 36: ZNX_BOARD_ANY or 0xC0010001..0xC0010007 */
    uint32_t ulChannelNumber; /* offset 40: ZNX_CHANNEL_ANY, 0xC0010010, 0xC0010020..0xC0010026 */
    uint32_t ulConfigMode;    /* offset 44: ZNX_CONFIG_ */
    uint32_t aulReserved2[2];
} ZnxApiLibIf;

#define ZNX_API_LIB_IF_MAX_SIZE 56u

/* Report callback (routine, status, text). */
typedef void (*ZnxReportFn)(const char* pszRoutine, int32_t lStatus, const char* pszText);
/* User event callback (core handle number, interrupt bits, event context). */
typedef void (*ZnxEventCallback)(uint32_t ulCoreHandle, uint32_t ulBits, void* pvContext);

typedef ZnxStatus (*ZhdAcquireFn)(uint32_t ulHandle, uint32_t ulOp, void* pvParam);
typedef ZnxStatus (*ZhdCloseFn)(uint32_t* pulHandle);
typedef ZnxStatus (*ZhdCommsFn)(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount,
                                uint32_t ulTimeoutMs);
typedef ZnxStatus (*ZhdOpenFn)(uint32_t* pulHandle, const ZnxApiLibIf* psLibIf, struct ErrInfo** ppsErrInfo,
                               ZnxReportFn pfnReport);
typedef ZnxStatus (*ZhdParameterFn)(uint32_t ulHandle, uint32_t ulParam, void* pvValue);
typedef ZnxStatus (*ZhdControlFn)(uint32_t ulHandle, uint32_t ulSource, uint32_t* pulAddress,
                                  uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs);
typedef ZnxStatus (*ZhdControlResetFn)(uint32_t ulHandle, uint32_t ulSource);
typedef ZnxStatus (*ZhdConfigSaveFn)(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                                     struct ErrInfo* psErrInfo);
typedef ZnxStatus (*ZhdConfigProcessFn)(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                                        struct ErrInfo* psErrInfo);
typedef ZnxStatus (*ZhdCoreHandleSetFn)(uint32_t ulHandle, uint32_t ulCoreHandle);
typedef ZnxStatus (*ZhdBufferParameterGetFn)(uint32_t ulHandle, void* psBuffer, int32_t lItem,
                                             uint64_t* pullValue);
typedef ZnxStatus (*ZhdBufferParameterSetFn)(uint32_t ulHandle, void* pvObject, uint32_t ulItem);

/* The size word, then 28 slots (empty ones NULL): 0xE8 bytes, 0x78 with 32-bit pointers. */
typedef struct ZhdOpTable {
    uint64_t ullSize;
    ZhdAcquireFn ZHD_Acquire;                       /* 0 */
    ZhdCloseFn ZHD_Close;                           /* 1 */
    void* ZHD_Reserved2;                            /* 2 */
    ZhdCommsFn ZHD_CommsReceive;                    /* 3 */
    ZhdCommsFn ZHD_CommsTransmit;                   /* 4 */
    void* ZHD_Reserved5[7];                         /* 5 to 11 */
    ZhdOpenFn ZHD_Open;                             /* 12 */
    ZhdParameterFn ZHD_ParameterGet;                /* 13 */
    ZhdParameterFn ZHD_ParameterSet;                /* 14 */
    void* ZHD_Reserved15[5];                        /* 15 to 19 */
    ZhdControlFn ZHD_ControlRead;                   /* 20 */
    ZhdControlResetFn ZHD_ControlReset;             /* 21 */
    ZhdControlFn ZHD_ControlWrite;                  /* 22 */
    ZhdConfigSaveFn ZHD_CameraConfigSave;           /* 23 */
    ZhdConfigProcessFn ZHD_WrapperConfigProcess;    /* 24 */
    ZhdCoreHandleSetFn ZHD_CoreHandleSet;           /* 25 */
    ZhdBufferParameterGetFn ZHD_BufferParameterGet; /* 26 */
    ZhdBufferParameterSetFn ZHD_BufferParameterSet; /* 27 */
} ZhdOpTable;

#define ZHD_OP_TABLE_SIZE (sizeof(void*) == 4 ? 0x78u : 0xE8u)

typedef ZnxStatus (*ZhdEntryFn)(void** ppvTable);

#ifdef __cplusplus
}
#endif
