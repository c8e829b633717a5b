/* Trace server vhtsx64: lets the trace desk collect this process's trace ring.
 *
 * While tracing is enabled in the per-user trace settings, VH_TraceServerStart opens a
 * JSON-RPC server on the first free port from 49152 on the registration address and
 * keeps announcing it to the trace desk's registration server; the desk then asks it
 * for "TraceSave". Starts and stops are counted: each start needs one stop, and both
 * open and close the trace library, so the ring outlives the server.
 */
#pragma once

#include "vh_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VH_TRACE_SERVER_EXPORT __attribute__((visibility("default")))

/* Trace error codes; 0 also when tracing is disabled and nothing was started. */
VH_TRACE_SERVER_EXPORT VH_TraceError VH_TraceServerStart(void);
/* Ends the server at the last counted stop; answers the code of VH_TraceClose. */
VH_TRACE_SERVER_EXPORT VH_TraceError VH_TraceServerStop(void);

#ifdef __cplusplus
}
#endif
