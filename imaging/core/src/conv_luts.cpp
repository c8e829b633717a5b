// The six shared conversion look-up tables: generation, release, table files and the conversions reading
// them.
#include "conversion.h"
#include "shared_tables.h"
#include "whole_file.h"
#include "yuv_rules.h"

#include "krt_convert.h"

#include <cstdio>
#include <cstdlib>

namespace {

using krt::Conversion;
using krt::fail;
using krt::Pattern;
using krt::RowFn;
using krt::status;

// 7 + 6 + 6 index bits give 2^19 entries. Each entry is a 16-bit word, so callers double this
// count to get the length in bytes.
constexpr uint32_t kYuvEntries = 524288;   // 7 bits of luminance, 6 of each chroma
// 5 + 5 + 5 index bits give 2^15 entries of one palette index each, so here entries and bytes are
// the same number.
constexpr uint32_t kYuvPalEntries = 32768; // 5 bits each

// One table: its memory, its length in bytes, and the message an allocation failure gives.
struct Table {
    // Null means the table does not exist. The on-demand builders, the save call and allocate()
    // all test this pointer to decide whether there is a table.
    void* data = nullptr;
    // For the paletted tables, whose entries are single bytes, this is also the entry count;
    // rowWordsPaletted uses it as the limit for its index.
    uint32_t bytes = 0;
};
Table g_rgb16Pal, g_y8Pal, g_y16Pal, g_yuvRgb16, g_yuvRgb15, g_yuvPal;

// The texts stand in the order of the ids, which the subtraction below turns into an array index,
// so a new table id must extend both in step. Only one of the six known ids may be passed.
const char* allocationMessage(uint16_t id)
{
    static const char* const texts[] = {
        "Unable to generate RGB16 to paletted LUT", "Unable to generate Y8 to paletted LUT",
        "Unable to generate Y16 to paletted LUT",   "Unable to generate YUV to RGB16 LUT",
        "Unable to generate YUV to RGB15 LUT",      "Unable to generate YUV to paletted LUT"};
    return texts[id - KRT_LUT_RGB16_TO_PALETTED];
}

// Maps an id to its shared table, or null for an unknown id. KRT_image_conv_LUT_destroy tests for
// that null; the other callers dereference the result at once and so must have settled the id
// beforehand.
Table* tableOf(uint16_t id)
{
    switch (id) {
    case KRT_LUT_RGB16_TO_PALETTED:
        return &g_rgb16Pal;
    case KRT_LUT_Y8_TO_PALETTED:
        return &g_y8Pal;
    case KRT_LUT_Y16_TO_PALETTED:
        return &g_y16Pal;
    case KRT_LUT_YUV422_TO_RGB16:
        return &g_yuvRgb16;
    case KRT_LUT_YUV422_TO_RGB15:
        return &g_yuvRgb15;
    case KRT_LUT_YUV422_TO_PALETTED:
        return &g_yuvPal;
    default:
        return nullptr;
    }
}

// Allocates a table of the given length when it does not exist. An existing table keeps its buffer; one too
// small for the length asked for (table 202 under another data width) is refused.
uint32_t allocate(const char* routine, uint16_t id, uint32_t bytes)
{
    // The id must be one of the six. The generators pass constants, and the load call has its id
    // vetted by fileTable() first.
    Table& t = *tableOf(id);
    // Keeping an existing buffer means a repeated generation or load overwrites the table in
    // place, and pointers to it stay valid. A table 202 made for 10 bits has 1024 bytes, so a
    // request for 12 bits (4096) is refused, while one for 9 bits (512) fits.
    if (t.data)
        return t.bytes >= bytes
                   ? 0
                   : fail(routine, status(KRT_ERR_CORRUPT_IMAGE), "data width exceeds the table's");
    t.data = std::malloc(bytes);
    if (!t.data)
        return fail(routine, status(KRT_ERR_MEMORY), allocationMessage(id));
    // Set only once the memory exists, so a failed allocation leaves the table in its empty state.
    // The new memory is not initialised: the caller has to fill it.
    t.bytes = bytes;
    return 0;
}

// Resets pointer and length together, so the table reads as absent and the next need... test
// builds it anew. Releasing an empty table is harmless, since free() accepts null.
void release(Table& t)
{
    std::free(t.data);
    t = Table{};
}

// Length of table 202 for an image's data width (9..16), or a refusal.
uint32_t y16Length(const char* routine, const tKRT_Image& image, uint32_t& bytes)
{
    // The lower limit also keeps the shift in KRT_generate_Y16_to_paletted_LUT, data width minus
    // 8, between 1 and 8.
    if (image.uiDataWidth < 9)
        return fail(routine, status(KRT_ERR_CORRUPT_IMAGE), "data width should > 8 (and <= 16)");
    if (image.uiDataWidth > 16)
        return fail(routine, status(KRT_ERR_CORRUPT_IMAGE), "data width should <= 16 (and > 8)");
    // One byte for each possible sample value: 12 bits give 4096 bytes, 16 bits give 65536.
    bytes = 1u << image.uiDataWidth;
    return 0;
}

// Red, green, blue of a quantised YUV sample.
void quantisedRgb(uint32_t y, uint32_t u, uint32_t v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    krt::yuvToRgb(uint8_t(y), krt::Chroma(uint8_t(u), uint8_t(v)), r, g, b);
}

// Fills the RGB16 or the RGB15 table; the two differ only in how the colour is packed. No image is
// needed, because the result does not depend on a palette.
uint32_t generateYuvWords(const char* routine, uint16_t id, bool rgb15)
{
    if (uint32_t st = allocate(routine, id, kYuvEntries * 2))
        return st;
    auto* words = static_cast<uint16_t*>(tableOf(id)->data);
    for (uint32_t i = 0; i < kYuvEntries; ++i) {
        uint8_t r, g, b;
        // Undoes the index that rowYuvWords builds: luminance in bits 12 to 18, U in bits 6 to 11,
        // V in bits 0 to 5. The factors 2 and 4 put the kept bits back in place with zeros below.
        // A sample of Y 200, U 100, V 50 has index (100 << 12) | (25 << 6) | 12 = 411212, which is
        // read back here as 200, 100, 48. Any change of layout must be made on both sides.
        quantisedRgb(2 * ((i >> 12) & 0x7F), 4 * ((i >> 6) & 0x3F), 4 * (i & 0x3F), r, g, b);
        words[i] = rgb15 ? krt::packRgb15(r, g, b) : krt::packRgb16(r, g, b);
    }
    return 0;
}

// Index of the entry a value reads: values past the table's end take the last entry.
inline uint32_t within(uint32_t value, uint32_t entries)
{
    // Needed for table 202, which is shorter than 65536 entries when made for fewer than 16 bits:
    // with 4096 entries, the value 5000 reads entry 4095. For the RGB16 table, with its 65536
    // entries, no 16-bit value is changed.
    return value < entries ? value : entries - 1;
}

// ---- Rows of the table-driven conversions ---------------------------------------------------------------

inline uint32_t yuvWordIndex(uint8_t y, uint32_t chroma)
{
    // The chroma argument must already hold U and V packed into the low 12 bits; dropping the
    // lowest bit of y leaves 7 bits above them.
    return (uint32_t(y >> 1) << 12) | chroma;
}

// R, G and B are the byte offsets of the colours within an output pixel of Bpp bytes. They are
// ignored when Bpp is 2, where the table word itself is the pixel. The table must exist before a
// row is run, as the pointer is not tested.
template <int Bpp, int R, int G, int B, bool Rgb15>
void rowYuvWords(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    const auto* t = static_cast<const uint16_t*>((Rgb15 ? g_yuvRgb15 : g_yuvRgb16).data);
    // Four input bytes, Y U Y V, make two pixels, so the width has to be even; yuvInputTest
    // refuses odd ones.
    for (uint32_t pair = 0; pair < width / 2; ++pair, in += 4, out += 2 * Bpp) {
        // Both pixels of a pair share this chroma part and differ only in their luminance.
        const uint32_t k = (uint32_t(in[1] >> 2) << 6) | uint32_t(in[3] >> 2);
        const uint16_t words[2] = {t[yuvWordIndex(in[0], k)], t[yuvWordIndex(in[2], k)]};
        for (int p = 0; p < 2; ++p) {
            uint8_t* o = out + p * Bpp;
            const uint32_t w = words[p];
            // The word is written low byte first, whatever the byte order of the host.
            if (Bpp == 2) {
                o[0] = uint8_t(w);
                o[1] = uint8_t(w >> 8);
            } else {
                // Moves the 5, 6 and 5 bit fields to the top of their bytes. The bits below are
                // not masked and hold whatever lies next to the field in the word: 0x001F gives
                // blue 0xF8, green 0x03 and red 0x00. In 4-byte pixels the remaining byte is not
                // written.
                o[B] = uint8_t(w << 3);
                o[G] = uint8_t(w >> 3);
                o[R] = uint8_t(w >> 8);
            }
        }
    }
}

// Same pairing as rowYuvWords, but with 5 bits per component: Y 200, U 100, V 50 gives (25 << 10)
// | (12 << 5) | 6 = 25990. This must match the index that KRT_generate_YUV422_to_paletted_LUT
// takes apart.
void rowYuvPaletted(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    const auto* t = static_cast<const uint8_t*>(g_yuvPal.data);
    for (uint32_t pair = 0; pair < width / 2; ++pair, in += 4, out += 2) {
        const uint32_t k = (uint32_t(in[1] >> 3) << 5) | uint32_t(in[3] >> 3);
        out[0] = t[(uint32_t(in[0] >> 3) << 10) | k];
        out[1] = t[(uint32_t(in[2] >> 3) << 10) | k];
    }
}

// Needs no clamping: a byte cannot go past the table's 256 entries.
void rowY8Paletted(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t)
{
    const auto* t = static_cast<const uint8_t*>(g_y8Pal.data);
    for (uint32_t x = 0; x < width; ++x)
        out[x] = t[in[x]];
}

// 16-bit inputs: param selects the table (0 RGB16 words, 1 grey words).
void rowWordsPaletted(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t grey)
{
    const Table& table = grey ? g_y16Pal : g_rgb16Pal;
    const auto* t = static_cast<const uint8_t*>(table.data);
    // Joins the two bytes low byte first, then limits the value to the table's length, so a grey
    // word wider than the data width the table was made for still reads inside it.
    for (uint32_t x = 0; x < width; ++x, in += 2)
        out[x] = t[within(uint32_t(in[0]) | (uint32_t(in[1]) << 8), table.bytes)];
}

// Makes a row function into the selector a Conversion holds: null stands for an input type it
// cannot convert.
template <RowFn Row> RowFn onlyYuv(const tKRT_Image& in, const tKRT_Image&)
{
    return in.uiType == KRT_YUV422 ? Row : nullptr;
}

uint32_t yuvInputTest(const char* name, const tKRT_Image& in)
{
    if (in.uiType != KRT_YUV422)
        return fail(name, krt::kUnsupported, "Not 16 bit YUV 4:2:2");
    // The rows work on pairs of pixels, so the last pixel of an odd row would never be written.
    if (in.uiWidth & 1)
        return fail(name, krt::kUnsupported, "YUV422 image must be an even width");
    return 0;
}

// The argument is there to fit the buildTables signature; this table does not depend on an image.
uint32_t needRgb16(uint32_t)
{
    return g_yuvRgb16.data ? 0 : KRT_generate_YUV422_to_RGB16_LUT();
}
uint32_t needRgb15(uint32_t)
{
    return g_yuvRgb15.data ? 0 : KRT_generate_YUV422_to_RGB15_LUT();
}
// Builds from the input image's palette, but only when no table exists. An existing table is used
// as it is, whichever image it was generated from, until it is generated again, loaded or
// destroyed.
uint32_t needYuvPal(uint32_t input)
{
    return g_yuvPal.data ? 0 : KRT_generate_YUV422_to_paletted_LUT(input);
}
// Expects a valid handle, since the record is not tested, and one of the three types rowsPaletted
// accepts: everything other than Y8 and RGB16 is taken to be Y16. As in needYuvPal, an existing
// table is kept.
uint32_t needPal(uint32_t input)
{
    switch (krt::record(input)->uiType) {
    case KRT_Y8:
        return g_y8Pal.data ? 0 : KRT_generate_Y8_to_paletted_LUT(input);
    case KRT_RGB16:
        return g_rgb16Pal.data ? 0 : KRT_generate_RGB16_to_paletted_LUT(input);
    default:
        return g_y16Pal.data ? 0 : KRT_generate_Y16_to_paletted_LUT(input);
    }
}

// RGB16 and Y16 share one row function; the param set by preparePaletted tells it which table to
// read.
RowFn rowsPaletted(const tKRT_Image& in, const tKRT_Image&)
{
    switch (in.uiType) {
    case KRT_Y8:
        return rowY8Paletted;
    case KRT_RGB16:
    case KRT_Y16:
        return rowWordsPaletted;
    default:
        return nullptr;
    }
}

// Asks the row selector itself, so the accepted types are listed in one place. The selector
// ignores its second argument, so the input can stand in for the output.
uint32_t palettedInputTest(const char* name, const tKRT_Image& in)
{
    return rowsPaletted(in, in) ? 0 : fail(name, krt::kUnsupported, "Unsupported image format");
}

// The value becomes the last argument of rowWordsPaletted: 1 for the grey table, 0 for the RGB16
// one. For Y8 it is 0 as well, and rowY8Paletted ignores it.
uint32_t preparePaletted(const tKRT_Image& in, const tKRT_Image&, uint32_t& param)
{
    param = in.uiType == KRT_Y16 ? 1 : 0;
    return 0;
}

// One state for each conversion below; no two descriptors share one.
krt::StripState g_bgr24, g_rgb24, g_bgrx32, g_rgbx32, g_xbgr32, g_xrgb32, g_rgb16, g_rgb15, g_pal, g_convPal;

// Fills in what the YUV 4:2:2 conversions have in common. They have no prepare step, because their
// row functions ignore the param. The build function must make the very table the row function
// reads.
Conversion twin(const char* name, const char* worker, uint16_t target, krt::StripState* state,
                RowFn (*rows)(const tKRT_Image&, const tKRT_Image&), uint32_t (*build)(uint32_t),
                uint16_t copyType = KRT_NO_TYPE)
{
    Conversion c{name, worker, target, Pattern::Strips, state, copyType, rows, nullptr, nullptr};
    c.inputTest = yuvInputTest;
    c.buildTables = build;
    return c;
}

// The 24 and 32 bit targets read the RGB16 table and widen its words, so they all share one table,
// and their colours have no more than its 5, 6 and 5 bits of precision.
const Conversion kBgr24 = twin("KRT_YUV422_to_BGR24_LUT", "KRT_YUV422_to_BGR24_LUT_1_strip", KRT_BGR24,
                               &g_bgr24, onlyYuv<rowYuvWords<3, 2, 1, 0, false>>, needRgb16);
const Conversion kRgb24 = twin("KRT_YUV422_to_RGB24_LUT", "KRT_YUV422_to_RGB24_LUT_1_strip", KRT_RGB24,
                               &g_rgb24, onlyYuv<rowYuvWords<3, 0, 1, 2, false>>, needRgb16);
const Conversion kBgrx32 = twin("KRT_YUV422_to_BGRX32_LUT", "KRT_YUV422_to_BGRX32_LUT_1_strip", KRT_BGRX32,
                                &g_bgrx32, onlyYuv<rowYuvWords<4, 2, 1, 0, false>>, needRgb16);
const Conversion kRgbx32 = twin("KRT_YUV422_to_RGBX32_LUT", "KRT_YUV422_to_RGBX32_LUT_1_strip", KRT_RGBX32,
                                &g_rgbx32, onlyYuv<rowYuvWords<4, 0, 1, 2, false>>, needRgb16, KRT_RGBX32);
const Conversion kXbgr32 = twin("KRT_YUV422_to_XBGR32_LUT", "KRT_YUV422_to_XBGR32_LUT_1_strip", KRT_XBGR32,
                                &g_xbgr32, onlyYuv<rowYuvWords<4, 3, 2, 1, false>>, needRgb16);
const Conversion kXrgb32 = twin("KRT_YUV422_to_XRGB32_LUT", "KRT_YUV422_to_XRGB32_LUT_1_strip", KRT_XRGB32,
                                &g_xrgb32, onlyYuv<rowYuvWords<4, 1, 2, 3, false>>, needRgb16);
const Conversion kRgb16 = twin("KRT_YUV422_to_RGB16_LUT", "KRT_YUV422_to_RGB16_LUT_1_strip", KRT_RGB16,
                               &g_rgb16, onlyYuv<rowYuvWords<2, 0, 0, 0, false>>, needRgb16);
// The one conversion that reads the RGB15 table: the row's last template argument and needRgb15
// have to agree.
const Conversion kRgb15 = twin("KRT_YUV422_to_RGB15_LUT", "KRT_YUV422_to_RGB15_LUT_1_strip", KRT_RGB15,
                               &g_rgb15, onlyYuv<rowYuvWords<2, 0, 0, 0, true>>, needRgb15);
const Conversion kYuvPal = twin("KRT_YUV422_to_paletted_LUT", "KRT_YUV422_to_paletted_LUT_1_strip",
                                KRT_PALETTED, &g_pal, onlyYuv<rowYuvPaletted>, needYuvPal);
// Built separately from the twins, as it takes Y8, RGB16 and Y16 rather than YUV input and needs a
// prepare step to choose between two tables.
const Conversion kConvPal = [] {
    Conversion c{"KRT_convert_to_paletted_LUT",
                 "KRT_convert_to_paletted_LUT_1_strip",
                 KRT_PALETTED,
                 Pattern::Strips,
                 &g_convPal,
                 KRT_NO_TYPE,
                 rowsPaletted,
                 preparePaletted,
                 nullptr};
    c.inputTest = palettedInputTest;
    c.buildTables = needPal;
    return c;
}();

// Table and length of an id for a table file; 202 takes its length from the image's data width.
uint32_t fileTable(const char* routine, uint32_t handle, uint16_t id, uint32_t& bytes)
{
    // A valid image is required for every id, though only table 202 reads anything from it.
    // Whether the table exists is not looked at here; the callers deal with that.
    const tKRT_Image* image = krt::record(handle);
    if (!image)
        return fail(routine, status(KRT_ERR_INVALID_HANDLE));
    switch (id) {
    case KRT_LUT_RGB16_TO_PALETTED:
        bytes = 65536;
        return 0;
    case KRT_LUT_Y8_TO_PALETTED:
        bytes = 256;
        return 0;
    case KRT_LUT_Y16_TO_PALETTED:
        return y16Length(routine, *image, bytes);
    case KRT_LUT_YUV422_TO_RGB16:
    case KRT_LUT_YUV422_TO_RGB15:
        bytes = kYuvEntries * 2;
        return 0;
    case KRT_LUT_YUV422_TO_PALETTED:
        bytes = kYuvPalEntries;
        return 0;
    default:
        return fail(routine, krt::kUnsupported, "Unrecognized LUT type");
    }
}

} // namespace

namespace krt {

// Pointers obtained earlier from yuvRgb16Table() are invalid after this. Conversions can still be
// run, since their build functions find the tables absent and generate them again.
void releaseConversionTables()
{
    for (Table* t : {&g_rgb16Pal, &g_y8Pal, &g_y16Pal, &g_yuvRgb16, &g_yuvRgb15, &g_yuvPal})
        release(*t);
}

// Null until the table has been generated or loaded, so ensureYuvRgb16Table() is to be called
// first and its status checked.
const uint16_t* yuvRgb16Table()
{
    return static_cast<const uint16_t*>(g_yuvRgb16.data);
}

uint32_t ensureYuvRgb16Table()
{
    return needRgb16(0);
}

} // namespace krt

extern "C" {

KRT_API uint32_t KRT_generate_RGB16_to_paletted_LUT(uint32_t hImage)
{
    static const char* const kName = "KRT_generate_RGB16_to_paletted_LUT";
    if (uint32_t st = allocate(kName, KRT_LUT_RGB16_TO_PALETTED, 65536))
        return st;
    auto* t = static_cast<uint8_t*>(g_rgb16Pal.data);
    // The index is the RGB16 word itself, widened to three bytes just as rowYuvWords does it:
    // 0xF800 looks up red 0xF8, green 0 and blue 0. Each entry costs a palette search, 65536 in
    // all, which is why the table is kept for later conversions.
    for (uint32_t i = 0; i < 65536; ++i)
        t[i] =
            uint8_t(KRT_cmap_find_closest_colour(hImage, (i >> 8) & 0xFF, (i >> 3) & 0xFF, (i << 3) & 0xFF));
    return 0;
}

KRT_API uint32_t KRT_generate_Y8_to_paletted_LUT(uint32_t hImage)
{
    static const char* const kName = "KRT_generate_Y8_to_paletted_LUT";
    if (uint32_t st = allocate(kName, KRT_LUT_Y8_TO_PALETTED, 256))
        return st;
    auto* t = static_cast<uint8_t*>(g_y8Pal.data);
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = uint8_t(KRT_cmap_find_closest_colour(hImage, i, i, i));
    return 0;
}

KRT_API uint32_t KRT_generate_Y16_to_paletted_LUT(uint32_t hImage)
{
    static const char* const kName = "KRT_generate_Y16_to_paletted_LUT";
    // The handle is checked before anything is allocated, because the table's length comes from
    // the image's data width.
    const tKRT_Image* image = krt::record(hImage);
    if (!image)
        return fail(kName, status(KRT_ERR_INVALID_HANDLE));
    uint32_t bytes = 0;
    if (uint32_t st = y16Length(kName, *image, bytes))
        return st;
    if (uint32_t st = allocate(kName, KRT_LUT_Y16_TO_PALETTED, bytes))
        return st;
    auto* t = static_cast<uint8_t*>(g_y16Pal.data);
    // Brings a sample down to its top 8 bits for the palette search: with 12 bits the shift is 4,
    // and 0xABC looks up grey 0xAB.
    const uint32_t shift = image->uiDataWidth - 8u;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t g = (i >> shift) & 0xFF;
        t[i] = uint8_t(KRT_cmap_find_closest_colour(hImage, g, g, g));
    }
    return 0;
}

KRT_API uint32_t KRT_generate_YUV422_to_RGB16_LUT(void)
{
    return generateYuvWords("KRT_generate_YUV422_to_RGB16_LUT", KRT_LUT_YUV422_TO_RGB16, false);
}

KRT_API uint32_t KRT_generate_YUV422_to_RGB15_LUT(void)
{
    return generateYuvWords("KRT_generate_YUV422_to_RGB15_LUT", KRT_LUT_YUV422_TO_RGB15, true);
}

KRT_API uint32_t KRT_generate_YUV422_to_paletted_LUT(uint32_t hImage)
{
    static const char* const kName = "KRT_generate_YUV422_to_paletted_LUT";
    if (uint32_t st = allocate(kName, KRT_LUT_YUV422_TO_PALETTED, kYuvPalEntries))
        return st;
    auto* t = static_cast<uint8_t*>(g_yuvPal.data);
    for (uint32_t i = 0; i < kYuvPalEntries; ++i) {
        uint8_t r, g, b;
        // The inverse of the index in rowYuvPaletted. Entry 25990 splits into 25, 12 and 6, which
        // times 8 gives Y 200, U 96, V 48; that colour is then matched against the image's
        // palette.
        quantisedRgb(8 * ((i >> 10) & 0x1F), 8 * ((i >> 5) & 0x1F), 8 * (i & 0x1F), r, g, b);
        t[i] = uint8_t(KRT_cmap_find_closest_colour(hImage, r, g, b));
    }
    return 0;
}

// Succeeds even when there is no table, as do the other destroy calls for a single table.
KRT_API uint32_t KRT_destroy_RGB16_to_paletted_LUT(void)
{
    release(g_rgb16Pal);
    return 0;
}
KRT_API uint32_t KRT_destroy_Y8_to_paletted_LUT(void)
{
    release(g_y8Pal);
    return 0;
}
KRT_API uint32_t KRT_destroy_Y16_to_paletted_LUT(void)
{
    release(g_y16Pal);
    return 0;
}
KRT_API uint32_t KRT_destroy_YUV422_to_RGB16_LUT(void)
{
    release(g_yuvRgb16);
    return 0;
}
KRT_API uint32_t KRT_destroy_YUV422_to_RGB15_LUT(void)
{
    release(g_yuvRgb15);
    return 0;
}
KRT_API uint32_t KRT_destroy_YUV422_to_paletted_LUT(void)
{
    release(g_yuvPal);
    return 0;
}

KRT_API uint32_t KRT_image_conv_LUT_generate(uint32_t hImage, uint32_t uiId)
{
    static const char* const kName = "KRT_image_conv_LUT_generate";
    // Checked for every id, including the two YUV to RGB tables whose generators take no image.
    if (!krt::record(hImage))
        return fail(kName, status(KRT_ERR_INVALID_HANDLE));
    switch (uint16_t(uiId)) {
    case KRT_LUT_RGB16_TO_PALETTED:
        return KRT_generate_RGB16_to_paletted_LUT(hImage);
    case KRT_LUT_Y8_TO_PALETTED:
        return KRT_generate_Y8_to_paletted_LUT(hImage);
    case KRT_LUT_Y16_TO_PALETTED:
        return KRT_generate_Y16_to_paletted_LUT(hImage);
    case KRT_LUT_YUV422_TO_RGB16:
        return KRT_generate_YUV422_to_RGB16_LUT();
    case KRT_LUT_YUV422_TO_RGB15:
        return KRT_generate_YUV422_to_RGB15_LUT();
    case KRT_LUT_YUV422_TO_PALETTED:
        return KRT_generate_YUV422_to_paletted_LUT(hImage);
    default:
        return fail(kName, krt::kUnsupported, "LUT function not available for this image pixel format");
    }
}

KRT_API uint32_t KRT_image_conv_LUT_destroy(uint32_t uiId)
{
    Table* t = tableOf(uint16_t(uiId));
    if (!t)
        return fail("KRT_image_conv_LUT_destroy", krt::kUnsupported,
                    "LUT function not available for this image pixel format");
    release(*t);
    return 0;
}

KRT_API uint32_t KRT_image_conv_LUT_save(uint32_t hImage, uint32_t uiId, const char* pszPath)
{
    static const char* const kName = "KRT_image_conv_LUT_save";
    const uint16_t id = uint16_t(uiId);
    uint32_t bytes = 0;
    if (uint32_t st = fileTable(kName, hImage, id, bytes))
        return st;
    const Table& t = *tableOf(id);
    if (!t.data)
        return fail(kName, krt::kUnsupported, "LUT not generated");
    // The length to write comes from the image's data width, not from the table. A table 202 made
    // for 10 bits holds 1024 bytes, so writing 4096 for a 12-bit image would read past its end.
    if (t.bytes < bytes)
        return fail(kName, status(KRT_ERR_CORRUPT_IMAGE), "data width exceeds the table's");
    krt::WholeFile f(pszPath);
    if (!f)
        return fail(kName, status(KRT_ERR_OPEN_FAILED), ("Failed to create file: " + f.reason()).c_str());
    // The table's bytes as they lie in memory: 16-bit entries low byte first on this host.
    const size_t written = std::fwrite(t.data, 1, bytes, f.get());
    // A short write skips save(), so the file is saved only when every byte has been written.
    if (written != bytes || !f.save())
        return fail(kName, status(KRT_ERR_CLOSE_FAILED), f.failure().c_str());
    return 0;
}

KRT_API uint32_t KRT_image_conv_LUT_load(uint32_t hImage, uint32_t uiId, const char* pszPath)
{
    static const char* const kName = "KRT_image_conv_LUT_load";
    const uint16_t id = uint16_t(uiId);
    uint32_t bytes = 0;
    if (uint32_t st = fileTable(kName, hImage, id, bytes))
        return st;
    // Comes after fileTable(), which has refused unknown ids and set the length. The file is then
    // read straight into the shared table, replacing any contents it had.
    if (uint32_t st = allocate(kName, id, bytes))
        return st;
    FILE* f = pszPath ? std::fopen(pszPath, "rb") : nullptr;
    if (!f)
        return fail(kName, status(KRT_ERR_OPEN_FAILED), "Failed to create file");
    const size_t read = std::fread(tableOf(id)->data, 1, bytes, f);
    // The extra fgetc() catches a file that is too long: 257 bytes for the 256-byte Y8 table fill
    // the buffer, yet the next read is not EOF, so the file is refused.
    const bool exact = read == bytes && std::fgetc(f) == EOF;
    // Closed before the length is judged, so the refusal below does not leave the file open.
    const int closed = std::fclose(f);
    if (!exact)
        return fail(kName, status(KRT_ERR_INVALID_STATE),
                    "Incorrect number of bytes read - correct LUT selected?");
    if (closed != 0)
        return fail(kName, status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    return 0;
}

// This and the entry points after it differ only in the descriptor they pass on; the table each
// one needs is named by that descriptor's buildTables.
KRT_API uint32_t KRT_YUV422_to_BGR24_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kBgr24, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB24_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb24, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_BGRX32_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kBgrx32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGBX32_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgbx32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_XBGR32_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kXbgr32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_XRGB32_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kXrgb32, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB16_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb16, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_RGB15_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kRgb15, i, o, m);
}
KRT_API uint32_t KRT_YUV422_to_paletted_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kYuvPal, i, o, m);
}
KRT_API uint32_t KRT_convert_to_paletted_LUT(uint32_t i, uint32_t o, uint32_t m)
{
    return krt::runConversion(kConvPal, i, o, m);
}

} // extern "C"
