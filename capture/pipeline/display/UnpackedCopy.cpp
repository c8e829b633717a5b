// The unpacked copy of a bit-packed image for the pixel read-out, converted once per image.
#include "UnpackedCopy.h"

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;

CUnpackedCopy::CUnpackedCopy() : m_copy(std::make_shared<CImage>()) {}

const CImage& CUnpackedCopy::Of(const CImagePtr& image, PixelFormat unpackedFormat)
{
    if (m_source != image.get()) {
        // Whatever the conversion leaves behind on failure is no copy of any image.
        m_source = nullptr;
        m_copy->Convert(*image.get(), static_cast<Varnholt::KivoApi::KivoPixelFormat>(unpackedFormat),
                        static_cast<Varnholt::KivoApi::PixelFormatConversionAlgorithm>(0));
        m_source = image.get();
    }
    return *m_copy;
}

void CUnpackedCopy::Forget()
{
    m_source = nullptr;
}
