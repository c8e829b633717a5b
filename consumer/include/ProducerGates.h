// Whether a producer supports the command line, the event view and the I/O editor.
#pragma once

#include <cstdint>
#include <string>

// True when the vendor name is the maker's, compared as a whole text.
bool IsVarnholtProducer(const std::string& vendor);
// The maker's producer from 1.3.2.0 on.
bool IsCommandLineCompatible(uint32_t version, const std::string& vendor);
// The maker's producer from 1.3.2.0 on.
bool IsEventHandlingCompatible(uint32_t version, const std::string& vendor);
// The maker's producer from 1.2.1.0 on.
bool IsIoControllerCompatible(uint32_t version, const std::string& vendor);
