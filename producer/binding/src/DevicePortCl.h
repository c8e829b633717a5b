// CDevicePortCl: the remote-device port of a Camera Link camera, over its serial line through
// CLProtocol.
#pragma once

#include "ICommonBase.h"

#include "CLProtocol/CLProtocol.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class CDevicePortCl : public ICommonBase {
public:
    // Connects to the camera `deviceId` on the port `portId`; CLProtocol's exceptions pass out.
    // `accessMode` is the device's GenTL access (2 read only, 3 control, 4 exclusive).
    CDevicePortCl(uint32_t accessMode, const std::string& portId, const std::string& deviceId);
    ~CDevicePortCl() override;

    // IPort
    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    // IEventSrc: the camera port raises no events.
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    // The camera's serial rate in baud, the one to set, and the codes it takes (1 = 9600 ... 128 = 921600).
    uint32_t GetBaudRate();
    void SetBaudRate(uint32_t rate);
    uint32_t GetSupportedBaudRates();

private:
    CLProtocol::CCLPort m_port;
    std::recursive_timed_mutex m_mutex;
    CLProtocol::CDeviceID m_deviceId;
    uint32_t m_accessMode;
};

} // namespace Client
} // namespace GenICam_GenTL
