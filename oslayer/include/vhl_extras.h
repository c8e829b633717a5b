/* OS-layer extras of the utility programs: a one-shot timer back end, a millisecond
 * clock, a thread-identity test, an error-record reader and a bounded substring search. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vhl_errinfo.h"
#include "vhl_os.h"
#include "vhl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VhlOsTimer {
    void* hTimer; /* NULL while the timer is not running */
} VhlOsTimer;

typedef struct VhlTimer {
    char szName[VHL_NAME_SIZE];
    VhlOsTimer sOsTimer;
    uint32_t ulDueTimeMs;
} VhlTimer;

/* Starts a one-shot timer due after ulDueTimeMs whose expiry does nothing. 15 "Timer
 * Still Running [%s]" when one is held. */
ZnxStatus VHL_DRV_TimerStart(VhlTimer* psTimer, ErrInfo* psErrInfo);
/* Deletes the timer and clears the handle; 8 "Timer Already Stopped [%s]" when none. */
ZnxStatus VHL_DRV_TimerStop(VhlTimer* psTimer, ErrInfo* psErrInfo);
/* Releases nothing: 15 while running, else 8 "psTimer->sOsTimer.hTimer is NULL". */
ZnxStatus VHL_DRV_TimerDestroy(VhlTimer* psTimer, ErrInfo* psErrInfo);

/* Milliseconds of the monotonic clock, as a 32-bit count that wraps. 23 for NULL. */
ZnxStatus VHL_DRV_TimeMsGet(uint32_t* pulMs);
/* *pulReached = 1 when the millisecond time t has come (it lies at most 0x40000000 ms
 * in the past, counted across the 32-bit wrap), else 0. Always 0. */
ZnxStatus VHL_TimeMsReached(uint32_t ulTimeMs, uint32_t* pulReached);
/* The comparison VHL_TimeMsReached makes, for a given now. */
uint32_t VHL_TimeMsIsReached(uint32_t ulNowMs, uint32_t ulTimeMs);

/* *pulIsCurrent = 1 when the thread record's id is the calling thread's. */
ZnxStatus VHL_ThreadIsCurrent(const VhlOsThread* psOsThread, uint32_t* pulIsCurrent);
ZnxStatus VHL_DRV_ThreadIsCurrent(const VhlOsThread* psOsThread, uint32_t* pulIsCurrent);

/* Under the record's mutex (100 ms) gives the stored code and a pointer to a copy of the
 * stored message that belongs to the calling thread (valid until its next call).
 * Returns the status of taking the mutex; the outputs may be NULL. */
ZnxStatus VHL_ErrInfoGet(ErrInfo* psErrInfo, const char** ppszMessage, uint32_t* pulCode);

/* The first place in the first n characters of the text where the pattern starts; the
 * text itself for an empty pattern; NULL when the pattern does not fit in the limit. */
const char* VHL_StrNStr(const char* pszText, size_t n, const char* pszPattern);

#ifdef __cplusplus
}
#endif
