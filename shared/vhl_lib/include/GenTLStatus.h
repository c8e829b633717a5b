// Which class of the exception family a GenTL status is thrown as.
#pragma once

#include "VHLExceptions.h"

#include <cstdint>
#include <string>

namespace Varnholt {

// Class name of the status: -1001 to -1015 have classes of their own, every other status
// (0, positive values, the newer GenTL codes from -1016 down, custom codes) is "RuntimeException".
VHL_API const char* GenTLStatusClassName(int32_t status) noexcept;

// Throws the class of the status with the message and the given throw site.
[[noreturn]] VHL_API void ThrowGenTLStatus(int32_t status, const std::string& message,
                                           const std::string& function, const std::string& file,
                                           int32_t line);

} // namespace Varnholt
