// The reporter behind the consumer library's report pointer inside the device factory.
#include "Reporter.h"

#include "ReportError.h"

#include <atomic>

namespace Varnholt::KivoApi {

namespace {

// Event threads report while the program may replace the handler.
std::atomic<KivoErrorHandler> g_errorHandler{nullptr};

// From load on, the library's own copy of the report pointer goes to this reporter.
const bool g_reporterInstalled = [] {
    g_reportError = &ReportToHandler;
    return true;
}();

} // namespace

void SetErrorHandler(KivoErrorHandler handler) noexcept
{
    g_errorHandler.store(handler);
}

void ReportToHandler(const CQualifiedError& error)
{
    if (KivoErrorHandler handler = g_errorHandler.load())
        handler(error.ToString().c_str());
}

} // namespace Varnholt::KivoApi
