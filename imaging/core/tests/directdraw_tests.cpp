// The DirectDraw path of display handles on the test display: sizes, scales and placement captured with
// ImageMagick's import against its own -sample scaling of the same pixels, the surface formats of the image
// types, the client-memory and copying surfaces, a lost primary restored, and the device's capabilities.
#include "display_test_support.h"
#include "guarded_buffer.h"

#include <krt_handle.h>
#include <memory>
#include <thread>

#include <vh_registry.h>
#include <vhgfx/ddraw.h>

using krttest::Display;
using krttest::reported;
using krttest::Window;

namespace {

class DirectDrawPath : public Display {
protected:
    // A BGRX32 image of random pixels and the PPM file of the same pixels.
    uint32_t bgrx(uint32_t w, uint32_t h, const std::string& ppm)
    {
        const uint32_t rgb = picture(w, h, ppm);
        const uint32_t out = KRT_image_create();
        EXPECT_EQ(0u, KRT_image_convert(rgb, out, KRT_BGRX32, 0, KRT_STRIP_PROCESS));
        return out;
    }
};

TEST_F(DirectDrawPath, SizesScalesAndPlacement)
{
    Window window(400, 400);
    const uint32_t d = initialised(window.hwnd());
    ASSERT_EQ(1u, KRT_display_get_flags(d, KRT_DISPLAY_DIRECTDRAW));
    const uint32_t im = bgrx(640, 480, path("640.ppm"));
    // Unscaled at the window's corner, clipped to the window.
    ASSERT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 400, path("640.ppm"), "-crop 400x400+0+0 +repage"));
    // Stretched to the client area, then with the aspect kept: 400 x 300.
    KRT_display_set_flags(d, KRT_DISPLAY_STRETCH, 1);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 400, path("640.ppm"), "-sample 400x400!"));
    KRT_display_set_flags(d, KRT_DISPLAY_KEEP_ASPECT, 1);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 400, 300, path("640.ppm"), "-sample 400x300!"));
    // A region of interest without stretching: the whole image into the region's size at its corner.
    KRT_display_set_flags(d, KRT_DISPLAY_STRETCH | KRT_DISPLAY_KEEP_ASPECT, 0);
    const tKRT_DisplayRoi roi{50, 30, 200, 100};
    KRT_display_set_ROI(d, 1, &roi);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAt(window.hwnd(), 50, 30, 200, 100, path("640.ppm"), "-sample 200x100!"));
    // An empty region draws nothing and is no failure.
    const tKRT_DisplayRoi empty{0, 0, 0, 100};
    KRT_display_set_ROI(d, 1, &empty);
    EXPECT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
}

TEST_F(DirectDrawPath, KeepAspectInAWideClientArea)
{
    // The 640 x 480 image in a 1000 x 500 client area is drawn 666 x 500.
    Window window(1000, 500);
    const uint32_t d = initialised(window.hwnd());
    const uint32_t im = bgrx(640, 480, path("640.ppm"));
    KRT_display_set_flags(d, KRT_DISPLAY_STRETCH | KRT_DISPLAY_KEEP_ASPECT, 1);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, im, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 666, 500, path("640.ppm"), "-sample 666x500!"));
}

TEST_F(DirectDrawPath, SurfaceFormatsOfTheImageTypes)
{
    Window window(200, 150);
    const uint32_t d = initialised(window.hwnd());
    // Grey levels as a luminance surface, read by ImageMagick as raw grey.
    const uint32_t grey = makeImage(KRT_Y8, 120, 90);
    for (uint32_t i = 0; i < 120 * 90; ++i)
        data(grey)[i] = uint8_t(i * 7 + i / 120);
    {
        std::ofstream raw(path("grey.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(data(grey)), 120 * 90);
    }
    ASSERT_EQ(0u, KRT_DRV_display_image(d, grey, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 120, 90, "-size 120x90 -depth 8 gray:" + path("grey.raw"), ""));
    // BGR24 lines, read by ImageMagick as raw BGR.
    const uint32_t rgb = picture(120, 90, path("rgb.ppm"));
    const uint32_t bgr = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_convert(rgb, bgr, KRT_BGR24, 0, KRT_STRIP_PROCESS));
    ASSERT_EQ(0u, KRT_DRV_display_image(d, bgr, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 120, 90, path("rgb.ppm"), ""));
    // RGB16: 5-6-5 levels widened by repeating their high bits (ImageMagick's -depth rounds otherwise: the
    // test checks the levels it can state exactly, pure channel maxima and black).
    const uint32_t r16 = makeImage(KRT_RGB16, 40, 3);
    const uint16_t levels[3] = {0xF800, 0x07E0, 0x001F};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            KRT_mput_ui16i(data(r16) + y * 80 + x * 2, levels[y]);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, r16, KRT_STRIP_PROCESS));
    EXPECT_EQ(
        0, drawnAgainst(window.hwnd(), 40, 3, path("rgb.ppm"),
                        "-crop 40x3+0+0 +repage -fill '#ff0000' -draw 'rectangle 0,0 39,0' -fill '#00ff00' "
                        "-draw 'rectangle 0,1 39,1' -fill '#0000ff' -draw 'rectangle 0,2 39,2'"));
    // R, G, B byte order is no DirectDraw format.
    EXPECT_EQ(0x10020000u, KRT_DRV_display_image(d, rgb, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("UpdateDirectDrawClientSurface", 0x10020000u, "Unsupported image type"));
    KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, 0);
    EXPECT_EQ(0x10020000u, KRT_DRV_display_image(d, rgb, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("UpdateDirectDrawSurface", 0x10020000u, "Unsupported image type"));
    // An image held in part only is refused before any surface wraps it.
    tKRT_Image* r = rec(bgr);
    r->uiStripLines = 10;
    EXPECT_EQ(0x10070000u, KRT_display_direct_draw_w95(d, bgr));
    r->uiStripLines = 90;
}

TEST_F(DirectDrawPath, ClientMemoryAndCopyingSurfaces)
{
    Window window(300, 200);
    const uint32_t d = initialised(window.hwnd());
    auto* record = static_cast<tKRT_Display*>(nullptr);
    void* p = nullptr;
    ASSERT_EQ(0u, KRT_Display_ParameterGetPtr(d, KRT_DISP_RECORD, &p));
    record = static_cast<tKRT_Display*>(p);
    ASSERT_NE(nullptr, record->pDirectDraw);
    ASSERT_NE(nullptr, record->pPrimary);
    const uint32_t a = bgrx(160, 120, path("a.ppm"));
    const uint32_t b = bgrx(170, 110, path("b.ppm"));
    // Switch on (the default): the image's memory is wrapped and the surface let go after each call.
    ASSERT_EQ(0u, KRT_DRV_display_image(d, a, KRT_STRIP_PROCESS));
    EXPECT_EQ(nullptr, record->pOffscreen);
    EXPECT_NE(nullptr, record->pClipper);
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 160, 120, path("a.ppm"), ""));
    // Switch off: a copy kept while the size and format stay, made anew when they change.
    KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, 0);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, a, KRT_STRIP_PROCESS));
    void* kept = record->pOffscreen;
    ASSERT_NE(nullptr, kept);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, a, KRT_STRIP_PROCESS));
    EXPECT_EQ(kept, record->pOffscreen);
    ASSERT_EQ(0u, KRT_DRV_display_image(d, b, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 170, 110, path("b.ppm"), ""));
    // A display-mode change loses every surface: the next call restores the primary and draws.
    vhgfx::LoseAllSurfacesForTesting();
    ASSERT_EQ(0u, KRT_DRV_display_image(d, a, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 160, 120, path("a.ppm"), ""));
    KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, 1);
    vhgfx::LoseAllSurfacesForTesting();
    ASSERT_EQ(0u, KRT_DRV_display_image(d, b, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, drawnAgainst(window.hwnd(), 170, 110, path("b.ppm"), ""));
    // The objects go with the display.
    EXPECT_EQ(0u, KRT_display_destroy(d));
}

TEST_F(DirectDrawPath, AClientSurfaceIsForgottenWhenItsCallReturns)
{
    Window window(200, 150);
    const uint32_t d = initialised(window.hwnd());
    // A of a caller's buffer, B of the library's, both 40 x 30 BGRX32: a surface kept over A would take B.
    const size_t bytes = 40 * 30 * 4;
    auto bufferOfA = std::make_unique<krttest::GuardedBuffer>(bytes, 0x11);
    auto makeA = [&] {
        uint32_t a = 0;
        EXPECT_EQ(0u, KRT_Image_Create(&a, uint32_t(bytes), bufferOfA->data()));
        KRT_Image_ParameterSet(a, KRT_PARAM_WIDTH, 40);
        KRT_Image_ParameterSet(a, KRT_PARAM_HEIGHT, 30);
        return a;
    };
    const uint32_t b = makeImage(KRT_BGRX32, 40, 30);
    std::memset(data(b), 0x77, bytes);
    const std::vector<uint8_t> ofA(bytes, 0x11);
    for (uint32_t clientSwitch : {1u, 0u}) {
        SCOPED_TRACE("client-surface switch " + std::to_string(clientSwitch));
        KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, clientSwitch);
        // The exported wrap, then another image through the copying surface and through the display call.
        const uint32_t a = makeA();
        ASSERT_EQ(0u, UpdateDirectDrawClientSurface(d, a));
        ASSERT_EQ(0u, UpdateDirectDrawSurface(d, b));
        ASSERT_EQ(0u, KRT_display_direct_draw_w95(d, b));
        EXPECT_EQ(0, std::memcmp(ofA.data(), bufferOfA->data(), bytes)) << "A's bytes became another image's";
        // A drawn, destroyed and its buffer unmapped: the next calls for B touch none of it.
        ASSERT_EQ(0u, KRT_display_direct_draw_w95(d, a));
        ASSERT_EQ(0u, UpdateDirectDrawClientSurface(d, a));
        KRT_Image_Destroy(a);
        bufferOfA.reset();
        EXPECT_EQ(0u, UpdateDirectDrawSurface(d, b));
        EXPECT_EQ(0u, KRT_display_direct_draw_w95(d, b));
        EXPECT_EQ(0, drawnAgainst(window.hwnd(), 40, 30, "-size 40x30 xc:'#777777'", ""));
        bufferOfA = std::make_unique<krttest::GuardedBuffer>(bytes, 0x11);
    }
    EXPECT_EQ(0u, KRT_display_destroy(d));
}

// Two displays drawn from two threads, each image on a caller's buffer given back after its call, with the
// client-surface switch on and off; then a display destroyed after a client surface, its slot made again.
TEST_F(DirectDrawPath, ClientSurfacesOnTwoThreadsAndADisplayDestroyedAfterOne)
{
    Window first(120, 90), second(120, 90);
    const uint32_t displays[2] = {initialised(first.hwnd()), initialised(second.hwnd())};
    auto drawMany = [](uint32_t d, uint8_t fill, uint32_t& failures) {
        for (uint32_t i = 0; i < 60; ++i) {
            const uint32_t w = 8 + (i * 7) % 40, h = 6 + (i * 5) % 30;
            const size_t bytes = size_t(w) * h * 4;
            auto buffer = std::make_unique<krttest::GuardedBuffer>(bytes, fill);
            uint32_t image = 0;
            if (KRT_Image_Create(&image, uint32_t(bytes), buffer->data()) != 0) {
                ++failures;
                continue;
            }
            KRT_Image_ParameterSet(image, KRT_PARAM_WIDTH, w);
            KRT_Image_ParameterSet(image, KRT_PARAM_HEIGHT, h);
            KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, i % 2);
            failures += KRT_display_direct_draw_w95(d, image) != 0;
            failures += UpdateDirectDrawClientSurface(d, image) != 0;
            KRT_Image_Destroy(image);
            buffer.reset();
        }
    };
    uint32_t failures[2] = {0, 0};
    std::thread other(drawMany, displays[1], uint8_t(0x22), std::ref(failures[1]));
    drawMany(displays[0], uint8_t(0x44), failures[0]);
    other.join();
    EXPECT_EQ(0u, failures[0]);
    EXPECT_EQ(0u, failures[1]);

    // A client surface, then its display destroyed and the image's buffer given back: the display made next
    // (in the same slot) draws another image through its own surface.
    const size_t bytes = 30 * 20 * 4;
    auto buffer = std::make_unique<krttest::GuardedBuffer>(bytes, 0x11);
    uint32_t a = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&a, uint32_t(bytes), buffer->data()));
    KRT_Image_ParameterSet(a, KRT_PARAM_WIDTH, 30);
    KRT_Image_ParameterSet(a, KRT_PARAM_HEIGHT, 20);
    ASSERT_EQ(0u, UpdateDirectDrawClientSurface(displays[0], a));
    EXPECT_EQ(0u, KRT_display_destroy(displays[0]));
    KRT_Image_Destroy(a);
    buffer.reset();
    Window top(120, 90); // over the others: the screen shows its pixels
    const uint32_t d = initialised(top.hwnd());
    const uint32_t b = makeImage(KRT_BGRX32, 30, 20);
    std::memset(data(b), 0x77, bytes);
    KRT_display_set_parameter(d, KRT_DISP_PARAM_CLIENT_SURFACE, 0);
    EXPECT_EQ(0u, UpdateDirectDrawSurface(d, b));
    EXPECT_EQ(0u, KRT_display_direct_draw_w95(d, b));
    EXPECT_EQ(0, drawnAgainst(top.hwnd(), 30, 20, "-size 30x20 xc:'#777777'", ""));
    EXPECT_EQ(0u, KRT_display_destroy(d));
    EXPECT_EQ(0u, KRT_display_destroy(displays[1]));
}

TEST_F(DirectDrawPath, DeviceCapabilitiesFollowTheSettings)
{
    vhtest::ScopedRegistry registry;
    const uint32_t d = KRT_display_create();
    ASSERT_LT(d, 32u);
    const uint32_t caps = KRT_display_get_parameter(d, KRT_DISP_PARAM_DD_CAPS);
    EXPECT_EQ(vhgfx::DDCAPS_BLT | vhgfx::DDCAPS_BLTSTRETCH | vhgfx::DDCAPS_COLORKEY, caps);
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey);
    key->setDword("Overlay", 1);
    key->setDword("BltStretch", 0);
    EXPECT_EQ(vhgfx::DDCAPS_BLT | vhgfx::DDCAPS_COLORKEY | vhgfx::DDCAPS_OVERLAY |
                  vhgfx::DDCAPS_OVERLAYSTRETCH,
              KRT_display_get_parameter(d, KRT_DISP_PARAM_DD_CAPS));
}

} // namespace
