/* Run-time binding of the trace library and the trace server library: the trace entry table.
 *
 * Code that may run without the trace library installed reaches it only through this
 * table. Every entry always points at something callable: the bound library's function
 * or a do-nothing stub (numbers 0, texts ""), so tracing code calls entries
 * unconditionally:
 *
 *     VHL_TRACE_ENTRY(VH_TraceF)("Handle %d : %s", handle, text);
 *
 * The libraries are looked up in the directory of the program or library that holds
 * this code first, then through the system's library search (never the current
 * directory): libvhtlx64.so and libvhtsx64.so (libvhtlw32.so and libvhtsw32.so in
 * 32-bit builds).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lowest interface version of the trace library that gets bound. */
#define VHL_TRACE_MIN_API_VERSION 0x10000u

typedef uint32_t (*VhlTraceGetApiVersionFn)(void);
typedef uint32_t (*VhlTraceOpenFn)(void);
typedef uint32_t (*VhlTraceCloseFn)(void);
typedef uint32_t (*VhlTraceFFn)(const char* pszFormat, ...);
typedef uint32_t (*VhlTraceTimestampFFn)(uint64_t ullTimestampNs, const char* pszFormat, ...);
typedef uint32_t (*VhlTraceSaveFn)(const char* pszName, char** ppszPath);
typedef void (*VhlTraceFreeFn)(void* pBuffer);
typedef int32_t (*VhlTraceIsEnabledFn)(void);
typedef const char* (*VhlTraceErrorToStringFn)(uint32_t ulError);
typedef uint32_t (*VhlTraceServerStartFn)(void);
typedef uint32_t (*VhlTraceServerStopFn)(void);

/* The entries carry the names of the functions they reach. */
typedef struct VhlTraceEntries {
    VhlTraceServerStartFn VH_TraceServerStart;
    VhlTraceServerStopFn VH_TraceServerStop;
    VhlTraceGetApiVersionFn VH_TraceGetApiVersion;
    VhlTraceOpenFn VH_TraceOpen;
    VhlTraceCloseFn VH_TraceClose;
    VhlTraceFFn VH_TraceF;
    VhlTraceTimestampFFn VH_TraceTimestampF;
    VhlTraceSaveFn VH_TraceSave;
    VhlTraceFreeFn VH_TraceFree;
    VhlTraceIsEnabledFn VH_TraceIsEnabled;
    VhlTraceErrorToStringFn VH_TraceErrorToString;
} VhlTraceEntries;

/* One table per program or library that compiles in the OS layer. */
extern VhlTraceEntries g_sVhlTrace;

/* Reads an entry; entries change while other threads trace, so they are read atomically. */
#define VHL_TRACE_ENTRY(name) (__atomic_load_n(&g_sVhlTrace.name, __ATOMIC_ACQUIRE))

/* Binds the trace library: 1 when bound (also a library whose version is too old or that
 * has no version function: its entries stay on the stubs), 0 when it is not available
 * or lacks an export (the entries are then on the stubs and a later call tries again). */
int VHL_TraceBind(void);
/* Puts every stub back, then unloads the trace library. */
void VHL_TraceUnbind(void);

/* Binds VH_TraceServerStart and VH_TraceServerStop of the trace server library: 1 when
 * bound, 0 (both entries on the stubs, library unloaded) when it or either name is missing. */
int VHL_TraceServerBind(void);
void VHL_TraceServerUnbind(void);

/* File names of the two libraries. */
const char* VHL_TraceLibraryName(void);
const char* VHL_TraceServerLibraryName(void);

/* Binds both libraries and opens tracing. 0 also when the trace library is absent
 * (tracing stays on the stubs); 8 when VH_TraceOpen fails (both libraries unbound). */
int32_t VHL_TraceInit(void);
/* Counted VHL_TraceInit: the first acquire (*plCounter 0) initialises; 8 when that fails,
 * leaving the counter; otherwise the counter grows by one and the answer is 0. */
int32_t VHL_TraceAcquire(int32_t* plCounter);
/* Counts one release; when the counter reaches 0 stops the trace server, closes tracing
 * and unbinds both libraries. Answers 0. */
int32_t VHL_TraceRelease(int32_t* plCounter);

#ifdef __cplusplus
}
#endif
