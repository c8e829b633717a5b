// Fuzz target: the texts a Camera Link camera driver hands the CLProtocol stand-in (its name, its
// device-identifier templates and the XML-ID list of a camera) and a device identifier as a caller
// passes it. This program is the driver (fuzz_clp_driver.cpp): the stand-in binds its clpd functions by
// name, as it binds a driver's library. The input holds the four texts separated by zero bytes.
#include "CLProtocol/DeviceID.h"
#include "CLProtocol/XMLID.h"
#include "Drivers.h"
#include "Text.h"
#include "fuzz_clp_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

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
    DriverTexts& answers = driverTexts();
    answers.name = texts[0];
    answers.templates = texts[1];
    answers.xmlIds = texts[2];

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
    for (const std::string& entry : clp::Split(answers.xmlIds, '\n')) {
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
