// Fuzz target: the texts a Camera Link camera driver hands the CLProtocol stand-in (its name, its
// device-identifier templates and the XML-ID list of a camera) and a device identifier as a caller
// passes it. This program is the driver: the stand-in binds the clpd functions below by name, as it
// binds a driver's library. The input holds the four texts separated by zero bytes.
#include "CLProtocol/ClpDriver.h"
#include "CLProtocol/DeviceID.h"
#include "CLProtocol/XMLID.h"
#include "Drivers.h"
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

std::string g_name, g_templates, g_xmlIds;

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

void roundTrip(const CLProtocol::CDeviceID& id)
{
    CLProtocol::CDeviceID again;
    if (!again.FromString(id.ToString()) || again.ToString() != id.ToString())
        std::abort();
    CLProtocol::CDeviceID shortId;
    if (!shortId.FromShortString(id.GetShortDeviceID()) ||
        shortId.GetShortDeviceID() != id.GetShortDeviceID())
        std::abort();
    if (!id.Matches(id) || !shortId.Matches(id))
        std::abort(); // empty driver fields match any
}

} // namespace

#define CLPD_EXPORT extern "C" __attribute__((visibility("default")))

CLPD_EXPORT int32_t clpdGetInterfaceVersion()
{
    return CLPD_INTERFACE_VERSION;
}
CLPD_EXPORT int32_t clpdGetDriverName(char* name, uint32_t* size)
{
    return answer(g_name, name, size);
}
CLPD_EXPORT int32_t clpdGetDeviceIDTemplates(char* templates, uint32_t* size)
{
    return answer(g_templates, templates, size);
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
    return answer(g_xmlIds, ids, size);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 4)
            texts.emplace_back();
        else
            texts.back() += char(data[i]);
    }
    texts.resize(4);
    g_name = texts[0];
    g_templates = texts[1];
    g_xmlIds = texts[2];

    // The driver's templates, made full with its file and name as the stand-in lists them.
    static void* self = ::dlopen(nullptr, RTLD_NOW);
    const clp::CameraDriver driver(self, "libclpdfuzz.so");
    std::vector<CLProtocol::CDeviceID> templates;
    if (driver.Complete()) {
        if (driver.Name().empty() || driver.Name().find('#') != std::string::npos)
            std::abort();
        for (const std::string& text : driver.Templates()) {
            CLProtocol::CDeviceID id;
            if (!id.FromString(text.c_str()))
                std::abort(); // a listed template has all seven fields
            roundTrip(id);
            templates.push_back(id);
        }
    }

    // The camera's XML-ID list, one identifier a line, each read as the description's request reads it.
    for (const std::string& entry : clp::Split(g_xmlIds, '\n')) {
        CLProtocol::CXMLID id;
        if (entry.empty() || !id.FromString(entry.c_str()))
            continue;
        CLProtocol::CXMLID again;
        if (!again.FromString(id.ToString()) || again.ToString() != id.ToString())
            std::abort();
    }

    // A caller's identifier, full or short, against the templates.
    CLProtocol::CDeviceID given;
    if (given.FromString(texts[3].c_str()) || given.FromShortString(texts[3].c_str())) {
        roundTrip(given);
        for (const CLProtocol::CDeviceID& t : templates)
            t.Matches(given);
    }
    return 0;
}
