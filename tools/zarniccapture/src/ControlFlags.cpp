// Control flags from the raw command line.
#include "ControlFlags.h"

namespace zarnic {

// Turns the program's arguments into one string and searches it for option texts to build the
// control's flags.
std::string RawCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

unsigned long ControlFlags(const std::string& raw)
{
    static const struct {
        const char* text;
        unsigned long bit;
    } kOptions[] = {{"-test", 0x100}, {"-pocl", 0x1000}, {"-fg_host", 0x2000}, {"-cxp_errors", 0x10000}};
    // Bits are only ever added: "-pocl -test" gives 0xCEFF, then 0xCFFF, then 0xDFFF, whatever the
    // order of the arguments.
    unsigned long flags = 0xCEFF;
    for (const auto& option : kOptions)
        if (raw.find(option.text) != std::string::npos)
            flags |= option.bit;
    return flags;
}

} // namespace zarnic
