// The camera driver the CLProtocol identifiers fuzz target plays: the clpd functions the stand-in
// binds by name from the program's own exports, answering with the texts the input gave.
#include "fuzz_clp_driver.h"

#include "CLProtocol/ClpDriver.h"

#include <cstdint>
#include <cstring>

namespace {

// A driver's text answer: the whole text when it fits, else the size it needs.
int32_t answer(const std::string& text, char* out, uint32_t* size)
{
    if (!size)
        return CLPD_ERR_INVALID_PARAMETER;
    if (!out || *size < text.size() + 1) {
        *size = uint32_t(text.size() + 1);
        return CLPD_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return CLPD_OK;
}

} // namespace

DriverTexts& driverTexts()
{
    static DriverTexts texts;
    return texts;
}

#define CLPD_EXPORT extern "C" __attribute__((visibility("default")))

CLPD_EXPORT int32_t clpdGetInterfaceVersion()
{
    return CLPD_INTERFACE_VERSION;
}
CLPD_EXPORT int32_t clpdGetDriverName(char* name, uint32_t* size)
{
    return answer(driverTexts().name, name, size);
}
CLPD_EXPORT int32_t clpdGetDeviceIDTemplates(char* templates, uint32_t* size)
{
    return answer(driverTexts().templates, templates, size);
}
CLPD_EXPORT int32_t clpdProbeDevice(const CLPD_Serial*, const char*, char*, uint32_t*, uint32_t)
{
    return CLPD_ERR_NO_DEVICE;
}
CLPD_EXPORT int32_t clpdConnect(const CLPD_Serial*, const char*, CLPD_Connection**)
{
    return CLPD_ERR_NO_DEVICE;
}
CLPD_EXPORT void clpdDisconnect(CLPD_Connection*) {}
CLPD_EXPORT int32_t clpdReadRegister(CLPD_Connection*, int64_t, void*, int64_t)
{
    return CLPD_ERR_IO;
}
CLPD_EXPORT int32_t clpdWriteRegister(CLPD_Connection*, int64_t, const void*, int64_t)
{
    return CLPD_ERR_IO;
}
CLPD_EXPORT int32_t clpdGetXMLIDs(CLPD_Connection*, char* ids, uint32_t* size)
{
    return answer(driverTexts().xmlIds, ids, size);
}
CLPD_EXPORT int32_t clpdGetXMLDescription(CLPD_Connection*, const char*, char*, uint32_t*)
{
    return CLPD_ERR_IO;
}
CLPD_EXPORT int32_t clpdGetDeviceBaudrate(CLPD_Connection*, uint32_t*)
{
    return CLPD_ERR_IO;
}
CLPD_EXPORT int32_t clpdSetDeviceBaudrate(CLPD_Connection*, uint32_t)
{
    return CLPD_ERR_IO;
}
CLPD_EXPORT int32_t clpdGetSupportedBaudrates(CLPD_Connection*, uint32_t*)
{
    return CLPD_ERR_IO;
}
