// printf-style formatting into a string of at most 255 characters, for exception messages.
#pragma once

#include <string>

namespace GenICam_GenTL {
namespace Client {

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Client
} // namespace GenICam_GenTL
