// The display tests' fixture: own windows exposed before drawing, pictures with their PPM files, and the
// window's pixels compared with ImageMagick's references.
#pragma once

#include "gfx_test_support.h"
#include "krt_convert.h"
#include "krt_display.h"
#include "krt_test_support.h"
#include "vh_testing.h"

#include <vhgfx/window.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace krttest {

using vhgfx::HWND;

// An own window of the given size, mapped and exposed before the test draws.
class Window : public gfxtest::OwnWindow {
public:
    Window(int w, int h) : OwnWindow(w, h) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
};

class Display : public KrtTest {
protected:
    void SetUp() override
    {
        KrtTest::SetUp();
        if (!vhgfx::DisplayAvailable())
            GTEST_SKIP() << "no X display to draw on";
    }
    vhtest::ScopedTempDir dir_{"krt-display"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // An RGB24 image of random pixels and its PPM file.
    uint32_t picture(uint32_t w, uint32_t h, const std::string& ppm)
    {
        const uint32_t im = makeImage(KRT_RGB24, w, h, 1);
        std::mt19937 rng(w * 7 + h);
        for (uint32_t i = 0; i < w * h * 3; ++i)
            data(im)[i] = uint8_t(rng());
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        out.write(reinterpret_cast<const char*>(data(im)), std::streamsize(w * h * 3));
        return im;
    }

    uint32_t dibOf(uint32_t im)
    {
        const uint32_t dib = KRT_image_create();
        EXPECT_EQ(0u, KRT_convert_to_DIB_w31(im, dib, 0, KRT_STRIP_PROCESS));
        return dib;
    }

    // The window's top-left w x h pixels as drawn, against the reference made by convert's options.
    long drawnAgainst(HWND hwnd, int w, int h, const std::string& ppm, const std::string& options)
    {
        return drawnAt(hwnd, 0, 0, w, h, ppm, options);
    }

    // The window's w x h pixels at (x, y) as drawn, against the reference made by convert's options.
    long drawnAt(HWND hwnd, int x, int y, int w, int h, const std::string& ppm, const std::string& options)
    {
        const std::string got = path("got.png"), ref = path("ref.png");
        EXPECT_EQ(0, gfxtest::run("import -window " + std::to_string(hwnd) + " -crop " + std::to_string(w) +
                                  "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                  std::to_string(y) + " +repage 'png24:" + got + "' 2>/dev/null"));
        EXPECT_EQ(0, gfxtest::run("convert " + ppm + " " + options + " 'png24:" + ref + "'"));
        return gfxtest::differingPixels(ref, got);
    }

    // A PPM file of w x h pixels of one colour.
    std::string plain(int w, int h, uint8_t r, uint8_t g, uint8_t b, const std::string& name)
    {
        const std::string file = path(name);
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int i = 0; i < w * h; ++i)
            out << char(r) << char(g) << char(b);
        return file;
    }

    // The image converted to the screen's pixels (32-bit BGRX), as the device-bitmap path takes them.
    uint32_t screenFormat(uint32_t rgb)
    {
        const uint32_t bgrx = KRT_image_create();
        EXPECT_EQ(0u, KRT_image_convert(rgb, bgrx, KRT_BGRX32, 0, KRT_STRIP_PROCESS));
        return bgrx;
    }

    // Draws strip s of an image held in strips of the given lines through the device-bitmap path.
    static uint32_t ddbStrip(uint32_t display, uint32_t image, uint32_t s, uint32_t lines)
    {
        tKRT_Image* r = rec(image);
        uint8_t* whole = r->pData;
        const uint32_t wholeLines = r->uiStripLines;
        r->pData = whole + size_t(s) * lines * r->uiBytesPerLine;
        r->uiStripLines = lines;
        const uint32_t status = KRT_display_DDB(display, image, KRT_STRIP_PROCESS);
        r->pData = whole;
        r->uiStripLines = wholeLines;
        return status;
    }

    uint32_t initialised(HWND hwnd)
    {
        const uint32_t d = KRT_display_create();
        EXPECT_LT(d, 32u);
        EXPECT_EQ(0u, KRT_display_init(d, hwnd));
        return d;
    }
};

} // namespace krttest
