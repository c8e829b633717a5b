// Reporting a failure to an error record and answering its status in one step.
#include "sxn_fail.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local SxnFailKept* t_kept = nullptr;

} // namespace

SxnFailKept::SxnFailKept() : outer_(t_kept)
{
    t_kept = this;
}

SxnFailKept::~SxnFailKept()
{
    t_kept = outer_;
}

ZnxStatus SXN_Fail(ErrInfo* psErrInfo, const char* pszRoutine, ZnxStatus code, const char* pszFormat, ...)
{
    char text[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(text, sizeof text, pszFormat, args);
    va_end(args);
    if (t_kept != nullptr)
        t_kept->text_ = text;
    else
        VHL_ErrInfoReport(psErrInfo, pszRoutine, code, "%s", text);
    return code;
}
