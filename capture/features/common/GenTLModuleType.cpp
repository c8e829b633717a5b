// Display texts of the GenTL module types.
#include "common/GenTLModuleType.h"

#include "ExceptionSource.h"
#include "VHLExceptions.h"

// Turns a module type into a string literal, which the caller must not free. A value outside the
// enumeration, such as a cast 7, matches no case and reaches the throw after the switch.
const char* ToString(GenTLModuleType type)
{
    switch (type) {
    case GenTLModuleType_System:
        return "System";
    case GenTLModuleType_Interface:
        return "Interface";
    case GenTLModuleType_Device:
        return "Device";
    case GenTLModuleType_Stream:
        return "Stream";
    case GenTLModuleType_RemoteDevice:
        return "Remote Device";
    }
    VHL_THROW(RuntimeException, "Internal error: invalid GenTL module type.");
}
