// Serial-port records of the report: type rules, port names from the registry, bus and port.
#include "SerialPortInfo.h"

#include "RegKey.h"
#include "RegUtil.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace sysinfo {

int ClassifySerialPort(SerialPortInfo& info)
{
    static const struct {
        const char* text;
        uint32_t type;
    } kRules[] = {
        {"DVA\\VHLSX01SER_RS232", 1}, {"DVA\\VHLSX01SER_RS485", 2}, {"DVACXP\\CXPUART", 3},
        {"DVA\\VHLSX01SER", 0},       {"DVA\\ZNXSX01SER_RS232", 1}, {"DVA\\ZNXSX01SER_RS485", 2},
        {"DVA\\ZNXSX01SER_CL", 0},
    };
    for (const auto& rule : kRules) {
        if (info.instanceId.find(rule.text) != std::string::npos) {
            info.type = rule.type;
            return 0;
        }
    }
    return -1;
}

long ReadSerialPortName(SerialPortInfo& info)
{
    using namespace regkey;
    RegKey key(Root::LocalMachine);
    LONG status =
        key.Open("SYSTEM\\CurrentControlSet\\Enum\\" + info.instanceId + "\\Device Parameters", KEY_READ);
    if (status != ERROR_SUCCESS)
        return status;
    std::optional<std::string> text;
    status = RegReadStringAlloc(key.Handle(), "PortName", text);
    if (status != ERROR_SUCCESS)
        return status;
    if (!text)
        return ERROR_FILE_NOT_FOUND; // not a text: the port has no name to show
    info.portName = *text;
    return ERROR_SUCCESS;
}

int ParseSerialBusPort(SerialPortInfo& info)
{
    info.bus = 255;
    info.port = 255;
    if (info.type == 3)
        return 0;
    std::string upper = info.instanceId;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t last = upper.rfind("DVA");
    if (last == std::string::npos || last == 0)
        return 0;
    // The hexadecimal digits that follow, as a number reader takes them: it stops at the first
    // other character; no digit, or more than fit 32 bits, is a failure.
    const std::string rest = info.instanceId.substr(last + 3);
    size_t count = 0;
    while (count < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[count])))
        ++count;
    if (count == 0 || count > 8)
        return 0;
    const std::string digits = rest.substr(0, count);
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
    info.bus = static_cast<int32_t>((value >> 24) & 0xFF);
    info.port = static_cast<int32_t>((value >> 8) & 0xFF);
    return 0;
}

int CompareSerialPorts(const SerialPortInfo& a, const SerialPortInfo& b)
{
    if (a.bus != b.bus)
        return a.bus < b.bus ? -1 : 1;
    if (a.port != b.port)
        return a.port < b.port ? -1 : 1;
    return 0;
}

const char* SerialPortTypeName(uint32_t type)
{
    switch (type) {
    case 0:
        return "CLSER";
    case 1:
        return "RS232";
    case 2:
        return "RS485";
    case 3:
        return "CXP";
    default:
        return "Unknown";
    }
}

} // namespace sysinfo
