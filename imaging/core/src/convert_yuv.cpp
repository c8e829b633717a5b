// Conversions from YUV 4:2:2 (fixed-point RGB, HSI, luminance) and to YUV 4:2:2 from grey, paletted and RGB.
#include "conversion.h"
#include "convert_simd.h"
#include "pixel_readers.h"
#include "shared_tables.h"
#include "strip_protocol.h"
#include "yuv_rules.h"

#include "krt_convert.h"

#include <type_traits>

namespace {

using krt::Conversion;
using krt::Pattern;
using krt::RowFn;
using namespace krt::readers;

// Converts lines between YUV 4:2:2 and RGB, HSI and grey formats. From YUV, rowFromYuv or
// rowYuvToHsi turns each four-byte pair into two pixels, with the RGB layout supplied as a
// template type; to YUV, a Reader type fetches two pixels and their chroma is averaged. Constant
// Conversion records bind the rows to input tests, which refuse odd widths since the pair loops
// would skip the last pixel. The exported functions pass a record to krt::runConversion, except
// the two luminance ones, which go through wholeLuminance and need the whole image in one call.
constexpr uint32_t kNotYuv = krt::status(KRT_ERR_NOT_SUPPORTED);

// Stores the low 16 bits, low byte first on any host.
inline void putWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---- From YUV 4:2:2 ------------------------------------------------------------------------------

// Writes one pixel's red, green, blue at the target's byte positions.
template <int Bpp, int R, int G, int B> struct PutBytes {
    static constexpr int bpp = Bpp;
    // With Bpp 4 one byte is not written: PutBytes<4, 3, 2, 1> leaves byte 0 as it was.
    static void put(uint8_t* p, uint8_t r, uint8_t g, uint8_t b)
    {
        p[R] = r;
        p[G] = g;
        p[B] = b;
    }
};
struct PutRgb15 {
    static constexpr int bpp = 2;
    static void put(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) { putWord(p, krt::packRgb15(r, g, b)); }
};
struct PutRgb16 {
    static constexpr int bpp = 2;
    static void put(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) { putWord(p, krt::packRgb16(r, g, b)); }
};

template <class Put> void rowFromYuv(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // The 24-bit targets and BGRX32 start with the vector row; the scalar rule finishes the line.
    uint32_t done = 0;
    // The vector rows are matched by byte order; targets not named here keep done at 0 and take
    // the scalar loop from the first pixel.
    if constexpr (std::is_same_v<Put, PutBytes<3, 2, 1, 0>>)
        done = krt::simdRow(krt::SimdRow::Yuv422ToBgr24, in, out, width);
    else if constexpr (std::is_same_v<Put, PutBytes<3, 0, 1, 2>>)
        done = krt::simdRow(krt::SimdRow::Yuv422ToRgb24, in, out, width);
    else if constexpr (std::is_same_v<Put, PutBytes<4, 2, 1, 0>>)
        done = krt::simdRow(krt::SimdRow::Yuv422ToBgrx32, in, out, width);
    in += 2 * size_t(done);
    // Both pointers step past the converted pixels. With width 18 and done 16, input moves 32
    // bytes, a 24-bit output 48, and one pair remains. The count has to be even, or the loop would
    // start in the middle of a pair.
    out += size_t(done) * Put::bpp;
    width -= done;
    for (uint32_t pair = 0; pair < width / 2; ++pair, in += 4, out += 2 * Put::bpp) {
        // Bytes 1 and 3 are the chroma shared by both pixels, so it is prepared once for two
        // luminance values.
        const krt::Chroma c(in[1], in[3]);
        uint8_t r, g, b;
        krt::yuvToRgb(in[0], c, r, g, b);
        Put::put(out, r, g, b);
        krt::yuvToRgb(in[2], c, r, g, b);
        Put::put(out + Put::bpp, r, g, b);
    }
}

// Hue word, saturation and intensity of one pixel.
void putHsi(uint8_t* p, uint8_t y, uint8_t u, uint8_t v, const krt::Chroma& c, const uint16_t* hue)
{
    // Hue is looked up at u * 256 + v, so (100, 150) reads entry 25750. Dark pixels, y up to 20,
    // and a missing table get 180.
    putWord(p, y <= 20 || !hue ? 180u : hue[uint32_t(u) * 256 + v]);
    uint8_t r, g, b;
    krt::yuvToRgb(y, c, r, g, b);
    uint8_t lo = r < g ? r : g;
    lo = lo < b ? lo : b;
    // Saturation grows as the smallest channel falls below y: y = 100 with lo = 60 gives 255 - 153
    // = 102. The test for 0 avoids a division by zero.
    p[2] = y == 0 ? 0 : uint8_t(255 - (uint32_t(lo) * 255 / y));
    p[3] = y;
}

void rowYuvToHsi(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // Fetched once per line; buildHue, set in kToHsi, is what asks for the table to be built.
    const uint16_t* hue = krt::hueTable();
    for (uint32_t pair = 0; pair < width / 2; ++pair, in += 4, out += 8) {
        const krt::Chroma c(in[1], in[3]);
        putHsi(out, in[0], in[1], in[3], c, hue);
        putHsi(out + 4, in[2], in[1], in[3], c, hue);
    }
}

void rowYuvToY8(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // Every second byte is luminance, so this row needs no pairs.
    for (uint32_t x = 0; x < width; ++x)
        out[x] = in[2 * x];
}

void rowYuvToY16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // The sample becomes the high byte: 200 gives 51200 and the low byte is 0.
    for (uint32_t x = 0; x < width; ++x)
        putWord(out + 2 * x, uint32_t(in[2 * x]) << 8);
}

template <RowFn Row> RowFn onlyYuv(const tKRT_Image& in, const tKRT_Image&)
{
    return in.uiType == KRT_YUV422 ? Row : nullptr;
}

uint32_t yuvInputTest(const char* name, const tKRT_Image& in)
{
    if (in.uiType != KRT_YUV422)
        return krt::fail(name, kNotYuv, "Not 16 bit YUV 4:2:2");
    if (in.uiWidth & 1)
        return krt::fail(name, kNotYuv, "YUV422 image must be an even width");
    return 0;
}

// The HSI worker reads the hue table; its build result is not examined (a missing table gives hue 180).
uint32_t buildHue(uint32_t)
{
    krt::ensureHueTable();
    return 0;
}

// One progress record per strip conversion. BGRX32, Y8 and Y16 have none and so get
// Pattern::PerCall from fromYuv.
krt::StripState g_bgr24, g_rgb24, g_rgbx32, g_xbgr32, g_xrgb32, g_rgb15, g_rgb16, g_hsi;

// copyType stays KRT_NO_TYPE unless given; of the callers, kToRgbx32 gives one, its own target
// type.
Conversion fromYuv(const char* name, const char* worker, uint16_t target, krt::StripState* state,
                   RowFn (*rows)(const tKRT_Image&, const tKRT_Image&), uint16_t copyType = KRT_NO_TYPE)
{
    Conversion c{name, worker, target, state ? Pattern::Strips : Pattern::PerCall, state, copyType, rows,
                 nullptr, nullptr};
    c.inputTest = yuvInputTest;
    return c;
}

const Conversion kToBgr24 = fromYuv("KRT_YUV422_to_BGR24", "KRT_YUV422_to_BGR24_1_strip", KRT_BGR24, &g_bgr24,
                                    onlyYuv<rowFromYuv<PutBytes<3, 2, 1, 0>>>);
const Conversion kToRgb24 = fromYuv("KRT_YUV422_to_RGB24", "KRT_YUV422_to_RGB24_1_strip", KRT_RGB24, &g_rgb24,
                                    onlyYuv<rowFromYuv<PutBytes<3, 0, 1, 2>>>);
const Conversion kToRgbx32 = fromYuv("KRT_YUV422_to_RGBX32", "KRT_YUV422_to_RGBX32_1_strip", KRT_RGBX32,
                                     &g_rgbx32, onlyYuv<rowFromYuv<PutBytes<4, 0, 1, 2>>>, KRT_RGBX32);
const Conversion kToXbgr32 = fromYuv("KRT_YUV422_to_XBGR32", "KRT_YUV422_to_XBGR32_1_strip", KRT_XBGR32,
                                     &g_xbgr32, onlyYuv<rowFromYuv<PutBytes<4, 3, 2, 1>>>);
const Conversion kToXrgb32 = fromYuv("KRT_YUV422_to_XRGB32", "KRT_YUV422_to_XRGB32_1_strip", KRT_XRGB32,
                                     &g_xrgb32, onlyYuv<rowFromYuv<PutBytes<4, 1, 2, 3>>>);
const Conversion kToRgb15 = fromYuv("KRT_YUV422_to_RGB15", "KRT_YUV422_to_RGB15_1_strip", KRT_RGB15, &g_rgb15,
                                    onlyYuv<rowFromYuv<PutRgb15>>);
const Conversion kToRgb16 = fromYuv("KRT_YUV422_to_RGB16", "KRT_YUV422_to_RGB16_1_strip", KRT_RGB16, &g_rgb16,
                                    onlyYuv<rowFromYuv<PutRgb16>>);
// Built in a lambda because everyMode is set after the common fields while the record itself stays
// const.
const Conversion kToBgrx32 = [] {
    Conversion c = fromYuv("KRT_YUV422_to_BGRX32", "KRT_YUV422_to_BGRX32_1_strip", KRT_BGRX32, nullptr,
                           onlyYuv<rowFromYuv<PutBytes<4, 2, 1, 0>>>);
    c.everyMode = true;
    return c;
}();
// The same lambda form adds buildTables, without which rowYuvToHsi could find no table and write
// hue 180 throughout.
const Conversion kToHsi = [] {
    Conversion c = fromYuv("KRT_YUV422_to_HSI", "KRT_YUV422_to_HSI_1_strip", KRT_HSI, &g_hsi,
                           onlyYuv<rowYuvToHsi>);
    c.buildTables = buildHue;
    return c;
}();
const Conversion kToY8 = fromYuv("KRT_YUV422_to_Y8", "KRT_YUV422_to_Y8_1_strip", KRT_Y8, nullptr,
                                 onlyYuv<rowYuvToY8>);
const Conversion kToY16 = fromYuv("KRT_YUV422_to_Y16", "KRT_YUV422_to_Y16_1_strip", KRT_Y16, nullptr,
                                  onlyYuv<rowYuvToY16>);

// Luminance extraction takes the whole image in one call and has no set-up branch.
uint32_t wholeLuminance(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode)
{
    // The handle is checked before its record is dereferenced; the distinct-handle test comes
    // last, after type and width.
    if (uint32_t st = KRT_image_check(input))
        return krt::fail(c.name, st, "Corrupt image");
    tKRT_Image* in = krt::record(input);
    if (uint32_t st = yuvInputTest(c.name, *in))
        return st;
    if (uint32_t st = krt::requireDistinct(c.name, {input}, {output}))
        return st;
    return krt::convertWholeImage(c, input, output, mode);
}

// ---- To YUV 4:2:2 ----------------------------------------------------------------------------------

template <class Reader> void rowToYuv(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    // The pair count is held in 16 bits, which covers lines of up to 131071 pixels.
    const uint16_t pairs = uint16_t(width / 2);
    for (uint32_t pair = 0; pair < pairs; ++pair, in += 2 * Reader::bpp, out += 4) {
        uint8_t r, g, b;
        // param means what the Reader makes of it; prepareToYuv supplies 8.
        Reader::read(in, param, r, g, b);
        const krt::Yuv left = krt::rgbToYuv(r, g, b);
        Reader::read(in + Reader::bpp, param, r, g, b);
        const krt::Yuv right = krt::rgbToYuv(r, g, b);
        out[0] = left.y;
        // Two pixels share one chroma pair, the rounded-down mean: u of 100 and 103 gives 101.
        out[1] = uint8_t((left.u + right.u) >> 1);
        out[2] = right.y;
        out[3] = uint8_t((left.v + right.v) >> 1);
    }
}

// Grey samples keep their value as luminance with neutral chroma (the high byte of 16-bit samples).
template <class Reader> void rowGreyToYuv(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    const uint16_t pairs = uint16_t(width / 2);
    for (uint32_t pair = 0; pair < pairs; ++pair, in += 2 * Reader::bpp, out += 4) {
        uint8_t a, b, unused1, unused2;
        // Grey readers are taken to put the sample in the first result; the other two are dropped.
        Reader::read(in, param, a, unused1, unused2);
        Reader::read(in + Reader::bpp, param, b, unused1, unused2);
        out[0] = a;
        out[1] = 128;
        out[2] = b;
        out[3] = 128;
    }
}

// A paletted pixel is read through the input's colour map.
struct ReadPaletted {
    static constexpr int bpp = 1;
    static void read(const uint8_t* p, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        // Entries are four bytes apart. toYuvInputTest refuses a paletted input without a map,
        // which this read depends on.
        const uint8_t* e = krt::t_rowColourMap + 4 * p[0];
        r = e[0];
        g = e[1];
        b = e[2];
    }
};

// Chooses the row by input type and also serves as the type test in toYuvInputTest. KRT_XRGB32 is
// not in the list, so it is refused.
RowFn rowsToYuv(const tKRT_Image& in, const tKRT_Image&)
{
    switch (in.uiType) {
    case KRT_Y8:
        return rowGreyToYuv<ReadGrey8>;
    case KRT_Y16:
        return rowGreyToYuv<ReadGrey16>;
    case KRT_PALETTED:
        return rowToYuv<ReadPaletted>;
    case KRT_RGB24:
        return rowToYuv<ReadRgb24>;
    case KRT_BGR24:
        return rowToYuv<ReadBgr24>;
    case KRT_RGBX32:
        return rowToYuv<ReadRgbx32>;
    case KRT_BGRX32:
        return rowToYuv<ReadBgrx32>;
    case KRT_XBGR32:
        return rowToYuv<ReadXbgr32>;
    default:
        return nullptr;
    }
}

uint32_t toYuvInputTest(const char* name, const tKRT_Image& in)
{
    // Checked before the type, so an odd width is reported first whatever the format.
    if (in.uiWidth & 1)
        return krt::fail(name, kNotYuv, "Only even width YUV422 images are supported");
    if (!rowsToYuv(in, in))
        return krt::fail(name, kNotYuv, "Unsupported image format");
    if (in.uiType == KRT_PALETTED && !in.pCmap)
        return krt::fail(name, krt::status(KRT_ERR_CORRUPT_IMAGE), "Paletted image without a colour map");
    return 0;
}

uint32_t prepareToYuv(const tKRT_Image&, const tKRT_Image&, uint32_t& param)
{
    param = 8; // the high byte of 16-bit grey, whatever the data width
    return 0;
}

// Holds no strip state and uses Pattern::PerCall. KRT_YUV422 stands both as the target and as the
// copy type. inputTest and clipToHeight are fields the braces do not cover, so they are set
// afterwards.
const Conversion kToYuv = [] {
    Conversion c{"KRT_convert_to_YUV422",
                 "KRT_convert_to_YUV422_1_strip",
                 KRT_YUV422,
                 Pattern::PerCall,
                 nullptr,
                 KRT_YUV422,
                 rowsToYuv,
                 prepareToYuv,
                 nullptr};
    c.inputTest = toYuvInputTest;
    c.clipToHeight = true;
    return c;
}();

} // namespace

extern "C" {

// Type and width refusals come from yuvInputTest, bound in the record, not from these wrappers.
KRT_API uint32_t KRT_YUV422_to_BGR24(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToBgr24, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB24(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToRgb24, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_BGRX32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToBgrx32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGBX32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToRgbx32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_XBGR32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToXbgr32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_XRGB32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToXrgb32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB15(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToRgb15, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB16(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToRgb16, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_HSI(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToHsi, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_Y8(uint32_t i, uint32_t o, uint32_t m)
{
    return wholeLuminance(kToY8, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_Y16(uint32_t i, uint32_t o, uint32_t m)
{
    return wholeLuminance(kToY16, i, o, m);
}
KRT_API uint32_t KRT_convert_to_YUV422(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kToYuv, i, o, m);
}

} // extern "C"
