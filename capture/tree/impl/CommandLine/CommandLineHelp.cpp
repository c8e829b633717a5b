// The register console's help text.
#include "CommandLineHelp.h"

// Joins a fixed table of lines into the console's help text on the first call and returns a
// reference to the same string on every call. The table is plain text with no tie to the parser,
// so a change to the command language has to be repeated here by hand.
const std::string& CommandLineHelpText()
{
    // One entry is one printed line, and an empty entry gives a blank one. The line on
    // zero-terminated strings is two adjacent literals that the language joins into a single
    // entry; likewise, a comma forgotten between two entries would silently merge them. The header
    // states the number of lines, so adding or removing one means changing it there too.
    static const char* const kLines[] = {
        "Command Line Help",
        "-----------------",
        "",
        "The command line is a debug tool allowing read/write accesses to camera registers.",
        "",
        "Syntax:",
        "<cmd> <address> [<-b x>] <type> [<data>]",
        "",
        "<cmd>",
        "   w           Write to a camera register. <data> must be specified.",
        "   r           Read from a camera register.",
        "   clear       Clear command line output.",
        "   help        Display the help information.",
        "",
        "<address>      Address (hexadecimal value) of the register to access ('0x' prefix optional).",
        "",
        "<-b x>         Specify the number of bytes 'x' to write/read.",
        "               (ignored for '-u' type, optional for '-s' and '-a' writes)",
        "",
        "<type>",
        "   -u          Unsigned 32-bit integer. <-b x> option is ignored.",
        "   -a          Byte array. If <-b x> is specified, 'x' bytes are written to the camera (with MSB",
        "               zero padding if necessary).",
        "   -s          String. If <-b x> is specified, 'x' bytes are written to the camera (with LSB zero",
        "               padding if necessary).",
        "               For a zero-terminated string, set '-b x' to be 1 byte greater than the string "
        "length.",
        "",
        "<data>         Must be specified for a Write command:",
        "                - Unsigned 32-bit integer: <data> is a hexadecimal or decimal number (determined by",
        "                  the presence of the '0x' prefix).",
        "                - Byte array: <data> is a byte array made up of a single hexadecimal data array or",
        "                  multiple byte-long hexadecimal numbers separated by ' ', ';' or ','.",
        "                - String: <data> is a literal string and must be surrounded by double quotation",
        "                  marks.",
        "",
        "Examples:",
        "   > r 0x3000 -u",
        "   Reads a 32-bit unsigned integer from address 0x3000.",
        "",
        "   > r 0x20C0 -b 16 -s",
        "   Reads a 16-byte long string from address 0x20C0.",
        "",
        "   > w 0x20C0 -s \"User ID\"",
        "   Writes 'User ID' to address 0x20C0. No zero termination.",
        "",
        "   > w 0x20C0 -b 16 -s \"User ID\"",
        "   Writes 'User ID' to address 0x20C0. Fills the remaining 9 bytes with '\\0'.",
        "",
        "   > w 0x20C0 -a 55,73,65,72,20,49,44",
        "   Writes the byte array {0x55, 0x73, 0x65, 0x72, 0x20, 0x49, 0x44} to address 0x20C0.",
    };
    // The lambda runs once, when control first passes here. It can use kLines without capturing it
    // because the table is static.
    static const std::string text = [] {
        std::string joined;
        for (const char* line : kLines)
            joined.append(line).append("\n");
        return joined;
    }();
    // The string is static, so callers may keep the reference after the call.
    return text;
}
