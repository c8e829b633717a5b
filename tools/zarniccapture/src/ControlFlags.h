// The camera-configuration control's flags chosen by the command line.
#pragma once

#include <string>

namespace zarnic {

// The arguments after the program's name joined by blanks, as the raw command line.
std::string RawCommandLine(int argc, const char* const* argv);

// 0xCEFF, plus 0x100 for "-test", 0x1000 for "-pocl", 0x2000 for "-fg_host" and 0x10000 for
// "-cxp_errors" wherever the text occurs in the raw command line (no parsing into words).
unsigned long ControlFlags(const std::string& rawCommandLine);

} // namespace zarnic
