// The save the trace server answers a peer with: not part of the library's public interface.
#pragma once

#include "vh_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As VH_TraceSave, for a caller that must name the file in UTF-8 text (a JSON reply): a path
 * that is not UTF-8 text (a save directory of other bytes) is refused before anything is
 * written, with VH_TraceInvalidArgument, errno EILSEQ and *ppszPath the path refused. Exported
 * only because the server is a library of its own; no header of ours that programs include
 * declares it. */
VH_TRACE_EXPORT VH_TraceError VH_TraceSaveForReply(const char* pszName, char** ppszPath);

#ifdef __cplusplus
}
#endif
