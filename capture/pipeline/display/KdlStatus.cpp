// Turning display-library statuses into exceptions, and reporting what a catch site caught.
#include "KdlStatus.h"

#include <ReportError.h>
#include <VHLExceptions.h>

#include <sstream>

void ThrowOnKdlError(etKDLStat status, const char* call, const char* function, const char* file, int line)
{
    if (status == KDL_OK)
        return;
    std::ostringstream text;
    text << "Error function " << call << " returned error code " << status;
    throw Varnholt::RuntimeException(text.str(), function, file, line);
}

void ReportCaughtException(const std::string& message, const std::string& source) noexcept
{
    try {
        ReportQualifiedError(QualifyCurrentException(message, "Unknown Error.", source));
    } catch (...) {
        // Nothing may leave a catch site; a report that cannot be made is dropped.
    }
}
