// Throwing a class of the exception family under the function name that the failure reports.
#pragma once

#include "ExceptionSource.h"

// The throw site names the function as the library's messages spell it; file and line are the caller's.
#define VHL_THROW_AT(Type, function, message)                                                                \
    throw ::Varnholt::CExceptionSource((function), __FILE__, __LINE__, #Type)                                \
        .Create<::Varnholt::Type>(message)
