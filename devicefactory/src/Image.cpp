// CImage: owned or borrowed pixels, deep copies, conversions and files through the buffer and
// image-conversion libraries.
#include <KivoApi/CImage.h>

#include "PixelFormat.h"
#include "ThrowSite.h"
#include "ZbfDescriptor.h"

#include <zif.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace Varnholt::KivoApi {

namespace {

constexpr const char* kConvert = "Varnholt::KivoApi::CImage::Convert";
constexpr const char* kSave = "Varnholt::KivoApi::CImage::Save";
constexpr const char* kConstructor = "Varnholt::KivoApi::CImage::CImage";
constexpr const char* kDeepCopy = "Varnholt::KivoApi::CImage::DeepCopy";
constexpr const char* kBayer = "Varnholt::KivoApi::ExtraParamsForBayerInSrcBuffer";
constexpr const char* kReset = "Varnholt::KivoApi::CImage::Reset";

// Geometry, format and pixels of one description, as Convert and Save hand them over.
struct Described {
    uint32_t width;
    uint32_t height;
    uint64_t stride;
    KivoPixelFormat format;
    const void* data;
};

void SetItem(ZBF_HANDLE descriptor, uint32_t item, uint32_t value, const char* function, const char* text)
{
    if (ZBF_BufferParameterSet(descriptor, item, &value) != 0)
        VHL_THROW_AT(RuntimeException, function, text);
}

// The five items in the order the buffer library is told them.
void Describe(ZBF_HANDLE descriptor, const Described& image, const char* function)
{
    SetItem(descriptor, ZBF_BUFF_WIDTH, image.width, function, "Error creating ZBF_BUFF_WIDTH.");
    SetItem(descriptor, ZBF_BUFF_HEIGHT, image.height, function, "Error creating ZBF_BUFF_HEIGHT.");
    // The buffer library keeps the stride in 32 bits; a longer line must not be cut to a shorter one.
    if (image.stride > std::numeric_limits<uint32_t>::max())
        VHL_THROW_AT(RuntimeException, function, "Error creating ZBF_BUFF_STRIDE.");
    SetItem(descriptor, ZBF_BUFF_STRIDE, static_cast<uint32_t>(image.stride), function,
            "Error creating ZBF_BUFF_STRIDE.");
    SetItem(descriptor, ZBF_DST_FORMAT, CPixelFormat::To_ZNX_BusFormat(image.format), function,
            "Error creating ZBF_DST_FORMAT.");
    if (ZBF_BufferParameterSet(descriptor, ZBF_BUFF_ADDRESS, image.data) != 0)
        VHL_THROW_AT(RuntimeException, function, "Error creating ZBF_BUFF_ADDRESS.");
}

// Arrangement and method of a mosaic source. The buffer library keeps items until they are set again,
// so they are set for every mosaic, packed ones included, lest an earlier conversion's values apply.
void ExtraParamsForBayerInSrcBuffer(ZBF_HANDLE descriptor, PixelFormatConversionAlgorithm algorithm)
{
    uint32_t busFormat = 0;
    if (ZBF_BufferParameterGet(descriptor, ZBF_DST_FORMAT, &busFormat) != 0)
        VHL_THROW_AT(RuntimeException, kBayer, "Error creating ZBF_DST_FORMAT.");
    uint32_t colour = 0;
    for (const PixelFormatRecord& row : CPixelFormat::Records()) {
        if (row.busFormat == busFormat) {
            colour = row.sourceColour;
            break;
        }
    }
    // Source colours 0xC0021201 to 0xC0021204 are the mosaics RG, GR, GB and BG.
    if (colour < 0xC0021201 || colour > 0xC0021204)
        return;
    const uint32_t arrangement = ((colour & 0xFF) << 8) | 0x0A;
    uint32_t method = ZBF_BAYDEC_BILINEAR;
    if (algorithm == PixelFormatConversionAlgorithm::GradientCorrected)
        method = ZBF_BAYDEC_GRADIENT;
    else if (algorithm == PixelFormatConversionAlgorithm::Replicate)
        method = ZBF_BAYDEC_REPLICATE;
    SetItem(descriptor, ZBF_BUFF_BAYCOL, arrangement, kBayer, "Error creating ZBF_BUFF_BAYCOL.");
    SetItem(descriptor, ZBF_BUFF_BAYDEC, method, kBayer, "Error creating ZBF_BUFF_BAYDEC.");
}

} // namespace

struct CImage::Record {
    uint8_t* data = nullptr;
    bool ownsData = true;
    uint64_t byteCount = 0;
    KivoPixelFormat format = static_cast<KivoPixelFormat>(0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t stride = 0;
    ZbfDescriptor source;
    ZbfDescriptor destination;
    std::unique_ptr<uint8_t[]> owned;

    // True when [begin, begin + size) shares bytes with this image's memory.
    bool Overlaps(const void* begin, uint64_t size) const
    {
        const auto* first = static_cast<const uint8_t*>(begin);
        const uint64_t extent = owned ? byteCount : stride * height;
        return data != nullptr && first < data + extent && data < first + size;
    }
};

uint64_t CImage::PackedLine(uint32_t width, KivoPixelFormat format)
{
    const uint64_t fraction = CPixelFormat::GetBytesPerPixel(format);
    const uint64_t numerator = fraction & 0xFFFFFFFF;
    const uint64_t denominator = fraction >> 32;
    // Rounded up: the last pixel of a packed line keeps all its bits.
    return (uint64_t{width} * numerator + denominator - 1) / denominator;
}

CImage::CImage() : m_record(std::make_unique<Record>())
{
    for (ZbfDescriptor* descriptor : {&m_record->source, &m_record->destination}) {
        const int32_t status = descriptor->Create();
        if (status != 0)
            VHL_THROW_AT(RuntimeException, kConstructor,
                         "Error creating ZBF buffer: " + std::to_string(status));
    }
}

CImage::CImage(const IImage& source) : m_record(std::make_unique<Record>())
{
    DeepCopy(source);
}

CImage::CImage(const CImage& source) : CImage(static_cast<const IImage&>(source)) {}

CImage::CImage(uint32_t width, uint32_t height, KivoPixelFormat format) : m_record(std::make_unique<Record>())
{
    Reset(format, width, height, 0);
}

CImage::CImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint32_t padding, void* data)
    : m_record(std::make_unique<Record>())
{
    m_record->width = width;
    m_record->height = height;
    m_record->format = format;
    m_record->stride = PackedLine(width, format) + padding;
    m_record->data = static_cast<uint8_t*>(data);
    m_record->ownsData = false;
}

CImage::CImage(uint32_t width, uint32_t height, KivoPixelFormat format, void* data)
    : CImage(width, height, format, 0, data)
{
}

CImage::~CImage() = default;

bool CImage::IsValid() const
{
    return m_record->data != nullptr;
}
uint32_t CImage::GetWidth() const
{
    return m_record->width;
}
uint32_t CImage::GetHeight() const
{
    return m_record->height;
}
KivoPixelFormat CImage::GetPixelFormat() const
{
    return m_record->format;
}
void* CImage::GetData()
{
    return m_record->data;
}
const void* CImage::GetData() const
{
    return m_record->data;
}
uint64_t CImage::GetStride() const
{
    return m_record->stride;
}
uint64_t CImage::GetByteCount() const
{
    return m_record->byteCount;
}
void* CImage::GetContext() const
{
    return nullptr;
}

void CImage::Reset(KivoPixelFormat format, uint32_t width, uint32_t height, uint64_t padding)
{
    Record& r = *m_record;
    r.height = height;
    r.width = width;
    r.format = format;
    const uint64_t line = PackedLine(width, format);
    // A size past what this process holds (64 bits, or a 32-bit process's size_t) would wrap to a small
    // allocation that the image then claims to be far larger; the image is left without memory rather
    // than with a size its memory does not have.
    const uint64_t limit = std::numeric_limits<size_t>::max();
    if (padding > limit - line || (height != 0 && line + padding > limit / height)) {
        r.owned.reset();
        r.data = nullptr;
        r.byteCount = 0;
        r.stride = 0;
        VHL_THROW_AT(InvalidParameterException, kReset, "The image's size does not fit in memory.");
    }
    r.stride = line + padding;
    const uint64_t size = uint64_t{height} * r.stride;
    if (size == r.byteCount)
        return;
    r.owned.reset();
    r.data = nullptr;
    r.byteCount = 0;
    r.owned = std::make_unique<uint8_t[]>(size);
    r.data = r.owned.get();
    r.ownsData = true;
    r.byteCount = size;
}

void CImage::DeepCopy(uint32_t width, uint32_t height, KivoPixelFormat format, uint32_t padding,
                      const void* source)
{
    const uint64_t line = PackedLine(width, format);
    const uint64_t sourceStride = line + padding;
    const uint64_t sourceSize = height == 0 ? 0 : sourceStride * (height - 1) + line;
    // Reset may free or reuse the memory the source lies in: read from a copy of it then.
    std::vector<uint8_t> copy;
    if (source != nullptr && m_record->Overlaps(source, sourceSize)) {
        const auto* first = static_cast<const uint8_t*>(source);
        copy.assign(first, first + sourceSize);
        source = copy.data();
    }
    if (source == nullptr && sourceSize != 0)
        VHL_THROW_AT(RuntimeException, kDeepCopy, "The source image has no pixels.");
    Reset(format, width, height, 0);
    if (m_record->byteCount == 0)
        return;
    const auto* from = static_cast<const uint8_t*>(source);
    if (padding == 0) {
        std::memcpy(m_record->data, from, m_record->byteCount);
        return;
    }
    uint8_t* to = m_record->data;
    for (uint32_t y = 0; y < height; ++y, from += sourceStride, to += line)
        std::memcpy(to, from, line);
}

void CImage::DeepCopy(const IImage& source)
{
    const uint32_t width = source.GetWidth();
    const KivoPixelFormat format = source.GetPixelFormat();
    const uint64_t line = PackedLine(width, format);
    const uint64_t stride = source.GetStride();
    // A stride shorter than the line would make the padding a huge number and the copy read past the
    // source's memory.
    if (stride < line)
        VHL_THROW_AT(RuntimeException, kDeepCopy, "The source's stride is shorter than its line.");
    if (stride - line > std::numeric_limits<uint32_t>::max())
        VHL_THROW_AT(RuntimeException, kDeepCopy, "The source's line padding is too large.");
    DeepCopy(width, source.GetHeight(), format, static_cast<uint32_t>(stride - line), source.GetData());
}

void CImage::Convert(const IImage& source, KivoPixelFormat target, PixelFormatConversionAlgorithm algorithm)
{
    Described from{source.GetWidth(), source.GetHeight(), source.GetStride(), source.GetPixelFormat(),
                   source.GetData()};
    // Reset may free the memory the source lies in (this image itself, or a view into it).
    std::vector<uint8_t> copy;
    const uint64_t sourceSize = from.stride * from.height;
    if (from.data != nullptr && m_record->Overlaps(from.data, sourceSize)) {
        const auto* first = static_cast<const uint8_t*>(from.data);
        copy.assign(first, first + sourceSize);
        from.data = copy.data();
    }
    Reset(target, from.width, from.height, 0);
    Record& r = *m_record;
    Describe(r.destination.Get(), Described{r.width, r.height, r.stride, r.format, r.data}, kConvert);
    Describe(r.source.Get(), from, kConvert);
    ExtraParamsForBayerInSrcBuffer(r.source.Get(), algorithm);
    if (ZIF_Convert(r.source.Get(), r.destination.Get()) != 0)
        VHL_THROW_AT(RuntimeException, kConvert, "Error while zif_convert");
}

void CImage::Save(const IImage& source, std::string path, KivoFileFormat format)
{
    Describe(m_record->source.Get(),
             Described{source.GetWidth(), source.GetHeight(), source.GetStride(), source.GetPixelFormat(),
                       source.GetData()},
             kSave);
    uint32_t code = 0;
    if (format == KivoFileFormat::Tiff)
        code = ZIF_FILE_TIFF;
    else if (format == KivoFileFormat::Bmp)
        code = ZIF_FILE_BMP;
    else
        VHL_THROW_AT(RuntimeException, kSave, "Unsupported file save format");
    const int32_t status = ZIF_FileWrite(m_record->source.Get(), path.c_str(), code);
    // A file that could not be written says the system's reason after the library's message.
    if (status == ZIF_ERR_IO)
        VHL_THROW_AT(RuntimeException, kSave, std::string("Error in ZIF_FileWrite: ") + std::strerror(errno));
    if (status != 0)
        VHL_THROW_AT(RuntimeException, kSave, "Error in ZIF_FileWrite");
}

} // namespace Varnholt::KivoApi
