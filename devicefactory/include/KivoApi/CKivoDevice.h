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
// Threads: one object is used from one thread at a time (a close may end another thread's wait for an
// image). Objects of one camera may be used on threads of their own at once: they share the camera's
// opened device, whose node maps and camera port each is made once for all of them, and the one
// stream goes to one of them (the others' Open fails with the producer's reason). An Open either
// finishes the feature set-up, as far as the camera and the grabber have the features, or fails with
// the reason and leaves the object closed.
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
