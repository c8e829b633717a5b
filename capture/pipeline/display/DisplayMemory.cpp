// The memory a display keeps for each image it shows, along the path the display takes for the
// image's pixel format (CDisplay's ThreadLoop and Draw, the library's drawing).
#include "DisplayMemory.h"

#include "ImageConversion.h"
#include "PixelFormatHelpers.h"
#include "pixel_formats.h"

#include <PixelFormat.h>
#include <znx_ids.h>

#include <algorithm>
#include <limits>

namespace {

namespace KDL = Varnholt::KDL;
using Varnholt::CPixelFormat;

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

uint64_t Times(uint64_t a, uint64_t b)
{
    return a != 0 && b > kMost / a ? kMost : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b)
{
    return b > kMost - a ? kMost : a + b;
}

// Bytes of width x height pixels of a library format (KDL::LineSize's rounding, without its wrap for
// a width no image has).
uint64_t Bytes(uint32_t busFormat, uint64_t width, uint64_t height)
{
    const KDL::ByteRatio r = KDL::FormatByteRatio(busFormat);
    const uint64_t line = Times(width, r.numerator);
    const uint64_t rounded = line == kMost ? kMost : (line + r.denominator - 1) / r.denominator;
    return Times(rounded, height);
}

// Formats the display knows: the table's and the helpers' further alpha formats.
bool IsKnown(uint32_t pfnc)
{
    return CPixelFormat::IsSupported(pfnc) || HasAlphaChannel(pfnc);
}

uint32_t BusFormat(uint32_t pfnc)
{
    return CPixelFormat::IsSupported(pfnc) ? CPixelFormat::To_ZNX_BusFormat(pfnc) : 0;
}

bool IsPacked(uint32_t busFormat)
{
    return KDL::IsPackedMono(busFormat) || KDL::IsPackedBayer(busFormat);
}

// One drawing of an image of a format the library takes.
uint64_t LibraryBytes(uint32_t format, uint64_t width, uint64_t height)
{
    const uint32_t unpacked = KDL::UnpackedFormat(format);
    const uint64_t packedBytes = Bytes(format, width, height), unpackedBytes = Bytes(unpacked, width, height);
    uint64_t bytes = std::max(packedBytes, unpackedBytes); // raw
    bytes = Plus(bytes, packedBytes);                     // packed copy
    if (IsPacked(format))
        bytes = Plus(bytes, unpackedBytes); // unpacked lines
    // Reduction buffers: the frame's format and the source's (a packed mosaic's unpacked lines).
    const uint32_t frameFormat = ZNX_BUS_FORMAT_BGRX8;
    bytes = Plus(bytes, Bytes(frameFormat, width, height));
    bytes = Plus(bytes, KDL::IsPackedBayer(format) ? unpackedBytes : packedBytes);
    // The renderer's frame.
    return Plus(bytes, Bytes(frameFormat, width, height));
}

uint64_t KnownFormatBytes(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc)
{
    const uint32_t format = BusFormat(pfnc);
    uint64_t bytes = Times(payload, 2);
    if (KDL::IsSupportedFormat(format)) {
        bytes = Plus(bytes, LibraryBytes(format, width, height));
    } else {
        const uint32_t bgr8 = ZNX_BUS_FORMAT_BGR8;
        bytes = Plus(bytes, Times(Bytes(bgr8, width, height), 2));
        bytes = Plus(bytes, LibraryBytes(bgr8, width, height));
    }
    if (IsPacked(format))
        bytes = Plus(bytes, Bytes(KDL::UnpackedFormat(format), width, height));
    if (HasAlphaChannel(pfnc)) {
        const uint32_t bgra8 = BusFormat(Varnholt::KivoApi::BGRa8);
        bytes = Plus(bytes, Times(Bytes(bgra8, width, height), 2));
        bytes = Plus(bytes, LibraryBytes(bgra8, width, height));
    }
    return bytes;
}

// The format the conversion stage hands the analyses an image of `pfnc` in; itself when the stage
// passes it as it came or does not know it (it then hands nothing on).
uint32_t StageFormat(uint32_t pfnc)
{
    PixelFormat target = 0;
    try {
        return CImageConversion::ShouldConvert(pfnc, target) ? target : pfnc;
    } catch (const std::exception&) {
        return pfnc;
    }
}

uint64_t KnownFormatAnalysisBytes(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc)
{
    const uint32_t reaching = StageFormat(pfnc);
    uint64_t bytes = reaching != pfnc ? Plus(payload, Times(Bytes(BusFormat(reaching), width, height), 4))
                                      : Times(payload, 3);
    const uint32_t unpacked = UnpackedPixelFormat(reaching);
    if (unpacked != reaching)
        bytes = Plus(bytes, Times(Bytes(BusFormat(unpacked), width, height), 4));
    return bytes;
}

// The most `bytesOf` judges for any known format, for a format that is not known.
template <typename BytesOf>
uint64_t DearestKnown(uint64_t payload, uint64_t width, uint64_t height, BytesOf bytesOf)
{
    uint64_t dearest = 0;
    for (uint32_t known : CPixelFormat::GetSupportedFormats())
        dearest = std::max(dearest, bytesOf(payload, width, height, known));
    for (uint32_t alpha : {PixelFormats::BGRa10, PixelFormats::BGRa12, PixelFormats::BGRa14, PixelFormats::BGRa16})
        dearest = std::max(dearest, bytesOf(payload, width, height, alpha));
    return dearest;
}

} // namespace

bool HasAlphaChannel(uint32_t pfnc)
{
    using namespace Varnholt::KivoApi;
    switch (pfnc) {
    case RGBa8:
    case RGBa10:
    case RGBa12:
    case RGBa14:
    case RGBa16:
    case BGRa8:
    case PixelFormats::BGRa10:
    case PixelFormats::BGRa12:
    case PixelFormats::BGRa14:
    case PixelFormats::BGRa16:
        return true;
    default:
        return false;
    }
}

uint64_t DisplayBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc)
{
    if (IsKnown(pfnc))
        return KnownFormatBytes(payload, width, height, pfnc);
    return DearestKnown(payload, width, height, &KnownFormatBytes);
}

uint64_t AnalysisBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc)
{
    if (IsKnown(pfnc))
        return KnownFormatAnalysisBytes(payload, width, height, pfnc);
    return DearestKnown(payload, width, height, &KnownFormatAnalysisBytes);
}

uint64_t SourceBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc)
{
    return Plus(DisplayBytesPerImage(payload, width, height, pfnc),
                AnalysisBytesPerImage(payload, width, height, pfnc));
}
