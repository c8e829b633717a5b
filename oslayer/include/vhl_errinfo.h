/* Error-information record: the last failure of a routine (name, status, message) and its handlers. */
#pragma once

#include "vhl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct VhlMutex;

#define VHL_ERRINFO_TEXT_SIZE 512
#define VHL_ERRINFO_TEXT_MAX 511 /* longest routine name or message kept */
#define VHL_ERRINFO_WAIT_MS 100  /* every access waits this long for the record's mutex */

/* Called only when the creation of a record fails (status, message). */
typedef void (*VhlErrNotifyFn)(int32_t code, const char* message);
/* The client's report handler and the logging handler (routine, status, message). */
typedef void (*VhlErrReportFn)(const char* routine, int32_t code, const char* message);

/* One allocation, zero-filled at creation. The record's mutex has no system name, so
 * every record of every process of the user serialises on the same "un-named" mutex. */
typedef struct ErrInfo {
    int32_t lCode;                             /* status of the last report; 0 after creation */
    char szRoutine[VHL_ERRINFO_TEXT_SIZE + 1]; /* routine of the last report */
    char szMessage[VHL_ERRINFO_TEXT_SIZE];     /* message of the last report; "No Error" at first */
    VhlErrNotifyFn pfnNotify;
    VhlErrReportFn pfnReport;
    VhlErrReportFn pfnLog;
    struct VhlMutex* psMutex; /* record name "ErrorMutex", no system name */
} ErrInfo;

/* Creates a record. On an allocation failure returns 14 with *ppsErrInfo NULL; when its
 * mutex cannot be made returns that status and leaves the record (without mutex) in
 * *ppsErrInfo for the caller to destroy. On failure the notify and report handlers
 * are told, when a report handler was given. */
ZnxStatus VHL_ErrInfoCreate(ErrInfo** ppsErrInfo, VhlErrNotifyFn pfnNotify, VhlErrReportFn pfnReport);

/* Destroys the record's mutex, frees the record and sets the pointer NULL; returns the
 * status of destroying the mutex. */
ZnxStatus VHL_ErrInfoDestroy(ErrInfo** ppsErrInfo);

/* Records one report and hands it to the report handler, then to the logging handler,
 * outside the mutex and on the calling thread (inside a deferral scope: once it ends). The handlers receive a copy of the texts
 * taken under the mutex. Nothing happens for a NULL record; a report that cannot get
 * the mutex within 100 ms is dropped. */
void VHL_ErrInfoReport(ErrInfo* psErrInfo, const char* pszRoutine, int32_t lCode, const char* pszFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* A scope of the calling thread in which reports are recorded at once (code, routine and message,
 * as a caller reads them after the call) but handed to their handlers only when the thread ends
 * its outermost scope, in the order made, on the same thread. The libraries' locks open one while
 * held, so that no client handler runs while a thread holds a lock of ours (the handler may call
 * back into the library, on this thread or by waiting for another). Scopes nest; each begin is
 * ended on the thread that began it. */
void VHL_ErrInfoDeferBegin(void);
void VHL_ErrInfoDeferEnd(void);

/* *ppvHandler = the report handler (a VhlErrReportFn), read under the mutex; left as it
 * was when the mutex is not had within 100 ms. Returns the status of taking the mutex. */
ZnxStatus VHL_ErrInfoHandlerGet(ErrInfo* psErrInfo, void** ppvHandler);

/* Report handler = *ppvHandler, or none when ppvHandler is NULL; not changed when the
 * mutex is not had within 100 ms. Returns the status of taking the mutex. */
ZnxStatus VHL_ErrInfoHandlerSet(ErrInfo* psErrInfo, void** ppvHandler);

/* Logging handler = pfnLog (NULL removes it), under the mutex. */
ZnxStatus VHL_ErrInfoLogHandlerSet(ErrInfo* psErrInfo, VhlErrReportFn pfnLog);

#ifdef __cplusplus
}
#endif
