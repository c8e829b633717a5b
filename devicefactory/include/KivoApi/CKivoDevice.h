// The device object: a listed device opened with one data stream, handing out images without copies.
#pragma once

#include <KivoApi/IKivoDevice.h>
#include <KivoApi/KivoExport.h>

#include <memory>

class CTLFactory;
class CDeviceW;
struct DeviceLocation;

namespace Varnholt::KivoApi {

// Images handed out hold the implementation record, so it outlives the object while they live.
class KIVO_API CKivoDevice : public IKivoDevice {
public:
    // Not opened.
    CKivoDevice(const DeviceLocation& location, CTLFactory* factory);
    // Opened without a stream; the location stays empty.
    CKivoDevice(std::unique_ptr<CDeviceW> opened, CTLFactory* factory);
    CKivoDevice(const CKivoDevice&) = delete;
    CKivoDevice& operator=(const CKivoDevice&) = delete;

    GenApi::CNodeMapRef GetRemoteNodemap() override;
    CKivoDeviceInfo GetDeviceInfo() override;
    void Open(uint32_t accessFlags, int32_t streamIndex) override;
    uint32_t GetAccessStatus() override;
    bool IsOpen() override;
    void Close() override;
    GenApi::CNodeMapRef GetSystemNodemap() override;
    GenApi::CNodeMapRef GetInterfaceNodemap() override;
    GenApi::CNodeMapRef GetDeviceNodemap() override;
    GenApi::CNodeMapRef GetStreamNodemap() override;
    void AnnounceBuffer(uint64_t size, void* buffer, void* userPointer) override;
    void AllocAndAnnounceBuffer(uint64_t size, void* userPointer) override;
    void RevokeBuffers() override;
    uint64_t GetNumBuffers() override;
    uint64_t GetPayloadSize() override;
    void AcquisitionStart(uint64_t imageCount) override;
    void AcquisitionStop() override;
    CImagePtr GetNextImage(int32_t timeoutMs) override;
    // Executes the stop command (its failures swallowed); does not close.
    ~CKivoDevice() override;

    class CImpl;

private:
    std::shared_ptr<CImpl> m_impl;
};

} // namespace Varnholt::KivoApi
