// What names this build of the producer: vendor, model and type texts and the descriptions' version.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

std::string GetTLVendorName();
std::string GetTLModelName();
std::string GetTLID();
std::string GetTLTypeName();
uint32_t GetTLTypeIndex();
// Transport-layer type index of a type text: 0 "Mixed", 1 "CXP", 2 anything else.
uint32_t TLTypeIndexOf(const std::string& typeText);
uint32_t GetXmlVersionMajor();
uint32_t GetXmlVersionMinor();
uint32_t GetXmlVersionSubMinor();

} // namespace Client
} // namespace GenICam_GenTL
