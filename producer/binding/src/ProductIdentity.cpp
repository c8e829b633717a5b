// Product identity of the Camera Link build.
#include "ProductIdentity.h"

namespace GenICam_GenTL {
namespace Client {

std::string GetTLVendorName()
{
    return "Varnholt";
}

std::string GetTLModelName()
{
    return GetTLVendorName() + " Camera Link";
}

std::string GetTLID()
{
    return GetTLTypeName() + " Transport Layer";
}

std::string GetTLTypeName()
{
    return "CL";
}

uint32_t TLTypeIndexOf(const std::string& typeText)
{
    if (typeText == "Mixed")
        return 0;
    if (typeText == "CXP")
        return 1;
    return 2;
}

uint32_t GetTLTypeIndex()
{
    return TLTypeIndexOf(GetTLTypeName());
}

// The version that every embedded description carries (MajorVersion, MinorVersion, SubMinorVersion).
uint32_t GetXmlVersionMajor()
{
    return 2;
}

uint32_t GetXmlVersionMinor()
{
    return 5;
}

uint32_t GetXmlVersionSubMinor()
{
    return 10;
}

} // namespace Client
} // namespace GenICam_GenTL
