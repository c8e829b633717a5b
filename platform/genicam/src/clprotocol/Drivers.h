// The camera drivers (libclpd*.so) the stand-in finds, bound through their C interface.
#pragma once

#include "CLProtocol/ClpDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace clp {

class CameraDriver {
public:
    CameraDriver(void* handle, std::string fileName);
    bool Complete() const { return m_complete; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Name() const { return m_name; }
    // Full templates: driver file, driver name and the driver's short templates.
    std::vector<std::string> Templates() const;

    CLPD_ProbeDevice probeDevice = nullptr;
    CLPD_Connect connect = nullptr;
    CLPD_Disconnect disconnect = nullptr;
    CLPD_ReadRegister readRegister = nullptr;
    CLPD_WriteRegister writeRegister = nullptr;
    CLPD_GetXMLIDs getXMLIDs = nullptr;
    CLPD_GetXMLDescription getXMLDescription = nullptr;
    CLPD_GetDeviceBaudrate getDeviceBaudrate = nullptr;
    CLPD_SetDeviceBaudrate setDeviceBaudrate = nullptr;
    CLPD_GetSupportedBaudrates getSupportedBaudrates = nullptr;

private:
    template <typename Fn> void Bind(Fn& fn, const char* name);
    void* m_handle;
    std::string m_fileName;
    std::string m_name;
    CLPD_GetDeviceIDTemplates m_getDeviceIDTemplates = nullptr;
    bool m_complete = true;
};

// Every driver in the folders of CLPROTOCOLDRIVERPATH (default: our own folder), in file order.
std::vector<std::shared_ptr<CameraDriver>> ListDrivers();

// A text answer of a driver: calls `get` with a growing buffer until it fits.
template <typename Get> int32_t DriverText(Get&& get, std::string& text)
{
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        const int32_t status = get(buffer.data(), &size);
        if (status == CLPD_ERR_BUFFER_TOO_SMALL && size > buffer.size() && size <= (64u << 20)) {
            buffer.resize(size);
            continue;
        }
        if (status == CLPD_OK) {
            buffer.back() = '\0';
            text = buffer.data();
        }
        return status;
    }
    return CLPD_ERR_BUFFER_TOO_SMALL;
}

// Text of a driver status.
std::string DriverStatusText(int32_t status);

} // namespace clp
