// A buffer delivered on a GenTL data stream, seen as an image without copying its pixels.
#pragma once

#include "BufferGate.h"
#include "GenTLLibrary.h"

#include <KivoApi/IImage.h>

#include <cstdint>
#include <memory>

// Name of a GenTL buffer-information command, for failure messages.
const char* BufferInfoName(int32_t bufferInfo);

// Every property is asked of the producer at the moment it is requested; the image keeps only
// the handles and the producer's function table, and never queues, revokes or frees the buffer.
class CGenTLImage : public Varnholt::KivoApi::IImage {
public:
    // With a gate, the image is invalid and refuses every question once the gate is shut.
    CGenTLImage(GenTL::BUFFER_HANDLE hBuf, GenTL::DS_HANDLE hStream, std::shared_ptr<CGenTLLibrary> library,
                std::shared_ptr<const CBufferGate> gate = nullptr);
    ~CGenTLImage() override;

    bool IsValid() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    Varnholt::KivoApi::KivoPixelFormat GetPixelFormat() const override;
    void* GetData() override;
    const void* GetData() const override;
    uint64_t GetStride() const override;
    uint64_t GetByteCount() const override;
    void* GetContext() const override;

    GenTL::BUFFER_HANDLE GetBufferHandle() const { return m_hBuf; }
    uint64_t GetXOffset() const;
    uint64_t GetYOffset() const;
    uint64_t GetXPadding() const;
    uint64_t GetYPadding() const;
    uint64_t GetPixelFormatNamespace() const;

    // One buffer-information query; a failing producer call throws the class of its status, a shut
    // gate InvalidHandleException.
    template <class T> T GetAttribute(GenTL::BUFFER_INFO_CMD bufferInfo) const;

protected:
    const std::shared_ptr<const CBufferGate>& GetGate() const { return m_gate; }

private:
    GenTL::BUFFER_HANDLE m_hBuf;
    GenTL::DS_HANDLE m_hStream;
    std::shared_ptr<CGenTLLibrary> m_library;
    std::shared_ptr<const CBufferGate> m_gate;
};
