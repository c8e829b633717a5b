// File types that CImage::Save writes.
#pragma once

#include <cstdint>

namespace Varnholt::KivoApi {

// The image-conversion library's file-format codes are these values + 2.
enum class KivoFileFormat : uint32_t {
    Tiff = 0,
    Bmp = 1,
};

} // namespace Varnholt::KivoApi
