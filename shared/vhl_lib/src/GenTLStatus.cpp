// GenTL status to exception class: a range test over -1015 to -1001, everything else RuntimeException.
#include "GenTLStatus.h"

#include "ExceptionSource.h"

namespace Varnholt {

namespace {

// Turns a numeric GenTL status into a thrown C++ exception of the matching class. The status is
// shifted by 1015 to an index, which picks the class name from an array and, separately, the class
// itself from a switch, so the two must keep the same order. ThrowAs joins both with the caller's
// function, file and line, so the exception names the caller's site and not this one.
template <class E>
[[noreturn]] void ThrowAs(const char* name, const std::string& message, const std::string& function,
                          const std::string& file, int32_t line)
{
    throw CExceptionSource(function, file, line, name).Create<E>(message);
}

} // namespace

// Returns static text that the caller must not free. Status -1011 gives index 4,
// "TimeoutException"; status 0 gives 1015, past the end, and so "RuntimeException".
const char* GenTLStatusClassName(int32_t status) noexcept
{
    static const char* const kNames[15] = {
        "InvalidAddressException",   "NotAvailableException",
        "InvalidBufferException",    "AbortException",
        "TimeoutException",          "IoException",
        "InvalidParameterException", "NoDataException",
        "InvalidIdException",        "InvalidHandleException",
        "AccessDeniedException",     "ResourceInUseException",
        "NotImplementedException",   "NotInitialisedException",
        "RuntimeException",
    };
    // Widened before the addition, because a status near the top of int32_t would overflow in 32
    // bits.
    const int64_t index = int64_t(status) + 1015;
    return index >= 0 && index <= 14 ? kNames[index] : "RuntimeException";
}

void ThrowGenTLStatus(int32_t status, const std::string& message, const std::string& function,
                      const std::string& file, int32_t line)
{
    const char* name = GenTLStatusClassName(status);
    // The cases need no break: ThrowAs is [[noreturn]], so control cannot run on into the next
    // one.
    switch (int64_t(status) + 1015) {
    case 0:
        ThrowAs<InvalidAddressException>(name, message, function, file, line);
    case 1:
        ThrowAs<NotAvailableException>(name, message, function, file, line);
    case 2:
        ThrowAs<InvalidBufferException>(name, message, function, file, line);
    case 3:
        ThrowAs<AbortException>(name, message, function, file, line);
    case 4:
        ThrowAs<TimeoutException>(name, message, function, file, line);
    case 5:
        ThrowAs<IoException>(name, message, function, file, line);
    case 6:
        ThrowAs<InvalidParameterException>(name, message, function, file, line);
    case 7:
        ThrowAs<NoDataException>(name, message, function, file, line);
    case 8:
        ThrowAs<InvalidIdException>(name, message, function, file, line);
    case 9:
        ThrowAs<InvalidHandleException>(name, message, function, file, line);
    case 10:
        ThrowAs<AccessDeniedException>(name, message, function, file, line);
    case 11:
        ThrowAs<ResourceInUseException>(name, message, function, file, line);
    case 12:
        ThrowAs<NotImplementedException>(name, message, function, file, line);
    case 13:
        ThrowAs<NotInitialisedException>(name, message, function, file, line);
    // Takes index 14 (-1001) and all statuses outside the range, 0 and positive ones included. The
    // function therefore throws whatever it is given, and a caller must test for success first.
    default:
        ThrowAs<RuntimeException>(name, message, function, file, line);
    }
}

} // namespace Varnholt
