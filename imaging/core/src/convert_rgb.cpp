// RGB and grey conversions: channel reordering, 15- and 16-bit packing and unpacking, grey replication.
#include "conversion.h"
#include "convert_simd.h"
#include "pixel_readers.h"

#include "krt_convert.h"

#include <initializer_list>

namespace {

using krt::Conversion;
using krt::Pattern;
using krt::RowFn;
using namespace krt::readers;

// ---- Row rules -------------------------------------------------------------------------------

template <class Reader, int OutBpp, int R, int G, int B>
void rowToBytes(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    // The loop steps by the reader's own pixel size and writes just the three bytes at offsets R,
    // G and B. With OutBpp 4 the remaining byte of each pixel is left as it was, and the vector
    // rows keep it in the same way. Clearing it here would make the tail of a line differ from its
    // vector part.
    for (uint32_t x = 0; x < width; ++x, in += Reader::bpp, out += OutBpp) {
        uint8_t r, g, b;
        Reader::read(in, param, r, g, b);
        out[R] = r;
        out[G] = g;
        out[B] = b;
    }
}

// Stores the low byte first whatever the host byte order, and works at odd addresses because it
// writes single bytes. Bits above 15 are dropped, which rowRgb15ToRgb16 relies on.
inline void putWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

template <class Reader> void rowToRgb15(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    for (uint32_t x = 0; x < width; ++x, in += Reader::bpp, out += 2) {
        uint8_t r, g, b;
        Reader::read(in, param, r, g, b);
        // Each channel is cut, not rounded, to its top 5 bits, and bit 15 stays clear. For r=255,
        // g=128, b=8 the fields are 31, 16 and 1, giving 0x7C00 | 0x0200 | 0x0001 = 0x7E01.
        putWord(out, (uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | uint32_t(b >> 3));
    }
}

template <class Reader> void rowToRgb16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    for (uint32_t x = 0; x < width; ++x, in += Reader::bpp, out += 2) {
        uint8_t r, g, b;
        Reader::read(in, param, r, g, b);
        // Green keeps 6 bits here, so red moves up to bit 11. For r=255, g=128, b=8 the word is
        // 0xF800 | 0x0400 | 0x0001 = 0xFC01. The vector 5-6-5 rows cut the channels the same way,
        // and this rule finishes their lines, so a change such as rounding has to be made in both.
        putWord(out, (uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | uint32_t(b >> 3));
    }
}

void rowRgb8ToRgb16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, out += 2) {
        const uint32_t c = in[x];
        // The input byte holds red in bits 7-5, green in bits 4-2 and blue in bits 1-0. Each group
        // moves to the top of its 5-6-5 field and the lower field bits stay zero, so 0xFF becomes
        // 0xE000 | 0x0700 | 0x0018 = 0xE718, not 0xFFFF.
        putWord(out, ((c & 0xE0) << 8) | ((c & 0x1C) << 6) | ((c & 0x03) << 3));
    }
}

void rowRgb15ToRgb16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    for (uint32_t x = 0; x < width; ++x, in += 2, out += 2) {
        const uint32_t w = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
        // Red and green move up together by one bit, which leaves the new lowest green bit (bit 5)
        // at zero, while blue stays in place: 0x7FFF becomes 0xFFC0 | 0x1F = 0xFFDF. A set bit 15
        // in the input moves to bit 16 and is lost in putWord.
        putWord(out, ((w >> 5) << 6) | (w & 0x1F));
    }
}

// The shift comes from prepareY16 and lies between 0 and 8, so the largest result is 255 << 8 =
// 65280 and still fits the word. With a 12-bit output the shift is 4 and 255 becomes 4080.
void rowY8ToY16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t shift)
{
    for (uint32_t x = 0; x < width; ++x, out += 2)
        putWord(out, uint32_t(in[x]) << shift);
}

void rowRgb24ToY16(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    // The weights add up to 256, so white gives 255 * 256 = 65280 and the sum cannot overflow 16
    // bits. The high byte of the word equals the 8-bit grey that the vector grey row forms with
    // the same weights.
    for (uint32_t x = 0; x < width; ++x, in += 3, out += 2)
        putWord(out, 77u * in[0] + 150u * in[1] + 29u * in[2]);
}

// A vector row for the leading pixels, the scalar rule for the rest of the line.
template <krt::SimdRow Kind, int InBpp, int OutBpp, RowFn Scalar>
void fastRow(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param)
{
    // simdRow returns how many leading pixels it converted, and 0 when the processor has no SSSE3,
    // in which case the scalar rule does the whole line. For Swap24 and a width of 30 it converts
    // 16 and then three groups of 4, so 2 pixels remain. Kind and Scalar must describe the same
    // byte order, or the colours would change partway along the line.
    const uint32_t done = krt::simdRow(Kind, in, out, width);
    Scalar(in + size_t(done) * InBpp, out + size_t(done) * OutBpp, width - done, param);
}

// ---- Choice of the row rule by input type ---------------------------------------------------------

template <template <class> class Rule> RowFn byInput(uint16_t type)
{
    // Maps the run-time type to a rule instantiated for the matching reader. The row choosers
    // below filter the type before they call this, so a new case here does not open a conversion
    // until the chooser's list accepts it too.
    switch (type) {
    case KRT_Y8:
        return Rule<ReadGrey8>::fn;
    case KRT_RGB15:
        return Rule<ReadRgb15>::fn;
    case KRT_RGB16:
        return Rule<ReadRgb16>::fn;
    case KRT_RGB24:
        return Rule<ReadRgb24>::fn;
    case KRT_BGR24:
        return Rule<ReadBgr24>::fn;
    case KRT_RGBX32:
        return Rule<ReadRgbx32>::fn;
    case KRT_BGRX32:
        return Rule<ReadBgrx32>::fn;
    case KRT_XBGR32:
        return Rule<ReadXbgr32>::fn;
    case KRT_Y16:
        return Rule<ReadGrey16>::fn;
    case KRT_RGGB32:
        return Rule<ReadGrey8>::fn; // one raw sample per pixel, read as grey
    default:
        return nullptr;
    }
}

// The channel places are fixed by the outer template, so that the inner Rule takes a single Reader
// argument, the shape byInput expects.
template <int Bpp, int R, int G, int B> struct ToBytes {
    template <class Reader> struct Rule {
        static constexpr RowFn fn = rowToBytes<Reader, Bpp, R, G, B>;
    };
};
template <class Reader> struct ToRgb15 {
    static constexpr RowFn fn = rowToRgb15<Reader>;
};
template <class Reader> struct ToRgb16 {
    static constexpr RowFn fn = rowToRgb16<Reader>;
};

bool isOneOf(uint16_t type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

// The grey of a 16-bit sample: scaled to 8 bits, or its high byte for the targets that take that.
uint32_t prepareGrey(const tKRT_Image& in, const tKRT_Image&, uint32_t& param)
{
    param = krt::greyShift(in);
    return 0;
}
uint32_t prepareHighByte(const tKRT_Image& in, const tKRT_Image&, uint32_t& param)
{
    // The shift for 16-bit grey is 8 whatever the data width of the input.
    param = in.uiType == KRT_Y16 ? 8 : 0;
    return 0;
}

// The arguments are the output pixel size, then the byte offsets of red, green and blue. ToBgr24
// therefore puts red at byte 2 and blue at byte 0, while ToXbgr32 and ToXrgb32 use offsets 1 to 3
// and leave byte 0 unwritten.
template <class Reader> using ToBgr24 = ToBytes<3, 2, 1, 0>::Rule<Reader>;
template <class Reader> using ToRgb24 = ToBytes<3, 0, 1, 2>::Rule<Reader>;
template <class Reader> using ToBgrx32 = ToBytes<4, 2, 1, 0>::Rule<Reader>;
template <class Reader> using ToRgbx32 = ToBytes<4, 0, 1, 2>::Rule<Reader>;
template <class Reader> using ToXbgr32 = ToBytes<4, 3, 2, 1>::Rule<Reader>;
template <class Reader> using ToXrgb32 = ToBytes<4, 1, 2, 3>::Rule<Reader>;

RowFn rowsBgr24(const tKRT_Image& in, const tKRT_Image&)
{
    using krt::SimdRow;
    switch (in.uiType) {
    case KRT_RGB24:
        return fastRow<SimdRow::Swap24, 3, 3, rowToBytes<ReadRgb24, 3, 2, 1, 0>>;
    case KRT_Y8:
        // Grey has the same value in all three channels, so one vector row serves both BGR24 and
        // RGB24.
        return fastRow<SimdRow::Grey8To24, 1, 3, rowToBytes<ReadGrey8, 3, 2, 1, 0>>;
    case KRT_RGBX32:
        // The vector kinds are named for an RGB24 result. Here red and blue must trade places,
        // which is the shuffle that Bgrx32ToRgb24 performs; the BGRX32 input below keeps its order
        // and so takes Rgbx32ToRgb24.
        return fastRow<SimdRow::Bgrx32ToRgb24, 4, 3, rowToBytes<ReadRgbx32, 3, 2, 1, 0>>;
    case KRT_BGRX32:
        return fastRow<SimdRow::Rgbx32ToRgb24, 4, 3, rowToBytes<ReadBgrx32, 3, 2, 1, 0>>;
    default:
        break;
    }
    // Input that is already BGR24 is not in the list and yields nullptr.
    return isOneOf(in.uiType,
                   {KRT_Y8, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_RGBX32, KRT_BGRX32, KRT_XBGR32, KRT_Y16})
               ? byInput<ToBgr24>(in.uiType)
               : nullptr;
}
RowFn rowsRgb24(const tKRT_Image& in, const tKRT_Image&)
{
    using krt::SimdRow;
    switch (in.uiType) {
    case KRT_BGR24:
        return fastRow<SimdRow::Swap24, 3, 3, rowToBytes<ReadBgr24, 3, 0, 1, 2>>;
    case KRT_Y8:
        return fastRow<SimdRow::Grey8To24, 1, 3, rowToBytes<ReadGrey8, 3, 0, 1, 2>>;
    // For an RGB24 result the kind names match the input directly, the mirror of the pairing in
    // rowsBgr24.
    case KRT_BGRX32:
        return fastRow<SimdRow::Bgrx32ToRgb24, 4, 3, rowToBytes<ReadBgrx32, 3, 0, 1, 2>>;
    case KRT_RGBX32:
        return fastRow<SimdRow::Rgbx32ToRgb24, 4, 3, rowToBytes<ReadRgbx32, 3, 0, 1, 2>>;
    default:
        break;
    }
    return isOneOf(in.uiType,
                   {KRT_Y8, KRT_RGB15, KRT_RGB16, KRT_BGR24, KRT_RGBX32, KRT_BGRX32, KRT_XBGR32, KRT_Y16})
               ? byInput<ToRgb24>(in.uiType)
               : nullptr;
}
RowFn rowsBgrx32(const tKRT_Image& in, const tKRT_Image&)
{
    using krt::SimdRow;
    if (in.uiType == KRT_RGB24)
        return fastRow<SimdRow::Rgb24ToBgrx32, 3, 4, rowToBytes<ReadRgb24, 4, 2, 1, 0>>;
    // BGR24 to BGRX32 keeps the byte order and only makes room for the fourth byte, so the
    // order-preserving kind Rgb24ToRgbx32 fits.
    if (in.uiType == KRT_BGR24)
        return fastRow<SimdRow::Rgb24ToRgbx32, 3, 4, rowToBytes<ReadBgr24, 4, 2, 1, 0>>;
    // This is the one chooser that accepts KRT_RGGB32; its raw samples come out as a grey picture.
    return isOneOf(in.uiType, {KRT_Y8, KRT_RGGB32, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_BGR24, KRT_RGBX32,
                               KRT_XBGR32, KRT_Y16})
               ? byInput<ToBgrx32>(in.uiType)
               : nullptr;
}
RowFn rowsRgbx32(const tKRT_Image& in, const tKRT_Image&)
{
    if (in.uiType == KRT_RGB24)
        return fastRow<krt::SimdRow::Rgb24ToRgbx32, 3, 4, rowToBytes<ReadRgb24, 4, 0, 1, 2>>;
    return isOneOf(in.uiType, {KRT_Y8, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_BGRX32, KRT_XBGR32, KRT_Y16})
               ? byInput<ToRgbx32>(in.uiType)
               : nullptr;
}
RowFn rowsXbgr32(const tKRT_Image& in, const tKRT_Image&)
{
    // There is no vector row for this layout, nor for XRGB32 below, so whole lines go through the
    // scalar rule.
    return isOneOf(in.uiType, {KRT_Y8, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_RGBX32, KRT_BGRX32, KRT_Y16})
               ? byInput<ToXbgr32>(in.uiType)
               : nullptr;
}
RowFn rowsXrgb32(const tKRT_Image& in, const tKRT_Image&)
{
    return isOneOf(in.uiType, {KRT_Y8, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_RGBX32, KRT_BGRX32, KRT_Y16})
               ? byInput<ToXrgb32>(in.uiType)
               : nullptr;
}
RowFn rowsRgb15(const tKRT_Image& in, const tKRT_Image&)
{
    return isOneOf(in.uiType, {KRT_Y8, KRT_RGB24, KRT_BGR24, KRT_RGBX32, KRT_BGRX32, KRT_XBGR32, KRT_Y16})
               ? byInput<ToRgb15>(in.uiType)
               : nullptr;
}

RowFn rowsRgb16(const tKRT_Image& in, const tKRT_Image&)
{
    switch (in.uiType) {
    case KRT_RGB24:
        return fastRow<krt::SimdRow::Rgb24To565, 3, 2, rowToRgb16<ReadRgb24>>;
    case KRT_BGR24:
        return fastRow<krt::SimdRow::Bgr24To565, 3, 2, rowToRgb16<ReadBgr24>>;
    case KRT_RGB8:
        // RGB8 has no reader in byInput, and RGB15 bypasses its reader: both rules move the packed
        // fields directly and ignore param.
        return rowRgb8ToRgb16;
    case KRT_RGB15:
        return rowRgb15ToRgb16;
    case KRT_Y8:
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_Y16:
        return byInput<ToRgb16>(in.uiType);
    default:
        return nullptr;
    }
}

RowFn rowsY16(const tKRT_Image& in, const tKRT_Image&)
{
    switch (in.uiType) {
    case KRT_Y8:
        return rowY8ToY16;
    case KRT_RGB24:
        return rowRgb24ToY16;
    default:
        return nullptr;
    }
}

uint32_t prepareY16(const tKRT_Image& in, const tKRT_Image& out, uint32_t& param)
{
    // Only the Y8 row uses the shift, so the output data width is not checked for RGB24 input.
    if (in.uiType != KRT_Y8)
        return 0;
    // Both limits are tested before the subtraction below, which is unsigned and would wrap for a
    // width under 8. A width of 0 fails here as well.
    if (out.uiDataWidth < 8)
        return krt::fail("KRT_convert_to_Y16_1_strip", krt::status(KRT_ERR_BAD_PARAMETER),
                         "Grayscale data width must be 8 or more");
    if (out.uiDataWidth > 16)
        return krt::fail("KRT_convert_to_Y16_1_strip", krt::status(KRT_ERR_BAD_PARAMETER),
                         "Grayscale data width must be 16 or less");
    param = out.uiDataWidth - 8u;
    return 0;
}

// The output keeps its own data width; without one it gets 8 from a set-up call and 16 from a conversion.
void finishY16(tKRT_Image& out, bool setup, uint16_t previous)
{
    out.uiDataWidth = previous ? previous : (setup ? 8 : 16);
}

// Each conversion with Pattern::Strips points to its own state object, which outlives the single
// call; the PerCall conversions pass nullptr instead.
krt::StripState g_rgbx32, g_xbgr32, g_xrgb32, g_rgb15, g_rgb16;

// The entries are positional, and neighbours such as the two names share a type, so a swap would
// still compile. The row chooser must write the layout of the target type beside it.
const Conversion kBgr24{"KRT_convert_to_BGR24",
                        "KRT_convert_to_BGR24_1_strip",
                        KRT_BGR24,
                        Pattern::PerCall,
                        nullptr,
                        KRT_BGR24,
                        rowsBgr24,
                        prepareGrey,
                        nullptr};
const Conversion kRgb24{"KRT_convert_to_RGB24",
                        "KRT_convert_to_RGB24_1_strip",
                        KRT_RGB24,
                        Pattern::PerCall,
                        nullptr,
                        KRT_RGB24,
                        rowsRgb24,
                        prepareGrey,
                        nullptr};
// Takes prepareHighByte, as kXrgb32 does, while the other RGB targets take prepareGrey.
const Conversion kBgrx32{"KRT_convert_to_BGRX32",
                         "KRT_convert_to_BGRX32_1_strip",
                         KRT_BGRX32,
                         Pattern::PerCall,
                         nullptr,
                         KRT_BGRX32,
                         rowsBgrx32,
                         prepareHighByte,
                         nullptr};
const Conversion kRgbx32{"KRT_convert_to_RGBX32",
                         "KRT_convert_to_RGBX32_1_strip",
                         KRT_RGBX32,
                         Pattern::Strips,
                         &g_rgbx32,
                         KRT_RGBX32,
                         rowsRgbx32,
                         prepareGrey,
                         nullptr};
const Conversion kXbgr32{"KRT_convert_to_XBGR32",
                         "KRT_convert_to_XBGR32_1_strip",
                         KRT_XBGR32,
                         Pattern::Strips,
                         &g_xbgr32,
                         KRT_XBGR32,
                         rowsXbgr32,
                         prepareGrey,
                         nullptr};
const Conversion kXrgb32{"KRT_convert_to_XRGB32",
                         "KRT_convert_to_XRGB32_1_strip",
                         KRT_XRGB32,
                         Pattern::Strips,
                         &g_xrgb32,
                         KRT_XRGB32,
                         rowsXrgb32,
                         prepareHighByte,
                         nullptr};
const Conversion kRgb15{"KRT_convert_to_RGB15",
                        "KRT_convert_to_RGB15_1_strip",
                        KRT_RGB15,
                        Pattern::Strips,
                        &g_rgb15,
                        KRT_RGB15,
                        rowsRgb15,
                        prepareGrey,
                        nullptr};
const Conversion kRgb16{"KRT_convert_to_RGB16",
                        "KRT_convert_to_RGB16_1_strip",
                        KRT_RGB16,
                        Pattern::Strips,
                        &g_rgb16,
                        KRT_RGB16,
                        rowsRgb16,
                        prepareGrey,
                        nullptr};
// The only conversion here with a finish step, which settles the data width of the output.
const Conversion kY16{"KRT_convert_to_Y16",
                      "KRT_convert_to_Y16_1_strip",
                      KRT_Y16,
                      Pattern::PerCall,
                      nullptr,
                      KRT_Y16,
                      rowsY16,
                      prepareY16,
                      finishY16};

} // namespace

extern "C" {

// The entry points differ only in the Conversion they name; arguments and the returned status pass
// through unchanged.
KRT_API uint32_t KRT_convert_to_BGR24(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kBgr24, i, o, m);
}
KRT_API uint32_t KRT_convert_to_RGB24(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb24, i, o, m);
}
KRT_API uint32_t KRT_convert_to_BGRX32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kBgrx32, i, o, m);
}
KRT_API uint32_t KRT_convert_to_RGBX32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgbx32, i, o, m);
}
KRT_API uint32_t KRT_convert_to_XBGR32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kXbgr32, i, o, m);
}
KRT_API uint32_t KRT_convert_to_XRGB32(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kXrgb32, i, o, m);
}
KRT_API uint32_t KRT_convert_to_RGB15(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb15, i, o, m);
}
KRT_API uint32_t KRT_convert_to_RGB16(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb16, i, o, m);
}
KRT_API uint32_t KRT_convert_to_Y16(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kY16, i, o, m);
}

} // extern "C"
