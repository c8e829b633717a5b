// Display handles on the test display: the handle table, init per screen depth (on X servers of 16, 15 and 8
// bits started here), the DIB and device-bitmap paths captured with ImageMagick's import and compared with
// its -sample scaling, printing into a memory context, and the handle-style display functions.
#include "display_test_support.h"
#include "krt_convert.h"
#include "krt_display.h"
#include "krt_test_support.h"
#include "vh_testing.h"

#include <vhgfx/gdi.h>
#include <vhgfx/window.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::reported;
using vhgfx::HWND;

namespace {

using gfxtest::differingPixels;
using gfxtest::run;
using krttest::Display;
using krttest::Window;

TEST_F(Display, HandleTableAndDestroyAll)
{
    std::vector<uint32_t> handles;
    for (int i = 0; i < 31; ++i)
        handles.push_back(KRT_display_create());
    EXPECT_EQ(1u, handles.front());
    EXPECT_EQ(31u, handles.back());
    EXPECT_EQ(0x10080000u, KRT_display_create());
    EXPECT_EQ(0u, KRT_display_destroy(5));
    EXPECT_EQ(0u, KRT_display_destroy(5)); // an empty slot too
    EXPECT_EQ(5u, KRT_display_create());
    // The defaults of a new record.
    EXPECT_EQ(1u, KRT_display_get_flags(7, KRT_DISPLAY_DEFAULT));
    EXPECT_EQ(0x800000u, KRT_display_get_parameter(7, KRT_DISP_PARAM_USER_400));
    EXPECT_EQ(0x8000u, KRT_display_get_parameter(7, KRT_DISP_PARAM_USER_401));
    EXPECT_EQ(1u, KRT_display_get_parameter(7, KRT_DISP_PARAM_CLIENT_SURFACE));
    // The DirectDraw driver's capabilities: blits, stretching and colour keys, no overlay by default.
    EXPECT_EQ(0x400240u, KRT_display_get_parameter(7, KRT_DISP_PARAM_DD_CAPS));
    EXPECT_EQ(0u, KRT_display_set_parameter(7, KRT_DISP_PARAM_CLIENT_SURFACE, 0x12345));
    EXPECT_EQ(0x2345u, KRT_display_get_parameter(7, KRT_DISP_PARAM_CLIENT_SURFACE));
    EXPECT_EQ(0x10030000u, KRT_display_get_parameter(7, 14));
    EXPECT_TRUE(reported("KRT_display_get_parameter", 0x10030000u, "Unknown parameter"));
    EXPECT_EQ(0x10030000u, KRT_display_set_parameter(7, KRT_DISP_PARAM_DD_CAPS, 1));
    EXPECT_EQ(0x10030000u, KRT_display_set_ROI(7, 2, nullptr));
    // Flags on every display at once.
    EXPECT_EQ(0u, KRT_display_set_flags(KRT_ALL_HANDLES, KRT_DISPLAY_STRETCH, 1));
    EXPECT_EQ(1u, KRT_display_get_flags(31, KRT_DISPLAY_STRETCH));
    EXPECT_EQ(0u, KRT_display_set_flags(31, KRT_DISPLAY_STRETCH, 2));
    EXPECT_EQ(0u, KRT_display_get_flags(31, KRT_DISPLAY_STRETCH));
    // Destroying every image destroys every display.
    KRT_image_destroy(KRT_ALL_HANDLES);
    EXPECT_EQ(0x10040000u, KRT_display_get_flags(7, KRT_DISPLAY_DEFAULT));
    EXPECT_EQ(1u, KRT_display_create());
    EXPECT_EQ(0x10040000u, KRT_display_get_flags(40, 1));
    EXPECT_EQ(0u, KRT_display_get_hWnd(40));
    EXPECT_EQ(0x10040000u, KRT_display_set_hWnd(40, 1));
}

TEST_F(Display, InitOnTheTestDisplay)
{
    Window window(200, 150);
    const uint32_t d = initialised(window.hwnd());
    EXPECT_EQ(KRT_BGRX32, KRT_display_get_parameter(d, KRT_DISP_PARAM_TYPE));
    EXPECT_EQ(32u, KRT_display_get_parameter(d, KRT_DISP_PARAM_DEPTH));
    EXPECT_EQ(1u, KRT_display_get_flags(d, KRT_DISPLAY_DEFAULT));
    EXPECT_EQ(1u, KRT_display_get_flags(d, KRT_DISPLAY_DIRECTDRAW));
    EXPECT_EQ(0u, KRT_display_get_flags(d, KRT_DISPLAY_STRETCH));
    tKRT_DisplayRoi roi{};
    ASSERT_EQ(0u, KRT_display_get_ROI(d, &roi));
    EXPECT_EQ(0, roi.x);
    EXPECT_EQ(0, roi.y);
    EXPECT_EQ(0x7FFF, roi.width);
    EXPECT_EQ(0x7FFF, roi.height);
    EXPECT_GT(KRT_display_get_DeviceCaps(d, 1), 0u);
    EXPECT_EQ(KRT_display_get_parameter(d, KRT_DISP_PARAM_WIDTH), KRT_display_get_DeviceCaps(d, 1));
    EXPECT_EQ(KRT_display_get_parameter(d, KRT_DISP_PARAM_HEIGHT), KRT_display_get_DeviceCaps(d, 2));
    EXPECT_EQ(32u, KRT_display_get_DeviceCaps(d, 3));
    EXPECT_EQ(1u, KRT_display_get_DeviceCaps(d, 4));
    EXPECT_EQ(24u, KRT_display_get_DeviceCaps(d, 7));
    krttest::reports().clear();
    EXPECT_EQ(0x10040000u, KRT_display_get_DeviceCaps(d, 5));
    EXPECT_EQ(0x10040000u, KRT_display_get_DeviceCaps(d, 6));
    EXPECT_TRUE(krttest::reports().empty());
    EXPECT_EQ(window.hwnd(), KRT_display_get_hWnd(d));
    EXPECT_EQ(nullptr, KRT_display_get_paint_hDC(d)); // init lets its context go
    EXPECT_EQ(0x10040000u, KRT_display_init(40, window.hwnd()));
    EXPECT_TRUE(reported("KRT_display_init", 0x10040000u, "Display handle not valid"));
}

// Runs the probe helper on an X server of the given depth started for it; its output line.
std::string initAtDepth(int depth)
{
    const int number = 60 + depth + int(getpid() % 20) * 40;
    const std::string name = ":" + std::to_string(number);
    const pid_t server = fork();
    if (server == 0) {
        const std::string screen = "320x240x" + std::to_string(depth);
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    std::string out;
    for (int attempt = 0; attempt < 50 && out.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FILE* p = popen(("DISPLAY=" + name + " '" KRT_DISPLAY_PROBE "' 2>/dev/null").c_str(), "r");
        char line[256] = {};
        if (p && std::fgets(line, sizeof line, p))
            out = line;
        if (p)
            pclose(p);
        if (out.rfind("no display", 0) == 0)
            out.clear();
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return out;
}

TEST_F(Display, InitPerScreenDepth)
{
    ASSERT_EQ(run("command -v Xvfb >/dev/null"), 0) << "Xvfb is not installed (scripts/deps installs it)";
    EXPECT_EQ("type 6 depth 16 bits 16 status 0x0\n", initAtDepth(16));
    EXPECT_EQ("type 5 depth 15 bits 16 status 0x0\n", initAtDepth(15));
    EXPECT_EQ("type 0 depth 8 bits 8 status 0x10070000 Unsupported graphics mode\n", initAtDepth(8));
}

TEST_F(Display, DibPathSizesAndScales)
{
    Window window(400, 400);
    const uint32_t d = initialised(window.hwnd());
    const uint32_t im = picture(640, 480, path("640.ppm"));
    const uint32_t dib = dibOf(im);
    // Unscaled: the top-left part of the image, clipped to the window.
    ASSERT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 400, path("640.ppm"), "-crop 400x400+0+0 +repage"));
    // Stretched to the window, then with the aspect kept (400 x 300).
    KRT_display_set_flags(d, KRT_DISPLAY_STRETCH, 1);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 400, path("640.ppm"), "-sample 400x400!"));
    KRT_display_set_flags(d, KRT_DISPLAY_KEEP_ASPECT, 1);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 300, path("640.ppm"), "-sample 400x300!"));
    const uint32_t wide = dibOf(picture(666, 500, path("666.ppm")));
    ASSERT_EQ(0u, KRT_display_image(d, wide, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 300, path("666.ppm"), "-sample 400x300!"));
    // A region of interest places and sizes the output; an empty one draws nothing and is no failure.
    const tKRT_DisplayRoi roi{0, 0, 200, 100};
    KRT_display_set_ROI(d, 1, &roi);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 200, 100, path("640.ppm"), "-sample 200x100!"));
    const tKRT_DisplayRoi empty{0, 0, 0, 100};
    KRT_display_set_ROI(d, 1, &empty);
    EXPECT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS));
    // Refusals.
    KRT_image_free_data(dib);
    EXPECT_EQ(0x10050000u, KRT_display_DIB(d, dib, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_display_DIB", 0x10050000u, "Image is empty (Pdata NULL)"));
    EXPECT_EQ(0x10040000u, KRT_DRV_display_image(d, 60000, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_DRV_display_image", 0x10040000u, "Image handle not valid"));
    EXPECT_EQ(0x10040000u, KRT_DRV_display_image(40, dib, KRT_STRIP_PROCESS));
    EXPECT_EQ(0x10070000u, KRT_display_DIB(d, im, KRT_STRIP_PROCESS)); // RGB24 data are no DIB
}

TEST_F(Display, DeviceBitmapPathInTheScreensFormat)
{
    Window window(300, 200);
    const uint32_t d = initialised(window.hwnd());
    const uint32_t rgb = picture(120, 90, path("ddb.ppm"));
    const uint32_t bgrx = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_convert(rgb, bgrx, KRT_BGRX32, 0, KRT_STRIP_PROCESS));
    ASSERT_EQ(0u, KRT_DRV_display_image(d, bgrx, KRT_STRIP_PROCESS)); // DirectDraw flag set: device bitmap
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 120, 90, path("ddb.ppm"), ""));
    EXPECT_EQ(nullptr, KRT_display_get_paint_hDC(d)); // the last strip ended the image
    // Strips land at their own lines: three strips of 30 lines.
    KRT_display_set_flags(d, KRT_DISPLAY_STRETCH | KRT_DISPLAY_KEEP_ASPECT, 1);
    tKRT_Image* r = rec(bgrx);
    uint8_t* whole = r->pData;
    for (uint32_t s = 0; s < 3; ++s) {
        r->pData = whole + size_t(s) * 30 * r->uiBytesPerLine;
        r->uiStripLines = 30;
        ASSERT_EQ(0u, KRT_display_DDB(d, bgrx, KRT_STRIP_PROCESS));
    }
    r->pData = whole;
    r->uiStripLines = 90;
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 266, 200, path("ddb.ppm"), "-sample 266x200!"));
    // The display's type decides what is accepted.
    KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, 0);
    EXPECT_EQ(0x10070000u, KRT_display_DDB(d, bgrx, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_display_DDB", 0x10070000u, "Unsupported image format"));
}

// Strip sequences of the device-bitmap path belong to their display and to the image they began with.
TEST_F(Display, DeviceBitmapSequencesKeepToTheirDisplayAndImage)
{
    Window first(130, 100), second(130, 100);
    // Side by side, so that neither covers the other's picture.
    ASSERT_EQ(0, run("xdotool windowmove --sync " + std::to_string(second.hwnd()) + " 160 10"));
    const uint32_t a = initialised(first.hwnd()), b = initialised(second.hwnd());
    const uint32_t x = screenFormat(picture(120, 90, path("x.ppm")));
    const uint32_t y = screenFormat(picture(96, 72, path("y.ppm")));
    const auto strip = ddbStrip;
    // Two displays drawing two images strip by strip, in turns: each draws its own image whole.
    for (uint32_t s = 0; s < 3; ++s) {
        ASSERT_EQ(0u, strip(a, x, s, 30));
        ASSERT_EQ(0u, strip(b, y, s, 24));
    }
    EXPECT_EQ(0, drawnAgainst(first.hwnd(), 120, 90, path("x.ppm"), ""));
    EXPECT_EQ(0, drawnAgainst(second.hwnd(), 96, 72, path("y.ppm"), ""));
    // Another image after one strip of the first starts a sequence of its own, sized for it.
    ASSERT_EQ(0u, strip(b, y, 0, 24));
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_EQ(0u, strip(b, x, s, 30));
    EXPECT_EQ(0, drawnAgainst(second.hwnd(), 120, 90, path("x.ppm"), ""));
    // An image that goes mid-sequence ends it: the next image is drawn whole.
    const uint32_t gone = screenFormat(picture(96, 72, path("gone.ppm")));
    ASSERT_EQ(0u, strip(a, gone, 0, 24));
    KRT_image_destroy(gone);
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_EQ(0u, strip(a, y, s, 24));
    EXPECT_EQ(0, drawnAgainst(first.hwnd(), 96, 72, path("y.ppm"), ""));
    // A display destroyed mid-sequence leaves the other's sequence as it was.
    ASSERT_EQ(0u, strip(a, x, 0, 30));
    ASSERT_EQ(0u, strip(b, y, 0, 24));
    EXPECT_EQ(0u, KRT_display_destroy(b));
    ASSERT_EQ(0u, strip(a, x, 1, 30));
    ASSERT_EQ(0u, strip(a, x, 2, 30));
    EXPECT_EQ(0, drawnAgainst(first.hwnd(), 120, 90, path("x.ppm"), ""));
}

TEST_F(Display, PrintingIntoAMemoryContext)
{
    const uint32_t d = KRT_display_create();
    const uint32_t im = picture(40, 40, path("p.ppm"));
    const uint32_t dib = dibOf(im);
    EXPECT_EQ(0x10040000u, KRT_display_print_DIB(d, dib, 100));
    EXPECT_TRUE(reported("KRT_display_print_DIB", 0x10040000u, "Printer device context not set"));
    vhgfx::HDC printer = vhgfx::CreateCompatibleDC(nullptr);
    vhgfx::BITMAPINFO info{};
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -100;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    vhgfx::HBITMAP page = vhgfx::CreateDIBSection(printer, info, vhgfx::DIB_RGB_COLORS, &bits);
    ASSERT_NE(nullptr, bits);
    vhgfx::SelectObject(printer, page);
    ASSERT_EQ(0u, KRT_display_set_paint_hDC(d, printer.get()));
    EXPECT_EQ(printer.get(), KRT_display_get_paint_hDC(d));
    EXPECT_EQ(0x10030000u, KRT_display_print_DIB(d, dib, 100));
    EXPECT_TRUE(reported("KRT_display_print_DIB", 0x10030000u, "Printer dimensions not set up"));
    KRT_display_set_parameter(d, KRT_DISP_PARAM_WIDTH, 200);
    KRT_display_set_parameter(d, KRT_DISP_PARAM_HEIGHT, 100);
    const auto* px = static_cast<const uint32_t*>(bits);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = data(im) + (size_t(y) * 40 + x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // 150 % prints at 100 %: 40 x 40 scaled to the page's height, 100 x 100 centred at (50, 0).
    ASSERT_EQ(0u, KRT_display_print_DIB(d, dib, 150));
    EXPECT_EQ(pixel(0, 0), px[50] & 0xFFFFFF);
    EXPECT_EQ(pixel(39, 39), px[99 * 200 + 149] & 0xFFFFFF);
    EXPECT_EQ(pixel(20, 10), px[(10 * 100 / 40 + 1) * 200 + 50 + 20 * 100 / 40 + 1] & 0xFFFFFF);
    EXPECT_EQ(0u, px[50 * 200 + 49]);
    EXPECT_EQ(0u, px[50 * 200 + 150]);
    // 50 %: 50 x 50 at (75, 25).
    std::memset(bits, 0, 200 * 100 * 4);
    ASSERT_EQ(0u, KRT_display_print_DIB(d, dib, 50));
    EXPECT_EQ(pixel(0, 0), px[25 * 200 + 75] & 0xFFFFFF);
    EXPECT_EQ(0u, px[24 * 200 + 75]);
    EXPECT_EQ(0u, px[25 * 200 + 125]);
    // Only 24-bit DIBs are printed.
    EXPECT_EQ(0x10070000u, KRT_display_print_DIB(d, im, 100));
}

TEST_F(Display, HandleStyleDisplayFunctions)
{
    Window window(160, 120);
    uint32_t d = 0;
    ASSERT_EQ(0u, KRT_Display_Create(&d));
    ASSERT_LT(d, 32u);
    ASSERT_EQ(0u, KRT_Display_Init(d, window.hwnd()));
    const uint32_t dib = dibOf(picture(160, 120, path("h.ppm")));
    EXPECT_EQ(0u, KRT_Display_Image(d, dib, KRT_DISPLAY_DRAW));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 160, 120, path("h.ppm"), ""));
    // No overlay buffer: the copy is refused before anything is written.
    EXPECT_EQ(0x10040000u, KRT_Display_Image(d, dib, KRT_DISPLAY_OVERLAY));
    EXPECT_EQ(0x10030000u, KRT_Display_Image(d, dib, 616));
    EXPECT_EQ(0x10040000u, KRT_Display_Image(40, dib, KRT_DISPLAY_DRAW));
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(0u, KRT_Display_ParameterGetPtr(d, KRT_DISP_OVERLAY_BUFFER, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0u, KRT_Display_ParameterGetPtr(d, KRT_DISP_RECORD, &p));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(window.hwnd(), static_cast<tKRT_Display*>(p)->hWnd);
    EXPECT_EQ(KRT_BGRX32, static_cast<tKRT_Display*>(p)->uiType);
    EXPECT_EQ(0x10030000u, KRT_Display_ParameterGetPtr(d, 620, &p));
    EXPECT_TRUE(reported("DVR_Display_ParameterGetPtr", 0x10030000u, ""));
    EXPECT_EQ(0x10040000u, KRT_Display_ParameterGetPtr(40, KRT_DISP_RECORD, &p));
    EXPECT_EQ(0u, KRT_Display_Destroy(d));
    uint32_t none = 0;
    for (int i = 0; i < 31; ++i)
        KRT_Display_Create(&none);
    EXPECT_EQ(0u, KRT_Display_Create(&none)); // the status comes through the out-parameter
    EXPECT_EQ(0x10080000u, none);
}

} // namespace
