// Bayer demosaicing method that CImage::Convert asks of the image-conversion library.
#pragma once

#include <cstdint>

namespace Varnholt::KivoApi {

// Every value other than GradientCorrected and Replicate demosaics bilinearly.
enum class PixelFormatConversionAlgorithm : uint32_t {
    Default = 0,
    Bilinear = 1,
    GradientCorrected = 2,
    Replicate = 3,
};

} // namespace Varnholt::KivoApi
