/* OS layer primitives: memory and text, spin locks, named mutexes, semaphores, atomics, threads, clock. */
#pragma once

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "vhl_errinfo.h"
#include "vhl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every record begins with its name: at most 127 characters and a terminator. */
#define VHL_NAME_SIZE 128
#define VHL_UNNAMED "un-named"

#define VHL_INFINITE 0xFFFFFFFFu     /* time-out without limit */
#define VHL_NO_THREAD 0xFFFFFFFFu    /* semaphore: no thread waits */
#define VHL_LAST_ERROR_TEXT_SIZE 512 /* buffer of VHL_DRV_LastErrorText */

/* Thread priorities, on the scale that trace files show. */
#define VHL_THREAD_PRIORITY_IDLE (-15)
#define VHL_THREAD_PRIORITY_LOWEST (-2)
#define VHL_THREAD_PRIORITY_BELOW_NORMAL (-1)
#define VHL_THREAD_PRIORITY_NORMAL 0
#define VHL_THREAD_PRIORITY_ABOVE_NORMAL 1
#define VHL_THREAD_PRIORITY_HIGHEST 2
#define VHL_THREAD_PRIORITY_TIME_CRITICAL 15

/* ---- records ------------------------------------------------------------------ */

typedef struct VhlOsSpinLock {
    pthread_mutex_t sMutex; /* recursive, so that a second acquire by the holder is answered, not hung */
    uint32_t ulOwner;       /* thread id of the holder, 0 when free */
} VhlOsSpinLock;

typedef struct VhlSpinLock {
    char szName[VHL_NAME_SIZE];
    uint32_t ulCount; /* 0 or 1 */
    VhlOsSpinLock sOsSpinLock;
} VhlSpinLock;

typedef struct VhlOsMutex {
    void* hMutex; /* the mapping of the shared, process-wide mutex */
} VhlOsMutex;

typedef struct VhlMutex {
    char szName[VHL_NAME_SIZE];
    char szSysName[VHL_NAME_SIZE]; /* names the shared object; records with one system name are one lock */
    uint32_t ulCount;              /* per record: 0 or 1 */
    uint32_t ulDying;
    VhlOsMutex sOsMutex;
} VhlMutex;

typedef struct VhlOsSemaphore {
    void* hSem;
} VhlOsSemaphore;

typedef struct VhlSemaphore {
    char szName[VHL_NAME_SIZE];
    VhlOsSemaphore sOsSemaphore;
    uint32_t ulInitialCount;
    uint32_t ulMaximumCount;
    uint32_t ulWaitingThreadId;  /* VHL_NO_THREAD when none */
    VhlSpinLock* psThreadIdLock; /* "Thread ID Protection" */
} VhlSemaphore;

typedef struct VhlAtomic {
    char szName[VHL_NAME_SIZE];
    VhlSpinLock* psSpinLock; /* "SpinLock for <name>" */
    int32_t lValue;
} VhlAtomic;

typedef void (*VhlThreadFn)(void* pvArg);

typedef struct VhlOsThread {
    void* pulThread;     /* the running thread's handle */
    uint32_t ulThreadId; /* system thread id */
} VhlOsThread;

typedef struct VhlThread {
    char szName[VHL_NAME_SIZE];
    VhlOsThread sOsThread;
    VhlThreadFn pfnThread;
    void* pvArg;
    int32_t lPriority; /* VHL_THREAD_PRIORITY_HIGHEST asks for the highest priority */
} VhlThread;

/* ---- memory and text (no error report) ---------------------------------------- */

/* 8 for a NULL out or a zero size (*ppv set NULL); 14 with *ppv NULL when no memory. */
ZnxStatus VHL_Malloc(void** ppv, size_t size);
ZnxStatus VHL_Calloc(void** ppv, size_t size);
/* Frees *ppv if set and sets it NULL; 8 for a NULL ppv. */
ZnxStatus VHL_Free(void** ppv);

/* Copies at most size - 1 characters and terminates. -1 (dst untouched) for a NULL
 * source, a NULL destination or a zero size; else 0. */
int VHL_StrCopy(char* pszDst, size_t size, const char* pszSrc);
/* Appends, cut to fit size including the terminator. -1 for NULL texts or a zero size. */
int VHL_StrCat(char* pszDst, size_t size, const char* pszSrc);
/* Formatted print, cut to fit size including the terminator. Returns the number of
 * characters stored, or -1 for a NULL destination or format or a zero size. */
int VHL_Snprintf(char* pszDst, size_t size, const char* pszFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int VHL_VSnprintf(char* pszDst, size_t size, const char* pszFormat, va_list args);
/* *ppszOut must be NULL and both pointers set, else 8. An empty source gives 0 and no
 * copy; otherwise a copy of at most maxLen characters. 14 when no memory. */
ZnxStatus VHL_StrDup(char** ppszOut, size_t maxLen, const char* pszSrc);
/* Compares at most n characters; 0 (equal) when either text is NULL. */
int VHL_StrNCmp(const char* pszA, size_t n, const char* pszB);
/* Lower-cases the letters in place; returns the length (0 for NULL). */
size_t VHL_StrToLower(char* psz);
/* Re-entrant tokenizer: skips delimiters, terminates the token over the next delimiter
 * and moves the cursor past it; every character passed is counted off *pullRemaining.
 * NULL when no token is left or the count runs out. */
char* VHL_StrTok(char** ppszCursor, uint64_t* pullRemaining, const char* pszDelims);
/* Sets the 128-byte name at the start of a record: NULL gives "un-named", a longer
 * name is cut at 127 characters. 8 for a NULL record. */
ZnxStatus VHL_ObjectNameSet(void* pvRecord, const char* pszName);

/* ---- spin locks: mutual exclusion between the threads of one process ------------ */

ZnxStatus VHL_SpinLockCreate(VhlSpinLock** ppsSpinLock, const char* pszName, ErrInfo* psErrInfo);
ZnxStatus VHL_SpinLockAcquire(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);
ZnxStatus VHL_SpinLockRelease(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);
ZnxStatus VHL_SpinLockDestroy(VhlSpinLock** ppsSpinLock, ErrInfo* psErrInfo);
/* Process-wide locks made at library load; no error record. */
ZnxStatus VHL_HeapSpinLockCreate(VhlSpinLock** ppsSpinLock, const char* pszName);
ZnxStatus VHL_HeapSpinLockDestroy(VhlSpinLock** ppsSpinLock);

/* ---- named mutexes: mutual exclusion across the processes of the user ----------- */

/* A NULL system name becomes "un-named". */
ZnxStatus VHL_MutexCreate(VhlMutex** ppsMutex, const char* pszName, const char* pszSysName,
                          ErrInfo* psErrInfo);
/* ulTimeoutMs: 0 polls, VHL_INFINITE waits without limit. 26 once destroy has begun;
 * 15 on time-out or when the last owner ended without releasing (the mutex is then
 * free again and usable). */
ZnxStatus VHL_MutexAcquire(VhlMutex* psMutex, uint32_t ulTimeoutMs, ErrInfo* psErrInfo);
ZnxStatus VHL_MutexRelease(VhlMutex* psMutex, ErrInfo* psErrInfo);
ZnxStatus VHL_MutexDestroy(VhlMutex** ppsMutex, ErrInfo* psErrInfo);

/* ---- counting semaphores with the single-waiter rule --------------------------- */

ZnxStatus VHL_SemaphoreCreate(VhlSemaphore** ppsSemaphore, const char* pszName, uint32_t ulInitialCount,
                              uint32_t ulMaximumCount, ErrInfo* psErrInfo);
/* A signal that would pass the maximum is refused as a whole and counts as success. */
ZnxStatus VHL_SemaphoreSignal(VhlSemaphore* psSemaphore, uint32_t ulCount, ErrInfo* psErrInfo);
/* 0, 0x8000 (time-out), 15, or 29 when a newer waiter displaced this one. */
ZnxStatus VHL_SemaphoreWaitWithTimeout(VhlSemaphore* psSemaphore, uint32_t ulTimeoutMs, ErrInfo* psErrInfo);
ZnxStatus VHL_SemaphoreDestroy(VhlSemaphore** ppsSemaphore, ErrInfo* psErrInfo);

/* ---- atomic integers ------------------------------------------------------------ */

ZnxStatus VHL_AtomicCreate(VhlAtomic** ppsAtomic, int32_t lInitial, const char* pszName, ErrInfo* psErrInfo);
ZnxStatus VHL_AtomicRead(VhlAtomic* psAtomic, int32_t* plValue, ErrInfo* psErrInfo);
/* Stores *plValue and hands back the old value in *plValue. */
ZnxStatus VHL_AtomicExchange(VhlAtomic* psAtomic, int32_t* plValue, ErrInfo* psErrInfo);
ZnxStatus VHL_AtomicDestroy(VhlAtomic** ppsAtomic, ErrInfo* psErrInfo);

/* ---- threads and identities ---------------------------------------------------- */

/* Runs pfnThread(pvArg) on a new thread; lPriority VHL_THREAD_PRIORITY_HIGHEST asks for
 * the highest priority (normal priority where the system refuses it). */
ZnxStatus VHL_ThreadCreate(VhlThread** ppsThread, const char* pszName, VhlThreadFn pfnThread, void* pvArg,
                           int32_t lPriority, ErrInfo* psErrInfo);
/* Waits without limit until the thread has ended, then frees the record. It does not
 * stop the thread. */
ZnxStatus VHL_ThreadDestroy(VhlThread** ppsThread, ErrInfo* psErrInfo);
ZnxStatus VHL_ThreadIdGet(uint32_t* pulThreadId);
ZnxStatus VHL_ProcessIdGet(uint32_t* pulProcessId);
/* Priority of the calling thread on the VHL_THREAD_PRIORITY_ scale. */
ZnxStatus VHL_ThreadPriorityGet(int32_t* plPriority);

/* ---- clock and versions --------------------------------------------------------- */

/* Monotonic nanoseconds (CLOCK_MONOTONIC). 23 for NULL; 9 with *pullNs 0 on overflow. */
ZnxStatus VHL_TimeNsGet(uint64_t* pullNs);
/* ticks * 1e9 / frequency, exact. 23 for NULL; 9 on overflow and 2 for a zero frequency,
 * both leaving *pullNs as it was. */
ZnxStatus VHL_TicksToNs(uint64_t ullTicks, uint64_t ullFrequency, uint64_t* pullNs);
/* a * b / c, truncated, with an exact 128-bit intermediate; all ones when the quotient
 * does not fit in 64 bits (or c is 0). */
uint64_t VHL_MulDiv64(uint64_t a, uint64_t b, uint64_t c);
/* Non-zero when timeoutNs has passed since startNs (also when the clock fails). */
uint32_t VHL_TimeoutExpired(uint64_t ullStartNs, uint64_t ullTimeoutNs);
/* Non-zero when packed version a (major bits 16-27, minor 8-15, patch 0-7) is at least b.
 * Majors 10 to 15 rank below every other major except 0. */
uint32_t VHL_VersionAtLeast(uint32_t ulA, uint32_t ulB);

/* ---- back end: the single operating-system call behind each front end ------------
 * The front ends check arguments and keep the counts; these report failures of the
 * system objects with their own routine names. */

ZnxStatus VHL_DRV_SpinLockCreate(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SpinLockAcquire(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SpinLockRelease(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SpinLockDestroy(VhlSpinLock* psSpinLock, ErrInfo* psErrInfo);

ZnxStatus VHL_DRV_MutexCreate(VhlMutex* psMutex, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_MutexAcquire(VhlMutex* psMutex, uint32_t ulTimeoutMs, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_MutexRelease(VhlMutex* psMutex, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_MutexDestroy(VhlMutex* psMutex, ErrInfo* psErrInfo);

ZnxStatus VHL_DRV_SemaphoreCreate(VhlSemaphore* psSemaphore, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SemaphoreSignal(VhlSemaphore* psLclSemaphore, uint32_t ulCount, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SemaphoreWaitWithTimeout(VhlSemaphore* psSemaphore, uint32_t ulTimeoutMs,
                                           ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_SemaphoreDestroy(VhlSemaphore* psSemaphore, ErrInfo* psErrInfo);

ZnxStatus VHL_DRV_ThreadCreate(VhlThread* psThread, ErrInfo* psErrInfo);
ZnxStatus VHL_DRV_ThreadDestroy(VhlThread* psThread, ErrInfo* psErrInfo);

/* Puts the text of the calling thread's last system error (errno) into a 512-byte
 * buffer (may be NULL) and returns the error number. */
int VHL_DRV_LastErrorText(char* pszBuffer);

#ifdef __cplusplus
}
#endif
