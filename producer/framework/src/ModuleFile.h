// The producer file itself: its path (resolved once at load), its version and its embedded
// GenICam descriptions, the Linux form of the module handle, version resource and resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Full path of the loaded producer file; empty when it could not be resolved.
const std::string& ModulePath();
void SetModulePath(std::string path);

// The file version: four 16-bit numbers, most significant first, joined by dots.
std::string GetFileVersionString();

struct Resource {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// An embedded description by type name and number ("TLREGS" 115 ...); throws
// invalidparameter_error "Unable to find Resource, Error %d" for an unknown one.
Resource LoadModuleResource(const char* typeName, int id);

} // namespace Client
} // namespace GenICam_GenTL
