// CDeviceInfo: the discovery record of one device of an interface.
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Carries what is known about a device before it is opened, and stays in use as the open CDevice's
// m_info. The constructor sets the private fields, which have no setters; the two public link
// fields can still be changed and steer how CDevice opens and closes the stream handle.
class CDeviceInfo {
public:
    CDeviceInfo(std::string id, std::string displayName, std::string vendor, std::string model,
                std::string tlType, uint32_t accessStatus, uint32_t boardNumber, uint32_t channelNumber,
                std::string portId, std::string cameraId, bool identified);

    const std::string& GetID() const { return m_id; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetVendor() const { return m_vendor; }
    const std::string& GetModel() const { return m_model; }
    const std::string& GetTLType() const { return m_tlType; }
    uint32_t GetAccessStatus() const { return m_accessStatus; }
    uint32_t GetBoardNumber() const { return m_boardNumber; }
    uint32_t GetChannelNumber() const { return m_channelNumber; }
    const std::string& GetCameraID() const { return m_cameraId; }
    // The camera answered through its serial port's protocol.
    bool IsIdentified() const { return m_identified; }
    std::string GetPortID() const { return m_portId; }
    // The serial-number part (the seventh) of the camera's CLProtocol device identifier.
    std::string GetSerialNumber() const;
    uint32_t GetTLTypeIndex() const;

    // Set this before creating the device: its constructor reads it to decide whether to apply
    // linkConfiguration, and Close reads it again.
    bool linkConfigRequested = false;
    uint32_t linkConfiguration = 2; // "Auto"

    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

private:
    uint32_t m_accessStatus;
    std::string m_displayName;
    std::string m_vendor;
    std::string m_model;
    std::string m_id;
    std::string m_tlType;
    // Parts are separated by '#'; GetSerialNumber depends on that layout.
    std::string m_cameraId;
    uint32_t m_boardNumber;
    uint32_t m_channelNumber;
    std::string m_portId;
    // When false, CDevice::GetPort refuses to make a camera port for a "CL" device.
    bool m_identified;
};

} // namespace Client
} // namespace GenICam_GenTL
