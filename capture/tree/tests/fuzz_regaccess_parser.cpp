// Fuzz target: register-access command lines through the parser in the console's calling order,
// into a small buffer, so that data reaching past its end would show.
#include "CommandLine/RegisterAccessCommandParser.h"
#include "VHLException.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    // The first byte sizes the buffer (0 to 63 bytes; 0 gives no buffer at all).
    const size_t capacity = data[0] % 64;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<unsigned char> buffer(capacity);
    try {
        CRegAccessCommandParser parser(line, " ");
        const int function = parser.GetFunction();
        if (function == RegFunctionClear || function == RegFunctionHelp)
            return 0;
        const int type = parser.GetType(function);
        parser.GetAddress();
        uint64_t count = parser.GetBytes(function, type);
        const uint64_t requested = count;
        parser.GetBuffer(function, type, capacity ? buffer.data() : nullptr, capacity, count);
        // A write stores at least one byte and never more than the buffer holds; a read stores none.
        if (IsRegAccessWrite(function) && (count == 0 || count > capacity))
            std::abort();
        if (!IsRegAccessWrite(function) && count != requested)
            std::abort();
    } catch (const Varnholt::CVHLException&) {
    }
    return 0;
}
