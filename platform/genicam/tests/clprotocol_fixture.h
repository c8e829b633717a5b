// Test fixture of the CLProtocol stand-in over the virtual board: a private registry with a chosen
// set of boards (once per process: the core library counts serial ports once) and a private cache.
#pragma once

#include "vh_testing.h"

#include <memory>
#include <string>
#include <vector>

namespace clptest {

struct Board {
    unsigned index = 0;
    std::string serialNumber; // empty: the virtual board's default
};

// Points the registry at a folder of the process's own and writes the boards; XDG_CACHE_HOME goes
// to a fresh folder. The folders go when the process ends.
void UseBoards(const std::vector<Board>& boards);
const std::string& CacheHome();

// The paths of the pseudo-terminals the process has open (the cameras' serial lines).
std::vector<std::string> OpenTerminals();

// True for "/" followed by 32 lower-case hexadecimal digits and ".xml": a cached description's name.
bool IsCacheName(const std::string& name);

// A probe that must find the camera waits as long as a loaded machine may take to answer; only
// probes that must time out use short bounds.
constexpr uint32_t kFoundMs = 20000;
constexpr const char* kDriver = "libclpdvarnholt.so#VarnholtVCL";
constexpr const char* kTemplate = "libclpdvarnholt.so#VarnholtVCL#Varnholt#VirtualCL#VCL-1##";
constexpr const char* kXmlId = "Varnholt#VirtualCL#VCL-1#1.1.1#1.1.0";

} // namespace clptest
