// The overlay display object and the display handles' overlay on the test display: blit mode (the default)
// and the stand-in's overlay (its settings), captured with ImageMagick's import against references of the
// same pixels; the object's statuses, flags, overrides, buffers, colour key and window end.
#include "display_test_support.h"
#include "krt_draw.h"
#include "vhl_display.h"

#include <vh_registry.h>
#include <vhgfx/ddraw.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using krttest::Display;
using krttest::reported;
using krttest::Window;
using vhgfx::HWND;

namespace {

const tVHL_DisplayFormat kYuy2{vhgfx::kFourCcYuy2, 16, 0xFF00FF, 0xFF00, 0xFF000000};
const tVHL_DisplayFormat kBgrx{0, 32, 0xFF0000, 0xFF00, 0xFF};

class Overlay : public Display {
protected:
    void SetUp() override
    {
        Display::SetUp();
        graphics_ = vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey);
    }
    void offerOverlay() { graphics_->setDword("Overlay", 1); }
    void setOverride(const char* name, uint32_t value)
    {
        vhreg::Key::create(vhreg::Hive::LocalMachine, "Software\\Varnholt\\PANELW32")->setDword(name, value);
    }

    // w x h BGRX pixels of a pattern into a buffer of the given pitch, and its PPM file.
    void pattern(uint8_t* to, uint32_t pitch, int w, int h, const std::string& ppm, int seed)
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t r = uint8_t(x * 5 + seed), g = uint8_t(y * 3), b = uint8_t(x ^ y);
                uint8_t* p = to + size_t(pitch) * y + size_t(x) * 4;
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
                out << char(r) << char(g) << char(b);
            }
    }

    // 64 x 48 YUY2 grey levels (chroma 128, which the overlay shows as themselves) into the first buffer,
    // and their PGM file unless the name is empty.
    void greyVideo(const tVHL_DisplayBuffers& b, const std::string& pgm)
    {
        auto* yuy2 = static_cast<uint8_t*>(b.pBuffer[0]);
        std::ofstream grey;
        if (!pgm.empty()) {
            grey.open(pgm, std::ios::binary);
            grey << "P5\n64 48\n255\n";
        }
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t v = uint8_t(x * 3 + y);
                yuy2[size_t(b.uiPitch) * y + x * 2] = v;
                yuy2[size_t(b.uiPitch) * y + x * 2 + 1] = 128;
                if (grey.is_open())
                    grey << char(v);
            }
    }

    // A second object on a window that shows one is refused, and the first one keeps the window
    // whole: it draws, and once it is gone the window takes an object again. False, with each check
    // that failed on the standard error, when any of that does not hold; the drawing is tried even
    // when the second object was made, as that is where the window's procedure goes wrong.
    bool secondObjectOnOneWindowIsRefused()
    {
        bool held = true;
        const auto check = [&held](bool holds, const char* what) {
            if (!holds) {
                std::fprintf(stderr, "failed: %s\n", what);
                held = false;
            }
            return holds;
        };
        Window window(160, 120);
        const tVHL_DisplayFormat formats[2] = {kYuy2, kBgrx};
        tVHL_Display* first = nullptr;
        tVHL_Display* second = nullptr;
        if (!check(VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &first) == 0, "the first create"))
            return false;
        check(VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &second) == 0x40010301u,
              "the second create refused");
        check(second == nullptr, "no second object");
        check(reported("VHL_DisplayCreate", 0x40010301u,
                       "The window already shows a display object: one display object per window."),
              "the refusal reported");
        tVHL_DisplayBuffers b{};
        if (!check(VHL_DisplayStart(first, &b) == 0, "the first object starts"))
            return false;
        const std::string picture = b.uiFormatIndex == 0 ? path("g.pgm") : path("v.ppm");
        if (b.uiFormatIndex == 0)
            greyVideo(b, picture);
        else
            pattern(static_cast<uint8_t*>(b.pBuffer[0]), b.uiPitch, 64, 48, picture, 0);
        // Messages through the window's procedure: the update and a repaint of the whole window.
        check(VHL_DisplayUpdate(first, 0) == 0, "the update");
        check(vhgfx::InvalidateRect(window.hwnd(), nullptr, true), "the repaint asked for");
        check(VHL_DisplayUpdate(first, 0) == 0, "the update after the repaint");
        check(drawnAgainst(window.hwnd(), 64, 48, picture, "") == 0, "the first object's video drawn");
        // A message the object does not answer goes on to the caller's procedure, once.
        const vhgfx::UINT own = vhgfx::WM_USER + 7;
        check(vhgfx::PostMessage(window.hwnd(), own, 117, 0), "a message of the caller's posted");
        check(gfxtest::Recorder::instance()
                      .waitFor(
                          window.hwnd(), own, [](const vhgfx::MSG& m) { return m.wParam == 117; }, 60000)
                      .message == own,
              "the caller's procedure reached");
        if (second)
            VHL_DisplayDestroy(second);
        check(VHL_DisplayDestroy(first) == 0, "the first object destroyed");
        tVHL_Display* next = nullptr;
        check(VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &next) == 0,
              "a create once the window is free");
        check(VHL_DisplayDestroy(next) == 0, "that object destroyed");
        return held;
    }

    vhtest::ScopedRegistry registry_;
    std::optional<vhreg::Key> graphics_;
};

TEST_F(Overlay, CreateChecksItsArgumentsInOrder)
{
    Window window(100, 80);
    const HWND w = window.hwnd();
    tVHL_Display* o = reinterpret_cast<tVHL_Display*>(8);
    const tVHL_DisplayFormat f[1] = {kBgrx};
    struct Case {
        HWND window;
        uint32_t width, height, buffers, count;
        const tVHL_DisplayFormat* formats;
        tVHL_Display** out;
        uint32_t status;
    } cases[] = {
        {w, 64, 48, 1, 1, f, nullptr, 0x4000EE01}, {w, 64, 48, 1, 1, nullptr, &o, 0x4000F301},
        {w, 64, 48, 1, 0, f, &o, 0x4000F601},      {w, 0, 48, 1, 1, f, &o, 0x4000F901},
        {w, 64, 0, 1, 1, f, &o, 0x4000FC01},       {w, 64, 48, 3, 1, f, &o, 0x4000FF01},
        {w, 64, 48, 0, 1, f, &o, 0x4000FF01},      {0x7FFFFFFF, 64, 48, 1, 1, f, &o, 0x40010201},
    };
    for (const Case& c : cases) {
        o = reinterpret_cast<tVHL_Display*>(8);
        EXPECT_EQ(c.status,
                  VHL_DisplayCreate(c.window, c.width, c.height, c.buffers, c.count, c.formats, c.out));
        if (c.out) {
            EXPECT_EQ(nullptr, o);
        }
    }
    // A destroyed or foreign object is refused by every function.
    ASSERT_EQ(0u, VHL_DisplayCreate(w, 64, 48, 1, 1, f, &o));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
    EXPECT_EQ(0x4001FE01u, VHL_DisplayDestroy(o));
    EXPECT_EQ(0x40034501u, VHL_DisplayGetFlag(o, 1));
    EXPECT_EQ(0x40044301u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0x4000D001u, VHL_DisplayGetScanLine(nullptr, nullptr));
}

// One object per window, in blit mode and with the stand-in's overlay. A second object used to take
// the first one's procedure for the caller's and the window's property, so every message to the window
// called that procedure again until the stack ended: each mode runs in a process of its own.
TEST_F(Overlay, ASecondObjectOnAWindowIsRefusedAndTheFirstKeepsIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "the stand-in's overlay" : "blit mode");
        EXPECT_EXIT(
            {
                if (overlay)
                    offerOverlay();
                std::_Exit(secondObjectOnOneWindowIsRefused() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(Overlay, BlitModeShowsTheVideoInTheScreensFormat)
{
    Window window(320, 240);
    const tVHL_DisplayFormat formats[2] = {kYuy2, kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 160, 120, 1, 2, formats, &o));
    EXPECT_EQ(0x40031801u, VHL_DisplaySetFlag(o, VHL_DISPLAY_OVERLAY, 1)); // no overlay offered
    EXPECT_EQ(1u, VHL_DisplayGetFlag(o, VHL_DISPLAY_KEY));                 // the blit key
    EXPECT_EQ(1u, VHL_DisplayGetFlag(o, VHL_DISPLAY_STRETCH));
    EXPECT_EQ(0x40032801u, VHL_DisplaySetFlag(o, VHL_DISPLAY_KEY, 1));
    EXPECT_EQ(0x40032B01u, VHL_DisplaySetFlag(o, 64, 1));
    EXPECT_EQ(0x40036901u, VHL_DisplayGetFlag(o, 64));
    tVHL_DisplayBuffers b{};
    EXPECT_EQ(0x40044602u, VHL_DisplayUpdate(o, 0)); // not started
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    EXPECT_EQ(1u, b.uiFormatIndex); // the screen's own format
    EXPECT_EQ(0u, VHL_DisplayGetFlag(o, VHL_DISPLAY_OVERLAY));
    ASSERT_NE(nullptr, b.pBuffer[0]);
    EXPECT_GE(b.uiPitch, 160u * 4);
    pattern(static_cast<uint8_t*>(b.pBuffer[0]), b.uiPitch, 160, 120, path("v.ppm"), 0);
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 160, 120, path("v.ppm"), ""));
    EXPECT_EQ(0x40044901u, VHL_DisplayUpdate(o, 1)); // one buffer
    // A larger display rectangle stretches the video; a part of the ROI is shown over all of it.
    ASSERT_EQ(0u, VHL_DisplaySetDisplayRect(o, 10, 20, 310, 200));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 10, 20, 300, 180, path("v.ppm"), "-sample 300x180!"));
    ASSERT_EQ(0u, VHL_DisplaySetVideoRoi(o, 40, 30, 120, 90));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 10, 20, 300, 180, path("v.ppm"),
                         "-crop 80x60+40+30 +repage -sample 300x180!"));
    EXPECT_EQ(0x40028001u, VHL_DisplaySetVideoRoi(o, 50, 0, 40, 10));
    EXPECT_EQ(0x40028301u, VHL_DisplaySetVideoRoi(o, 0, 0, 161, 10));
    EXPECT_EQ(0x4002CB01u, VHL_DisplaySetDisplayRect(o, 10, 10, 5, 20));
    int32_t l, t, r, bt;
    ASSERT_EQ(0u, VHL_DisplayGetDisplayRect(o, &l, &t, &r, &bt));
    EXPECT_EQ(10, l);
    EXPECT_EQ(200, bt);
    EXPECT_EQ(0x4002F601u, VHL_DisplayGetDisplayRect(o, &l, nullptr, &r, &bt));
    uint32_t line = 99999;
    EXPECT_EQ(0u, VHL_DisplayGetScanLine(o, &line));
    EXPECT_LT(line, 1024u + 1024u / 20 + 1);
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

TEST_F(Overlay, TwoStackedBuffersAndDrawingOverTheVideo)
{
    Window window(200, 150);
    const tVHL_DisplayFormat formats[1] = {kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 80, 60, 2, 1, formats, &o));
    ASSERT_EQ(0u, VHL_DisplaySetFlag(o, VHL_DISPLAY_VIDEO_BOB, 0));
    ASSERT_EQ(0u, VHL_DisplaySetFlag(o, VHL_DISPLAY_GRAPHICS, 1));
    EXPECT_EQ(0u, VHL_DisplayGetFlag(o, VHL_DISPLAY_VIDEO_BOB));
    tVHL_DisplayBuffers b{};
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    auto* base = static_cast<uint8_t*>(b.pBuffer[0]);
    pattern(base, b.uiPitch, 80, 60, path("0.ppm"), 0);
    pattern(base + size_t(b.uiPitch) * 60, b.uiPitch, 80, 60, path("1.ppm"), 100);
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 1)); // the lower half
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("1.ppm"), ""));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), ""));
    // A filled rectangle shows over every later frame; outside the display rectangle nothing is filled.
    ASSERT_EQ(0u, VHL_DisplayFillRect(o, 10, 10, 30, 20, 255, 0, 0));
    EXPECT_EQ(0u, VHL_DisplayFillRect(o, 100, 100, 120, 120, 0, 255, 0));
    EXPECT_EQ(0x4007DE01u, VHL_DisplayFillRect(o, 30, 10, 10, 20, 255, 0, 0));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"),
                              "-fill '#ff0000' -draw 'rectangle 10,10 29,19'"));
    EXPECT_EQ(0x40078801u, VHL_DisplayReleaseDC(o, nullptr));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

// ImageMagick drawing of text as the built-in font's table has it: the cell box in the background colour
// (unless transparent) and a point for every ink bit.
std::string textDrawing(uint32_t fontNumber, const std::string& text, int left, int top, const char* ink,
                        const char* background, bool bold = false)
{
    const tKRT_Font* font = nullptr;
    EXPECT_EQ(0u, KRT_draw_get_ptr(fontNumber, &font));
    std::string out;
    const int w = int(text.size() * font->uiWidth), h = int(font->uiHeight);
    if (background)
        out += std::string(" -fill '") + background + "' -draw 'rectangle " + std::to_string(left) + "," +
               std::to_string(top) + " " + std::to_string(left + w - 1) + "," + std::to_string(top + h - 1) +
               "'";
    std::string points;
    const uint32_t rowBytes = font->uiBytesPerGlyph / font->uiHeight;
    for (size_t k = 0; k < text.size(); ++k)
        for (uint32_t r = 0; r < font->uiHeight; ++r)
            for (uint32_t c = 0; c < font->uiWidth; ++c) {
                const uint8_t* bits =
                    font->pucGlyphs + uint8_t(text[k]) * font->uiBytesPerGlyph + r * rowBytes;
                if (bits[c / 8] & (0x80u >> (c % 8)))
                    // Bold inks the column on the right as well, inside the cell.
                    for (uint32_t x = c; x <= c + (bold ? 1u : 0u) && x < font->uiWidth; ++x)
                        points += " point " + std::to_string(left + int(k * font->uiWidth + x)) + "," +
                                  std::to_string(top + int(r));
            }
    if (!points.empty())
        out += std::string(" -fill '") + ink + "' -draw '" + points + "'";
    return out;
}

TEST_F(Overlay, TextOverTheVideo)
{
    Window window(200, 150);
    const tVHL_DisplayFormat formats[1] = {kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 80, 60, 1, 1, formats, &o));
    ASSERT_EQ(0u, VHL_DisplaySetFlag(o, VHL_DISPLAY_GRAPHICS, 1));
    tVHL_DisplayBuffers b{};
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    pattern(static_cast<uint8_t*>(b.pBuffer[0]), b.uiPitch, 80, 60, path("0.ppm"), 0);
    EXPECT_EQ(0x40081001u, VHL_DisplayText(nullptr, "x", 0, 0, nullptr));
    EXPECT_EQ(0x40081301u, VHL_DisplayText(o, nullptr, 0, 0, nullptr));
    // Opaque: a 14-high font (9 by 14 cells), red on blue, top-left at (5, 8).
    tVHL_DisplayTextStyle style{1, 14, 0, 0, 255, 0, 0, 0, 0, 255};
    ASSERT_EQ(0u, VHL_DisplayText(o, "Hi!", 5, 8, &style));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    const std::string first = textDrawing(1, "Hi!", 5, 8, "#ff0000", "#0000ff");
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), first));
    // Transparent, right and bottom aligned at (75, 55) in the 7-high font; only the ink is drawn. A null
    // style then keeps the font, the flags and the colours.
    tVHL_DisplayTextStyle small{3, 10, 0, VHL_TEXT_BOTTOM | VHL_TEXT_RIGHT | VHL_TEXT_TRANSPARENT, 0, 255, 0,
                                9, 9,  9};
    ASSERT_EQ(0u, VHL_DisplayText(o, "ok", 75, 55, &small));
    ASSERT_EQ(0u, VHL_DisplayText(o, "A", 30, 40, nullptr));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    const std::string second = textDrawing(0, "ok", 75 - 14, 55 - 7, "#00ff00", nullptr) +
                               textDrawing(0, "A", 30 - 7, 40 - 7, "#00ff00", nullptr);
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), first + second));
    // Centred replaces the bottom alignment; text past the surface's edge is cut, not wrapped.
    tVHL_DisplayTextStyle centred{2, 7, 0, VHL_TEXT_CENTRE | VHL_TEXT_BOTTOM, 255, 255, 255, 0, 0, 0};
    ASSERT_EQ(0u, VHL_DisplayText(o, "edge", 78, 0, &centred));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    const std::string third = textDrawing(0, "edge", 78 - 14, 0, "#ffffff", "#000000");
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), first + second + third));
    // Bold and underlined: black on yellow, the cells' last row inked across.
    tVHL_DisplayTextStyle marked{1, 14, 2, VHL_TEXT_UNDERLINE, 0, 0, 0, 255, 255, 0};
    ASSERT_EQ(0u, VHL_DisplayText(o, "Ab", 5, 30, &marked));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    const std::string fourth =
        textDrawing(1, "Ab", 5, 30, "#000000", "#ffff00", true) + " -fill '#000000' -draw 'line 5,43 22,43'";
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), first + second + third + fourth));
    // Without a graphics surface there is nothing to draw on: success, and the video shows unchanged.
    ASSERT_EQ(0u, VHL_DisplayStop(o));
    ASSERT_EQ(0u, VHL_DisplaySetFlag(o, VHL_DISPLAY_GRAPHICS, 0));
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    pattern(static_cast<uint8_t*>(b.pBuffer[0]), b.uiPitch, 80, 60, path("0.ppm"), 0);
    EXPECT_EQ(0u, VHL_DisplayText(o, "gone", 5, 5, &style));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 80, 60, path("0.ppm"), ""));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

TEST_F(Overlay, TheStandInsOverlayShowsThroughTheKey)
{
    offerOverlay();
    Window window(320, 240);
    const tVHL_DisplayFormat formats[2] = {kYuy2, kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &o));
    EXPECT_EQ(0u, VHL_DisplayGetFlag(o, VHL_DISPLAY_OVERLAY)); // set, but no overlay made yet
    ASSERT_EQ(0u, VHL_DisplaySetDisplayRect(o, 20, 30, 84, 78));
    tVHL_DisplayBuffers b{};
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    EXPECT_EQ(0u, b.uiFormatIndex); // YUY2
    EXPECT_GE(b.uiPitch, 2u * 64);
    EXPECT_EQ(1u, VHL_DisplayGetFlag(o, VHL_DISPLAY_OVERLAY));
    // Grey levels (chroma 128) come out as themselves.
    greyVideo(b, path("g.pgm"));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"), ""));
    // Painting over the key hides the video there at the next update.
    vhgfx::HDC dc = vhgfx::GetDC(window.hwnd());
    vhgfx::FillRect(dc, vhgfx::RECT{20, 30, 40, 40}, vhgfx::CreateSolidBrush(vhgfx::RGB(0, 0, 255)));
    greyVideo(b, "");
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"),
                         "-fill '#0000ff' -draw 'rectangle 0,0 19,9'"));
    // A new colour key is painted at the stop (the window erases the display rectangle with it).
    ASSERT_EQ(0u, VHL_DisplaySetColourKey(o, 0x10, 0x20, 0x30));
    uint8_t r = 0, g = 0, bl = 0;
    ASSERT_EQ(0u, VHL_DisplayGetColourKey(o, &r, &g, &bl));
    EXPECT_EQ(0x10, r);
    EXPECT_EQ(0x30, bl);
    ASSERT_EQ(0u, VHL_DisplayStop(o));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, plain(64, 48, 0x10, 0x20, 0x30, "key.ppm"), ""));
    // The overlay shows through that key too.
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    greyVideo(b, "");
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"), ""));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

// With the overlay, drawing goes onto the window over the video: origin at the display rectangle's corner,
// clipped to it. An expose paints the key again and the overlay shows the video through it.
TEST_F(Overlay, TextOnTheWindowOverTheStandInsOverlay)
{
    offerOverlay();
    Window window(320, 240);
    vhgfx::HDC own = vhgfx::GetDC(window.hwnd());
    vhgfx::FillRect(own, vhgfx::RECT{0, 0, 320, 240}, vhgfx::CreateSolidBrush(vhgfx::RGB(255, 255, 255)));
    vhgfx::ReleaseDC(window.hwnd(), own);
    const tVHL_DisplayFormat formats[2] = {kYuy2, kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &o));
    ASSERT_EQ(0u, VHL_DisplaySetDisplayRect(o, 20, 30, 84, 78));
    tVHL_DisplayBuffers b{};
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    ASSERT_EQ(1u, VHL_DisplayGetFlag(o, VHL_DISPLAY_OVERLAY));
    greyVideo(b, path("g.pgm"));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    // Without the graphics flag there is no context: the text is accepted and nothing is drawn.
    EXPECT_EQ(nullptr, VHL_DisplayGetDC(o));
    tVHL_DisplayTextStyle style{1, 14, 0, 0, 255, 0, 0, 0, 0, 255};
    EXPECT_EQ(0u, VHL_DisplayText(o, "no", 5, 8, &style));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"), ""));
    ASSERT_EQ(0u, VHL_DisplaySetFlag(o, VHL_DISPLAY_GRAPHICS, 1));
    void* dc = VHL_DisplayGetDC(o);
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(0x40000003u, VHL_DisplayReleaseDC(o, &style)); // no context of this object
    EXPECT_EQ(0u, VHL_DisplayReleaseDC(o, dc));
    EXPECT_EQ(0x40000003u, VHL_DisplayReleaseDC(o, dc)); // released already
    // Opaque and transparent text at display coordinates and a rectangle filled at client coordinates; the
    // video keeps showing around them at the next update.
    ASSERT_EQ(0u, VHL_DisplayText(o, "Hi", 5, 8, &style));
    tVHL_DisplayTextStyle small{3, 7, 0, VHL_TEXT_TRANSPARENT, 0, 255, 0, 9, 9, 9};
    ASSERT_EQ(0u, VHL_DisplayText(o, "ok", 30, 30, &small));
    ASSERT_EQ(0u, VHL_DisplayFillRect(o, 60, 35, 70, 40, 255, 255, 0));
    greyVideo(b, "");
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    const std::string drawn = textDrawing(1, "Hi", 5, 8, "#ff0000", "#0000ff") +
                              textDrawing(0, "ok", 30, 30, "#00ff00", nullptr) +
                              " -fill '#ffff00' -draw 'rectangle 40,5 49,9'";
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"), drawn));
    // Text across the right and bottom edges is cut there: the window around stays white.
    ASSERT_EQ(0u, VHL_DisplayText(o, "edge", 50, 44, nullptr));
    ASSERT_EQ(0u, VHL_DisplayFillRect(o, 0, 30, 500, 32, 0, 0, 0));
    ASSERT_EQ(0u, VHL_DisplayUpdate(o, 0));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"),
                         drawn + textDrawing(0, "edge", 50, 44, "#00ff00", nullptr) +
                             " -fill '#000000' -draw 'rectangle 0,0 63,1'"));
    const std::string white = plain(100, 60, 255, 255, 255, "white.ppm");
    EXPECT_EQ(0, drawnAt(window.hwnd(), 84, 20, 100, 60, white, ""));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 0, 78, 100, 60, white, ""));
    // A window laid over it and taken away again: the exposed display rectangle shows the video alone.
    {
        Window cover(200, 150);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 20, 30, 64, 48, path("g.pgm"), ""));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

TEST_F(Overlay, OverridesForceBlitMode)
{
    offerOverlay();
    setOverride("Overlay", 0);
    Window window(120, 100);
    const tVHL_DisplayFormat formats[2] = {kYuy2, kBgrx};
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 2, formats, &o));
    EXPECT_EQ(0x40031801u, VHL_DisplaySetFlag(o, VHL_DISPLAY_OVERLAY, 1));
    tVHL_DisplayBuffers b{};
    ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    EXPECT_EQ(1u, b.uiFormatIndex);
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
    // Without the screen's format in the list, blit mode has no video surface.
    const tVHL_DisplayFormat only[1] = {kYuy2};
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, only, &o));
    EXPECT_EQ(0x4003A501u, VHL_DisplayStart(o, &b));
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
    // The colour key override.
    setOverride("ColourKey", 0x123456);
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, only, &o));
    uint8_t r = 0, g = 0, bl = 0;
    VHL_DisplayGetColourKey(o, &r, &g, &bl);
    EXPECT_EQ(0x56, r);
    EXPECT_EQ(0x34, g);
    EXPECT_EQ(0x12, bl);
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

TEST_F(Overlay, DestroyingTheWindowStopsTheObject)
{
    const tVHL_DisplayFormat formats[1] = {kBgrx};
    tVHL_Display* o = nullptr;
    {
        Window window(100, 80);
        ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, formats, &o));
        tVHL_DisplayBuffers b{};
        ASSERT_EQ(0u, VHL_DisplayStart(o, &b));
    }                                                // the window ends with its thread
    EXPECT_EQ(0x40044602u, VHL_DisplayUpdate(o, 0)); // stopped
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

// ---- The display handles' overlay ----

TEST_F(Overlay, DisplayHandleOverlayInBlitMode)
{
    Window window(200, 160);
    const uint32_t d = initialised(window.hwnd());
    uint32_t index = 9;
    void* buffer = nullptr;
    int32_t pitch = 0;
    EXPECT_EQ(0x10040000u, KRT_display_OverlayStart(d, &index, &buffer, &pitch)); // no overlay yet
    EXPECT_EQ(0x10040000u, KRT_display_OverlayBitBlt(d, &index, nullptr));
    // Without a hardware overlay, YUV422 frames are not shown: the screen's BGRX32 is chosen.
    EXPECT_EQ(0x10070000u, KRT_Display_VideoOverlaySetSourceSize(d, 64, 48, KRT_YUV422));
    EXPECT_TRUE(reported("KRT_Display_VideoOverlaySetSourceSize", 0x10070000u,
                         "Unsupported pixel format in target graphics card."));
    const uint32_t im = makeImage(KRT_BGRX32, 64, 48);
    EXPECT_EQ(0x10040000u, KRT_Display_Image(d, im, KRT_DISPLAY_OVERLAY));
    ASSERT_EQ(0u, KRT_Display_VideoOverlaySetSourceSize(d, 64, 48, KRT_BGRX32));
    void* p = nullptr;
    KRT_Display_ParameterGetPtr(d, KRT_DISP_OVERLAY_BUFFER, &p);
    ASSERT_NE(nullptr, p);
    pattern(data(im), 64 * 4, 64, 48, path("o.ppm"), 7);
    EXPECT_EQ(d, KRT_Display_Image(d, im, KRT_DISPLAY_OVERLAY)); // the handle, not 0
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 64, 48, path("o.ppm"), ""));
    // 32-bit pixels copied over the video through the overlay's context (a region meeting the display's).
    std::vector<uint32_t> white(10 * 5, 0xFFFFFF);
    const tKRT_DisplayRoi patch{2, 3, 10, 5};
    EXPECT_EQ(0u, KRT_display_OverlayBitBlt(d, white.data(), &patch));
    EXPECT_EQ(d, KRT_Display_Image(d, im, KRT_DISPLAY_OVERLAY));
    const std::string withPatch = "-fill white -draw 'rectangle 2,3 11,7'";
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 64, 48, path("o.ppm"), withPatch));
    // Moved by the target region; the move erases the drawing (the graphics surface is filled with the key).
    const tKRT_DisplayRoi region{30, 40, 64, 48};
    EXPECT_EQ(0u, KRT_Display_VideoOverlaySetTargetSize(d, &region));
    EXPECT_EQ(d, KRT_Display_Image(d, im, KRT_DISPLAY_OVERLAY));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 30, 40, 64, 48, path("o.ppm"), ""));
    // An image larger than the overlay is refused before anything is copied.
    const uint32_t big = makeImage(KRT_BGRX32, 65, 48);
    EXPECT_EQ(0x10070000u, KRT_Display_Image(d, big, KRT_DISPLAY_OVERLAY));
    uint32_t line = 0;
    EXPECT_EQ(0u, KRT_display_GetScanLine(d, &line));
    EXPECT_EQ(0x10040000u, KRT_display_GetScanLine(40, &line));
    // A second create replaces the started object by a new one (not started); destroying the display
    // destroys it. (The new object may reuse the old one's memory: only the state tells them apart.)
    tVHL_Display* first = static_cast<tVHL_Display*>(KRT_display_OverlayGetHandle(d));
    EXPECT_EQ(0u, VHL_DisplayUpdate(first, 0));
    const uint32_t types[1] = {KRT_BGRX32};
    ASSERT_EQ(0u, KRT_display_OverlayCreate(d, types, 1));
    tVHL_Display* second = static_cast<tVHL_Display*>(KRT_display_OverlayGetHandle(d));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0x40044602u, VHL_DisplayUpdate(second, 0));
    EXPECT_EQ(0u, KRT_display_destroy(d));
    EXPECT_EQ(0x40034501u, VHL_DisplayGetFlag(second, VHL_DISPLAY_GRAPHICS));
}

TEST_F(Overlay, DisplayHandleOverlayWithTheStandInsOverlay)
{
    offerOverlay();
    Window window(200, 160);
    const uint32_t d = initialised(window.hwnd());
    // A region as wide as the screen (0x7FFF) makes an overlay as wide as the screen.
    const uint32_t types[2] = {KRT_YUV422, KRT_BGRX32};
    ASSERT_EQ(0u, KRT_display_OverlayCreate(d, types, 2));
    uint32_t index = 9;
    void* buffer = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(0u, KRT_display_OverlayStart(d, &index, &buffer, &pitch));
    EXPECT_EQ(0u, index);
    int32_t l, t, r, b;
    VHL_DisplayGetVideoRoi(static_cast<tVHL_Display*>(KRT_display_OverlayGetHandle(d)), &l, &t, &r, &b);
    EXPECT_EQ(int32_t(KRT_display_get_parameter(d, KRT_DISP_PARAM_WIDTH)), r);
    EXPECT_GE(pitch, 2 * r);
    EXPECT_EQ(0u, KRT_display_OverlayStop(d));
    // A 5-pixel-wide grey image becomes three YUV pairs (12 bytes) a line of the 8-pixel-wide overlay.
    ASSERT_EQ(0u, KRT_Display_VideoOverlaySetSourceSize(d, 8, 4, KRT_YUV422));
    void* p = nullptr;
    KRT_Display_ParameterGetPtr(d, KRT_DISP_OVERLAY_BUFFER, &p);
    ASSERT_NE(nullptr, p);
    auto* out = static_cast<uint8_t*>(p);
    tKRT_Display* rec = nullptr;
    KRT_Display_ParameterGetPtr(d, KRT_DISP_RECORD, reinterpret_cast<void**>(&rec));
    const size_t linePitch = size_t(rec->iOverlayPitch);
    std::memset(out, 0xEE, linePitch * 4);
    const uint32_t grey = makeImage(KRT_Y8, 5, 4);
    for (uint32_t i = 0; i < 20; ++i)
        data(grey)[i] = uint8_t(10 + i);
    EXPECT_EQ(d, KRT_Display_Image(d, grey, KRT_DISPLAY_OVERLAY));
    const uint8_t first[12] = {10, 128, 11, 128, 12, 128, 13, 128, 14, 128, 14, 128};
    EXPECT_EQ(0, std::memcmp(first, out, 12));
    EXPECT_EQ(0xEE, out[12]);
    EXPECT_EQ(15, out[linePitch]);
    EXPECT_EQ(0u, KRT_display_OverlayDestroy(d));
    EXPECT_EQ(nullptr, KRT_display_OverlayGetHandle(d));
    EXPECT_EQ(0x10040000u, KRT_Display_Image(d, grey, KRT_DISPLAY_OVERLAY));
}

} // namespace

// Objects made and destroyed on one window from many threads at once: one has the window at a
// time, the others are refused, and the window's own procedure is whole afterwards.
TEST_F(Overlay, ObjectsMadeOnOneWindowFromManyThreadsTakeItInTurn)
{
    Window window(160, 120);
    const tVHL_DisplayFormat formats[1] = {kBgrx};
    std::atomic<int> live{0}, most{0}, made{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                tVHL_Display* o = nullptr;
                const uint32_t s = VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, formats, &o);
                if (s == 0) {
                    const int now = ++live;
                    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
                    }
                    ++made;
                    --live;
                    if (VHL_DisplayDestroy(o) != 0)
                        ++other;
                } else if (s != 0x40010301u) {
                    ++other;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(other.load(), 0);
    tVHL_Display* o = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, formats, &o));
    const vhgfx::UINT own = vhgfx::WM_USER + 9;
    ASSERT_TRUE(vhgfx::PostMessage(window.hwnd(), own, 118, 0));
    EXPECT_EQ(gfxtest::Recorder::instance()
                  .waitFor(
                      window.hwnd(), own, [](const vhgfx::MSG& m) { return m.wParam == 118; }, 60000)
                  .message,
              own);
    EXPECT_EQ(0u, VHL_DisplayDestroy(o));
}

// A window that ends while its object lives frees its claim; the object's later destroy leaves the
// claim of the next window's object alone.
TEST_F(Overlay, AWindowThatEndsFreesItsClaimAndTheObjectsDestroyLeavesTheNextOne)
{
    const tVHL_DisplayFormat formats[1] = {kBgrx};
    tVHL_Display* old = nullptr;
    {
        Window window(100, 80);
        ASSERT_EQ(0u, VHL_DisplayCreate(window.hwnd(), 64, 48, 1, 1, formats, &old));
    } // the window ends with its thread
    Window next(100, 80);
    tVHL_Display* a = nullptr;
    tVHL_Display* b = nullptr;
    ASSERT_EQ(0u, VHL_DisplayCreate(next.hwnd(), 64, 48, 1, 1, formats, &a));
    EXPECT_EQ(0u, VHL_DisplayDestroy(old));
    EXPECT_EQ(0x40010301u, VHL_DisplayCreate(next.hwnd(), 64, 48, 1, 1, formats, &b));
    EXPECT_EQ(0u, VHL_DisplayDestroy(a));
    ASSERT_EQ(0u, VHL_DisplayCreate(next.hwnd(), 64, 48, 1, 1, formats, &b));
    EXPECT_EQ(0u, VHL_DisplayDestroy(b));
}
