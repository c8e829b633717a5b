// Turning display-library statuses into exceptions, and reporting what a catch site caught.
#pragma once

#include <kdl.h>

#include <string>

// Throws RuntimeException "Error function <call> returned error code <status>" for a status other
// than KDL_OK.
void ThrowOnKdlError(etKDLStat status, const char* call, const char* function, const char* file, int line);

// The text of this thread's last failed display-library call; empty when it cannot be read.
std::string LastKdlErrorText();

// Inside a catch block of a destructor, a slot or a worker thread: reports what was caught as an
// Error with message and source (a CQualifiedError unchanged, a standard exception with its text,
// anything else with the details "Unknown Error."). Never throws.
void ReportCaughtException(const std::string& message, const std::string& source = std::string()) noexcept;

#define KDL_THROW_ON_ERROR(status, call, function)                                                           \
    ::ThrowOnKdlError((status), (call), (function), __FILE__, __LINE__)
