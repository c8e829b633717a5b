// Fuzz target: the board texts the producer parses (the properties and the design name read from the
// board's flash, and the board variant). The first four bytes are the variant (little-endian); the rest
// is the properties text, then, after the first zero byte, the design text.
#include "ZNXBoardInfoParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Varnholt::CZNXBoardInfoParser;
    Varnholt::ZnxBoardInfo info;
    uint8_t variant[4] = {};
    if (size != 0) // an empty input may come with no buffer at all
        std::memcpy(variant, data, std::min<size_t>(size, 4));
    info.boardVariant = uint32_t(variant[0]) | uint32_t(variant[1]) << 8 | uint32_t(variant[2]) << 16 |
                        uint32_t(variant[3]) << 24;
    const char* text = reinterpret_cast<const char*>(data) + std::min<size_t>(size, 4);
    const char* end = reinterpret_cast<const char*>(data) + size;
    const char* zero = std::find(text, end, '\0');
    info.properties.assign(text, zero);
    if (zero != end)
        info.design.assign(zero + 1, end);

    const CZNXBoardInfoParser parser(info);
    for (int caseMode = 0; caseMode <= 2; ++caseMode) {
        if (parser.GetModel(caseMode).size() != parser.GetModel(0).size() ||
            parser.GetName(caseMode).size() != parser.GetName(0).size())
            std::abort(); // changing the case keeps the length
    }
    const size_t channels = parser.GetChannels().size();
    if (channels == 0 || channels > 4)
        std::abort();
    const uint32_t connections = parser.GetCxpConnectionCount();
    if (connections != 1 && connections != 2 && connections != 4)
        std::abort();
    parser.IsCameraLink();
    parser.IsCoaXPress();
    parser.IsSimulation();
    for (const char* key : {"Model", "Name", "Family", "Variant", "Simu", "", "="})
        CZNXBoardInfoParser::GetValue(info.properties, key, 1);
    return 0;
}
