// Drawing: pixels, lines, boxes, circles, fonts, text with its background modes, time stamps, filled images
// and the test pattern.
#include "krt_draw.h"
#include "krt_process.h"
#include "krt_test_support.h"

#include <vh_testing.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <utility>

using krttest::KrtTest;
using krttest::reported;
using krttest::reports;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBadParameter = 0x10030000u;
constexpr uint32_t kUnsupported = 0x10070000u;

class Draw : public KrtTest {
protected:
    // Bytes of pixel x in data line `line` (n bytes).
    Bytes at(uint32_t img, uint32_t x, uint32_t line, uint32_t n)
    {
        const uint8_t* p = data(img) + line * KRT_get_bytes_per_line(img) + x * n;
        return Bytes(p, p + n);
    }
    Bytes all(uint32_t img)
    {
        return Bytes(data(img), data(img) + KRT_image_get_parameter(img, KRT_PARAM_TOTAL_BYTES));
    }
    // The positions (x, line) of a Y8 or paletted buffer whose byte is not 0.
    std::set<std::pair<uint32_t, uint32_t>> set(uint32_t img)
    {
        std::set<std::pair<uint32_t, uint32_t>> s;
        for (uint32_t line = 0; line < KRT_get_lines_this_strip(img); ++line)
            for (uint32_t x = 0; x < KRT_get_width(img); ++x)
                if (at(img, x, line, 1)[0])
                    s.emplace(x, line);
        return s;
    }
};

TEST_F(Draw, PixelByType)
{
    // Pixel (0, 0) lies in the last line of the data.
    const uint32_t rgb = makeImage(KRT_RGB24, 4, 3, 4);
    EXPECT_EQ(0u, KRT_DrawPixel(rgb, 4, 0, 0));
    EXPECT_EQ((Bytes{240, 0, 0}), at(rgb, 0, 2, 3));
    EXPECT_EQ(0u, KRT_DrawPixel(rgb, 3, 3, 2));
    EXPECT_EQ((Bytes{0, 240, 240}), at(rgb, 3, 0, 3));

    // BGRX32: blue, green, red, the fourth byte left alone.
    const uint32_t bgrx = makeImage(KRT_BGRX32, 2, 2);
    data(bgrx)[4 + 3] = 0x5A;
    EXPECT_EQ(0u, KRT_DrawPixel(bgrx, 6, 1, 1));
    EXPECT_EQ((Bytes{0, 240, 240, 0x5A}), at(bgrx, 1, 0, 4));

    // YUV 4:2:2: the whole pair that holds the pixel.
    const uint32_t yuv = makeImage(KRT_YUV422, 8, 1);
    EXPECT_EQ(0u, KRT_DrawPixel(yuv, 2, 5, 0));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x95, 0x48, 0x95, 0x3A, 0, 0, 0, 0}), all(yuv));

    // Paletted: the colour value is the index, whatever it is.
    const uint32_t pal = makeImage(KRT_PALETTED, 3, 2);
    EXPECT_EQ(0u, KRT_DrawPixel(pal, 200, 2, 1));
    EXPECT_EQ(200u, at(pal, 2, 0, 1)[0]);
}

TEST_F(Draw, PixelColoursAndTypes)
{
    const uint32_t rgb = makeImage(KRT_RGB24, 2, 2);
    EXPECT_EQ(kBadParameter, KRT_DrawPixel(rgb, 8, 0, 0));
    EXPECT_TRUE(reported("KRT_DrawPixel", kBadParameter, "Unrecognised colour"));
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 2);
    EXPECT_EQ(kBadParameter, KRT_DrawPixel(yuv, 8, 0, 0));
    // BGRX32 ignores a colour above 7.
    const uint32_t bgrx = makeImage(KRT_BGRX32, 2, 2);
    EXPECT_EQ(0u, KRT_DrawPixel(bgrx, 8, 0, 0));
    EXPECT_EQ(Bytes(16, 0), all(bgrx));
    const uint32_t y8 = makeImage(KRT_Y8, 2, 2);
    EXPECT_EQ(0x10030001u, KRT_DrawPixel(y8, 1, 0, 0));
    EXPECT_TRUE(reported("KRT_DrawPixel", 0x10030001u, "Unknown or unsupported pixel format"));
    // An image without data.
    const uint32_t empty = KRT_image_create();
    KRT_image_set_parameter(empty, KRT_PARAM_TYPE, KRT_RGB24);
    KRT_image_set_parameter(empty, KRT_PARAM_WIDTH, 2);
    KRT_image_set_parameter(empty, KRT_PARAM_HEIGHT, 2);
    EXPECT_EQ(0x10050000u, KRT_DrawPixel(empty, 1, 0, 0));
}

TEST_F(Draw, PixelsOutsideTheImageAreNotWritten)
{
    // Odd-width YUV: the lone last pixel has its luminance and U only; the padding stays.
    const uint32_t yuv = makeImage(KRT_YUV422, 3, 2, 8);
    EXPECT_EQ(0u, KRT_DrawPixel(yuv, 7, 2, 0));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0xFF, 0x80, 0, 0}), at(yuv, 0, 1, 8));
    const Bytes before = all(yuv);
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT32_MIN, INT32_MAX}};
    for (const auto& p : outside)
        EXPECT_EQ(0u, KRT_DrawPixel(yuv, 7, p[0], p[1]));
    EXPECT_EQ(before, all(yuv));
    // A buffer that holds fewer lines than the image: the lines it does not hold are skipped.
    const uint32_t strip = makeImage(KRT_PALETTED, 4, 6, 1, 2);
    for (int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(0u, KRT_DrawPixel(strip, 9, 1, y));
    EXPECT_EQ((std::set<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 1}}), set(strip));
}

TEST_F(Draw, Lines)
{
    const uint32_t pal = makeImage(KRT_PALETTED, 6, 5);
    // Second end before the first: nothing.
    EXPECT_EQ(0u, KRT_DrawLine(pal, 3, 2, 1, 2, 5, 0, 0));
    EXPECT_EQ(0u, KRT_DrawLine(pal, 1, 3, 1, 1, 5, 0, 0));
    EXPECT_TRUE(set(pal).empty());
    // Horizontal and vertical, both ends included; diagonal draws nothing on paletted images.
    EXPECT_EQ(0u, KRT_DrawLine(pal, 1, 2, 3, 2, 5, 0, 0));
    EXPECT_EQ(0u, KRT_DrawLine(pal, 5, 0, 5, 1, 5, 0, 0));
    EXPECT_EQ(0u, KRT_DrawLine(pal, 0, 0, 2, 2, 5, 0, 0));
    EXPECT_EQ((std::set<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 2}, {3, 2}, {5, 4}, {5, 3}}), set(pal));
    // Lines reaching past the image are cut at its edges.
    const uint32_t big = makeImage(KRT_PALETTED, 4, 3);
    EXPECT_EQ(0u, KRT_DrawLine(big, -100, 1, INT32_MAX, 1, 1, 0, 0));
    EXPECT_EQ(0u, KRT_DrawLine(big, 2, INT32_MIN, 2, 100, 1, 0, 0));
    EXPECT_EQ((std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {2, 0}, {2, 2}}),
              set(big));

    const uint32_t yuv = makeImage(KRT_YUV422, 4, 4);
    EXPECT_EQ(kBadParameter, KRT_DrawLine(yuv, 1, 1, 3, 3, 1, 0, 0));
    EXPECT_TRUE(reported("KRT_DrawLine", kBadParameter, "Diagonal lines not spupported :-("));
    EXPECT_EQ(kBadParameter, KRT_DrawLine(yuv, 1, 1, 3, 1, 8, 0, 0));
    const uint32_t bgrx = makeImage(KRT_BGRX32, 4, 4);
    EXPECT_EQ(kBadParameter, KRT_DrawLine(bgrx, 1, 1, 3, 1, 8, 0, 0));
    EXPECT_EQ(0u, KRT_DrawLine(bgrx, 1, 1, 3, 3, 1, 0, 0));
    EXPECT_EQ(Bytes(64, 0), all(bgrx));
    const uint32_t y16 = makeImage(KRT_Y16, 4, 4);
    EXPECT_EQ(0x10030001u, KRT_DrawLine(y16, 1, 1, 3, 1, 1, 0, 0));
}

TEST_F(Draw, Boxes)
{
    const uint32_t pal = makeImage(KRT_PALETTED, 7, 7);
    EXPECT_EQ(0u, KRT_DrawBoxFill(pal, 1, 2, 3, 5, 1, 0));
    std::set<std::pair<uint32_t, uint32_t>> rows;
    for (uint32_t y = 2; y <= 4; ++y)
        for (uint32_t x = 1; x <= 3; ++x)
            rows.emplace(x, 6 - y);
    EXPECT_EQ(rows, set(pal));
    // y2 not above y1: nothing; failures are not passed on.
    const uint32_t other = makeImage(KRT_PALETTED, 7, 7);
    EXPECT_EQ(0u, KRT_DrawBoxFill(other, 1, 5, 3, 5, 1, 0));
    EXPECT_TRUE(set(other).empty());
    const uint32_t y8 = makeImage(KRT_Y8, 4, 4);
    EXPECT_EQ(0u, KRT_DrawBoxFill(y8, 0, 0, 3, 3, 1, 0));
    EXPECT_EQ(0u, KRT_DrawBox(y8, 0, 0, 3, 3, 1, 0, 0));

    const uint32_t box = makeImage(KRT_PALETTED, 5, 5);
    EXPECT_EQ(0u, KRT_DrawBox(box, 1, 1, 3, 4, 2, 0, 0));
    std::set<std::pair<uint32_t, uint32_t>> sides;
    for (uint32_t x = 1; x <= 3; ++x)
        sides.emplace(x, 4 - 1), sides.emplace(x, 4 - 4);
    for (uint32_t y = 1; y <= 4; ++y)
        sides.emplace(1, 4 - y), sides.emplace(3, 4 - y);
    EXPECT_EQ(sides, set(box));
}

TEST_F(Draw, Circles)
{
    const uint32_t pal = makeImage(KRT_PALETTED, 9, 9);
    EXPECT_EQ(0u, KRT_DrawCircle(pal, 4, 4, 0, 1));
    EXPECT_EQ((std::set<std::pair<uint32_t, uint32_t>>{{3, 4}, {4, 4}, {5, 4}}), set(pal));

    // Every pixel of a larger circle lies within a pixel of the radius, the outline is symmetric and closed.
    const uint32_t r = 40, side = 2 * r + 5;
    const uint32_t ring = makeImage(KRT_PALETTED, side, side);
    EXPECT_EQ(0u, KRT_DrawCircle(ring, r + 2, r + 2, r, 3));
    const auto pixels = set(ring);
    EXPECT_GT(pixels.size(), 4 * r);
    for (const auto& [x, line] : pixels) {
        const int dx = int(x) - int(r + 2), dy = int(side - 1 - line) - int(r + 2);
        EXPECT_LE(std::fabs(std::hypot(dx, dy) - r), 1.0) << dx << ',' << dy;
        EXPECT_TRUE(pixels.count({uint32_t(int(r + 2) - dx), line})) << "mirror of " << dx << ',' << dy;
        EXPECT_TRUE(pixels.count({x, uint32_t(int(side - 1 - r - 2) + dy)}));
    }
    for (const auto& p :
         {std::pair<uint32_t, uint32_t>{r + 2, side - 3}, {r + 2, 2}, {2, r + 2}, {2 * r + 2, r + 2}})
        EXPECT_TRUE(pixels.count(p));

    // Part of the circle outside the image; YUV and BGRX32 draw too.
    const uint32_t yuv = makeImage(KRT_YUV422, 10, 10);
    EXPECT_EQ(0u, KRT_DrawCircle(yuv, 0, 0, 200, 7));
    EXPECT_EQ(0u, KRT_DrawCircle(yuv, 0, 0, 5, 7));
    EXPECT_EQ((Bytes{0xFF, 0x80, 0xFF, 0x80}), at(yuv, 2, 9, 4)); // (5, 0) and its partner
    const uint32_t bgrx = makeImage(KRT_BGRX32, 10, 10);
    EXPECT_EQ(0u, KRT_DrawCircle(bgrx, 5, 5, 2, 4));
    EXPECT_EQ((Bytes{0, 0, 240, 0}), at(bgrx, 5, 2, 4));

    const uint32_t rgb = makeImage(KRT_RGB24, 4, 4);
    EXPECT_EQ(0x10070007u, KRT_DrawCircle(rgb, 1, 1, 1, 1));
    EXPECT_TRUE(reported("KRT_DrawCircle", 0x10070007u, "Unsupported image format"));
    EXPECT_EQ(0x10070121u, KRT_DrawCircle(pal, 4, 4, 289, 1));
    EXPECT_TRUE(reported("KRT_DrawCircle", 0x10070121u, "Radius too large for optimised function"));
    EXPECT_EQ(0u, KRT_DrawCircle(pal, 4, 4, 288, 1));
    // A colour that cannot be drawn is reported; the result stays 0.
    reports().clear();
    EXPECT_EQ(0u, KRT_DrawCircle(yuv, 4, 4, 2, 9));
    EXPECT_TRUE(reported("KRT_DrawCircle", kBadParameter, "Unrecognised colour"));
}

TEST_F(Draw, Fonts)
{
    const struct {
        uint32_t height, width, bytes;
    } sizes[] = {{7, 7, 7}, {14, 9, 28}, {19, 15, 38}};
    for (uint32_t n = 0; n < 3; ++n) {
        const tKRT_Font* font = nullptr;
        ASSERT_EQ(0u, KRT_draw_get_ptr(n, &font));
        EXPECT_EQ(sizes[n].height, font->uiHeight);
        EXPECT_EQ(sizes[n].width, font->uiWidth);
        EXPECT_EQ(sizes[n].bytes, font->uiBytesPerGlyph);
        // Blank controls; every capital and digit has ink, no ink past the width.
        const uint32_t rowBytes = font->uiBytesPerGlyph / font->uiHeight;
        for (uint32_t code = 0; code < 128; ++code) {
            uint32_t inkBits = 0;
            for (uint32_t row = 0; row < font->uiHeight; ++row) {
                uint32_t bits = 0;
                for (uint32_t b = 0; b < rowBytes; ++b)
                    bits = bits << 8 | font->pucGlyphs[code * font->uiBytesPerGlyph + row * rowBytes + b];
                inkBits |= bits;
                EXPECT_EQ(0u, bits & ((1u << (8 * rowBytes - font->uiWidth)) - 1)) << n << ' ' << code;
            }
            if (code < 32 || code == ' ' || code == 127) {
                EXPECT_EQ(0u, inkBits) << n << ' ' << code;
            }
            if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
                EXPECT_NE(0u, inkBits) << n << ' ' << code;
            }
        }
    }
    const tKRT_Font* font0 = nullptr;
    KRT_draw_get_ptr(0, &font0);
    EXPECT_EQ((Bytes{0x00, 0x10, 0x28, 0x7C, 0x44, 0x44, 0x00}),
              Bytes(font0->pucGlyphs + 'A' * 7, font0->pucGlyphs + 'A' * 7 + 7));
    const tKRT_Font* none = nullptr;
    EXPECT_EQ(0x10070003u, KRT_draw_get_ptr(3, &none));
    EXPECT_TRUE(reported("KRT_draw_get_ptr", 0x10070003u, "Unknown data type"));
    EXPECT_EQ(nullptr, none);
}

TEST_F(Draw, TextPlacementRefusals)
{
    const uint32_t w = 40, h = 20;
    const uint32_t img = makeImage(KRT_RGB24, w, h);
    const struct {
        uint32_t x, y, mode, colour, status;
        const char* message;
    } cases[] = {
        {0, 1, 1, 0, kUnsupported, "Trying to draw text too far left"},
        {w - 20, 1, 1, 0, 0, ""},
        {w - 19, 1, 1, 0, kUnsupported, "Trying to draw text too far right"},
        {1, 0, 1, 0, kUnsupported, "Trying to draw text too high"},
        {1, h - 6, 1, 0, 0, ""},
        {1, h - 5, 1, 0, kUnsupported, "Trying to draw text too low"},
        {1, 1, 0, 0, kUnsupported, "Invalid background mode"},
        {1, 1, 5, 0, 0x10070005u, "Invalid background mode"},
        {1, 1, 1, 16, 0x10070010u, "Unrecognised colour"},
    };
    for (const auto& c : cases) {
        reports().clear();
        EXPECT_EQ(c.status, KRT_draw_text(img, "abc", 0, c.x, c.y, c.mode, c.colour)) << c.x << ',' << c.y;
        if (c.status) {
            EXPECT_TRUE(reported("KRT_draw_text", c.status, c.message)) << c.message;
        }
    }
    EXPECT_EQ(0x10070009u, KRT_draw_text(img, "abc", 9, 1, 1, 1, 1));
    EXPECT_EQ(0x10050000u, KRT_draw_text(99, "abc", 0, 1, 1, 1, 1));
    EXPECT_TRUE(reported("KRT_draw_text", 0x10050000u, "Image is corrupt"));
    EXPECT_EQ(0u, KRT_draw_text(img, "", 0, 1, 1, 1, 1));
    // Too wide for the image in any place.
    EXPECT_EQ(kUnsupported, KRT_draw_text(img, "abcdefgh", 1, 1, 1, 1, 1));
}

TEST_F(Draw, TextInkAndBackgroundModes)
{
    // 'A' of font 0 at the top left of a grey RGB24 image: ink in white, the rest of the cell by the mode;
    // beyond the cell nothing changes.
    const uint8_t grey = 100;
    const struct {
        uint32_t mode;
        uint8_t background;
    } modes[] = {{1, 0x80 | (grey >> 1)}, {2, 0}, {3, grey >> 1}, {4, grey}};
    for (const auto& m : modes) {
        const uint32_t img = makeImage(KRT_RGB24, 12, 9, 4);
        for (uint32_t line = 0; line < 9; ++line)
            std::memset(data(img) + line * KRT_get_bytes_per_line(img), grey, 36);
        ASSERT_EQ(0u, KRT_draw_text(img, "A", 0, 2, 2, m.mode, 15));
        const Bytes white{255, 255, 255}, back(3, m.background), untouched(3, grey);
        EXPECT_EQ(untouched, at(img, 0, 1, 3));
        EXPECT_EQ(untouched, at(img, 1, 0, 3));
        EXPECT_EQ(back, at(img, 1, 1, 3)) << m.mode;
        EXPECT_EQ(white, at(img, 4, 2, 3)) << m.mode; // row 1, column 3 of the glyph
        EXPECT_EQ(white, at(img, 2, 4, 3));           // row 3, column 1
        EXPECT_EQ(back, at(img, 7, 7, 3));            // last row and column of the cell
        EXPECT_EQ(untouched, at(img, 8, 1, 3));       // the crop's even column past the cell
        EXPECT_EQ(untouched, at(img, 1, 8, 3));
    }
    // Codes past 127 show as background.
    const uint32_t img = makeImage(KRT_RGB24, 8, 7);
    ASSERT_EQ(0u, KRT_draw_text(img, "\xC4", 0, 1, 1, 2, 15));
    EXPECT_EQ(Bytes(8 * 7 * 3, 0), all(img));
}

TEST_F(Draw, TextOnOtherTypes)
{
    // Y8: the white ink shows as 255, on YUV and BGRX32 the luminance of white and the blue byte change.
    const uint32_t y8 = makeImage(KRT_Y8, 16, 9, 4);
    ASSERT_EQ(0u, KRT_draw_text(y8, "A", 0, 1, 1, 4, 15));
    EXPECT_EQ(255u, at(y8, 3, 1, 1)[0]);
    EXPECT_EQ(0u, at(y8, 0, 0, 1)[0]);
    const uint32_t yuv = makeImage(KRT_YUV422, 16, 9, 4);
    ASSERT_EQ(0u, KRT_draw_text(yuv, "I", 0, 1, 1, 4, 15));
    EXPECT_GE(at(yuv, 3, 1, 2)[0], 250u); // top row of 'I' in the small font spans the cell
    EXPECT_EQ(0u, at(yuv, 3, 7, 2)[0]);
    const uint32_t bgrx = makeImage(KRT_BGRX32, 16, 9, 4);
    ASSERT_EQ(0u, KRT_draw_text(bgrx, "A", 0, 3, 2, 4, 9));
    EXPECT_EQ((Bytes{255, 0, 0, 0}), at(bgrx, 5, 2, 4)); // the fourth byte keeps its value
    // A type the dispatcher does not turn into RGB24 takes no text and keeps its pixels.
    const uint32_t pal = makeImage(KRT_PALETTED, 16, 9, 4);
    data(pal)[0] = 7;
    const Bytes before = all(pal);
    EXPECT_EQ(kUnsupported, KRT_draw_text(pal, "A", 0, 1, 1, 2, 15));
    EXPECT_EQ(before, all(pal));
    // Bottom-left placement: the same text one line lower in the data than rows counted from the top.
    const uint32_t a = makeImage(KRT_RGB24, 20, 16), b = makeImage(KRT_RGB24, 20, 16);
    ASSERT_EQ(0u, KRT_DrawText(a, "Hi", 0, 2, 3, 1, 12));
    ASSERT_EQ(0u, KRT_draw_text(b, "Hi", 0, 3, 16 - 7 - 3 + 1, 1, 12));
    EXPECT_EQ(all(b), all(a));
    EXPECT_EQ(kUnsupported, KRT_DrawText(a, "Hi", 0, -1, 0, 1, 12));
    EXPECT_TRUE(reported("KRT_draw_text", kUnsupported, "Trying to draw text too far left"));
    EXPECT_EQ(kUnsupported, KRT_DrawText(a, "Hi", 0, 0, 10, 1, 12));
    EXPECT_TRUE(reported("KRT_draw_text", kUnsupported, "Trying to draw text too high"));
}

// The stamp text for a moment, as the time-stamp function forms it.
std::string stampText(time_t t, bool blank)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %2d%s%02d", local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_mday, months[local.tm_mon], local.tm_year % 100);
    if (blank && local.tm_sec % 2 == 0)
        text[2] = text[5] = ' ';
    return text;
}

TEST_F(Draw, TimeStampBlinksOnEvenSeconds)
{
    // A stamp taken inside one second equals that second's text; run until both parities were seen.
    std::set<int> parities;
    for (int attempt = 0; attempt < 400 && parities.size() < 2; ++attempt) {
        const uint32_t stamp = makeImage(KRT_RGB24, 130, 10), text = makeImage(KRT_RGB24, 130, 10);
        const time_t before = std::time(nullptr);
        ASSERT_EQ(0u, KRT_draw_timestamp(stamp, 0, 2, 2, 1 | KRT_TEXT_BLINK, 7));
        if (std::time(nullptr) != before)
            continue;
        const std::string expected = stampText(before, true);
        ASSERT_EQ(16u, expected.size());
        ASSERT_EQ(0u, KRT_draw_text(text, expected.c_str(), 0, 2, 2, 1, 7));
        EXPECT_EQ(all(text), all(stamp)) << expected;
        parities.insert(int(before % 2));
        KRT_image_destroy(stamp);
        KRT_image_destroy(text);
        struct timespec pause {
            0, 100000000
        };
        nanosleep(&pause, nullptr);
    }
    EXPECT_EQ(2u, parities.size());
    // Without the blink bit the colons stay.
    const uint32_t img = makeImage(KRT_RGB24, 20, 10);
    EXPECT_EQ(kUnsupported, KRT_draw_timestamp(img, 0, 1, 1, 1, 7));
    EXPECT_TRUE(reported("KRT_draw_text", kUnsupported, "Trying to draw text too far right"));
}

TEST_F(Draw, ImageMake)
{
    const uint32_t rgb = KRT_image_create();
    ASSERT_EQ(0u, KRT_ImageMake(rgb, 5, 3, KRT_RGB24 | 0x30000u, 6));
    EXPECT_EQ(uint32_t(KRT_RGB24), KRT_image_get_parameter(rgb, KRT_PARAM_TYPE));
    for (uint32_t line = 0; line < 3; ++line)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ((Bytes{240, 240, 0}), at(rgb, x, line, 3));
    const uint32_t yuv = KRT_image_create();
    ASSERT_EQ(0u, KRT_ImageMake(yuv, 3, 2, KRT_YUV422, 4));
    EXPECT_EQ((Bytes{0x56, 0x64, 0x56, 0xD4, 0x56, 0x64}), at(yuv, 0, 1, 6));
    // A type that cannot be drawn: the image is made, the pixels' failure reported.
    const uint32_t y8 = KRT_image_create();
    EXPECT_EQ(0u, KRT_ImageMake(y8, 4, 4, KRT_Y8, 1));
    EXPECT_TRUE(reported("KRT_DrawPixel", 0x10030001u, "Unknown or unsupported pixel format"));
    EXPECT_NE(nullptr, data(y8));
    // The check's failure and an unknown handle come back (an image without data is not made).
    const uint32_t big = KRT_image_create();
    EXPECT_EQ(0x10050000u, KRT_ImageMake(big, 70000, 2, KRT_RGB24, 1));
    EXPECT_NE(0u, KRT_ImageMake(4000, 4, 4, KRT_RGB24, 1));
    // A caller's fixed buffer is not outgrown.
    const uint32_t fixed = makeImage(KRT_RGB24, 4, 4);
    KRT_image_set_flags(fixed, KRT_FLAG_LOCKED, 1);
    EXPECT_NE(0u, KRT_ImageMake(fixed, 8, 8, KRT_RGB24, 1));
    EXPECT_EQ(0u, KRT_ImageMake(fixed, 4, 2, KRT_RGB24, 1));
    KRT_image_set_flags(fixed, KRT_FLAG_LOCKED, 0);
}

TEST_F(Draw, TestPattern)
{
    const struct {
        uint32_t type;
        Bytes line;
    } cases[] = {
        {KRT_Y8, {0, 1, 2, 0}},
        {KRT_RGB16, {0, 0, 1, 1, 2, 2, 0, 0}},
        {KRT_RGB24, {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0}},
        {KRT_BGRX32, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
    };
    for (const auto& c : cases) {
        const uint32_t img = makeImage(c.type, 3, 2, 4);
        ASSERT_EQ(0u, KRT_test_pattern(img, KRT_STRIP_PROCESS));
        EXPECT_EQ(c.line, at(img, 0, 1, uint32_t(c.line.size())));
    }
    // Strip by strip: 5 lines in strips of 2; the last strip holds one line, the buffer's second stays.
    const uint32_t strips = makeImage(KRT_Y8, 300, 5, 1, 2);
    for (int i = 0; i < 3; ++i) {
        std::memset(data(strips), 0xEE, 600);
        ASSERT_EQ(0u, KRT_test_pattern(strips, KRT_STRIP_PROCESS));
        EXPECT_EQ(34u, at(strips, 290, 0, 1)[0]) << i; // x 290 holds 290 modulo 256
        EXPECT_EQ(i < 2 ? 34u : 0xEEu, at(strips, 290, 1, 1)[0]) << i;
    }
    const uint32_t bilevel = makeImage(KRT_BILEVEL, 8, 2);
    EXPECT_EQ(kUnsupported, KRT_test_pattern(bilevel, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_test_pattern_1_strip", kUnsupported, "Unsupported image format"));
}

// Every image type the record accepts: the pattern stays inside each line's pixels (the padding after them
// and the lines below keep what they held) or the type is refused. A Bayer mosaic gets one byte a pixel.
TEST_F(Draw, TestPatternStaysInsideTheLinesOfEveryImageType)
{
    const uint32_t types[] = {KRT_BILEVEL,        KRT_Y8,
                              KRT_PALETTED,       KRT_RGB8,
                              KRT_RGB15,          KRT_RGB16,
                              KRT_RGB24,          KRT_BGR24,
                              KRT_RGBX32,         KRT_BGRX32,
                              KRT_XBGR32,         KRT_YUV422,
                              KRT_CMYK32,         KRT_Y16,
                              KRT_XRGB32,         KRT_RGGB32,
                              KRT_RGGB64,         KRT_JPEG_STAGE_100,
                              KRT_JPEG_STAGE_101, KRT_JPEG_STAGE_102,
                              KRT_JPEG_STAGE_103, KRT_JPEG_STAGE_104,
                              KRT_JPEG_STAGE_106, KRT_HSI};
    for (const uint32_t type : types) {
        for (const uint32_t width : {1u, 5u}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", width " + std::to_string(width));
            const uint32_t img = makeImage(type, width, 3, 4);
            const tKRT_Image& r = *rec(img);
            const uint32_t bpl = r.uiBytesPerLine, pixels = bpl - r.uiPadding;
            std::memset(data(img), 0xEE, r.uiStripBytes);
            const uint32_t st = KRT_test_pattern(img, KRT_STRIP_PROCESS);
            if (st != 0) {
                EXPECT_EQ(kUnsupported, st);
                continue;
            }
            for (uint32_t line = 0; line < 3; ++line)
                for (uint32_t i = pixels; i < bpl; ++i)
                    EXPECT_EQ(0xEE, data(img)[line * bpl + i]) << "line " << line << ", byte " << i;
            if (type == KRT_RGGB32) {
                for (uint32_t x = 0; x < width; ++x)
                    EXPECT_EQ(x, at(img, x, 2, 1)[0]);
            }
        }
    }
}

} // namespace

namespace {

// Reads the lines of text in an image file with tesseract, after ImageMagick softened the pixel steps of the
// enlarged bitmap; gives the lines read, without blanks. Tesseract runs on one thread: its default thread
// pool crawls on a loaded machine.
std::vector<std::string> ocrLines(const std::string& file, const std::string& sigma)
{
    const std::string soft = file + ".png";
    const std::string cmd =
        "convert '" + file + "' -blur 0x" + sigma + " '" + soft + "' && OMP_THREAD_LIMIT=1 tesseract '" +
        soft +
        "' stdout --psm 6 -c tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
        "2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        pclose(pipe);
    }
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            line += c;
        }
    }
    return lines;
}

// Edits (insertions, deletions, replacements) between two texts.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

TEST_F(Draw, TesseractReadsCapitalsAndDigitsInEachFont)
{
    ASSERT_EQ(0, std::system("tesseract --version >/dev/null 2>&1")) << "tesseract-ocr is a test dependency";
    vhtest::ScopedTempDir dir{"krtocr"};
    // Enlargement and softening per font, chosen for text about 30 to 50 pixels high.
    const struct {
        uint32_t factor;
        const char* sigma;
    } views[] = {{6, "3"}, {4, "2.5"}, {2, "2"}};
    const std::vector<std::string> texts{"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789"};
    for (uint32_t font = 0; font < 3; ++font) {
        const tKRT_Font* f = nullptr;
        ASSERT_EQ(0u, KRT_draw_get_ptr(font, &f));
        // Dark text on a light ground, one line of text per two font heights, enlarged by replication.
        const uint32_t margin = f->uiHeight, pitch = 2 * f->uiHeight;
        const uint32_t img = KRT_image_create(), big = KRT_image_create();
        ASSERT_EQ(0u, KRT_ImageMake(img, uint32_t(texts[0].size()) * f->uiWidth + 2 * margin,
                                    uint32_t(texts.size()) * pitch + margin, KRT_RGB24, 7));
        for (size_t i = 0; i < texts.size(); ++i)
            ASSERT_EQ(0u, KRT_draw_text(img, texts[i].c_str(), font, margin + 1,
                                        margin + 1 + uint32_t(i) * pitch, 4, 0));
        ASSERT_EQ(0u, KRT_IP_pixel_rep(img, big, views[font].factor, KRT_STRIP_PROCESS));
        const uint32_t w = KRT_get_width(big), h = KRT_get_height(big), bpl = KRT_get_bytes_per_line(big);
        const std::string file = (dir.path() / ("font" + std::to_string(font) + ".ppm")).string();
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << w << ' ' << h << "\n255\n";
        for (uint32_t line = 0; line < h; ++line)
            out.write(reinterpret_cast<const char*>(data(big) + size_t(line) * bpl), std::streamsize(3 * w));
        out.close();
        // One slip of the reader per line is allowed (OCR models differ between releases), no more.
        const std::vector<std::string> read = ocrLines(file, views[font].sigma);
        ASSERT_EQ(texts.size(), read.size()) << "font " << font;
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_LE(editDistance(texts[i], read[i]), 1u) << "font " << font << " read " << read[i];
        KRT_image_destroy(img);
        KRT_image_destroy(big);
    }
}

} // namespace
