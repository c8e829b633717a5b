// Producer gates: the maker's vendor name and a least version.
#include "ProducerGates.h"

#include <cstring>

namespace {

constexpr const char* kMaker = "Varnholt";

bool Gate(uint32_t version, const std::string& vendor, uint32_t least)
{
    return IsVarnholtProducer(vendor) && version >= least;
}

} // namespace

// Compared up to the terminating zero, as the producer's vendor text is a C string.
bool IsVarnholtProducer(const std::string& vendor)
{
    return std::strcmp(vendor.c_str(), kMaker) == 0;
}

bool IsCommandLineCompatible(uint32_t version, const std::string& vendor)
{
    return Gate(version, vendor, 0x01030200);
}

bool IsEventHandlingCompatible(uint32_t version, const std::string& vendor)
{
    return Gate(version, vendor, 0x01030200);
}

bool IsIoControllerCompatible(uint32_t version, const std::string& vendor)
{
    return Gate(version, vendor, 0x01020100);
}
