// Runs one operation of the library's C boundary: whatever it throws is reported through the
// error reporter (so it reaches the host's error handler) and goes no further, because a host
// written in C cannot catch it.
#pragma once

#include "ReportError.h"

template <typename Operation> bool Guarded(const char* failure, Operation&& operation) noexcept
{
    try {
        operation();
        return true;
    } catch (...) {
        try {
            ReportQualifiedError(QualifyCurrentException(failure, "Unknown Error.", "KivoBrowser"));
        } catch (...) {
            // Nothing left to report with.
        }
        return false;
    }
}
