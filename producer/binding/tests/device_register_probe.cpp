// Probe for the outside judge: opens a device module in-process over the virtual board, applies
// port writes, and prints the registers asked for as read through GCReadPort, so that Aravis can
// evaluate the device description over the device's live values.
//
//   device_register_probe [CL|CXP] (w:ADDRESS=VALUE | r:ADDRESS:LENGTH | xml)...
// prints, for each read, "ADDRESS HEXBYTES" (or "ADDRESS error TEXT"); "xml" prints the address
// and length of the description from the port's URL and then reads it.
#include "Device.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"

#include "vh_testing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void printRead(void* dev, uint64_t address, size_t length)
{
    std::vector<uint8_t> buffer(length);
    size_t size = length;
    if (GenTL::GCReadPort(dev, address, buffer.data(), &size) != GenTL::GC_ERR_SUCCESS) {
        GenTL::GC_ERROR code = 0;
        char text[1024];
        size_t n = sizeof text;
        GenTL::GCGetLastError(&code, text, &n);
        std::printf("%llx error %s\n", static_cast<unsigned long long>(address), text);
        return;
    }
    std::printf("%llx ", static_cast<unsigned long long>(address));
    for (size_t i = 0; i < length; ++i)
        std::printf("%02x", buffer[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    using namespace GenICam_GenTL::Client;
    vhtest::ScopedRegistry registry;
    SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
    GenTL::TL_HANDLE tl = nullptr;
    GenTL::IF_HANDLE iface = nullptr;
    char id[256];
    size_t size = sizeof id;
    if (GenTL::GCInitLib() != 0 || GenTL::TLOpen(&tl) != 0 ||
        GenTL::TLGetInterfaceID(tl, 0, id, &size) != 0 || GenTL::TLOpenInterface(tl, id, &iface) != 0) {
        std::fprintf(stderr, "the producer did not open\n");
        return 1;
    }
    const std::string tlType = argc > 1 ? argv[1] : "CL";
    auto record = std::make_shared<CDeviceInfo>("Cam0", "Virtual camera", "Varnholt", "VCam", tlType, 1,
                                                0xC0010001u, 0xC0010010u, "port0", "", true);
    void* dev = nullptr;
    {
        auto device = TypeCast<CInterface>(iface)->OpenDevice(record, GenTL::DEVICE_ACCESS_CONTROL);
        dev = HandleOf(device);
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("w:", 0) == 0) {
            const size_t eq = arg.find('=');
            const uint64_t address = std::strtoull(arg.substr(2, eq - 2).c_str(), nullptr, 0);
            const uint32_t value =
                static_cast<uint32_t>(std::strtoul(arg.substr(eq + 1).c_str(), nullptr, 0));
            size_t n = 4;
            if (GenTL::GCWritePort(dev, address, &value, &n) != 0) {
                std::fprintf(stderr, "write of %s failed\n", arg.c_str());
                return 1;
            }
        } else if (arg.rfind("r:", 0) == 0) {
            const size_t colon = arg.find(':', 2);
            printRead(dev, std::strtoull(arg.substr(2, colon - 2).c_str(), nullptr, 0),
                      std::strtoul(arg.substr(colon + 1).c_str(), nullptr, 0));
        } else if (arg == "xml") {
            char url[512];
            size_t n = sizeof url;
            GenTL::GCGetPortURL(dev, url, &n);
            const std::string u = url;
            const size_t a = u.find(';'), b = u.find(';', a + 1);
            const uint64_t address = std::strtoull(u.substr(a + 1, b - a - 1).c_str(), nullptr, 16);
            const size_t length = std::strtoul(u.substr(b + 1).c_str(), nullptr, 16);
            printRead(dev, address, length);
        }
    }
    GenTL::GCCloseLib();
    return 0;
}
