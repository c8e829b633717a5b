// The board library's one export and its operation table; global set-up at load and unload.
#pragma once

#include <cstdint>

#include "vhl.h"
#include "zhd.h"

extern "C" __attribute__((visibility("default"))) ZnxStatus ZHD_Entry(void** ppvTable);

extern const ZhdOpTable g_sZhdOpTable;

// Process attach: the global spin lock, then the driver board table. Detach undoes both.
ZnxStatus SXN_GlobalInit();
ZnxStatus SXN_GlobalFini();

ZnxStatus SXN_Acquire(uint32_t ulHandle, uint32_t ulOp, void* pvParam);
ZnxStatus SXN_CoreHandleSet(uint32_t ulHandle, uint32_t ulCoreHandle);
ZnxStatus SXN_BufferParameterGet(uint32_t ulHandle, void* psBuffer, int32_t lItem, uint64_t* pullValue);
ZnxStatus SXN_BufferParameterSet(uint32_t ulHandle, void* pvObject, uint32_t ulItem);

// Slots 23 and 24: camera configuration save and configuration-file processing.
ZnxStatus SXN_CameraConfigSave(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                               ErrInfo* psErrInfo);
ZnxStatus ZNX_WrapperConfigProcess(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                                   ErrInfo* psErrInfo);
