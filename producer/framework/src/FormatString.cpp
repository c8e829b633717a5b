// FormatString: messages with numbers or names, cut to the 255 characters of the work buffer.
#include "FormatString.h"

#include <cstdarg>
#include <cstdio>

namespace GenICam_GenTL {
namespace Client {

std::string FormatString(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

} // namespace Client
} // namespace GenICam_GenTL
