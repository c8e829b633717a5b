// The producer's error classes: one per GenTL status, each a CVHLException with nothing added.
#pragma once

#include "VHLException.h"

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Generates the exception classes with which the producer reports a failure. They differ in type
// alone, so a handler tells failures apart by the class it catches, while message, function, file
// and line go unchanged to the common base. None derives from another, so catching one does not
// catch its siblings. TL_THROW adds the file and line of the throw and needs a string literal as
// function, because it is joined to the namespace prefix at compile time.
#define VH_TL_ERROR_CLASS(name)                                                                              \
    class name : public Varnholt::CVHLException {                                                            \
    public:                                                                                                  \
        name(const std::string& message, const std::string& function, const std::string& file, int32_t line) \
            : Varnholt::CVHLException(message, function, file, line)                                         \
        {                                                                                                    \
        }                                                                                                    \
        name(const name&) = default;                                                                         \
    }

// The macro body ends without a semicolon, so each use supplies one; a new class must stand before
// the #undef.
VH_TL_ERROR_CLASS(dynamic_cast_error);
VH_TL_ERROR_CLASS(unknown_error);
VH_TL_ERROR_CLASS(outofrange_error);
VH_TL_ERROR_CLASS(access_error);
VH_TL_ERROR_CLASS(notinitialized_error);
VH_TL_ERROR_CLASS(notimplemented_error);
VH_TL_ERROR_CLASS(resourceinuse_error);
VH_TL_ERROR_CLASS(accessdenied_error);
VH_TL_ERROR_CLASS(invalidhandle_error);
VH_TL_ERROR_CLASS(invalidid_error);
VH_TL_ERROR_CLASS(nodata_error);
VH_TL_ERROR_CLASS(invalidparameter_error);
VH_TL_ERROR_CLASS(io_error);
VH_TL_ERROR_CLASS(timeout_error);
VH_TL_ERROR_CLASS(abort_error);
VH_TL_ERROR_CLASS(invalidbuffer_error);
VH_TL_ERROR_CLASS(notavailable_error);
VH_TL_ERROR_CLASS(invalidaddress_error);
VH_TL_ERROR_CLASS(outofmemory_error);

#undef VH_TL_ERROR_CLASS

} // namespace Client
} // namespace GenICam_GenTL

// Throws `cls` with `message` from the named operation of namespace GenICam_GenTL::Client.
#define TL_THROW(cls, function, message)                                                                     \
    throw ::GenICam_GenTL::Client::cls((message), "GenICam_GenTL::Client::" function, __FILE__, __LINE__)
