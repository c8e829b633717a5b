// The Camera Link serial libraries (libclser*.so) the stand-in finds, and their ports.
#pragma once

#include "CLProtocol/ClpDriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clp {

class SerialLibrary;

struct SerialPortInfo {
    std::shared_ptr<SerialLibrary> library;
    uint32_t index = 0;
    std::string id; // manufacturer "#" port identifier
};

// Every port of every serial library in the folders of CLSERIALPATH (default: our own folder).
std::vector<SerialPortInfo> ListSerialPorts();

// One open port, held for the object's life. A port is open at most once in the process: a
// second open throws CLErrException naming it.
class SerialPort {
public:
    explicit SerialPort(const std::string& portId);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& Id() const { return m_id; }
    // The port as a driver sees it.
    const CLPD_Serial* Serial() const { return &m_serial; }

private:
    static int32_t WriteBytes(void* context, const char* data, uint32_t size, uint32_t timeoutMs);
    static int32_t ReadBytes(void* context, char* data, uint32_t* size, uint32_t timeoutMs);
    static int32_t Flush(void* context);
    static int32_t SetRate(void* context, uint32_t code);

    std::string m_id;
    std::shared_ptr<SerialLibrary> m_library;
    void* m_ref = nullptr;
    CLPD_Serial m_serial{};
};

} // namespace clp
