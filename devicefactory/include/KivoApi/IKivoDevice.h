// A camera channel of a board with one of its data streams, as the program sees it.
#pragma once

#include <KivoApi/CImagePtr.h>
#include <KivoApi/CKivoDeviceInfo.h>
#include <KivoApi/KivoExport.h>

#include <GenApi/GenApi.h>

#include <cstdint>

namespace Varnholt::KivoApi {

class KIVO_API IKivoDevice {
public:
    virtual GenApi::CNodeMapRef GetRemoteNodemap() = 0;
    virtual CKivoDeviceInfo GetDeviceInfo() = 0;
    virtual void Open(uint32_t accessFlags, int32_t streamIndex) = 0;
    virtual uint32_t GetAccessStatus() = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    virtual GenApi::CNodeMapRef GetSystemNodemap() = 0;
    virtual GenApi::CNodeMapRef GetInterfaceNodemap() = 0;
    virtual GenApi::CNodeMapRef GetDeviceNodemap() = 0;
    virtual GenApi::CNodeMapRef GetStreamNodemap() = 0;
    virtual void AnnounceBuffer(uint64_t size, void* buffer, void* userPointer) = 0;
    virtual void AllocAndAnnounceBuffer(uint64_t size, void* userPointer) = 0;
    virtual void RevokeBuffers() = 0;
    virtual uint64_t GetNumBuffers() = 0;
    virtual uint64_t GetPayloadSize() = 0;
    // GenTL's infinite count (all bits set) acquires without end.
    virtual void AcquisitionStart(uint64_t imageCount) = 0;
    virtual void AcquisitionStop() = 0;
    // Empty when no image came within the time-out (-1 waits without limit).
    virtual CImagePtr GetNextImage(int32_t timeoutMs) = 0;
    virtual ~IKivoDevice() = default;
};

} // namespace Varnholt::KivoApi
