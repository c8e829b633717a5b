/* Trace library vhtlx64: the per-process ring of trace lines and its CSV trace files.
 *
 * A process opens the library (counted: every VH_TraceOpen needs one VH_TraceClose),
 * writes lines with VH_TraceF from any thread and saves the ring to a CSV file on
 * request. When the process ends with the library still open and enabled, the ring
 * is saved to "znx_trace_autosave.log" in $TMPDIR (else /tmp).
 *
 * A line in the ring is "<timestamp ns>,<thread id>,<thread priority>,<message>";
 * a trace file starts with the header line "Timestamp,Thread Id,Thread Priority,Message"
 * and ends every line with CR LF. Messages are written as formatted, without quoting.
 *
 * Every function except VH_TraceIsEnabled, VH_TraceErrorToString,
 * VH_TraceGetApiVersion and VH_TraceFree answers a VH_TraceError code.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VH_TRACE_EXPORT __attribute__((visibility("default")))

/* Interface version answered by VH_TraceGetApiVersion. */
#define VH_TRACE_API_VERSION 0x10000u

typedef uint32_t VH_TraceError;

enum {
    VH_TraceNoError = 0,
    VH_TraceInvalidArgument = 1, /* NULL argument, length or count out of range, file that cannot be opened */
    VH_TraceRegistryError = 2,   /* settings key or value not readable or writable */
    VH_TraceAlreadyInitialised = 4,
    VH_TraceNotInitialised = 5, /* the library is not open */
    VH_TraceIOError = 6,        /* fewer bytes written to a file than asked */
    VH_TraceInternalError = 7,  /* formatting failure, missing text */
    VH_TraceOutOfMemory = 8
};

/* Ring sizes that VH_TraceOpenPriv takes, and so the LogMaxMessageLength and
 * LogMaxMessageCount settings that VH_TraceOpen reads; the trace desk offers the same.
 * No line is longer than VH_TRACE_MAX_MESSAGE_LENGTH characters, so a longer slot would
 * only waste memory; the largest ring is about 1.2 GB of address space, touched only as
 * lines arrive. */
#define VH_TRACE_MIN_MESSAGE_LENGTH 1u
#define VH_TRACE_MAX_MESSAGE_LENGTH 1151u
#define VH_TRACE_MIN_MESSAGE_COUNT 1u
#define VH_TRACE_MAX_MESSAGE_COUNT 1048576u

/* Settings of VH_TraceOpenPriv. */
typedef struct VH_TraceSettings {
    uint32_t ulMaxMessageLength;  /* characters kept per line, prefix included */
    uint32_t ulMaxMessageCount;   /* lines the ring holds */
    int32_t iEnabled;             /* 0: open but nothing is stored or saved */
    const char* pszSaveDirectory; /* NULL: the LogFileName setting is read at each VH_TraceSave */
} VH_TraceSettings;

/* Opens with the per-user settings (LogMaxMessageCount, LogMaxMessageLength, LogEnabled). */
VH_TRACE_EXPORT VH_TraceError VH_TraceOpen(void);
/* Opens with the caller's settings; when already open only the open is counted. A length
 * or count outside the range above is refused with VH_TraceInvalidArgument. */
VH_TRACE_EXPORT VH_TraceError VH_TraceOpenPriv(const VH_TraceSettings* psSettings);
/* Counts one close; the last close frees the ring. */
VH_TRACE_EXPORT VH_TraceError VH_TraceClose(void);

/* Stores one line stamped with the clock, the calling thread's id and its priority. */
VH_TRACE_EXPORT VH_TraceError VH_TraceF(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
/* As VH_TraceF with the caller's time stamp in nanoseconds. */
VH_TRACE_EXPORT VH_TraceError VH_TraceTimestampF(uint64_t ullTimestampNs, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

/* Saves the ring to "<dir>/<YYYY_MM_DD-hh_mm_ss>-<name>-<pid>.log", dir being the save
 * directory given at open or else the LogFileName setting. *ppszPath receives the path
 * tried (free it with VH_TraceFree), also when the save fails; a file that could not be
 * written whole is removed. Opened disabled, the library answers VH_TraceNoError and
 * writes nothing (VH_TraceIsEnabled tells the two apart). When the file cannot be created
 * (VH_TraceInvalidArgument) or written whole (VH_TraceIOError), errno tells why. */
VH_TRACE_EXPORT VH_TraceError VH_TraceSave(const char* pszName, char** ppszPath);
/* Writes the header and the stored lines, oldest first, creating or truncating the file.
 * The lines written leave the ring; when the write fails they stay, and errno tells why.
 * Opened disabled, the library answers VH_TraceNoError and writes nothing. */
VH_TRACE_EXPORT VH_TraceError VH_TraceSaveToFile(const char* pszPath);
/* *ppszHeader receives a new buffer with the header line and CR LF (free with VH_TraceFree). */
VH_TRACE_EXPORT VH_TraceError VH_TraceMakeFileHeader(char** ppszHeader);

/* 1 when the library is open and enabled, else 0. */
VH_TRACE_EXPORT int32_t VH_TraceIsEnabled(void);
/* Name of a code ("VH_TraceNoError" ...), "Unknown Trace error" for any other value. */
VH_TRACE_EXPORT const char* VH_TraceErrorToString(VH_TraceError eError);
VH_TRACE_EXPORT uint32_t VH_TraceGetApiVersion(void);
/* Frees a buffer that the library handed out; NULL is ignored. */
VH_TRACE_EXPORT void VH_TraceFree(void* pBuffer);

#ifdef __cplusplus
}
#endif
