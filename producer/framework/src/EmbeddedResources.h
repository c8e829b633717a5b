// The GenICam descriptions embedded in the producer at build time, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

struct EmbeddedResource {
    const char* typeName;
    int id;
    const uint8_t* data;
    size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

} // namespace Client
} // namespace GenICam_GenTL
