// Text over the video in the built-in bitmap fonts, drawn as GDI's TextOut would place it.
#include "display_text.h"

#include "draw_fonts.h"

#include <cstring>

namespace krt {

namespace {

constexpr uint32_t kBottom = 1, kCentre = 2, kRight = 4, kItalic = 8, kUnderline = 16, kTransparent = 32;
constexpr uint32_t kBold = 2;

void put(vhgfx::SharedPixels& px, int x, int y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= px.width() || y >= px.height())
        return;
    uint8_t* p = px.data() + px.stride() * size_t(y) + size_t(x) * 4;
    p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0;
}

bool ink(const tKRT_Font& font, uint8_t code, uint32_t row, int column)
{
    if (code >= 128 || column < 0 || uint32_t(column) >= font.uiWidth)
        return false;
    const uint8_t* bits =
        font.pucGlyphs + code * font.uiBytesPerGlyph + row * (font.uiBytesPerGlyph / font.uiHeight);
    return bits[column / 8] & (0x80u >> (column % 8));
}

} // namespace

uint32_t surfaceFontFor(int32_t size)
{
    if (size <= 0)
        return 1;
    for (uint32_t n = 2; n > 0; --n)
        if (int64_t(builtinFont(n)->uiHeight) <= size)
            return n;
    return 0;
}

namespace {

// Lays the text out at (x, y) by the alignment flags and hands each pixel it covers to put(x, y, colour),
// row by row and left to right.
template <class Put> void layText(int x, int y, const char* text, const SurfaceTextLook& look, Put put)
{
    const tKRT_Font& font = *builtinFont(surfaceFontFor(look.size));
    const size_t n = std::strlen(text);
    const int w = int(n * font.uiWidth), h = int(font.uiHeight);
    // Centred replaces the bottom alignment (the text's top stays at y), as the flags' table says.
    int left = x, top = y;
    if (look.flags & kCentre)
        left = x - w / 2;
    else {
        if (look.flags & kRight)
            left = x - w;
        if (look.flags & kBottom)
            top = y - h;
    }
    const bool bold = look.weightId == kBold;
    for (int row = 0; row < h; ++row) {
        // Italic leans the glyphs right by one column for every four rows above the last.
        const int lean = (look.flags & kItalic) ? (h - 1 - row) / 4 : 0;
        const bool underline = (look.flags & kUnderline) && row == h - 1;
        for (size_t k = 0; k < n; ++k) {
            const auto code = uint8_t(text[k]);
            for (int c = 0; c < int(font.uiWidth); ++c) {
                const int col = c - lean;
                const bool on = underline || ink(font, code, uint32_t(row), col) ||
                                (bold && ink(font, code, uint32_t(row), col - 1));
                const int px = left + int(k) * int(font.uiWidth) + c;
                if (on)
                    put(px, top + row, look.text);
                else if (!(look.flags & kTransparent))
                    put(px, top + row, look.background);
            }
        }
    }
}

} // namespace

void drawSurfaceText(vhgfx::SharedPixels& pixels, int x, int y, const char* text, const SurfaceTextLook& look)
{
    layText(x, y, text, look, [&pixels](int px, int py, uint32_t colour) { put(pixels, px, py, colour); });
}

void drawWindowText(const vhgfx::HDC& dc, int x, int y, const char* text, const SurfaceTextLook& look)
{
    // Runs of one colour along a row become one rectangle each.
    struct Run {
        int x0 = 0, x1 = 0, y = 0;
        uint32_t colour = 0;
    } run;
    bool open = false;
    auto flush = [&] {
        if (open)
            vhgfx::FillRect(dc, vhgfx::RECT{run.x0, run.y, run.x1, run.y + 1},
                            vhgfx::CreateSolidBrush(run.colour));
        open = false;
    };
    layText(x, y, text, look, [&](int px, int py, uint32_t colour) {
        if (open && py == run.y && px == run.x1 && colour == run.colour) {
            ++run.x1;
            return;
        }
        flush();
        run = Run{px, px + 1, py, colour};
        open = true;
    });
    flush();
}

} // namespace krt
