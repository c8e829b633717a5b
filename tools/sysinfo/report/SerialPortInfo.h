// SerialPortInfo: one serial port that the serial-port driver registered, and the rules that
// classify it and read its bus and port from its device instance id.
#pragma once

#include <cstdint>
#include <string>

namespace sysinfo {

struct SerialPortInfo {
    uint32_t index = 0;
    uint32_t type = 0; // 0 Camera Link serial, 1 RS232, 2 RS485, 3 CoaXPress UART
    std::string instanceId;
    std::string portName;
    int32_t bus = 255;
    int32_t port = 255;
};

// Sets the type from the instance id; 0, or -1 when no rule matches.
int ClassifySerialPort(SerialPortInfo& info);
// Reads PortName of the instance's "Device Parameters" key; 0 or the registry status.
long ReadSerialPortName(SerialPortInfo& info);
// Sets bus and port from the hexadecimal number after the last "DVA" of the instance id; 255
// each when there is none. Always 0.
int ParseSerialBusPort(SerialPortInfo& info);
// -1, 0 or 1 by bus, then port.
int CompareSerialPorts(const SerialPortInfo& a, const SerialPortInfo& b);
// "CLSER", "RS232", "RS485", "CXP", else "Unknown".
const char* SerialPortTypeName(uint32_t type);

} // namespace sysinfo
