// Reading the XML description out of a zip archive held in memory.
#pragma once

#include <cstddef>
#include <string>

namespace GenApi::impl {

// Returns the first .xml entry (or the only entry) of the archive, inflated. Throws
// GenICam::RuntimeException on a damaged or unsupported archive.
std::string ExtractXmlFromZip(const void* data, size_t size);

} // namespace GenApi::impl
