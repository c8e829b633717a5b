// The process-wide error reporter and the record for a caught exception.
#include "ReportError.h"

#include <Base/GCBase.h>

#include <exception>
#include <iostream>

namespace {

void ReportToStandardError(const CQualifiedError& error)
{
    // std::endl flushes, so the line is out even if the process ends right after.
    std::cerr << error.ToString() << std::endl;
}

} // namespace

ReportErrorFunction g_reportError = &ReportToStandardError;

void ReportQualifiedError(const CQualifiedError& error)
{
    // The pointer is read once, so the test and the call use the same value; a null reporter drops
    // the error.
    if (ReportErrorFunction report = g_reportError)
        report(error);
}

CQualifiedError QualifyCurrentException(const std::string& message, const std::string& fallbackDetails,
                                        const std::string& source)
{
    try {
        // Rethrows the exception being handled to sort it by type, so this must run inside a catch
        // handler: with none active, throw ends the program.
        throw;
    } catch (const CQualifiedError& error) {
        // An error already qualified keeps its own texts, severity and source; the arguments are
        // ignored.
        return error;
    } catch (const std::exception& e) {
        return CQualifiedError(message, e.what(), ErrorSeverity::Error, source);
    } catch (const GenICam::GenericException& e) {
        return CQualifiedError(message, e.GetDescription(), ErrorSeverity::Error, source);
    } catch (...) {
        return CQualifiedError(message, fallbackDetails, ErrorSeverity::Error, source);
    }
}
