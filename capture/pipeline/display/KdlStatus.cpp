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

std::string LastKdlErrorText()
{
    etKDLStat status = KDL_OK;
    uint64_t size = 0;
    if (KDL_GetLastError(&status, nullptr, &size) != KDL_OK || size == 0)
        return std::string();
    std::string text(size, '\0');
    if (KDL_GetLastError(&status, &text[0], &size) != KDL_OK)
        return std::string();
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

void ReportCaughtException(const std::string& message, const std::string& source) noexcept
{
    try {
        ReportQualifiedError(QualifyCurrentException(message, "Unknown Error.", source));
    } catch (...) {
        // Nothing may leave a catch site; a report that cannot be made is dropped.
    }
}
