// The twenty classes of the exception family; each exists only to be caught by type.
#pragma once

#include "VHLException.h"

// Stamps out the family's classes from one macro, so they all share one shape: the base's
// constructors, inherited, and no data of their own. The destructor is only declared here and
// defined in VHLException.cpp, which gives the vtable and type information one home that a catch
// in another library can match. Declaring the copies and the destructor leaves no implicit move,
// so a moved exception is copied. The closing semicolon is left to the use.
#define VHL_DECLARE_EXCEPTION(Name)                                                                          \
    class VHL_API Name : public CVHLException {                                                              \
    public:                                                                                                  \
        using CVHLException::CVHLException;                                                                  \
        Name(const Name&) = default;                                                                         \
        Name& operator=(const Name&) = default;                                                              \
        ~Name() override;                                                                                    \
    }

namespace Varnholt {

// A new class needs a line here and a matching VHL_DEFINE_EXCEPTION line in VHLException.cpp;
// without the second, code that uses the class fails to link.
VHL_DECLARE_EXCEPTION(RuntimeException);
VHL_DECLARE_EXCEPTION(NotInitialisedException);
VHL_DECLARE_EXCEPTION(NotImplementedException);
VHL_DECLARE_EXCEPTION(ResourceInUseException);
VHL_DECLARE_EXCEPTION(AccessDeniedException);
VHL_DECLARE_EXCEPTION(InvalidHandleException);
VHL_DECLARE_EXCEPTION(InvalidIdException);
VHL_DECLARE_EXCEPTION(NoDataException);
VHL_DECLARE_EXCEPTION(InvalidParameterException);
VHL_DECLARE_EXCEPTION(IoException);
VHL_DECLARE_EXCEPTION(TimeoutException);
VHL_DECLARE_EXCEPTION(AbortException);
VHL_DECLARE_EXCEPTION(InvalidBufferException);
VHL_DECLARE_EXCEPTION(NotAvailableException);
VHL_DECLARE_EXCEPTION(InvalidAddressException);
VHL_DECLARE_EXCEPTION(NotSupportedException);
VHL_DECLARE_EXCEPTION(OutOfRangeException);
VHL_DECLARE_EXCEPTION(InvalidEnumException);
VHL_DECLARE_EXCEPTION(InvalidOperationException);
VHL_DECLARE_EXCEPTION(OutOfMemoryException);

} // namespace Varnholt
