// Conversions to 8-bit grey (weighted sums) and to paletted images through a generated colour map.
#include "image_view.h"
#include "conversion.h"
#include "convert_simd.h"

#include "krt_convert.h"

namespace {

using krt::Conversion;
using krt::Pattern;
using krt::RowFn;

// Weighted sum of the three channels, formed in 16 bits and shifted right by 8.
inline uint8_t grey(uint32_t r, uint32_t g, uint32_t b)
{
    // The weights add up to 256, so equal channels come back unchanged: 255 * 256 = 65280, shifted
    // right by 8, is 255. With channels of at most 255 the sum fits in 16 bits.
    return uint8_t((g * 150 + r * 77 + b * 29) >> 8);
}

void rowRgb15(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += 2) {
        const uint32_t w = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
        // Each shift brings a 5-bit field to the top of a byte. The mask drops higher fields, but
        // the low three bits of red and green still hold bits of the field below. Pure red 0x7C00
        // gives 248, 0, 0 and a grey of 74.
        out[x] = grey((w >> 7) & 0xFF, (w >> 2) & 0xFF, (w << 3) & 0xFF);
    }
}
void rowRgb16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += 2) {
        const uint32_t w = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
        // Green has 6 bits here, so it moves down by 3 and red by 8, one more than in rowRgb15.
        out[x] = grey((w >> 8) & 0xFF, (w >> 3) & 0xFF, (w << 3) & 0xFF);
    }
}
// R, G and B are byte offsets within a pixel of Bpp bytes, so one loop serves every byte order; a
// fourth byte is skipped.
template <int Bpp, int R, int G, int B>
void rowBytes(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += Bpp)
        out[x] = grey(in[R], in[G], in[B]);
}
void rowYuv422(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // The even bytes hold the luma, which already is the grey value. The chroma bytes are skipped,
    // so an odd width needs no special case.
    for (uint32_t x = 0; x < width; ++x)
        out[x] = in[2 * x];
}
// The shift comes from prepareY8. For a data width of 12 it is 4, and 0x0FFF becomes 255. Bits
// above the data width are cut off by the cast, not clamped.
void rowY16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t shift)
{
    for (uint32_t x = 0; x < width; ++x, in += 2)
        out[x] = uint8_t((uint32_t(in[0]) | (uint32_t(in[1]) << 8)) >> shift);
}

// simdRow returns how many pixels it converted and Scalar finishes the line; a return of 0 leaves
// it the whole line. The factor 3 ties this template to 3-byte pixels.
template <krt::SimdRow Kind, RowFn Scalar>
void fastGrey(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    const uint32_t done = krt::simdRow(Kind, in, out, width);
    Scalar(in + size_t(done) * 3, out + done, width - done, param);
}

// A null result means the format is refused. The output argument is ignored, which lets
// KRT_convert_to_Y8 test a format by passing the input twice.
RowFn rowsY8(const tKRT_Image& in, const tKRT_Image&)
{
    switch (in.uiType) {
    case KRT_RGB15:
        return rowRgb15;
    case KRT_RGB16:
        return rowRgb16;
    case KRT_RGB24:
        return fastGrey<krt::SimdRow::Rgb24ToGrey, rowBytes<3, 0, 1, 2>>;
    case KRT_BGR24:
        return fastGrey<krt::SimdRow::Bgr24ToGrey, rowBytes<3, 2, 1, 0>>;
    case KRT_RGBX32:
        return rowBytes<4, 0, 1, 2>;
    case KRT_BGRX32:
        return rowBytes<4, 2, 1, 0>;
    case KRT_XBGR32:
        return rowBytes<4, 3, 2, 1>;
    case KRT_YUV422:
        return rowYuv422;
    case KRT_Y16:
        return rowY16;
    default:
        return nullptr;
    }
}

uint32_t prepareY8(const tKRT_Image& in, const tKRT_Image&, uint32_t& param)
{
    param = krt::greyShift(in);
    return 0;
}

const Conversion kY8{"KRT_convert_to_Y8",
                     "KRT_convert_to_Y8_1_strip",
                     KRT_Y8,
                     Pattern::WholeImage,
                     nullptr,
                     KRT_Y8,
                     rowsY8,
                     prepareY8,
                     nullptr};

// Keeps the position of a strip sequence between calls; all paletted conversions in the process
// share it.
krt::StripState g_paletted;

// Takes the place of convertStrip because a pixel needs the input's histogram bins and, for the
// fallback search, the output's handle. psCmapInfo must not be null; KRT_convert_to_paletted tests
// that on every converting call.
uint32_t palettedOneStrip(uint32_t input, uint32_t output)
{
    static const char* const kName = "KRT_convert_to_paletted_1_strip";
    tKRT_Image* in = krt::record(input);
    tKRT_Image* out = krt::record(output);
    if (in->uiType != KRT_Y8 && in->uiType != KRT_RGB24)
        return krt::fail(kName, krt::kUnsupported, "Unsupported image format");
    if (uint32_t viewSt = krt::checkView(kName, *in, krt::Extent::Strip))
        return viewSt;
    const tKRT_CmapInfo& info = *in->psCmapInfo;
    // More than 8 bits would make the shift counts 8 - bits below negative.
    if (info.ucRedBits > 8 || info.ucGreenBits > 8 || info.ucBlueBits > 8 || info.ucGreyBits > 8)
        return krt::fail(kName, krt::status(KRT_ERR_INTERNAL), "More than 8 bits in one colour");
    if (uint32_t st = krt::requireDistinct(kName, {input}, {output}))
        return st;
    const uint32_t lines = in->uiStripLines < out->uiStripLines ? in->uiStripLines : out->uiStripLines;
    if (krt::fixedBufferOverrun(*out, lines))
        return krt::fail(kName, krt::kUnsupported, "Image larger than the output's fixed buffer");
    if (uint32_t st = krt::replaceStrip(output))
        return st;
    const uint32_t rb = info.ucRedBits, gb = info.ucGreenBits, bb = info.ucBlueBits;
    for (uint32_t line = 0; line < lines; ++line) {
        const uint8_t* p = in->pData + size_t(line) * in->uiBytesPerLine;
        uint8_t* q = out->pData + size_t(line) * out->uiBytesPerLine;
        for (uint32_t x = 0; x < in->uiWidth; ++x) {
            uint32_t r, g, b, bin;
            if (in->uiType == KRT_Y8) {
                r = g = b = p[x];
                bin = p[x] >> (8 - info.ucGreyBits);
            } else {
                r = p[3 * x];
                g = p[3 * x + 1];
                b = p[3 * x + 2];
                // The top bits of each channel are packed with red highest. With 3, 3 and 2 bits,
                // the colour 200, 100, 50 gives 6 * 32 + 3 * 4 + 0 = 204. Totals above 16 bits
                // wrap at 65536.
                bin = (((r >> (8 - rb)) << (gb + bb)) + ((g >> (8 - gb)) << bb) + (b >> (8 - bb))) % 65536;
            }
            // Bins beyond the generated histogram count as bins without a colour.
            const int32_t index =
                bin < info.uiBinsInUse && bin < KRT_CMAP_BINS ? info.asBins[bin].iColourIndex : -1;
            // A bin without a usable index falls back to a search with the full 8-bit colour. The
            // result is not stored, so the next such pixel searches again.
            q[x] = index >= 0 && index < KRT_CMAP_ENTRIES
                       ? uint8_t(index)
                       : uint8_t(KRT_cmap_find_closest_colour(output, r, g, b));
        }
    }
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_convert_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    if (uint32_t st = KRT_image_check(hInput))
        return krt::fail(kY8.name, st, "Corrupt images");
    tKRT_Image* in = krt::record(hInput);
    if (in->uiStripLines == 0)
        return krt::describeOutput(kY8, hInput, hOutput, true, false);
    // The whole image is converted at once from the input's buffer: it must hold every line.
    if (in->uiStripLines < in->uiHeight)
        return krt::fail(kY8.name, krt::kUnsupported, "Image must be held in one strip");
    if (in->uiType == KRT_Y8) {
        const uint32_t lines = in->uiStripLines;
        // The strip may be longer than the image, say 500 lines for a height of 480; the copy is
        // then made with 480.
        in->uiStripLines = in->uiHeight;
        const uint32_t st = KRT_image_copy(hInput, hOutput);
        if (st != 0)
            in->uiStripLines = lines; // a refused copy leaves the input as it was too
        return st;
    }
    if (!krt::record(hOutput))
        return krt::fail(kY8.name, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
    if (uint32_t st = krt::requireDistinct(kY8.name, {hInput}, {hOutput}))
        return st;
    if (!rowsY8(*in, *in))
        return krt::fail(kY8.name, krt::kUnsupported, "Unsupported image format");
    if (in->uiType == KRT_Y16 && in->uiDataWidth < 8)
        return krt::fail(kY8.name, krt::status(KRT_ERR_CORRUPT_IMAGE), "Data width must be > 7 for Y16");
    return krt::convertWholeImage(kY8, hInput, hOutput, uiMode);
}

KRT_API uint32_t KRT_convert_to_paletted(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    static const char* const kName = "KRT_convert_to_paletted";
    // rowFor stays null because palettedOneStrip does its own format test and pixel loop; this
    // record must therefore not be run through convertStrip.
    static const Conversion kSetup{kName,        "KRT_convert_to_paletted_1_strip",
                                   KRT_PALETTED, Pattern::Strips,
                                   &g_paletted,  KRT_PALETTED,
                                   nullptr,      nullptr,
                                   nullptr};
    if (uint32_t st = KRT_image_check(hInput))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image* in = krt::record(hInput);
    if (in->uiStripLines == 0)
        return krt::describeOutput(kSetup, hInput, hOutput, true, false);
    if (in->uiType == KRT_PALETTED)
        return KRT_image_copy(hInput, hOutput);
    if (in->uiType != KRT_Y8 && in->uiType != KRT_RGB24)
        return krt::fail(kName, krt::kUnsupported, "Unsupported image format");
    // palettedOneStrip dereferences this pointer unchecked. Testing it before runStrips also means
    // a refusal here leaves the strip state untouched.
    if (!in->psCmapInfo)
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "KRT_cmap_generate must be called first");
    if (!krt::record(hOutput))
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
    if (uint32_t st = krt::requireDistinct(kName, {hInput}, {hOutput}))
        return st;
    // The lambda drops the Conversion argument to fit the worker signature; it must capture
    // nothing to convert to a plain function pointer.
    return krt::runStrips(
        kSetup, hInput, hOutput, uiMode,
        [](const Conversion&, uint32_t input, uint32_t output) { return palettedOneStrip(input, output); });
}

} // extern "C"
