// The image converter: one image into another pixel format through the buffer and image-conversion
// libraries, and an image's alpha plane as a grey image.
#pragma once

#include "Pixel.h"

#include <KivoApi/CImage.h>
#include <KivoApi/IImage.h>

#include <memory>

// Its two buffer descriptions are made once and described again for every image, so one converter
// serves one thread at a time.
class CImageConverter {
public:
    // RuntimeException "Error creating ZBF buffer: " with the status when a description cannot be made.
    CImageConverter();
    CImageConverter(const CImageConverter&) = delete;
    CImageConverter& operator=(const CImageConverter&) = delete;
    ~CImageConverter();

    // Mono8 until set.
    void SetTargetPixelFormat(PixelFormat format);
    PixelFormat GetTargetPixelFormat() const;
    // The destination gets the source's size in the target format with packed lines. Bayer sources,
    // packed ones too, are demosaiced bilinearly in their own arrangement. RuntimeException
    // "Error calling " with the status of a failing call; the converter stays usable.
    void Convert(Varnholt::KivoApi::CImage& destination, const Varnholt::KivoApi::IImage& source);
    // The source's alpha plane, narrowed to 8 bits, into all four bytes of each BGRa8 pixel.
    // NotSupportedException "The input image's format does not contain four channel" for a source
    // without alpha.
    static void ConvertAlphaToBgra8(Varnholt::KivoApi::CImage& destination,
                                    const Varnholt::KivoApi::IImage& source);

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_d;
};
