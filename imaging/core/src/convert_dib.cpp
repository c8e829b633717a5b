// Conversion of any supported image into a device-independent bitmap: a 40-byte header, then bottom-up
// blue-green-red rows (the layout the display's DIB path hands to the device).
#include "convert_simd.h"
#include "image_view.h"
#include "krt_convert.h"
#include "krt_internal.h"
#include "output_guard.h"
#include "shared_tables.h"
#include "yuv_rules.h"

#include <cstring>

namespace {

constexpr const char* kName = "KRT_convert_to_DIB_w31";
constexpr const char* kWorker = "KRT_convert_to_DIB_w31_1_strip";
constexpr uint32_t kHeaderBytes = 40;

bool convertible(uint16_t type)
{
    return (type >= KRT_Y8 && type <= KRT_YUV422) || type == KRT_Y16;
}

void writeHeader(uint8_t* p, uint32_t width, uint32_t height)
{
    std::memset(p, 0, kHeaderBytes);
    KRT_mput_ui32i(p, kHeaderBytes);
    KRT_mput_ui32i(p + 4, width);
    KRT_mput_ui32i(p + 8, height);
    KRT_mput_ui16i(p + 12, 1);
    KRT_mput_ui16i(p + 14, 24);
}

inline void put(uint8_t* o, uint8_t b, uint8_t g, uint8_t r)
{
    o[0] = b;
    o[1] = g;
    o[2] = r;
}

// The caller's flags and the DIB flag; a caller's buffer stays marked as the caller's.
void setFlags(tKRT_Image& out, uint32_t flags)
{
    out.uiFlags = (out.uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) | flags | KRT_FLAG_DIB;
}

// One input line into one row of blue-green-red triplets.
void row(const tKRT_Image& in, const uint8_t* cmap, const uint16_t* yuvWords, const uint8_t* s, uint8_t* o)
{
    const uint32_t w = in.uiWidth;
    uint32_t x = 0;
    switch (in.uiType) {
    case KRT_Y8:
        for (; x < w; ++x)
            put(o + 3 * x, s[x], s[x], s[x]);
        break;
    case KRT_PALETTED:
    case KRT_RGB8:
        for (; x < w; ++x) {
            const uint8_t* e = cmap + 4 * s[x];
            put(o + 3 * x, e[2], e[1], e[0]);
        }
        break;
    case KRT_RGB15:
    case KRT_RGB16: {
        const bool r16 = in.uiType == KRT_RGB16;
        for (; x < w; ++x) {
            const uint32_t p = KRT_mget_ui16i(s + 2 * x);
            put(o + 3 * x, uint8_t(p << 3), uint8_t(p >> (r16 ? 3 : 2)), uint8_t(p >> (r16 ? 8 : 7)));
        }
        break;
    }
    case KRT_RGB24:
        x = krt::simdRow(krt::SimdRow::Swap24, s, o, w);
        for (; x < w; ++x)
            put(o + 3 * x, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        break;
    case KRT_BGR24:
        std::memcpy(o, s, size_t(3) * w);
        break;
    case KRT_RGBX32:
        for (; x < w; ++x)
            put(o + 3 * x, s[4 * x + 2], s[4 * x + 1], s[4 * x]);
        break;
    case KRT_BGRX32:
        x = krt::simdRow(krt::SimdRow::Rgbx32ToRgb24, s, o, w);
        for (; x < w; ++x)
            put(o + 3 * x, s[4 * x], s[4 * x + 1], s[4 * x + 2]);
        break;
    case KRT_XBGR32:
        for (; x < w; ++x)
            put(o + 3 * x, s[4 * x + 1], s[4 * x + 2], s[4 * x + 3]);
        break;
    case KRT_YUV422:
        if (yuvWords) {
            for (; x + 1 < w; x += 2) {
                const uint32_t k = (uint32_t(s[2 * x + 1] >> 2) << 6) | uint32_t(s[2 * x + 3] >> 2);
                for (uint32_t p = 0; p < 2; ++p) {
                    const uint32_t e = yuvWords[(uint32_t(s[2 * x + 2 * p] >> 1) << 12) | k];
                    put(o + 3 * (x + p), uint8_t(e << 3), uint8_t(e >> 3), uint8_t(e >> 8));
                }
            }
        } else {
            x = krt::simdRow(krt::SimdRow::Yuv422ToBgr24, s, o, w & ~1u);
            for (; x + 1 < w; x += 2) {
                const krt::Chroma c(s[2 * x + 1], s[2 * x + 3]);
                for (uint32_t p = 0; p < 2; ++p) {
                    uint8_t r, g, b;
                    krt::yuvToRgb(s[2 * x + 2 * p], c, r, g, b);
                    put(o + 3 * (x + p), b, g, r);
                }
            }
        }
        // An odd last pixel has no chroma pair: it is not converted (left black).
        if (x < w)
            put(o + 3 * x, 0, 0, 0);
        break;
    case KRT_Y16: {
        const uint32_t shift = in.uiDataWidth > 8 ? in.uiDataWidth - 8u : 0u;
        for (; x < w; ++x) {
            const uint8_t g = uint8_t(KRT_mget_ui16i(s + 2 * x) >> shift);
            put(o + 3 * x, g, g, g);
        }
        break;
    }
    default:
        break;
    }
}

// A fresh buffer for the output's header and rows: the strip is raised by a few lines for the header
// while it is allocated, then describes the image again. Every refusal (the room of a fixed buffer, lines of
// another length than `lineBytes` when given) comes before the output's old data go.
uint32_t allocateDib(uint32_t output, krt::FixedBufferCheck& buffer, uint32_t lineBytes = 0)
{
    tKRT_Image& out = *krt::record(output);
    const uint32_t height = out.uiHeight;
    // The header lies in the rows' buffer: a picture without rows has no room for it.
    if (out.uiBytesPerLine == 0 || height == 0)
        return krt::fail(kWorker, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image without width or height");
    out.uiStripLines = height + kHeaderBytes / out.uiBytesPerLine + 1;
    uint32_t st = KRT_image_check(output);
    if (st == 0 && buffer.outgrown()) // the description the buffer had is back
        return krt::fail(kWorker, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Image larger than the output's fixed buffer");
    if (st == 0 && lineBytes && out.uiBytesPerLine != lineBytes)
        st = krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "DIB lines of another length");
    else if (st == 0)
        st = krt::replaceStrip(output);
    else
        krt::fail(kWorker, st, "Corrupt image");
    out.uiStripLines = height;
    KRT_image_check(output);
    return st;
}

uint32_t convert(uint32_t input, uint32_t output, krt::FixedBufferCheck& buffer)
{
    tKRT_Image& in = *krt::record(input);
    tKRT_Image& out = *krt::record(output);
    if (uint32_t viewSt = krt::checkView(kWorker, in, krt::Extent::Height))
        return viewSt;
    const uint16_t* yuvWords = nullptr;
    if (in.uiType == KRT_YUV422 && (out.uiFlags & KRT_FLAG_USE_LUT)) {
        if (uint32_t st = krt::ensureYuvRgb16Table())
            return st;
        yuvWords = krt::yuvRgb16Table();
    }
    const uint32_t height = in.uiHeight;
    const uint32_t bpl = out.uiBytesPerLine;
    if (uint32_t st = allocateDib(output, buffer))
        return st;
    uint8_t* data = out.pData;
    writeHeader(data, in.uiWidth, height);
    uint8_t* rows = data + kHeaderBytes;
    const uint32_t padding = out.uiPadding;

    // Two fields one after the other (field order 4: the even lines' field first, 5: second) interleave.
    const bool fields =
        (in.uiType == KRT_Y8 || in.uiType == KRT_Y16) && (in.uiFieldOrder == 4 || in.uiFieldOrder == 5);
    const uint32_t firstFieldLines = (height + 1) / 2;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t source = y;
        if (fields) {
            const bool evenFirst = in.uiFieldOrder == 4;
            const bool even = (y & 1) == 0;
            const uint32_t evenBase = evenFirst ? 0 : height / 2;
            const uint32_t oddBase = evenFirst ? firstFieldLines : 0;
            source = even ? evenBase + y / 2 : oddBase + y / 2;
        }
        uint8_t* o = rows + size_t(height - 1 - y) * bpl;
        row(in, out.pCmap, yuvWords, in.pData + size_t(source) * in.uiBytesPerLine, o);
        if (padding)
            std::memset(o + 3 * size_t(in.uiWidth), 0, padding);
    }
    if (fields)
        out.uiFieldOrder = 0;
    return 0;
}

} // namespace

extern "C" KRT_API uint32_t KRT_convert_to_DIB_w31(uint32_t hInput, uint32_t hOutput, uint32_t uiFlags,
                                                   uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        if (uint32_t st = KRT_image_check(hInput))
            return krt::fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        tKRT_Image* out = krt::record(hOutput);
        if (!out)
            return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
        if (hInput == hOutput)
            return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER),
                             "Input and output must be different images");
        krt::FixedBufferCheck buffer(*out);
        if (in.uiStripLines == 0) {
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            setFlags(*out, uiFlags);
            buffer.keep(); // the description alone
            return 0;
        }
        if (in.uiStripLines != in.uiHeight)
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                             "Can only process full image - not strips");
        // A DIB is copied whole: its data hold the header before the rows, more than the strip says.
        if (in.uiType == KRT_BGR24 && (in.uiFlags & KRT_FLAG_DIB)) {
            if (!in.pData)
                return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
            if (kHeaderBytes + uint64_t(in.uiBytesPerLine) * in.uiHeight > krt::heldBytes(in))
                return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE),
                                 "Image described beyond its buffer");
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            // The copy keeps the rows the header describes: the output's lines are the input's.
            out->uiAlignment = in.uiAlignment;
            setFlags(*out, uiFlags);
            if (uint32_t st = allocateDib(hOutput, buffer, in.uiBytesPerLine))
                return st;
            std::memcpy(out->pData, in.pData, kHeaderBytes + size_t(in.uiBytesPerLine) * in.uiHeight);
            return 0;
        }
        if (!convertible(in.uiType))
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED, in.uiType),
                             "Unsupported image format");
        if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
            return st;
        out->uiAlignment = 4;
        KRT_image_set_parameter(hOutput, KRT_PARAM_TYPE, KRT_BGR24);
        setFlags(*out, uiFlags);
        if (uint32_t st = KRT_image_check(hOutput))
            return st;
        if (uint16_t(uiMode) != KRT_STRIP_PROCESS) {
            buffer.keep(); // the description alone was asked for
            return 0;
        }
        return convert(hInput, hOutput, buffer);
    });
}
