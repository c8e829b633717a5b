// Fuzz target: the Camera Link camera map file read from arbitrary contents, and looked up by
// port identifiers taken from its own lines and by ones it does not hold.
#include "ClProtocolMap.h"

#include "vh_testing.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace GenICam_GenTL::Client;
    static vhtest::ScopedTempDir dir("fuzzmap");
    const std::string path = dir.str() + "/CLProtocolMap.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    const ClProtocolMap map = ReadClProtocolMap(path);
    for (const auto& [port, value] : map) {
        const auto found = LookupClProtocolMap(map, port);
        if (!found || *found != value)
            std::abort(); // every port the file names is found with its last value
    }
    for (const char* port : {"Varnholt#ZNX001.1.1", "", "!", ":"})
        LookupClProtocolMap(map, port);
    return 0;
}
