// The driver-access logging handler: error reports of enumeration records reach the trace ring.
#include "dva_internal.h"

#include "vhl_trace.h"

extern "C" {

void DVA_LoggingHandler(const char* pszRoutine, int32_t lCode, const char* pszMessage)
{
    if (VHL_TRACE_ENTRY(VH_TraceIsEnabled)() == 0)
        return;
    VHL_TRACE_ENTRY(VH_TraceF)
    ("DVA_LoggingHandler : %s 0x%08x %s\n", pszRoutine ? pszRoutine : "", static_cast<uint32_t>(lCode),
     pszMessage ? pszMessage : "");
}

void DVA_LoggingHandlerInstall(ErrInfo* psErrInfo)
{
    if (psErrInfo != nullptr)
        VHL_ErrInfoLogHandlerSet(psErrInfo, DVA_LoggingHandler);
}

} // extern "C"
