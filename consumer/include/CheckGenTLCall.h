// The GenTL call check: a failed producer call becomes an exception of the family, with the
// producer's last-error text; and the guards of close-time and clean-up paths.
#pragma once

#include "GenTLLibraryBase.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

// "No error information available from Producer or error calling GCGetLastError().\n"
extern const char* const kNoGenTLErrorText;

// Throws the class of the exception family that the status maps to, with the message and the
// throw site.
[[noreturn]] void RaiseGenTLError(GenTL::GC_ERROR status, const std::string& message,
                                  const std::string& function, const std::string& file, int32_t line);

// The failure path of CheckGenTLCall: asks the producer for its last error (which may replace the
// status), composes "<lead> [<producer>]\n<last error>" and raises. Composing failures become
// std::runtime_error naming the call text.
[[noreturn]] void FailGenTLCall(GenTL::GC_ERROR& status, CGenTLLibraryv1_0Base& library,
                                const std::function<std::string()>& leadText, const char* callText,
                                const char* function, const char* file, int32_t line);

// CheckGenTLCall(status, library, lead, "call text", "Class::Function"): returns when the status
// is GC_ERR_SUCCESS; otherwise throws. The lead text is built only on failure.
#define CheckGenTLCall(status, library, lead, callText, function)                                            \
    do {                                                                                                     \
        if ((status) != GenTL::GC_ERR_SUCCESS)                                                               \
            FailGenTLCall((status), (library), [&]() -> std::string { return (lead); }, (callText),          \
                          (function), __FILE__, __LINE__);                                                   \
    } while (0)

// One line on standard error for an exception that a destructor or clean-up path swallows:
// "<file>: <line>: <what() or 'Unknown exception.'>".
void WriteSwallowedException(const char* file, int32_t line) noexcept;

// Close-time variant: runs the body; nothing leaves it.
#define GENTL_CLOSE_GUARDED(body)                                                                            \
    do {                                                                                                     \
        try {                                                                                                \
            body;                                                                                            \
        } catch (...) {                                                                                      \
            WriteSwallowedException(__FILE__, __LINE__);                                                     \
        }                                                                                                    \
    } while (0)

// Clean-up variant: builds the wrapper for a handle just opened; when building fails the handle is
// closed (a failing close only written to standard error) and the building failure rethrown.
template <class Build, class Close>
auto BuildOrClose(Build build, Close close, const char* file, int32_t line) -> decltype(build())
{
    try {
        return build();
    } catch (...) {
        try {
            close();
        } catch (...) {
            WriteSwallowedException(file, line);
        }
        throw;
    }
}
