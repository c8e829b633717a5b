// Chroma key: key records, the RGB-to-YUV colour rule, calibration of the key colour and keying of a YUV 4:2:2
// foreground over a background image or a fill colour.
#include "image_view.h"
#include "krt_colour.h"
#include "output_guard.h"
#include "shared_tables.h"
#include "strip_protocol.h"
#include "yuv_rules.h"

#include <memory>

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kSlots = 4;  // handles 1..4 walked by destroy-all
constexpr uint32_t kHanded = 3; // handles 1..3 handed out

// The array order must follow the parameter identifiers from KRT_CK_HUE upwards, since the get and
// set calls index it by the distance from that identifier.
struct Key {
    uint16_t settings[4] = {340, 20, 120, 64}; // hue, hue tolerance, luminance, luminance tolerance
};
// A handle is used directly as the index, so slot 0 stays empty; a null pointer marks a free
// handle.
std::unique_ptr<Key> g_keys[kSlots + 1];

// Running means that must survive between calls, because an image may arrive in several strips.
struct Calibration {
    krt::StripState strips;
    double hue = 0, luminance = 0;
};
Calibration g_calibration;
krt::StripState g_keying;

// Gives null for a handle out of range and for one whose slot is empty, so callers need a single
// test.
Key* keyOf(uint32_t handle)
{
    return handle >= 1 && handle <= kSlots ? g_keys[handle].get() : nullptr;
}

// Returns 0 when the format fits. Otherwise the image type is added to the status, so the code
// itself tells which format was refused.
uint32_t notYuv(const char* name, const tKRT_Image& image)
{
    return image.uiType == KRT_YUV422 ? 0 : fail(name, status(KRT_ERR_NOT_SUPPORTED) + image.uiType, "Not YUV 4:2:2 image format");
}

// Both ends of each range are excluded when a pixel is tested, so a tolerance of 0 selects
// nothing.
struct Window {
    int yLow, yHigh, hLow, hHigh;
};

// With the default key, luminance 120 and tolerance 64 give 56 to 184, and hue 340 and tolerance
// 20 give 320 to 359, the upper end being cut from 360. Hue is clamped and does not wrap round to
// 0.
Window windowOf(const Key& k)
{
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The 16-bit settings are widened to int before the subtraction, so 20 - 64 is -44 and clamps
    // to 0 instead of becoming a huge number.
    return {clamp(k.settings[2] - k.settings[3], 0, 255), clamp(k.settings[2] + k.settings[3], 0, 255),
            clamp(k.settings[0] - k.settings[1], 0, 359), clamp(k.settings[0] + k.settings[1], 0, 359)};
}

// Chooses for each pixel pair between the foreground and the other side, which is the background
// or, without one, the fill pair. A pair is four bytes, Y U Y V, and is replaced as a whole so
// that its two pixels keep sharing one U and V.
uint32_t keyOneStrip(uint32_t foreground, uint32_t output, uint32_t background, const uint8_t fill[4], const Key& key,
                     uint32_t edgeMode)
{
    const tKRT_Image& fg = *krt::record(foreground);
    if (uint32_t viewSt = krt::checkView("KRT_CK_chroma_key", fg, krt::Extent::Strip))
        return viewSt;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const tKRT_Image* bg = background ? krt::record(background) : nullptr;
    const uint16_t* hue = krt::hueTable();
    const Window w = windowOf(key);
    bool wasKeyed = false;
    for (uint32_t y = 0; y < fg.uiStripLines; ++y) {
        const uint8_t* f = fg.pData + size_t(y) * fg.uiBytesPerLine;
        const uint8_t* b = bg ? bg->pData + size_t(y) * bg->uiBytesPerLine : nullptr;
        uint8_t* o = out.pData + size_t(y) * out.uiBytesPerLine;
        for (uint32_t p = 0; p < fg.uiWidth / 2; ++p) {
            const uint8_t* fp = f + 4 * p;
            // The fill pair serves every position, so it is not advanced by p as the background
            // is.
            const uint8_t* other = b ? b + 4 * p : fill;
            // The table is indexed by U * 256 + V: U 100 and V 200 read entry 25800. Without a
            // table every pair has hue 180.
            const int h = hue ? hue[uint32_t(fp[1]) * 256 + fp[3]] : 180;
            // The pair is judged by its first luminance; the second, fp[2], has no say.
            const bool keyed = w.yLow < fp[0] && fp[0] < w.yHigh && w.hLow < h && h < w.hHigh;
            uint8_t* op = o + 4 * p;
            for (int i = 0; i < 4; ++i)
                op[i] = keyed ? other[i] : fp[i];
            // Soft edges: the pair before a keyed run and the first pair after it are the two sides' average.
            // A run beginning at a line's first pair has no pair before it on this line: nothing is averaged.
            if (edgeMode == 1 && y > 0 && keyed != wasKeyed && !(keyed && p == 0)) {
                // A run starting at pair 5 softens pair 4, already written, while a run whose
                // first unkeyed follower is pair 9 softens pair 9 itself.
                const uint32_t q = keyed ? p - 1 : p;
                const uint8_t* fq = f + 4 * q;
                const uint8_t* oq = b ? b + 4 * q : fill;
                // The average is taken from the two source lines and rounds down: 200 and 101 give
                // 150.
                for (int i = 0; i < 4; ++i)
                    o[4 * q + i] = uint8_t((fq[i] + oq[i]) >> 1);
            }
            wasKeyed = keyed;
        }
    }
    return 0;
}

} // namespace

namespace krt {

// Takes no lock itself, as KRT_CK_destroy does so.
void destroyChromaKeys()
{
    KRT_CK_destroy(KRT_ALL_HANDLES);
}

} // namespace krt

extern "C" {

// Gives the lowest free handle, with default settings, so a destroyed handle is soon reused. A
// fourth key is refused while three exist.
KRT_API uint32_t KRT_CK_create(void)
{
    for (uint32_t h = 1; h <= kHanded; ++h)
        if (!g_keys[h]) {
            g_keys[h] = std::make_unique<Key>();
            return h;
        }
    return fail("KRT_CK_create", status(KRT_ERR_OUT_OF_HANDLES));
}

// Destroying a handle that is out of range or already free succeeds and changes nothing.
KRT_API uint32_t KRT_CK_destroy(uint32_t hKey)
{
    krt::LibraryLock lock;
    if (hKey == KRT_ALL_HANDLES) {
        for (auto& k : g_keys)
            k.reset();
        return 0;
    }
    if (hKey >= 1 && hKey <= kSlots)
        g_keys[hKey].reset();
    return 0;
}

KRT_API uint32_t KRT_CK_get_parameter(uint32_t hKey, uint32_t uiId)
{
    static const char* const kName = "KRT_CK_get_parameter";
    const Key* k = keyOf(hKey);
    if (!k)
        return fail(kName, status(KRT_ERR_INVALID_HANDLE));
    // Only the low 16 bits of the identifier count, here and in KRT_CK_set_parameter.
    const uint16_t id = uint16_t(uiId);
    if (id < KRT_CK_HUE || id > KRT_CK_LUMINANCE_TOLERANCE)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Unknown parameter");
    return k->settings[id - KRT_CK_HUE];
}

KRT_API uint32_t KRT_CK_set_parameter(uint32_t hKey, uint32_t uiId, uint32_t uiValue)
{
    static const char* const kName = "KRT_CK_set_parameter";
    Key* k = keyOf(hKey);
    if (!k)
        return fail(kName, status(KRT_ERR_INVALID_HANDLE));
    const uint16_t id = uint16_t(uiId);
    if (id < KRT_CK_HUE || id > KRT_CK_LUMINANCE_TOLERANCE)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Unknown parameter");
    // The value is cut to 16 bits and not checked against a range, so 70000 is stored as 4464.
    // windowOf does the clamping when the key is used.
    k->settings[id - KRT_CK_HUE] = uint16_t(uiValue);
    return 0;
}

KRT_API uint32_t KRT_CK_get_YUV_values_RGB(uint32_t uiRed, uint32_t uiGreen, uint32_t uiBlue)
{
    const krt::Yuv c = krt::rgbToYuv(uint16_t(uiRed), uint16_t(uiGreen), uint16_t(uiBlue));
    // Y sits in the low byte, U in the next and V in the third; KRT_CK_get_component and
    // KRT_CK_chroma_key unpack in this order.
    return uint32_t(c.y) | (uint32_t(c.u) << 8) | (uint32_t(c.v) << 16);
}

KRT_API uint32_t KRT_CK_get_YUV_values(uint32_t uiColour)
{
    const uint16_t colour = uint16_t(uiColour);
    // The table has 16 rows, so this test keeps the index inside it.
    if (colour > 15)
        return fail("KRT_CK_get_YUV_values", status(KRT_ERR_BAD_PARAMETER), "Unrecognized colour");
    const uint8_t* c = krt::kStandardColours[colour];
    return KRT_CK_get_YUV_values_RGB(c[0], c[1], c[2]);
}

KRT_API uint32_t KRT_CK_get_component(uint32_t uiColour, uint32_t uiComponent)
{
    const uint32_t packed = KRT_CK_get_YUV_values(uiColour);
    switch (uiComponent) {
    case KRT_CK_COMPONENT_Y:
        return packed & 0xFF;
    case KRT_CK_COMPONENT_U:
        return (packed >> 8) & 0xFF;
    case KRT_CK_COMPONENT_V:
        return (packed >> 16) & 0xFF;
    default:
        return 0;
    }
}

// Sets the key to the mean hue and luminance of an image of the key colour, gathered strip by
// strip. The settings change when the last strip has been added; until then the old ones stay in
// force.
KRT_API uint32_t KRT_CK_calibrate(uint32_t hImage, uint32_t hKey, uint32_t uiMode)
{
    static const char* const kName = "KRT_CK_calibrate";
    if (uint32_t st = KRT_image_check(hImage))
        return fail(kName, st, "Corrupt image");
    tKRT_Image& image = *krt::record(hImage);
    if (uint32_t st = notYuv(kName, image))
        return st;
    if (image.uiStripLines == 0)
        return 0;
    Key* key = keyOf(hKey);
    if (!key)
        return fail(kName, status(KRT_ERR_INVALID_HANDLE));
    // Below 10 pixels the divisor d would be 0 or wrap round, and no pair would be left to sample.
    if (image.uiWidth < 10)
        return fail(kName, status(KRT_ERR_NOT_SUPPORTED), "Image too narrow to calibrate");
    Calibration& c = g_calibration;
    // The number of pairs sampled in the whole image: a width of 720 has 360 pairs a line, less
    // two at each end, so 356 times the height. Dividing each sample by it makes the sums means.
    const double d = double((image.uiWidth - 8) / 2) * image.uiHeight;
    return krt::runStrips(
        kName, c.strips, {hImage}, image, uiMode,
        [&]() -> uint32_t {
            // The sums must start at 0 for each run, or the previous image would be mixed into the
            // mean.
            c.hue = c.luminance = 0;
            return krt::ensureHueTable();
        },
        [&]() -> uint32_t {
            if (uint32_t viewSt = krt::checkView(kName, image, krt::Extent::Strip))
                return viewSt;
            const uint16_t* hue = krt::hueTable();
            for (uint32_t y = 0; y < image.uiStripLines; ++y) {
                const uint8_t* line = image.pData + size_t(y) * image.uiBytesPerLine;
                // The first two and the last two pairs of every line are left out.
                for (uint32_t j = 2; j + 3 <= image.uiWidth / 2; ++j) {
                    const uint8_t* p = line + 4 * j;
                    c.hue += hue[uint32_t(p[1]) * 256 + p[3]] / d;
                    c.luminance += p[0] / d;
                }
            }
            // The strip count does not yet include this strip, so its lines are added before
            // asking whether more are to come.
            if (uint32_t(c.strips.count) + image.uiStripLines < image.uiHeight)
                return 0;
            // Adding 0.5 before the cut rounds to the nearest whole number: 339.6 becomes 340.
            key->settings[0] = uint16_t(uint32_t(c.hue + 0.5));
            // Both tolerances go back to their defaults, so a caller wanting others must set them
            // after calibrating.
            key->settings[1] = 20;
            key->settings[2] = uint16_t(uint32_t(c.luminance + 0.5));
            key->settings[3] = 64;
            return 0;
        });
}

KRT_API uint32_t KRT_CK_chroma_key(uint32_t hForeground, uint32_t hOutput, uint32_t hBackground, uint32_t uiColour,
                                   uint32_t hKey, uint32_t uiEdgeMode, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hForeground, hOutput, hBackground}, [&]() -> uint32_t {
        static const char* const kName = "KRT_CK_chroma_key";
        if (uint32_t st = KRT_image_check(hForeground))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& fg = *krt::record(hForeground);
        if (uint32_t st = notYuv(kName, fg))
            return st;
        // A strip without lines passes the parameters on and returns before the key, edge mode,
        // background and colour are looked at.
        if (fg.uiStripLines == 0)
            return KRT_image_copy_parameters(hForeground, hOutput);
        const Key* key = keyOf(hKey);
        if (!key)
            return fail(kName, status(KRT_ERR_INVALID_HANDLE));
        if (uiEdgeMode > 1)
            return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Unknown edge mode");
        if (hBackground) {
            const tKRT_Image* bg = krt::record(hBackground);
            // The background may be larger than the foreground; its left part and the first lines
            // of its strip are then used.
            if (!bg || bg->uiType != KRT_YUV422 || !bg->pData || bg->uiWidth < fg.uiWidth ||
                bg->uiStripLines < fg.uiStripLines)
                return fail(kName, status(KRT_ERR_NOT_SUPPORTED),
                            "Background image does not match the foreground");
        }
        const uint32_t packed = KRT_CK_get_YUV_values(uiColour);
        // A packed colour and a failure status are both plain numbers, so the refusal is
        // recognised by the colour index. An unknown colour is refused even when a background is
        // given.
        if (uint16_t(uiColour) > 15)
            return packed;
        const uint8_t y = uint8_t(packed), u = uint8_t(packed >> 8), v = uint8_t(packed >> 16);
        // One pair in the image's byte order, with the same luminance for both pixels.
        const uint8_t fill[4] = {y, u, y, v};
        // Keyed pairs are read from the background while the output is written, so the two must be
        // different images.
        if (uint32_t st = krt::requireDistinct(kName, {hBackground}, {hOutput}))
            return st;
        return krt::runStrips(
            kName, g_keying, {hForeground, hOutput, hBackground}, fg, uiMode,
            [&]() -> uint32_t {
                if (uint32_t st = KRT_image_copy_parameters(hForeground, hOutput))
                    return st;
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
                return krt::ensureHueTable();
            },
            [&]() -> uint32_t {
                // The output takes the line count of every strip, since the last one may be
                // shorter than those before.
                krt::record(hOutput)->uiStripLines = fg.uiStripLines;
                return keyOneStrip(hForeground, hOutput, hBackground, fill, *key, uiEdgeMode);
            });
    });
}

} // extern "C"
