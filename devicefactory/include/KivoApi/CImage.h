// An image that owns or borrows its pixels, and copies, converts and saves images.
#pragma once

#include <KivoApi/IImage.h>
#include <KivoApi/KivoExport.h>
#include <KivoApi/KivoFileFormat.h>
#include <KivoApi/PixelFormatConversionAlgorithm.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Varnholt::KivoApi {

// Lines are the format's packed length (rounded up to whole bytes) plus the padding the caller
// gives. Only a default-constructed image holds the buffer descriptions that Convert and Save need.
class KIVO_API CImage : public IImage {
public:
    CImage();
    // DeepCopy of the source.
    explicit CImage(const IImage& source);
    CImage(const CImage& source);
    // Memory of its own, height packed lines (contents not cleared).
    CImage(uint32_t width, uint32_t height, KivoPixelFormat format);
    // The caller's memory, which stays the caller's and must outlive the image's use of it.
    CImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint32_t padding, void* data);
    CImage(uint32_t width, uint32_t height, KivoPixelFormat format, void* data);
    CImage& operator=(const CImage&) = delete;
    ~CImage() override;

    bool IsValid() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    KivoPixelFormat GetPixelFormat() const override;
    void* GetData() override;
    const void* GetData() const override;
    uint64_t GetStride() const override;
    uint64_t GetByteCount() const override;
    void* GetContext() const override;

    // Re-dimensions; memory of the same size is kept (not cleared).
    void Reset(KivoPixelFormat format, uint32_t width, uint32_t height, uint64_t padding);
    // Copies into packed memory of its own.
    void DeepCopy(const IImage& source);
    void DeepCopy(uint32_t width, uint32_t height, KivoPixelFormat format, uint32_t padding,
                  const void* source);
    void Convert(const IImage& source, KivoPixelFormat target, PixelFormatConversionAlgorithm algorithm);
    void Save(const IImage& source, std::string path, KivoFileFormat format);

    // Bytes of one line of width pixels in the format, without padding (InvalidParameterException for
    // a format the table does not know).
    static uint64_t PackedLine(uint32_t width, KivoPixelFormat format);

private:
    struct Record;
    std::unique_ptr<Record> m_record;
};

} // namespace Varnholt::KivoApi
