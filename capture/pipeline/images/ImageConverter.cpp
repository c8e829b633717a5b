// The image converter: descriptions of source and destination for the conversion library, the Bayer
// items of a mosaic source, and the alpha plane's extraction.
#include "ImageConverter.h"

#include "PixelFormatHelpers.h"
#include "ThrowSite.h"

#include "PixelFormat.h"

#include <KivoApi/KivoPixelFormat.h>

#include <zbf.h>
#include <zif.h>

#include <cstring>
#include <map>
#include <string>

using namespace Varnholt::KivoApi;
using Varnholt::CPixelFormat;

namespace {

constexpr uint32_t kBayerMethod = ZBF_BAYDEC_BILINEAR;

// The arrangement of every Bayer format, packed ones included, by bus format.
const std::map<uint32_t, uint32_t>& BayerArrangements()
{
    static const std::map<uint32_t, uint32_t> arrangements = [] {
        std::map<uint32_t, uint32_t> m;
        auto add = [&m](uint32_t arrangement, std::initializer_list<uint32_t> formats) {
            for (uint32_t f : formats)
                m[CPixelFormat::To_ZNX_BusFormat(f)] = arrangement;
        };
        add(ZBF_BAYCOL_RG,
            {BayerRG8, BayerRG10, BayerRG10p, BayerRG12, BayerRG12p, BayerRG14, BayerRG14p, BayerRG16});
        add(ZBF_BAYCOL_GR,
            {BayerGR8, BayerGR10, BayerGR10p, BayerGR12, BayerGR12p, BayerGR14, BayerGR14p, BayerGR16});
        add(ZBF_BAYCOL_GB,
            {BayerGB8, BayerGB10, BayerGB10p, BayerGB12, BayerGB12p, BayerGB14, BayerGB14p, BayerGB16});
        add(ZBF_BAYCOL_BG,
            {BayerBG8, BayerBG10, BayerBG10p, BayerBG12, BayerBG12p, BayerBG14, BayerBG14p, BayerBG16});
        return m;
    }();
    return arrangements;
}

void Check(int32_t status, const char* function)
{
    if (status != 0)
        VHL_THROW_AT(RuntimeException, function, "Error calling " + std::to_string(status));
}

// Width, height, stride, format and address, in that order.
void Describe(ZBF_HANDLE buffer, uint32_t width, uint32_t height, uint64_t stride, PixelFormat format,
              const void* data)
{
    const char* function = "CImageConverter::Convert";
    const uint32_t busFormat = CPixelFormat::To_ZNX_BusFormat(format);
    Check(ZBF_BufferParameterSet(buffer, ZBF_BUFF_WIDTH, &width), function);
    Check(ZBF_BufferParameterSet(buffer, ZBF_BUFF_HEIGHT, &height), function);
    Check(ZBF_BufferParameterSet(buffer, ZBF_BUFF_STRIDE, &stride), function);
    Check(ZBF_BufferParameterSet(buffer, ZBF_DST_FORMAT, &busFormat), function);
    Check(ZBF_BufferParameterSet(buffer, ZBF_BUFF_ADDRESS, data), function);
}

// Every mosaic gets its arrangement and the method: a description used for an earlier mosaic would
// otherwise keep that one's arrangement.
void ExtraParamsForBayerInSrcBuffer(ZBF_HANDLE source)
{
    const char* function = "ExtraParamsForBayerInSrcBuffer";
    uint32_t busFormat = 0;
    Check(ZBF_BufferParameterGet(source, ZBF_DST_FORMAT, &busFormat), function);
    auto it = BayerArrangements().find(busFormat);
    if (it == BayerArrangements().end())
        return;
    const uint32_t arrangement = it->second;
    Check(ZBF_BufferParameterSet(source, ZBF_BUFF_BAYCOL, &arrangement), function);
    Check(ZBF_BufferParameterSet(source, ZBF_BUFF_BAYDEC, &kBayerMethod), function);
}

// A buffer description that is destroyed with its owner.
struct Description {
    ZBF_HANDLE handle = nullptr;
    Description()
    {
        const int32_t status = ZBF_BufferCreate(&handle, ZBF_MODE_DESCRIPTION, 0, 0, nullptr);
        if (status != 0)
            VHL_THROW_AT(RuntimeException, "CImageConverter::CImageConverter",
                         "Error creating ZBF buffer: " + std::to_string(status));
    }
    ~Description() { ZBF_BufferDestroy(&handle); }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
};

} // namespace

struct CImageConverter::CImpl {
    Description source;
    Description destination;
    PixelFormat target = Mono8;
    // An odd YUV 4:2:2 source with its last pair completed, and what it converts to.
    CImage widenedSource;
    CImage widenedResult;
};

namespace {

// An odd YUV 4:2:2 line ends in half a pair (luminance and U), which the conversion library refuses.
// The pair is completed with that luminance and the V of the pair before it (neutral in a line of
// one pixel), as the imaging library completes it; the widened image is one pixel wider.
void CompleteLastYuvPairs(CImage& widened, const IImage& source)
{
    const uint32_t width = source.GetWidth(), height = source.GetHeight();
    widened.Reset(YUV422_8, width + 1, height, 0);
    const uint64_t line = uint64_t(width) * 2;
    const auto* in = static_cast<const uint8_t*>(source.GetData());
    auto* out = static_cast<uint8_t*>(widened.GetData());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = in + y * source.GetStride();
        uint8_t* to = out + y * widened.GetStride();
        std::memcpy(to, from, line);
        to[line] = from[line - 2];
        to[line + 1] = width > 1 ? from[line - 3] : 0x80;
    }
}

} // namespace

CImageConverter::CImageConverter() : m_d(std::make_unique<CImpl>()) {}

CImageConverter::~CImageConverter() = default;

void CImageConverter::SetTargetPixelFormat(PixelFormat format)
{
    m_d->target = format;
}

PixelFormat CImageConverter::GetTargetPixelFormat() const
{
    return m_d->target;
}

void CImageConverter::Convert(CImage& destination, const IImage& source)
{
    if (source.GetPixelFormat() == YUV422_8 && source.GetWidth() % 2 != 0 && source.GetData() &&
        source.GetStride() >= uint64_t(source.GetWidth()) * 2) {
        CompleteLastYuvPairs(m_d->widenedSource, source);
        Convert(m_d->widenedResult, m_d->widenedSource);
        // The widened result less its last column: destination formats are whole bytes per pixel.
        const uint32_t width = source.GetWidth(), height = source.GetHeight();
        destination.Reset(static_cast<KivoPixelFormat>(m_d->target), width, height, 0);
        const uint64_t line = CImage::PackedLine(width, static_cast<KivoPixelFormat>(m_d->target));
        const auto* from = static_cast<const uint8_t*>(m_d->widenedResult.GetData());
        auto* to = static_cast<uint8_t*>(destination.GetData());
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(to + y * destination.GetStride(), from + y * m_d->widenedResult.GetStride(), line);
        return;
    }
    const uint32_t width = source.GetWidth(), height = source.GetHeight();
    const uint64_t stride = source.GetStride();
    const PixelFormat format = source.GetPixelFormat();

    destination.Reset(static_cast<KivoPixelFormat>(m_d->target), width, height, 0);
    Describe(m_d->destination.handle, destination.GetWidth(), destination.GetHeight(),
             destination.GetStride(), m_d->target, destination.GetData());
    Describe(m_d->source.handle, width, height, stride, format, source.GetData());
    ExtraParamsForBayerInSrcBuffer(m_d->source.handle);
    Check(ZIF_Convert(m_d->source.handle, m_d->destination.handle), "CImageConverter::Convert");
}

void CImageConverter::ConvertAlphaToBgra8(CImage& destination, const IImage& source)
{
    // Byte 3 of 4-byte pixels, or word 3 of 8-byte pixels shifted down to 8 bits.
    static const std::map<PixelFormat, int> wordShift = {
        {RGBa8, -1}, {BGRa8, -1},
        {RGBa10, 2}, {PixelFormats::BGRa10, 2},
        {RGBa12, 4}, {PixelFormats::BGRa12, 4},
        {RGBa14, 6}, {PixelFormats::BGRa14, 6},
        {RGBa16, 8}, {PixelFormats::BGRa16, 8},
    };
    auto it = wordShift.find(source.GetPixelFormat());
    if (it == wordShift.end())
        VHL_THROW_AT(NotSupportedException, "CImageConverter::ConvertAlphaToBgra8",
                     "The input image's format does not contain four channel");
    const int shift = it->second;
    const uint32_t width = source.GetWidth(), height = source.GetHeight();
    const uint64_t stride = source.GetStride();
    destination.Reset(BGRa8, width, height, 0);
    const auto* in = static_cast<const uint8_t*>(source.GetData());
    auto* out = static_cast<uint8_t*>(destination.GetData());
    const uint64_t outStride = destination.GetStride();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = in + y * stride;
        uint8_t* target = out + y * outStride;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t alpha = 0;
            if (shift < 0) {
                alpha = line[4 * x + 3];
            } else {
                uint16_t word = 0;
                std::memcpy(&word, line + 8 * x + 6, sizeof word);
                alpha = static_cast<uint8_t>(word >> shift);
            }
            std::memset(target + 4 * x, alpha, 4);
        }
    }
}
