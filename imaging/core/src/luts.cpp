// Look-up tables of grey, red, green and blue: creation, generation from brightness, contrast, gamma and gains,
// and application to an image's strip.
#include "image_view.h"
#include "krt_colour.h"
#include "output_guard.h"
#include "shared_tables.h"
#include "strip_protocol.h"
#include "yuv_rules.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using krt::fail;
using krt::status;

// One slot more than create hands out: lutOf and destroy accept handle 16, but its slot stays
// empty because create stops at 15.
constexpr uint32_t kSlots = 16;  // handles 1..16 walked by destroy-all
constexpr uint32_t kHanded = 15; // handles 1..15 handed out

// The element size decides which arrays are filled: with size 1 only bytes has entries, with size
// 2 only words. Code must look at size before indexing, since the other four vectors are empty.
struct Lut {
    uint32_t elements;
    uint16_t size; // 1 or 2 bytes
    std::vector<uint8_t> bytes[4];  // grey, red, green, blue
    std::vector<uint16_t> words[4]; // the same for word tables
    // Order: brightness, contrast, gamma, then red, green and blue gain, as last clamped by
    // KRT_LUT_generate. A value of 100 changes nothing.
    int16_t settings[6] = {100, 100, 100, 100, 100, 100};
};
enum { kGrey, kRed, kGreen, kBlue };

// Indexed directly by handle, so slot 0 stays empty and handle 0 never finds a table. Each slot
// owns its Lut.
std::unique_ptr<Lut> g_luts[kSlots + 1];

// Null for a handle out of range or a slot without a table. The pointer is borrowed and ends with
// KRT_LUT_destroy.
Lut* lutOf(uint32_t handle)
{
    return handle >= 1 && handle <= kSlots ? g_luts[handle].get() : nullptr;
}

// Needs the arrays already sized. The casts lose nothing because create limits byte tables to 256
// entries and word tables to 65536.
void identity(Lut& l)
{
    for (int t = 0; t < 4; ++t)
        for (uint32_t j = 0; j < l.elements; ++j) {
            if (l.size == 1)
                l.bytes[t][j] = uint8_t(j);
            else
                l.words[t][j] = uint16_t(j);
        }
}

// Only the low 16 bits count, read as signed: 65535 becomes -1 and is raised to lo, while 65636
// becomes 100.
inline int16_t clampSetting(uint32_t v, int16_t lo, int16_t hi)
{
    const int16_t s = int16_t(uint16_t(v));
    return s < lo ? lo : (s > hi ? hi : s);
}

// Entry of a byte table; values past its end take the last entry.
inline uint8_t at(const std::vector<uint8_t>& t, uint32_t v)
{
    // Relies on a non-empty table, which create ensures by refusing zero elements. With 128
    // entries, a value of 200 reads entry 127.
    return t[v < t.size() ? v : t.size() - 1];
}

// Two pixels share one chroma pair, in the byte order Y, U, Y, V. The gains act on colours, so
// each pixel goes to RGB, through its three tables and back.
void applyYuvPair(const Lut& l, const uint8_t* in, uint8_t* out)
{
    const krt::Chroma c(in[1], in[3]);
    krt::Yuv px[2];
    for (int p = 0; p < 2; ++p) {
        uint8_t r, g, b;
        krt::yuvToRgb(in[2 * p], c, r, g, b);
        px[p] = krt::rgbToYuv(at(l.bytes[kRed], r), at(l.bytes[kGreen], g), at(l.bytes[kBlue], b));
    }
    // The two pixels may now differ in chroma, but the format holds one pair for both, so their
    // mean is stored; 101 and 104 give 102.
    out[0] = px[0].y;
    out[1] = uint8_t((px[0].u + px[1].u) / 2);
    out[2] = px[1].y;
    out[3] = uint8_t((px[0].v + px[1].v) / 2);
}

// Expects a table whose element size suits the type; KRT_LUT_apply checks that before the first
// line.
void applyLine(const Lut& l, uint16_t type, uint32_t y, const uint8_t* in, uint8_t* out, uint32_t width)
{
    const auto &G = l.bytes[kGrey], &R = l.bytes[kRed], &Gr = l.bytes[kGreen], &B = l.bytes[kBlue];
    // Words are read and written byte by byte, low byte first, so the result depends neither on
    // the machine's byte order nor on alignment.
    auto word = [](const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); };
    auto put = [](uint8_t* p, uint32_t w) {
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
    };
    switch (type) {
    case KRT_Y8:
        for (uint32_t x = 0; x < width; ++x)
            out[x] = at(G, in[x]);
        break;
    // Three bits of red, three of green, two of blue. Each is moved to the top of a byte for the
    // lookup, then cut back to its width: green 7 reads entry 224, and a result of 224 is stored
    // as 7 again. Full blue reads entry 192, not 255.
    case KRT_RGB8:
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = in[x];
            out[x] = uint8_t((at(R, v & 0xE0) & 0xE0) | ((at(Gr, (v & 0x1C) * 8) >> 5) << 2) |
                             (at(B, (v & 3) * 64) >> 6));
        }
        break;
    // Five bits per colour, looked up as multiples of 8 up to 248. The top bit of the word is
    // written as 0.
    case KRT_RGB15:
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t w = word(in + 2 * x);
            put(out + 2 * x, ((at(R, (w >> 7) & 0xF8) & 0xF8u) << 7) | ((at(Gr, (w >> 2) & 0xF8) & 0xF8u) << 2) |
                                 (at(B, (w & 0x1F) * 8) >> 3));
        }
        break;
    // Green has six bits here, hence the mask 0xFC and entries in steps of 4 up to 252.
    case KRT_RGB16:
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t w = word(in + 2 * x);
            put(out + 2 * x, (uint32_t(at(R, (w >> 8) & 0xF8) >> 3) << 11) |
                                 (uint32_t(at(Gr, (w >> 3) & 0xFC) >> 2) << 5) | (at(B, (w & 0x1F) * 8) >> 3));
        }
        break;
    case KRT_RGB24:
        for (uint32_t x = 0; x < width; ++x) {
            out[3 * x] = at(R, in[3 * x]);
            out[3 * x + 1] = at(Gr, in[3 * x + 1]);
            out[3 * x + 2] = at(B, in[3 * x + 2]);
        }
        break;
    case KRT_Y16: {
        const auto& t = l.words[kGrey];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = word(in + 2 * x);
            put(out + 2 * x, t[v < t.size() ? v : t.size() - 1]);
        }
        break;
    }
    case KRT_YUV422: {
        // With neutral gains the grey table on the luma bytes is enough, and chroma is copied
        // unchanged. The choice follows the stored gains, not the contents of the tables.
        const bool neutral = l.settings[3] == 100 && l.settings[4] == 100 && l.settings[5] == 100;
        if (neutral) {
            for (uint32_t x = 0; x < 2 * width; ++x)
                out[x] = (x & 1) ? in[x] : at(G, in[x]);
        } else if (width >= 2) {
            for (uint32_t p = 0; p < width / 2; ++p)
                applyYuvPair(l, in + 4 * p, out + 4 * p);
        }
        break;
    }
    // Even lines alternate red and green, odd lines green and blue. The line number counts from
    // the start of the strip.
    default: { // RGGB32: red-green lines and green-blue lines
        const auto& first = (y & 1) ? Gr : R;
        const auto& second = (y & 1) ? B : Gr;
        for (uint32_t x = 0; x < width; ++x)
            out[x] = at((x & 1) ? second : first, in[x]);
        break;
    }
    }
}

} // namespace

namespace krt {

void destroyLuts()
{
    KRT_LUT_destroy(KRT_ALL_HANDLES);
}

} // namespace krt

extern "C" {

KRT_API uint32_t KRT_LUT_create(uint32_t uiElements, uint32_t uiSize)
{
    static const char* const kName = "KRT_LUT_create";
    // Held from the search for a free slot until the table is stored, so that two creations cannot
    // pick the same handle.
    krt::LibraryLock lock;
    uint32_t handle = 0;
    // Takes the lowest free handle, so a destroyed one is given out again.
    for (uint32_t h = 1; h <= kHanded && !handle; ++h)
        if (!g_luts[h])
            handle = h;
    if (!handle)
        return fail(kName, status(KRT_ERR_OUT_OF_HANDLES));
    if (uiSize == 1 && uiElements > 256)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER, 1), "too many LUT elements");
    if (uiSize == 2 && uiElements > 65536)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER, 2), "too many LUT elements");
    if (uiSize != 1 && uiSize != 2)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER, 3), "element size must be 1 or 2 bytes");
    // A table of no entries has no entry to give a value: it is refused as well.
    if (uiElements == 0)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER, 1), "a LUT needs at least one element");
    auto lut = std::make_unique<Lut>();
    lut->elements = uiElements;
    lut->size = uint16_t(uiSize);
    for (int t = 0; t < 4; ++t) {
        if (uiSize == 1)
            lut->bytes[t].resize(uiElements);
        else
            lut->words[t].resize(uiElements);
    }
    // A new table passes values through unchanged and can be applied before any KRT_LUT_generate.
    identity(*lut);
    g_luts[handle] = std::move(lut);
    return handle;
}

KRT_API uint32_t KRT_LUT_generate(uint32_t hLut, uint32_t uiBrightness, uint32_t uiContrast, uint32_t uiGamma,
                                  uint32_t uiRedGain, uint32_t uiGreenGain, uint32_t uiBlueGain)
{
    Lut* l = lutOf(hLut);
    if (!l)
        return fail("KRT_LUT_generate", status(KRT_ERR_INVALID_HANDLE));
    const int16_t b = clampSetting(uiBrightness, 0, 200), c = clampSetting(uiContrast, 0, 200),
                  g = clampSetting(uiGamma, 25, 400), gains[3] = {clampSetting(uiRedGain, 0, 200),
                                                                  clampSetting(uiGreenGain, 0, 200),
                                                                  clampSetting(uiBlueGain, 0, 200)};
    const int16_t settings[6] = {b, c, g, gains[0], gains[1], gains[2]};
    // Stored even when neutral, because applyLine reads the gains to choose its YUV422 path.
    std::copy(settings, settings + 6, l->settings);
    bool neutral = true;
    for (int16_t s : settings)
        neutral = neutral && s == 100;
    // Written exactly instead of computed: the formula truncates, and exp of a log can land just
    // below the whole number.
    if (neutral) {
        identity(*l);
        return 0;
    }
    const uint32_t n = l->elements;
    const double e = 100.0 / g, h = double(n / 2);
    // Entry 0 is set apart because log(0) has no finite value. It stays 0 whatever the brightness.
    for (int t = 0; t < 4; ++t) {
        if (l->size == 1)
            l->bytes[t][0] = 0;
        else
            l->words[t][0] = 0;
    }
    for (uint32_t i = 1; i < n; ++i) {
        // Equals n * (i / n)^e. With 256 entries and gamma 200, e is 0.5 and entry 64 becomes 128.
        const double base = std::exp(std::log(double(i)) * e - std::log(double(n)) * (e - 1));
        // Contrast stretches around the middle entry, then brightness shifts by -50 to +50. With
        // 256 entries, gamma 100, contrast 150 and brightness 120, entry 192 gives 64 * 1.5 + 128
        // + 10 = 234.
        const double grey = (base - h) * c / 100.0 + h + b * 0.5 - 50;
        const double values[4] = {grey, grey * ((gains[0] - 100) / 100.0 + 1), grey * ((gains[1] - 100) / 100.0 + 1),
                                  grey * ((gains[2] - 100) / 100.0 + 1)};
        for (int t = 0; t < 4; ++t) {
            const double v = values[t];
            if (l->size == 1) {
                // Byte tables are limited to 255 whatever their length, word tables to their last
                // index, such as 4095 for 4096 entries.
                l->bytes[t][i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : int(v)));
            } else {
                const double whole = v < 0 ? 0 : std::trunc(v);
                l->words[t][i] = uint16_t(whole >= n ? n - 1 : uint32_t(whole));
            }
        }
    }
    return 0;
}

KRT_API void* KRT_LUT_get_ptr(uint32_t hLut, uint32_t uiTable)
{
    Lut* l = lutOf(hLut);
    if (!l)
        return nullptr;
    int t;
    switch (uiTable) {
    case KRT_LUT_BLUE:
        t = kBlue;
        break;
    case KRT_LUT_GREEN:
        t = kGreen;
        break;
    case KRT_LUT_RED:
        t = kRed;
        break;
    case KRT_LUT_GREY:
        t = kGrey;
        break;
    default:
        return nullptr;
    }
    // Points at the live table, so writes through it change later applications. KRT_LUT_generate
    // refills in place and keeps the pointer valid; KRT_LUT_destroy ends it.
    return l->size == 1 ? static_cast<void*>(l->bytes[t].data()) : static_cast<void*>(l->words[t].data());
}

KRT_API uint32_t KRT_LUT_apply(uint32_t hInput, uint32_t hOutput, uint32_t hLut, uint32_t)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_LUT_apply";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        const tKRT_Image& in = *krt::record(hInput);
        // Decided before the LUT is looked up, so an image without strip lines is copied whatever
        // hLut holds.
        if (in.uiStripLines == 0) {
            KRT_image_copy(hInput, hOutput);
            return 0;
        }
        const Lut* l = lutOf(hLut);
        if (!l)
            return fail(kName, status(KRT_ERR_INVALID_HANDLE));
        const uint16_t type = in.uiType;
        const bool byteType = type == KRT_Y8 || type == KRT_RGB8 || type == KRT_RGB15 || type == KRT_RGB16 ||
                              type == KRT_RGB24 || type == KRT_YUV422 || type == KRT_RGGB32;
        // Word tables serve Y16 alone. applyLine's default case counts on this test to leave it
        // only RGGB32.
        if (l->size == 1 ? !byteType : type != KRT_Y16)
            return fail(kName, status(KRT_ERR_NOT_SUPPORTED) + type, "Unsupported image format");
        // From here the output's description changes; a later refusal relies on keepOnRefusal to
        // put it back.
        if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
            return st;
        if (uint32_t st = KRT_image_check(hOutput))
            return fail(kName, st, "Corrupt image");
        if (uint32_t viewSt = krt::checkView("KRT_LUT_apply_1_strip", in, krt::Extent::Strip))
            return viewSt;
        if (uint32_t st = krt::requireDistinct("KRT_LUT_apply_1_strip", {hInput}, {hOutput}))
            return st;
        if (uint32_t st = krt::freshStrip(hOutput))
            return st;
        const tKRT_Image& out = *krt::record(hOutput);
        // Bayer lines go in pairs; an odd last line of a strip is left as the allocation gave it.
        const uint32_t lines = type == KRT_RGGB32 ? in.uiStripLines & ~1u : in.uiStripLines;
        // Each image steps by its own line length, and the offset is widened to size_t before
        // multiplying.
        for (uint32_t y = 0; y < lines; ++y)
            applyLine(*l, type, y, in.pData + size_t(y) * in.uiBytesPerLine,
                      out.pData + size_t(y) * out.uiBytesPerLine, in.uiWidth);
        return 0;
    });
}

KRT_API uint32_t KRT_LUT_destroy(uint32_t hLut)
{
    krt::LibraryLock lock;
    if (hLut == KRT_ALL_HANDLES) {
        for (auto& l : g_luts)
            l.reset();
        return 0;
    }
    // An unknown or already destroyed handle is no error: the call still returns 0.
    if (hLut >= 1 && hLut <= kSlots)
        g_luts[hLut].reset();
    return 0;
}

} // extern "C"
