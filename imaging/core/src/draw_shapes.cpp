// Pixels, lines, boxes and circles in the eight drawing colours, filled images and the test pattern.
#include "image_view.h"
#include "krt_draw.h"
#include "output_guard.h"
#include "strip_protocol.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kBadParameter = status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kBadFormat = status(KRT_ERR_BAD_PARAMETER, 1);
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kNoData = status(KRT_ERR_CORRUPT_IMAGE);

// Red, green, blue and luminance, U, V of the eight drawing colours.
constexpr uint8_t kRgb[8][3] = {{0, 0, 0},   {0, 0, 240},   {0, 240, 0},   {0, 240, 240},
                                {240, 0, 0}, {240, 0, 240}, {240, 240, 0}, {240, 240, 240}};
constexpr uint8_t kYuv[8][3] = {{0x00, 0x80, 0x80}, {0x2F, 0xD4, 0x64}, {0x95, 0x48, 0x3A},
                                {0xAE, 0x9C, 0x2C}, {0x56, 0x64, 0xD4}, {0x70, 0xB8, 0xC6},
                                {0xD7, 0x2C, 0x8E}, {0xFF, 0x80, 0x80}};

// The checked record of an image that holds data to draw into, or the failure.
uint32_t drawable(const char* routine, uint32_t handle, tKRT_Image*& image)
{
    if (uint32_t st = KRT_image_check(handle))
        return fail(routine, st, "Image is corrupt");
    image = krt::record(handle);
    return krt::checkView(routine, *image, krt::Extent::Strip);
}

// Whether a colour can be drawn on the image: 0 to draw, 1 to skip silently, else the failure.
uint32_t colourCheck(const char* routine, const tKRT_Image& image, uint32_t colour, bool& skip)
{
    skip = false;
    switch (image.uiType) {
    case KRT_PALETTED:
        return 0; // the value is the colour-map index, whatever it is
    case KRT_BGRX32:
        skip = colour > 7;
        return 0;
    case KRT_RGB24:
    case KRT_YUV422:
        return colour > 7 ? fail(routine, kBadParameter, "Unrecognised colour") : 0;
    default:
        return fail(routine, kBadFormat, "Unknown or unsupported pixel format");
    }
}

// Writes one pixel of a checked image in a checked colour; y counts from the last line. Positions outside the
// image or past the lines its buffer holds are left alone.
void putPixel(tKRT_Image& image, uint32_t colour, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= int64_t(image.uiWidth) || y >= int64_t(image.uiHeight))
        return;
    const uint64_t line = image.uiHeight - 1 - uint64_t(y);
    if (line >= image.uiStripLines)
        return;
    uint8_t* p = image.pData + line * image.uiBytesPerLine;
    switch (image.uiType) {
    case KRT_PALETTED:
        p[x] = uint8_t(colour);
        break;
    case KRT_RGB24:
        std::memcpy(p + 3 * x, kRgb[colour], 3);
        break;
    case KRT_BGRX32:
        p[4 * x] = kRgb[colour][2];
        p[4 * x + 1] = kRgb[colour][1];
        p[4 * x + 2] = kRgb[colour][0];
        break;
    case KRT_YUV422: {
        // The whole pair; the lone last pixel of an odd line has only its luminance and U.
        const uint8_t pair[4] = {kYuv[colour][0], kYuv[colour][1], kYuv[colour][0], kYuv[colour][2]};
        const uint64_t at = 2 * uint64_t(x & ~int64_t(1));
        std::memcpy(p + at, pair, std::min<uint64_t>(4, 2 * uint64_t(image.uiWidth) - at));
        break;
    }
    default:
        break;
    }
}

// Checks image and colour, then draws pixels through plot(image, colour); 0 or the failure.
template <class Plot> uint32_t drawChecked(const char* routine, uint32_t handle, uint32_t colour, Plot plot)
{
    tKRT_Image* image = nullptr;
    if (uint32_t st = drawable(routine, handle, image))
        return st;
    bool skip = false;
    if (uint32_t st = colourCheck(routine, *image, colour, skip))
        return st;
    const krt::WrittenInPlace written(handle);
    if (!skip)
        plot(*image, colour);
    return 0;
}

// The span [from, to] cut to [0, limit - 1]; empty when from > to afterwards.
void clip(int64_t& from, int64_t& to, uint32_t limit)
{
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, int64_t(limit) - 1);
}

// ---- Test pattern ----------------------------------------------------------------------------------------

krt::StripState g_pattern;

uint32_t patternOneStrip(tKRT_Image& image)
{
    static const char* const kName = "KRT_test_pattern_1_strip";
    uint32_t bytes = 0;
    switch (image.uiDepth) {
    case 8:
        bytes = 1;
        break;
    case 15:
    case 16:
        bytes = 2;
        break;
    case 24:
        bytes = 3;
        break;
    case 32:
        bytes = 4;
        break;
    default:
        return fail(kName, kUnsupported, "Unsupported image format");
    }
    // A Bayer mosaic has the depth of the colour image it stands for, but its lines hold one byte a
    // pixel: the pattern takes the line's own pixel size.
    if (image.uiType == KRT_RGGB32)
        bytes = 1;
    if (uint32_t viewSt = krt::checkView(kName, image, krt::Extent::Strip))
        return viewSt;
    for (uint32_t line = 0; line < image.uiStripLines; ++line) {
        uint8_t* p = image.pData + size_t(line) * image.uiBytesPerLine;
        for (uint32_t x = 0; x < image.uiWidth; ++x, p += bytes) {
            if (bytes == 4) {
                static const uint8_t kWord[4] = {0xAA, 0x55, 0xAA, 0x55};
                std::memcpy(p, kWord, 4);
            } else {
                std::memset(p, int(x & 0xFF), bytes);
            }
        }
    }
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_DrawPixel(uint32_t hImage, uint32_t uiColour, int32_t iX, int32_t iY)
{
    return drawChecked("KRT_DrawPixel", hImage, uiColour,
                       [&](tKRT_Image& image, uint32_t colour) { putPixel(image, colour, iX, iY); });
}

KRT_API uint32_t KRT_DrawLine(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                              uint32_t uiColour, uint32_t, uint32_t)
{
    static const char* const kName = "KRT_DrawLine";
    tKRT_Image* image = nullptr;
    if (uint32_t st = drawable(kName, hImage, image))
        return st;
    const uint16_t type = image->uiType;
    if (type != KRT_PALETTED && type != KRT_RGB24 && type != KRT_BGRX32 && type != KRT_YUV422)
        return fail(kName, kBadFormat, "Unknown or unsupported pixel format");
    if (type != KRT_PALETTED && uiColour > 7)
        return fail(kName, kBadParameter, "Unrecognised colour");
    const krt::WrittenInPlace written(hImage);
    int64_t from = 0, to = 0;
    if (iX1 == iX2) {
        from = iY1, to = iY2; // nothing when the second end lies below the first
        clip(from, to, image->uiHeight);
        for (int64_t y = from; y <= to; ++y)
            putPixel(*image, uiColour, iX1, y);
    } else if (iY1 == iY2) {
        from = iX1, to = iX2;
        clip(from, to, image->uiWidth);
        for (int64_t x = from; x <= to; ++x)
            putPixel(*image, uiColour, x, iY1);
    } else if (type == KRT_YUV422) {
        return fail(kName, kBadParameter, "Diagonal lines not spupported :-(");
    }
    return 0;
}

KRT_API uint32_t KRT_DrawBox(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                             uint32_t uiColour, uint32_t, uint32_t)
{
    KRT_DrawLine(hImage, iX1, iY1, iX2, iY1, uiColour, 0, 0);
    KRT_DrawLine(hImage, iX2, iY1, iX2, iY2, uiColour, 0, 0);
    KRT_DrawLine(hImage, iX1, iY2, iX2, iY2, uiColour, 0, 0);
    KRT_DrawLine(hImage, iX1, iY1, iX1, iY2, uiColour, 0, 0);
    return 0;
}

KRT_API uint32_t KRT_DrawBoxFill(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                                 uint32_t uiColour, uint32_t)
{
    // Rows outside the image draw nothing; the first failing row ends the fill (all would fail alike).
    const tKRT_Image* image = krt::record(hImage);
    const int64_t last = image ? std::min<int64_t>(iY2, image->uiHeight) : iY2;
    for (int64_t y = std::max<int64_t>(iY1, 0); y < last; ++y)
        if (KRT_DrawLine(hImage, iX1, int32_t(y), iX2, int32_t(y), uiColour, 0, 0))
            break;
    return 0;
}

KRT_API uint32_t KRT_DrawCircle(uint32_t hImage, int32_t iCentreX, int32_t iCentreY, uint32_t uiRadius,
                                uint32_t uiColour)
{
    static const char* const kName = "KRT_DrawCircle";
    const tKRT_Image* described = krt::record(hImage);
    if (!described)
        return fail(kName, status(KRT_ERR_CORRUPT_IMAGE), "Image is corrupt");
    const uint16_t type = described->uiType;
    if (type != KRT_PALETTED && type != KRT_BGRX32 && type != KRT_YUV422)
        return fail(kName, kUnsupported | type, "Unsupported image format");
    if (uiRadius > 288)
        return fail(kName, kUnsupported | (uiRadius & 0xFFFFu), "Radius too large for optimised function");
    // A colour that cannot be drawn is reported once, and the result stays 0.
    drawChecked(kName, hImage, uiColour, [&](tKRT_Image& image, uint32_t colour) {
        const int64_t cx = iCentreX, cy = iCentreY, r2 = int64_t(uiRadius) * uiRadius;
        std::vector<std::pair<int64_t, int64_t>> quarter;
        int64_t x = 0, y = uiRadius;
        auto sq = [](int64_t v) { return v * v; };
        do {
            quarter.emplace_back(x, y);
            putPixel(image, colour, cx + x, cy + y);
            const int64_t e1 = sq(x + 1) + sq(y) - r2, e2 = sq(x + 1) + sq(y - 1) - r2,
                          e3 = sq(x) + sq(y - 1) - r2;
            const int64_t a1 = e1 < 0 ? -e1 : e1, a2 = e2 < 0 ? -e2 : e2, a3 = e3 < 0 ? -e3 : e3;
            if (e1 == 0 || (e2 != 0 && e3 != 0 && a1 <= a2 && a1 <= a3)) {
                ++x;
            } else if (e2 == 0 || (e3 != 0 && a2 <= a1 && a2 <= a3)) {
                ++x, --y;
            } else {
                --y;
            }
        } while (y != 0);
        quarter.emplace_back(x, 0);
        putPixel(image, colour, cx + x, cy);
        for (const auto& [px, py] : quarter) {
            putPixel(image, colour, cx + px, cy - py);
            putPixel(image, colour, cx - px, cy - py);
            putPixel(image, colour, cx - px, cy + py);
        }
    });
    return 0;
}

KRT_API uint32_t KRT_ImageMake(uint32_t hImage, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiType,
                               uint32_t uiColour)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        // A picture the image cannot be given leaves it as it was.
        krt::DescriptionGuard guard(krt::record(hImage));
        if (uint32_t st = KRT_image_set_parameter(hImage, KRT_PARAM_TYPE, uiType & 0xFFFFu))
            return st;
        KRT_image_set_parameter(hImage, KRT_PARAM_WIDTH, uiWidth);
        KRT_image_set_parameter(hImage, KRT_PARAM_HEIGHT, uiHeight);
        KRT_image_set_parameter(hImage, KRT_PARAM_STRIP_LINES, uiHeight);
        if (uint32_t st = KRT_image_check(hImage))
            return st;
        if (uint32_t st = krt::freshStrip(hImage))
            return st;
        guard.done();
        if (uiWidth == 0 || uiHeight == 0)
            return 0;
        // Every pixel in the colour: the first line pixel by pixel, the others as its copies. A colour or
        // type that cannot be drawn is reported, and the image stays made.
        drawChecked("KRT_DrawPixel", hImage, uiColour, [&](tKRT_Image& image, uint32_t colour) {
            for (uint32_t x = 0; x < image.uiWidth; ++x)
                putPixel(image, colour, x, image.uiHeight - 1);
            for (uint32_t line = 1; line < image.uiHeight; ++line)
                std::memcpy(image.pData + size_t(line) * image.uiBytesPerLine, image.pData,
                            image.uiBytesPerLine);
        });
        return 0;
    });
}

KRT_API uint32_t KRT_test_pattern(uint32_t hImage, uint32_t uiMode)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        static const char* const kName = "KRT_test_pattern";
        if (uint32_t st = KRT_image_check(hImage))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& image = *krt::record(hImage);
        if (uint32_t st = krt::requireHeldPicture(kName, image))
            return st;
        return krt::runStrips(
            kName, g_pattern, {hImage}, image, uiMode, [] { return 0u; },
            [&] { return patternOneStrip(image); });
    });
}

} // extern "C"
