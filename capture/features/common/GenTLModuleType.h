// The GenTL modules a feature browser or a configuration file entry belongs to.
#pragma once

#include <cstdint>

enum GenTLModuleType : int32_t {
    GenTLModuleType_System = 0,
    GenTLModuleType_Interface = 1,
    GenTLModuleType_Device = 2,
    GenTLModuleType_Stream = 3,
    GenTLModuleType_RemoteDevice = 4,
};

// "System", "Interface", "Device", "Stream", "Remote Device"; any other value throws
// Varnholt::RuntimeException "Internal error: invalid GenTL module type.".
const char* ToString(GenTLModuleType type);
