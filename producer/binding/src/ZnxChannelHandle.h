// CZnxChannelHandle: a board channel opened for communication only, and the CoaXPress camera behind it.
#pragma once

#include "VersionTriple.h"
#include "znx.h"

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class CZnxChannelHandle {
public:
    // Never throws: a channel that cannot be opened leaves the identifier text empty.
    CZnxChannelHandle(uint32_t boardValue, uint32_t channelValue, bool recordErrors);
    ~CZnxChannelHandle();
    CZnxChannelHandle(const CZnxChannelHandle&) = delete;
    CZnxChannelHandle& operator=(const CZnxChannelHandle&) = delete;

    ZnxStatus Open();

    void CameraRead(void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs);
    void CameraWrite(const void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs);
    // Camera registers are big-endian; the value is in host order.
    void ReadCameraRegister32(uint32_t address, uint32_t* pValue, uint32_t timeoutMs);
    void WriteCameraRegister32(uint32_t value, uint32_t address, uint32_t timeoutMs);
    // The camera's CoaXPress protocol version (register 0x0004: major in the upper half).
    void GetCameraVersion(VersionTriple* pVersion);

    std::string GetTechnology() const { return m_tlType; }
    const std::string& GetID() const { return m_id; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetVendor() const { return m_vendor; }
    const std::string& GetModel() const { return m_model; }
    bool CameraFound() const { return m_cameraFound; }
    bool CameraAboveV10() const { return m_cameraAboveV10; }
    const VersionTriple& CoreVersion() const { return m_coreVersion; }
    ZnxHandle Handle() const { return m_handle; }

private:
    bool NewCoreLibrary() const;
    void Identify();
    std::string ReadCameraText(uint32_t address, uint32_t count);
    void Fail();

    ZnxHandle m_handle = 0;
    bool m_recordErrors;
    uint32_t m_board;
    uint32_t m_channel;
    std::string m_id;
    std::string m_displayName;
    std::string m_vendor;
    std::string m_model;
    std::string m_tlType;
    bool m_cameraAboveV10 = false;
    VersionTriple m_coreVersion;
    bool m_cameraFound = false;
};

} // namespace Client
} // namespace GenICam_GenTL
