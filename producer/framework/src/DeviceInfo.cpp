// CDeviceInfo: the record's fields and its DEVICE_INFO answers.
#include "DeviceInfo.h"

#include "FormatString.h"
#include "Helper.h"
#include "ProductIdentity.h"
#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

// Keeps the values found for one device and answers DEVICE_INFO queries from them. The constructor
// moves the strings into the record, and GetInfo picks the field for a command; SetReturnParam
// then fills the caller's buffer, size and type. The serial number is not stored but cut out of
// the camera identifier on each request.
CDeviceInfo::CDeviceInfo(std::string id, std::string displayName, std::string vendor, std::string model,
                         std::string tlType, uint32_t accessStatus, uint32_t boardNumber,
                         uint32_t channelNumber, std::string portId, std::string cameraId, bool identified)
    : m_accessStatus(accessStatus), m_displayName(std::move(displayName)), m_vendor(std::move(vendor)),
      m_model(std::move(model)), m_id(std::move(id)), m_tlType(std::move(tlType)),
      m_cameraId(std::move(cameraId)), m_boardNumber(boardNumber), m_channelNumber(channelNumber),
      m_portId(std::move(portId)), m_identified(identified)
{
}

std::string CDeviceInfo::GetSerialNumber() const
{
    // Skips six '#' marks to reach the seventh part: in "a#b#c#d#e#f#123#x" start ends at 12 and
    // the next mark is at 15, giving "123". Fewer than six marks, or an empty seventh part, give
    // "Unknown".
    size_t start = 0;
    for (int part = 0; part < 6; ++part) {
        const size_t hash = m_cameraId.find('#', start);
        if (hash == std::string::npos)
            return "Unknown";
        start = hash + 1;
    }
    // With no further mark, find returns npos and substr stops at the end of the text.
    const std::string serial = m_cameraId.substr(start, m_cameraId.find('#', start) - start);
    return serial.empty() ? "Unknown" : serial;
}

uint32_t CDeviceInfo::GetTLTypeIndex() const
{
    return TLTypeIndexOf(m_tlType);
}

void CDeviceInfo::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const
{
    switch (cmd) {
    case DEVICE_INFO_ID:
        return SetReturnParam(pBuffer, piSize, piType, m_id);
    case DEVICE_INFO_VENDOR:
        return SetReturnParam(pBuffer, piSize, piType, m_vendor);
    case DEVICE_INFO_MODEL:
        return SetReturnParam(pBuffer, piSize, piType, m_model);
    case DEVICE_INFO_TLTYPE:
        return SetReturnParam(pBuffer, piSize, piType, m_tlType);
    case DEVICE_INFO_DISPLAYNAME:
        return SetReturnParam(pBuffer, piSize, piType, m_displayName);
    // CDevice::GetInfo answers this command itself, so an open device does not report this stored
    // value.
    case DEVICE_INFO_ACCESS_STATUS:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(m_accessStatus));
    case DEVICE_INFO_SERIAL_NUMBER:
        return SetReturnParam(pBuffer, piSize, piType, GetSerialNumber());
    case DEVICE_INFO_CUSTOM_ID:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(m_channelNumber));
    default:
        TL_THROW(invalidparameter_error, "CDeviceInfo::GetInfo",
                 FormatString("Unknown DEVICE_INFO_CMD 0x%08X.", static_cast<unsigned>(cmd)));
    }
}

} // namespace Client
} // namespace GenICam_GenTL
