// Text in the built-in fonts with four background modes, and the time stamp drawn as text.
#include "draw_fonts.h"
#include "krt_convert.h"
#include "krt_process.h"
#include "output_guard.h"
#include "strip_protocol.h"
#include "temp_image.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// One background component after the mode: 1 lighten, 2 black, 3 darken, 4 unchanged.
uint8_t background(uint8_t component, uint32_t mode)
{
    switch (mode) {
    case KRT_TEXT_LIGHTEN:
        // Half way towards white (a plain 127 | (c >> 1) would be flat grey whatever the picture).
        return uint8_t(0x80 | (component >> 1));
    case KRT_TEXT_BLACK:
        return 0;
    case KRT_TEXT_DARKEN:
        return uint8_t(component >> 1);
    default:
        return component;
    }
}

// Draws the glyphs into the RGB24 scratch image, which starts at the text's top-left pixel.
void drawGlyphs(tKRT_Image& rgb, const tKRT_Font& font, const char* text, size_t n, uint32_t mode,
                const uint8_t* ink)
{
    const uint32_t rowBytes = font.uiBytesPerGlyph / font.uiHeight;
    for (uint32_t row = 0; row < font.uiHeight && row < rgb.uiStripLines; ++row) {
        uint8_t* line = rgb.pData + size_t(row) * rgb.uiBytesPerLine;
        for (size_t k = 0; k < n; ++k) {
            const auto code = uint8_t(text[k]);
            // Codes past 127 have no glyph: they show as background.
            const uint8_t* bits =
                code < 128 ? font.pucGlyphs + code * font.uiBytesPerGlyph + row * rowBytes : nullptr;
            for (uint32_t p = 0; p < font.uiWidth; ++p) {
                const uint64_t x = k * font.uiWidth + p;
                if (x >= rgb.uiWidth)
                    return;
                uint8_t* px = line + 3 * x;
                if (bits && (bits[p / 8] & (0x80u >> (p % 8))))
                    std::memcpy(px, ink, 3);
                else
                    for (int c = 0; c < 3; ++c)
                        px[c] = background(px[c], mode);
            }
        }
    }
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_draw_get_ptr(uint32_t uiFont, const tKRT_Font** ppsFont)
{
    static const char* const kName = "KRT_draw_get_ptr";
    const tKRT_Font* font = krt::builtinFont(uiFont);
    if (!font)
        return fail(kName, kUnsupported | (uiFont & 0xFFFFu), "Unknown data type");
    if (!ppsFont)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Font pointer is NULL");
    *ppsFont = font;
    return 0;
}

static uint32_t drawText(uint32_t hImage, const char* pszText, uint32_t uiFont, uint32_t uiX, uint32_t uiY,
                         uint32_t uiBackground, uint32_t uiColour)
{
    static const char* const kName = "KRT_draw_text";
    if (uint32_t st = KRT_image_check(hImage))
        return fail(kName, st, "Image is corrupt");
    if (uint32_t st = krt::requireHeldPicture(kName, *krt::record(hImage)))
        return st;
    if (uiBackground < 1 || uiBackground > 4)
        return fail(kName, kUnsupported | (uiBackground & 0xFFFFu), "Invalid background mode");
    if (uiColour > 15)
        return fail(kName, kUnsupported | (uiColour & 0xFFFFu), "Unrecognised colour");
    const tKRT_Font* font = nullptr;
    if (uint32_t st = KRT_draw_get_ptr(uiFont, &font))
        return st;
    if (!pszText)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Text pointer is NULL");
    const tKRT_Image& image = *krt::record(hImage);
    const size_t n = std::strlen(pszText);
    const int64_t textWidth = int64_t(n) * font->uiWidth;
    if (uiX == 0)
        return fail(kName, kUnsupported, "Trying to draw text too far left");
    if (int64_t(uiX) > int64_t(image.uiWidth) - textWidth + 1)
        return fail(kName, kUnsupported, "Trying to draw text too far right");
    if (uiY == 0)
        return fail(kName, kUnsupported, "Trying to draw text too high");
    if (int64_t(uiY) > int64_t(image.uiHeight) - int64_t(font->uiHeight) + 1)
        return fail(kName, kUnsupported, "Trying to draw text too low");
    if (n == 0)
        return 0;

    // The region under the text goes to RGB24 and back, so that text can be drawn on every type the
    // dispatcher converts both ways.
    krt::TempImage region;
    krt::TempImage rgb;
    if (!region.ok() || !rgb.ok())
        return fail(kName, status(KRT_ERR_OUT_OF_HANDLES), "No handle for the scratch images");
    const tKRT_Roi roi{uiX - 1, uiY - 1, uint32_t((textWidth + 1) & ~int64_t(1)), font->uiHeight};
    if (uint32_t st = KRT_IP_crop(hImage, region.handle(), &roi, KRT_STRIP_PROCESS))
        return st;
    if (uint32_t st = KRT_image_convert(region.handle(), rgb.handle(), KRT_RGB24, 0, KRT_STRIP_PROCESS))
        return st;
    if (uint32_t st = KRT_image_check(rgb.handle()))
        return fail(kName, st, "Colour cropped image is corrupt");
    drawGlyphs(*krt::record(rgb.handle()), *font, pszText, n, uiBackground, krt::kStandardColours[uiColour]);
    // Back into the region's own buffer, held as fixed: bytes the conversion does not write (the fourth byte
    // of 32-bit pixels) keep the image's values.
    if (uint32_t st = KRT_image_convert(rgb.handle(), region.handle(), image.uiType, KRT_FLAG_LOCKED,
                                        KRT_STRIP_PROCESS))
        return st;
    return KRT_IP_image_insert(hImage, region.handle(), uiX, uiY);
}

KRT_API uint32_t KRT_draw_text(uint32_t hImage, const char* pszText, uint32_t uiFont, uint32_t uiX,
                               uint32_t uiY, uint32_t uiBackground, uint32_t uiColour)
{
    // The crop makes the image's strip cover it; a later step's refusal (the way back into the image's type)
    // leaves the image described as it was. Only the last step, the insert, writes into it.
    return krt::keepOnRefusal({hImage}, {hImage}, [&] {
        return drawText(hImage, pszText, uiFont, uiX, uiY, uiBackground, uiColour);
    });
}

KRT_API uint32_t KRT_DrawText(uint32_t hImage, const char* pszText, uint32_t uiFont, int32_t iX, int32_t iY,
                              uint32_t uiBackground, uint32_t uiColour)
{
    const tKRT_Font* font = nullptr;
    if (uint32_t st = KRT_draw_get_ptr(uiFont, &font))
        return st;
    // Positions before the first column or row become 0, which the text function refuses with its message.
    auto position = [](int64_t v) { return v < 0 ? 0u : v > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(v); };
    const int64_t height = KRT_get_height(hImage);
    return KRT_draw_text(hImage, pszText, uiFont, position(int64_t(iX) + 1),
                         position(height - int64_t(font->uiHeight) - iY + 1), uiBackground, uiColour);
}

KRT_API uint32_t KRT_draw_timestamp(uint32_t hImage, uint32_t uiFont, uint32_t uiX, uint32_t uiY,
                                    uint32_t uiBackground, uint32_t uiColour)
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Time, blank, day of the month padded with a blank, month, last two digits of the year.
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %2d%s%02d", local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_mday, kMonths[local.tm_mon % 12], (local.tm_year + 1900) % 100);
    if (uiBackground & KRT_TEXT_BLINK) {
        uiBackground &= ~KRT_TEXT_BLINK;
        if (local.tm_sec % 2 == 0)
            text[2] = text[5] = ' ';
    }
    return KRT_draw_text(hImage, text, uiFont, uiX, uiY, uiBackground, uiColour);
}

} // extern "C"
