// Turning display-library statuses into exceptions, and reporting what a destructor caught.
#pragma once

#include <kdl.h>

#include <string>

// Throws RuntimeException "Error function <call> returned error code <status>" for a status other
// than KDL_OK.
void ThrowOnKdlError(etKDLStat status, const char* call, const char* function, const char* file, int line);

// Inside a catch block of a destructor: reports what was caught as an Error with message and an
// empty source (a CQualifiedError unchanged, anything else with the details "Unknown Error.").
void ReportDestructorError(const std::string& message) noexcept;

#define KDL_THROW_ON_ERROR(status, call, function)                                                           \
    ::ThrowOnKdlError((status), (call), (function), __FILE__, __LINE__)
