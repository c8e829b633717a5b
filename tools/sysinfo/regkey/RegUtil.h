// Report utilities over the registry layer: string and DWORD reads, 8-bit text conversion.
#pragma once

#include "RegKey.h"

#include <optional>
#include <string>

namespace regkey {

// A REG_SZ value with a terminating NUL. Not a string: 0 and no text. Query failure: its status.
LONG RegReadStringAlloc(HKEY key, const std::string& name, std::optional<std::string>& text);
// A 4-byte REG_DWORD; on any failure the output is 0xFFFFFFFF (status, or 0xFFFFFFFF for a wrong type).
LONG RegReadDword(HKEY key, const std::string& name, DWORD& out);
// 8-bit text to the report's text: valid UTF-8 stays as it is, other bytes are read as Latin-1.
std::string AsciiToWide(const std::string& text);

} // namespace regkey
