// Fuzz target: the answers of a Camera Link camera on its serial line, as the virtual camera's
// CLProtocol driver reads them (identity, register reads and writes, baud rates), and the device
// identifier the stand-in builds from the identity answer. The first byte sets how many bytes
// each read of the serial line gets (1 to 64) and the length of the register read; the rest is
// what the camera sends, one answer (ending in "\r\n") per command. An exhausted line times out.
#include "CLProtocol/DeviceID.h"
#include "clp_scripted_line.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    clptest::ScriptedLine line(data + 1, size - 1, size_t(data[0] % 64) + 1);
    const CLPD_Serial& serial = line.Serial();

    char id[256] = {};
    uint32_t idSize = sizeof id;
    std::string shortId = "Varnholt#VirtualCL#VCL-1##";
    if (clpdProbeDevice(&serial, "Varnholt#VirtualCL###", id, &idSize, 100) == CLPD_OK) {
        if (idSize != std::strlen(id) + 1)
            std::abort();
        CLProtocol::CDeviceID found;
        CLProtocol::CDeviceID wanted;
        // The stand-in puts the driver in front; a driver's identity has all seven fields.
        if (!found.FromString(std::string("libclpdvarnholt.so#VarnholtVCL#") + id) ||
            !wanted.FromString("libclpdvarnholt.so#VarnholtVCL#Varnholt#VirtualCL###") ||
            !wanted.Matches(found))
            std::abort();
        shortId = id;
    }
    CLPD_Connection* c = nullptr;
    if (clpdConnect(&serial, shortId.c_str(), &c) != CLPD_OK)
        return 0;
    uint8_t bytes[300];
    const int64_t length = (data[0] * 7) % int64_t(sizeof bytes);
    clpdReadRegister(c, 0x100, bytes, length);
    std::memset(bytes, 0xA5, sizeof bytes);
    clpdWriteRegister(c, 0x200, bytes, 130);
    uint32_t code = 0;
    clpdGetDeviceBaudrate(c, &code);
    clpdGetSupportedBaudrates(c, &code);
    clpdSetDeviceBaudrate(c, 1u << (data[0] % 8));
    clpdDisconnect(c);
    return 0;
}
