// Test helper: opens the remote-device port of the virtual board's camera, writes a few
// registers through it and prints what an outside GenICam engine needs to judge it:
//   url <the port's URL>
//   registers <hexadecimal bytes 0x000 to 0x11F, read through the port>
//   <REG name>=<the camera's own answer to "REG? <name>">   (after the port is closed)
#include "DevicePortCl.h"

#include "clser.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace GenICam_GenTL::Client;

namespace {

std::string Ask(hSerRef port, const std::string& command)
{
    std::string text = command + "\r";
    uint32_t count = static_cast<uint32_t>(text.size());
    clSerialWrite(port, text.data(), &count, 1000);
    std::string answer;
    while (answer.size() < 256 && answer.find("\r\n") == std::string::npos) {
        char c = 0;
        count = 1;
        if (clSerialRead(port, &c, &count, 2000) != CL_ERR_NO_ERR || count != 1)
            break;
        answer.push_back(c);
    }
    return answer.substr(0, answer.find("\r\n"));
}

void Write32(CDevicePortCl& port, uint64_t address, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    size_t size = 4;
    port.WriteData(address, bytes, &size);
}

} // namespace

int main()
{
    try {
        CDevicePortCl port(DEVICE_ACCESS_CONTROL, "Varnholt#ZNX001.1.1",
                           "libclpdvarnholt.so#VarnholtVCL#Varnholt#VirtualCL#VCL-1#1.0.0#VB0000-1");
        Write32(port, 0x100, 800);        // Width
        Write32(port, 0x108, 0x01100003); // PixelFormat Mono10
        Write32(port, 0x10C, 17);         // Gain
        Write32(port, 0x110, 2500);       // ExposureTime
        Write32(port, 0x114, 1);          // TLParamsLocked
        char url[1024] = {};
        size_t size = sizeof url;
        port.GetURL(url, &size);
        std::printf("url %s\n", url);
        std::vector<uint8_t> registers(0x120);
        size = registers.size();
        port.ReadData(0, registers.data(), &size);
        std::printf("registers ");
        for (uint8_t b : registers)
            std::printf("%02x", b);
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camera_port_probe: %s\n", e.what());
        return 1;
    } catch (const GenICam::GenericException& e) {
        std::fprintf(stderr, "camera_port_probe: %s\n", e.GetDescription());
        return 1;
    }
    hSerRef serial = nullptr;
    if (clSerialInit(0, &serial) != CL_ERR_NO_ERR)
        return 1;
    for (const char* name : {"WIDTH", "HEIGHT", "PIXELFORMAT", "GAIN", "EXPOSURE"})
        std::printf("%s=%s\n", name, Ask(serial, std::string("REG? ") + name).c_str());
    clSerialClose(serial);
    return 0;
}
