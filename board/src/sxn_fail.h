// Reporting a failure to an error record and answering its status in one step.
#pragma once

#include "vhl_errinfo.h"
#include "vhl_status.h"

// Formats the message (up to 511 characters), reports it under the routine's name and returns the code.
ZnxStatus SXN_Fail(ErrInfo* psErrInfo, const char* pszRoutine, ZnxStatus code, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));
