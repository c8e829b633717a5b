// The process-wide error reporter and the record a catch site reports for what it caught.
#pragma once

#include "QualifiedError.h"

#include <string>

using ReportErrorFunction = void (*)(const CQualifiedError& error);

// Starts out as a reporter that writes ToString() as one line on standard error; each program
// sets its own during static initialisation. Calls go through ReportQualifiedError.
extern ReportErrorFunction g_reportError;

// Hands the record to g_reportError; a null reporter is never called.
void ReportQualifiedError(const CQualifiedError& error);

// Inside a catch block: the record for the exception being handled. A CQualifiedError comes back
// unchanged; a standard exception gives (message, what(), Error, source); a GenICam exception
// gives (message, GetDescription(), Error, source); anything else (message, fallbackDetails,
// Error, source). The Parts spell the fallback "Unknown Error.", "Unknown error." or "Unknown error".
CQualifiedError QualifyCurrentException(const std::string& message, const std::string& fallbackDetails,
                                        const std::string& source = std::string());
