/* The Varnholt GenTL producer's own extension of the GenTL C interface. */
#pragma once

#include "GenTL.h"

#ifdef __cplusplus
extern "C" {
namespace GenTL {
#endif

/* DSAnnounceBuffer with the buffer's memory type: 0 virtual memory, 1 and 2 physical addresses. */
GC_API DSAnnounceBufferEx(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                          BUFFER_HANDLE* phBuffer, uint32_t iMemoryType);
GC_API_P(PDSAnnounceBufferEx)
(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer,
 uint32_t iMemoryType);

#ifdef __cplusplus
} /* namespace GenTL */
} /* extern "C" */
#endif
