// Reporting a failure to an error record and answering its status in one step.
#pragma once

#include <string>

#include "vhl_errinfo.h"
#include "vhl_status.h"

// Formats the message (up to 511 characters), reports it under the routine's name and returns the code.
// While an SxnFailKept lives on the calling thread, the message is kept there instead of reported.
ZnxStatus SXN_Fail(ErrInfo* psErrInfo, const char* pszRoutine, ZnxStatus code, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));

// A scope of the calling thread whose failures are kept, not reported: a judge of settings that are put
// back afterwards tells the client nothing, and its caller reads the reason. Scopes nest; the innermost
// keeps.
class SxnFailKept {
public:
    SxnFailKept();
    ~SxnFailKept();
    SxnFailKept(const SxnFailKept&) = delete;
    SxnFailKept& operator=(const SxnFailKept&) = delete;
    // The text of the last failure kept ("" when none).
    const std::string& text() const { return text_; }

private:
    friend ZnxStatus SXN_Fail(ErrInfo*, const char*, ZnxStatus, const char*, ...);
    SxnFailKept* outer_;
    std::string text_;
};
