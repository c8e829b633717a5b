// 3-3-2 colour with and without dithering, colour-map conversions (CMYK, RGB24 or grey), pseudo colour and
// channel extraction.
#include "conversion.h"
#include "strip_protocol.h"

#include "krt_convert.h"

#include <cstring>

namespace {

using krt::Conversion;
using krt::fail;
using krt::Pattern;
using krt::RowFn;
using krt::status;

// Converts image lines to 3-3-2 codes, CMYK, RGB24, grey and pseudo colour, and pulls eight bits
// out of 32-bit pixels. Each conversion pairs a row function with a selector that returns it for
// the input types it takes, or null, and make() puts both into a constant Conversion. The exported
// functions do their own tests, then pass that constant with the image handles to
// krt::runConversion or krt::convertWholeImage. Strip progress lives in the g_ states, and
// t_extraction must hold its value before an extraction runs.
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// Red takes bits 7 to 5, green bits 4 to 2 and blue bits 1 and 0: (200, 100, 50) gives 192 + 12 +
// 0 = 204. Arguments must not exceed 255, or the green and blue parts spill into the field above.
inline uint8_t code332(uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t((r & 0xE0) | ((g >> 5) << 2) | (b >> 6));
}

// The fixed 3-3-2 colour map: every code's colour at the middle of its cell.
void finish332(tKRT_Image& out, bool, uint16_t)
{
    out.uiCmapSize = 256;
    if (!out.pCmap)
        return;
    for (uint32_t c = 0; c < 256; ++c) {
        // Entries are four bytes apart and the fourth byte is left as it was. Code 204 has fields
        // 6, 3 and 0 and becomes 223, 127, 31.
        uint8_t* e = out.pCmap + 4 * c;
        e[0] = uint8_t(((c >> 5) & 7) * 32 + 31);
        e[1] = uint8_t(((c >> 2) & 7) * 32 + 31);
        e[2] = uint8_t((c & 3) * 64 + 31);
    }
}

void rowY8To332(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x)
        out[x] = code332(in[x], in[x], in[x]);
}

void rowRgb24To332(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += 3)
        out[x] = code332(in[0], in[1], in[2]);
}

// Each channel carries half of the bits its code dropped to the next pixel; the carries restart every third pixel.
void rowDither(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    uint32_t er = 0, eg = 0, eb = 0;
    for (uint32_t x = 0; x < width; ++x, in += 3) {
        // The test is true at x = 0 as well, and it means a carry travels over at most two pixels,
        // from 0 to 1 and 2 but not to 3.
        if (x % 3 == 0)
            er = eg = eb = 0;
        // The clamp keeps the sum inside a byte: 255 + 15 in green would reach into the red bits
        // of the code.
        const uint32_t r = std::min(in[0] + er, 255u), g = std::min(in[1] + eg, 255u), b = std::min(in[2] + eb, 255u);
        out[x] = code332(r, g, b);
        // The dropped bits are taken after the carry was added. Red 200 drops 8 and hands on 4;
        // blue drops six bits, hence the wider mask and a carry of up to 31.
        er = (r & 0x1F) >> 1;
        eg = (g & 0x1F) >> 1;
        eb = (b & 0x3F) >> 1;
    }
}

// Ink is the complement of the entry's colour and black stays 0: entry (200, 100, 50) becomes 55,
// 155, 205, 0. Like the other paletted rows, it needs krt::t_rowColourMap to hold an entry for
// each index it meets.
void rowCmyk(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint8_t* e = krt::t_rowColourMap + 4 * in[x];
        out[0] = uint8_t(255 - e[0]);
        out[1] = uint8_t(255 - e[1]);
        out[2] = uint8_t(255 - e[2]);
        out[3] = 0;
    }
}

// Reads one byte of the four-byte entry, which is enough when red, green and blue are equal;
// KRT_paletted_to_RGB24_or_Y8 picks this row for such maps.
void rowPalettedToY8(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x)
        out[x] = krt::t_rowColourMap[4 * in[x]];
}

void rowPalettedToRgb24(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, out += 3)
        std::memcpy(out, krt::t_rowColourMap + 4 * in[x], 3);
}

// Dark values blue, middle values green, bright values red.
void rowPseudoY8(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, out += 2) {
        const uint32_t y = in[x];
        // Green climbs to 254 at 127, is 255 at 128 and falls to 1 at 255.
        const uint32_t g = y < 128 ? 2 * y : 511 - 2 * y;
        // Packed as 5-6-5 with red on top: 200 gives red 25, green 111 >> 2 = 27 and blue 6, so
        // 52070, stored low byte first as 102, 203.
        const uint32_t w = ((y >> 3) << 11) | ((g >> 2) << 5) | ((255 - y) >> 3);
        out[0] = uint8_t(w);
        out[1] = uint8_t(w >> 8);
    }
}

void rowPseudoHsi(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        const uint32_t hue = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
        // Hue in degrees is squeezed into a byte: 180 gives 126 and 359 gives 252. Above 364 the
        // result no longer fits and wraps.
        out[0] = uint8_t(uint32_t(double(hue) * 253.0 / 360.0));
        out[1] = in[2];
        out[2] = in[3];
    }
}

void rowPseudoYuv(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // Two pixels share bytes 1 and 3 and differ in their luminance, bytes 0 and 2. The halved
    // count leaves the last pixel of an odd width unwritten.
    for (uint32_t pair = 0; pair < width / 2; ++pair, in += 4, out += 6) {
        out[0] = in[0], out[1] = in[1], out[2] = in[3];
        out[3] = in[2], out[4] = in[1], out[5] = in[3];
    }
}

void rowData32(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t shift)
{
    for (uint32_t x = 0; x < width; ++x, in += 4) {
        // Building the word from bytes makes the shift independent of the host's byte order. Shift
        // 4 turns 0xABC into 0xAB; a shift of 32 or more is not defined, so the caller reduces it
        // first.
        const uint32_t w = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
        out[x] = uint8_t(w >> shift);
    }
}

void rowByte32(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t byte)
{
    for (uint32_t x = 0; x < width; ++x, in += 4)
        out[x] = in[byte];
}

// Selector for a conversion with one input type. The null for other types doubles as the refusal
// that testFirst looks for.
template <uint16_t Type, RowFn Row> RowFn only(const tKRT_Image& in, const tKRT_Image&)
{
    return in.uiType == Type ? Row : nullptr;
}

RowFn rows332(const tKRT_Image& in, const tKRT_Image&)
{
    return in.uiType == KRT_Y8 ? rowY8To332 : (in.uiType == KRT_RGB24 ? rowRgb24To332 : nullptr);
}

bool is32(uint16_t type, bool withXrgb)
{
    return type == KRT_RGBX32 || type == KRT_BGRX32 || type == KRT_XBGR32 || (withXrgb && type == KRT_XRGB32);
}

RowFn rowsData32(const tKRT_Image& in, const tKRT_Image&)
{
    return is32(in.uiType, true) ? rowData32 : nullptr;
}
RowFn rowsByte32(const tKRT_Image& in, const tKRT_Image&)
{
    return is32(in.uiType, false) ? rowByte32 : nullptr;
}

// The extra value of the channel extractions for the worker of the calling thread.
thread_local uint32_t t_extraction = 0;
// Hands the stored value to the row function as its last argument. The entry point and this step
// must run on the same thread, since the variable is thread local.
uint32_t prepareExtraction(const tKRT_Image&, const tKRT_Image&, uint32_t& param)
{
    param = t_extraction;
    return 0;
}

// kPalToY8 and kPalToRgb24 share g_palToRgb, so the one function that offers both can tell from a
// single state whether an image is in progress.
krt::StripState g_rgb8, g_dither, g_cmyk, g_palToRgb, g_pseudoY8, g_pseudoHsi, g_pseudoYuv, g_data32;

// A null state selects Pattern::PerCall. The parameters take finish before prepare, whereas
// Conversion wants prepare first, so positional edits here need care.
Conversion make(const char* name, const char* worker, uint16_t target, krt::StripState* state,
                RowFn (*rows)(const tKRT_Image&, const tKRT_Image&), void (*finish)(tKRT_Image&, bool, uint16_t) = nullptr,
                uint32_t (*prepare)(const tKRT_Image&, const tKRT_Image&, uint32_t&) = nullptr)
{
    return Conversion{name, worker, target, state ? Pattern::Strips : Pattern::PerCall, state, KRT_NO_TYPE, rows,
                      prepare, finish};
}

const Conversion kRgb8 = make("KRT_convert_to_RGB8", "KRT_convert_to_RGB8_1_strip", KRT_RGB8, &g_rgb8, rows332,
                              finish332);
const Conversion kDither = make("KRT_convert_to_RGB8_dither", "KRT_convert_to_RGB8_dither_1_strip", KRT_PALETTED,
                                &g_dither, only<KRT_RGB24, rowDither>, finish332);
const Conversion kCmyk = make("KRT_convert_to_CMYK32", "KRT_convert_to_CMYK32_1_strip", KRT_CMYK32, &g_cmyk,
                              only<KRT_PALETTED, rowCmyk>);
const Conversion kPalToY8 = make("KRT_convert_to_RGB24_or_Y8", "KRT_convert_to_RGB24_or_Y8_1_strip", KRT_Y8,
                                 &g_palToRgb, only<KRT_PALETTED, rowPalettedToY8>);
const Conversion kPalToRgb24 = make("KRT_convert_to_RGB24_or_Y8", "KRT_convert_to_RGB24_or_Y8_1_strip", KRT_RGB24,
                                    &g_palToRgb, only<KRT_PALETTED, rowPalettedToRgb24>);
const Conversion kPseudoY8 = make("KRT_SPL_Y8_to_pseudo_colour", "KRT_SPL_Y8_to_pseudo_colour_1_strip", KRT_RGB16,
                                  &g_pseudoY8, only<KRT_Y8, rowPseudoY8>);
const Conversion kPseudoHsi = make("KRT_SPL_HSI_to_RGB_pseudo_colour", "KRT_SPL_HSI_to_RGB_pseudo_colour_1_strip",
                                   KRT_RGB24, &g_pseudoHsi, only<KRT_HSI, rowPseudoHsi>);
const Conversion kPseudoYuv = make("KRT_SPL_YUV422_to_RGB_pseudo_colour",
                                   "KRT_SPL_YUV422_to_RGB_pseudo_colour_1_strip", KRT_RGB24, &g_pseudoYuv,
                                   only<KRT_YUV422, rowPseudoYuv>);
const Conversion kData32 = make("KRT_SPL_Data32_to_Y8", "KRT_SPL_Data32_to_Y8_1_strip", KRT_Y8, &g_data32,
                                rowsData32, nullptr, prepareExtraction);
const Conversion kByte32 = make("KRT_SPL_XXXX32_to_Y8", "KRT_SPL_XXXX32_to_Y8_1_strip", KRT_Y8, nullptr,
                                rowsByte32, nullptr, prepareExtraction);

// Type test made before the set-up branch: a refused input is refused even on a zero-line call.
uint32_t testFirst(const Conversion& c, uint32_t input, const char* message)
{
    if (uint32_t st = KRT_image_check(input))
        return fail(c.name, st, "Corrupt image");
    if (!c.rowFor(*krt::record(input), *krt::record(input)))
        return fail(c.name, kUnsupported, message);
    return 0;
}

// Set-up through a copy of the input, then the output's type.
uint32_t setUpByCopy(uint32_t input, uint32_t output, uint32_t type)
{
    if (uint32_t st = KRT_image_copy(input, output))
        return st;
    return KRT_image_set_parameter(output, KRT_PARAM_TYPE, type);
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_convert_to_RGB8(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb8, i, o, m);
}

KRT_API uint32_t KRT_convert_to_RGB8_dither(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kDither, i, o, m);
}

KRT_API uint32_t KRT_convert_to_CMYK32(uint32_t i, uint32_t o, uint32_t m)
{
    if (uint32_t st = testFirst(kCmyk, i, "Only paletted input images currently supported"))
        return st;
    return krt::runConversion(kCmyk, i, o, m);
}

KRT_API uint32_t KRT_paletted_to_RGB24_or_Y8(uint32_t i, uint32_t o, uint32_t m)
{
    static const char* const kName = "KRT_convert_to_RGB24_or_Y8";
    if (uint32_t st = KRT_image_check(i))
        return fail(kName, st, "Corrupt image");
    const tKRT_Image& in = *krt::record(i);
    // The output's type is chosen from the input's colour map on a set-up call and on a new image; an image in
    // progress keeps the type its first strip gave the output.
    const bool fresh = in.uiStripLines == 0 || g_palToRgb.state == krt::kIdle;
    const tKRT_Image* out = krt::record(o);
    // Just the value 1 means grey; any other answer, an error status included, leads to RGB24.
    const bool grey = fresh ? KRT_cmap_is_grayscale(i) == 1 : (out && out->uiType == KRT_Y8);
    const Conversion& c = grey ? kPalToY8 : kPalToRgb24;
    if (in.uiStripLines == 0)
        return krt::runConversion(c, i, o, m);
    // Input that is already in one of the two target formats is copied, whatever the map test
    // chose.
    if (in.uiType == KRT_Y8 || in.uiType == KRT_RGB24)
        return KRT_image_copy(i, o);
    if (in.uiType != KRT_PALETTED)
        return fail(kName, kUnsupported, "Input image should be paletted");
    return krt::runConversion(c, i, o, m);
}

KRT_API uint32_t KRT_SPL_Y8_to_pseudo_colour(uint32_t i, uint32_t o, uint32_t, uint32_t m)
{
    if (uint32_t st = KRT_image_check(i))
        return fail(kPseudoY8.name, st, "Corrupt image");
    if (krt::record(i)->uiStripLines == 0)
        return setUpByCopy(i, o, KRT_RGB16);
    if (krt::record(i)->uiType != KRT_Y8)
        return fail(kPseudoY8.name, kUnsupported, "Image format must be KRT_Y8");
    return krt::runConversion(kPseudoY8, i, o, m);
}

KRT_API uint32_t KRT_SPL_HSI_to_RGB_pseudo_colour(uint32_t i, uint32_t o, uint32_t m)
{
    if (uint32_t st = testFirst(kPseudoHsi, i, "Unsupported image format"))
        return st;
    return krt::runConversion(kPseudoHsi, i, o, m);
}

KRT_API uint32_t KRT_SPL_YUV422_to_RGB_pseudo_colour(uint32_t i, uint32_t o, uint32_t m)
{
    if (uint32_t st = testFirst(kPseudoYuv, i, "Unsupported image format"))
        return st;
    return krt::runConversion(kPseudoYuv, i, o, m);
}

KRT_API uint32_t KRT_SPL_Data32_to_Y8(uint32_t i, uint32_t o, uint32_t uiShift, uint32_t m)
{
    if (uint32_t st = testFirst(kData32, i, "Unsupported image format"))
        return st;
    // Set after the type test and before the run that reads it. The value is cut to 16 bits and
    // then to 0 to 31, so 40 acts as 8.
    t_extraction = uint16_t(uiShift) % 32;
    return krt::runConversion(kData32, i, o, m);
}

KRT_API uint32_t KRT_SPL_XXXX32_to_Y8(uint32_t i, uint32_t o, uint32_t uiByte, uint32_t m)
{
    static const char* const kName = "KRT_SPL_XXXX32_to_Y8";
    if (uint32_t st = KRT_image_check(i))
        return fail(kName, st, "Corrupt image");
    tKRT_Image& in = *krt::record(i);
    if (in.uiStripLines == 0)
        return setUpByCopy(i, o, KRT_Y8);
    if (uint32_t st = krt::requireWholeImage(kName, in))
        return st;
    if (!rowsByte32(in, in))
        return fail(kName, kUnsupported, "Unsupported image format");
    const uint32_t byte = uint16_t(uiByte);
    // Zero must be refused before the subtraction below, which would wrap.
    if (byte < 1 || byte > 4)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Byte number must be 1 to 4");
    if (uint32_t st = krt::requireDistinct(kName, {i}, {o}))
        return st;
    // Bytes count from 1 for the caller and from 0 in rowByte32.
    t_extraction = byte - 1;
    return krt::convertWholeImage(kByte32, i, o, m);
}

} // extern "C"
