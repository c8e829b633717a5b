// GDI-like drawing and the software Direct3D device, judged by ImageMagick and a numpy reference.
#include "image_support.h"

#include "vhgfx/d3d9.h"
#include "vhgfx/gdi.h"

#include <vh_registry.h>
#include <vh_testing.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>

using namespace vhgfx;
using gfxtest::Image;
using gfxtest::OwnWindow;
using gfxtest::Recorder;
using gfxtest::run;

namespace {

constexpr uint32_t kPlain = WS_OVERLAPPEDWINDOW | WS_VISIBLE; // no scroll bars: the client is the window

struct Scratch {
    vhtest::ScopedTempDir dir{"vhgfx"};
    std::string path(const std::string& name) const { return dir.str() + "/" + name; }
};

// A memory context with a 32-bit top-down DIB section holding an image.
struct MemoryImage {
    HDC dc;
    HBITMAP bitmap;
    uint32_t* bits = nullptr;
    MemoryImage(const Image& img, int width, int height)
    {
        BITMAPINFO info;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, &p);
        bits = static_cast<uint32_t*>(p);
        SelectObject(dc, bitmap);
        for (int y = 0; y < img.height; ++y)
            std::memcpy(bits + static_cast<size_t>(y) * width, &img.pixels[static_cast<size_t>(y) * img.width],
                        static_cast<size_t>(img.width) * 4);
    }
};

void waitShown(const OwnWindow& w) { Recorder::instance().waitFor(w.hwnd(), WM_PAINT); }

} // namespace

TEST(GdiDrawing, StretchBltMatchesImageMagickSample)
{
    GFX_REQUIRE_DISPLAY();
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{400, 400, 500, 500}, {37, 23, 250, 111}, {300, 200, 123, 77}, {5, 640, 333, 7}};
    OwnWindow w(500, 500, kPlain);
    waitShown(w);
    Scratch s;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        Image img = gfxtest::pattern(c.sw, c.sh, c.sw);
        MemoryImage mem(img, c.sw + 3, c.sh + 2); // a bitmap larger than the part stretched
        HDC dc = GetDC(w.hwnd());
        ASSERT_TRUE(dc);
        SetStretchBltMode(dc, COLORONCOLOR);
        ASSERT_TRUE(StretchBlt(dc, 0, 0, c.dw, c.dh, mem.dc, 0, 0, c.sw, c.sh, SRCCOPY));
        gfxtest::writePpm(img, s.path("src.ppm"));
        ASSERT_EQ(run("convert " + s.path("src.ppm") + " -sample " + std::to_string(c.dw) + "x" + std::to_string(c.dh) +
                      "! png24:" + s.path("ref.png")),
                  0);
        ASSERT_TRUE(gfxtest::captureRegion(w.hwnd(), c.dw, c.dh, s.path("got.png")));
        EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    }
}

TEST(GdiDrawing, KeepAspectStretchWithGreyStrip)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(1000, 500, kPlain);
    waitShown(w);
    Scratch s;
    Image img = gfxtest::pattern(400, 400);
    MemoryImage mem(img, 1280, 1024);
    HDC dc = GetDC(w.hwnd());
    SetStretchBltMode(dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dc, 0, 0, 500, 500, mem.dc, 0, 0, 400, 400, SRCCOPY));
    ASSERT_TRUE(FillRect(dc, RECT{500, 0, 1000, 500}, CreateSolidBrush(RGB(64, 64, 64))));
    gfxtest::writePpm(img, s.path("src.ppm"));
    ASSERT_EQ(run("convert " + s.path("src.ppm") +
                  " -sample 500x500! -background '#404040' -extent 1000x500 png24:" + s.path("ref.png")),
              0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
}

TEST(GdiDrawing, GreyPaletteStretchOfOddWidthsReadsTheGivenLineLength)
{
    GFX_REQUIRE_DISPLAY();
    struct Case {
        int w, h, dw, dh;
    } cases[] = {{333, 101, 500, 250}, {7, 5, 91, 47}, {1001, 3, 450, 30}};
    OwnWindow win(500, 250, kPlain);
    waitShown(win);
    Scratch s;
    BITMAPINFO info;
    info.bmiHeader.biBitCount = 8;
    for (int i = 0; i < 256; ++i)
        info.bmiColors[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> grey(static_cast<size_t>(c.w) * c.h);
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = static_cast<uint8_t>((i * 37 + i / c.w * 11) & 0xFF);
        info.bmiHeader.biWidth = c.w;
        info.bmiHeader.biHeight = -c.h;
        HDC dc = GetDC(win.hwnd());
        SetStretchBltMode(dc, COLORONCOLOR);
        ASSERT_EQ(StretchDIBits(dc, 0, 0, c.dw, c.dh, 0, 0, c.w, c.h, grey.data(), c.w, info, DIB_RGB_COLORS, SRCCOPY),
                  c.h);
        gfxtest::writePgm(grey, c.w, c.h, s.path("src.pgm"));
        ASSERT_EQ(run("convert " + s.path("src.pgm") + " -sample " + std::to_string(c.dw) + "x" +
                      std::to_string(c.dh) + "! -type TrueColor png24:" + s.path("ref.png")),
                  0);
        ASSERT_TRUE(gfxtest::captureRegion(win.hwnd(), c.dw, c.dh, s.path("got.png")));
        EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    }
    // Lines shorter than the width are refused instead of read past.
    std::vector<uint8_t> few(10);
    info.bmiHeader.biWidth = 10;
    info.bmiHeader.biHeight = -1;
    EXPECT_EQ(StretchDIBits(GetDC(win.hwnd()), 0, 0, 20, 2, 0, 0, 10, 1, few.data(), 9, info, DIB_RGB_COLORS, SRCCOPY),
              0);
}

TEST(GdiDrawing, BlitsAreCutToBothSurfaces)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(200, 100, kPlain);
    waitShown(w);
    Scratch s;
    Image img = gfxtest::pattern(150, 80, 7);
    MemoryImage mem(img, 150, 80);
    HDC dc = GetDC(w.hwnd());
    ASSERT_TRUE(FillRect(dc, RECT{-50, -50, 500, 500}, CreateSolidBrush(RGB(0x12, 0x34, 0x56))));
    // Source outside the bitmap and destination outside the window are dropped, not read or written.
    ASSERT_TRUE(BitBlt(dc, 100, 50, 1000, 1000, mem.dc, 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(dc, -10, -10, 60, 40, mem.dc, 20, 30, SRCCOPY));
    gfxtest::writePpm(img, s.path("src.ppm"));
    ASSERT_EQ(run("convert -size 200x100 xc:'#123456' \\( " + s.path("src.ppm") + " -crop 100x50+0+0 \\) -geometry +100+50 "
                  "-composite \\( " + s.path("src.ppm") + " -crop 50x30+30+40 \\) -geometry +0+0 -composite png24:" +
                  s.path("ref.png")),
              0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    EXPECT_FALSE(GetDC(0));
}

namespace {

// The display's Direct3D drawing, step by step: back buffer -> texture -> quad -> present.
struct D3DScene {
    std::shared_ptr<IDirect3D9Ex> d3d;
    std::shared_ptr<IDirect3DDevice9Ex> device;
    std::shared_ptr<IDirect3DTexture9> texture;
    std::shared_ptr<IDirect3DSurface9> surface;

    D3DScene(HWND window, UINT width, UINT height, UINT interval = D3DPRESENT_INTERVAL_IMMEDIATE)
    {
        EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, d3d), D3D_OK);
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.Windowed = true;
        pp.PresentationInterval = interval;
        EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                      &pp, nullptr, device),
                  D3D_OK);
        EXPECT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                        texture),
                  D3D_OK);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, surface),
                  D3D_OK);
    }
    // Fills the surface with the byte 64 and puts the image in its top-left corner.
    void load(const Image& img)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
        std::memset(lr.pBits, 64, static_cast<size_t>(lr.Pitch) * surface->height());
        for (int y = 0; y < img.height; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(lr.Pitch) * y,
                        &img.pixels[static_cast<size_t>(y) * img.width], static_cast<size_t>(img.width) * 4);
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    }
    void draw(float w, float h, const RECT& client, int offset)
    {
        std::shared_ptr<IDirect3DSurface9> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level), D3D_OK);
        ASSERT_EQ(device->UpdateSurface(surface.get(), nullptr, level.get(), nullptr), D3D_OK);
        std::shared_ptr<IDirect3DVertexBuffer9> vb;
        ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, vb),
                  D3D_OK);
        std::shared_ptr<IDirect3DSurface9> back;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back), D3D_OK);
        ASSERT_EQ(device->ColorFill(back.get(), nullptr, 0x404040), D3D_OK);
        const float v[24] = {-0.01f, -0.01f,    0.5f, 1, 0, 0, w - 0.99f, -0.01f,    0.5f, 1, 1, 0,
                             -0.01f, h - 0.99f, 0.5f, 1, 0, 1, w - 0.99f, h - 0.99f, 0.5f, 1, 1, 1};
        void* p;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v, sizeof v);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, 0, 24), D3D_OK);
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        RECT src = client;
        src.left += offset;
        src.right += offset;
        ASSERT_EQ(device->Present(&src, &client, 0, nullptr), D3D_OK);
    }
};

std::string referenceScript() { return (vhtest::sourceDir() / "platform/gfx/tests/d3d_quad_reference.py").string(); }

} // namespace

TEST(D3D9Device, StretchedQuadMatchesTheSamplingRule)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    struct Case {
        int client_w, client_h, offset;
        double scale;
    } cases[] = {{1000, 500, 0, 1.25}, {1000, 500, 1, 1.0}, {640, 480, 0, 0.7}};
    Scratch s;
    Image img = gfxtest::pattern(400, 400, 3);
    gfxtest::writePpm(img, s.path("src.ppm"));
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " offset " + std::to_string(c.offset));
        OwnWindow w(c.client_w, c.client_h, kPlain);
        waitShown(w);
        D3DScene scene(w.hwnd(), 1280, 1024);
        scene.load(img);
        const float qw = static_cast<float>(1280 * c.scale), qh = static_cast<float>(1024 * c.scale);
        scene.draw(qw, qh, RECT{0, 0, c.client_w, c.client_h}, c.offset);
        char args[256];
        std::snprintf(args, sizeof args, " 1280 1024 %.9g %.9g 1280 1024 %d %d %d ", qw, qh, c.client_w, c.client_h,
                      c.offset);
        ASSERT_EQ(run("/usr/bin/python3 " + referenceScript() + " " + s.path("src.ppm") + args + s.path("ref.ppm")), 0);
        ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
        EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.ppm")), 0);
    }
}

TEST(D3D9Device, ClearFillsTheWholeWindow)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow w(300, 200, kPlain);
    waitShown(w);
    Scratch s;
    D3DScene scene(w.hwnd(), 1280, 1024);
    ASSERT_EQ(scene.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
    ASSERT_EQ(scene.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    ASSERT_EQ(run("convert -size 300x200 xc:'#123456' png24:" + s.path("ref.png")), 0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
}

TEST(D3D9Device, SurfacesLockOnceAndCallsCheckTheirArguments)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow w(100, 100, kPlain);
    D3DScene scene(w.hwnd(), 64, 32);
    D3DLOCKED_RECT a, b;
    ASSERT_EQ(scene.surface->LockRect(&a, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(a.Pitch, 256);
    EXPECT_EQ(scene.surface->LockRect(&b, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(scene.surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(scene.surface->UnlockRect(), D3DERR_INVALIDCALL);
    // Drawing outside a scene, or with vertices past the buffer's end, is refused.
    std::shared_ptr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(scene.device->CreateVertexBuffer(72, 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, vb), D3D_OK);
    scene.device->SetStreamSource(0, vb, 0, 24);
    scene.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(scene.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(scene.device->BeginScene(), D3D_OK);
    EXPECT_EQ(scene.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3D_OK);
    EXPECT_EQ(scene.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(scene.device->EndScene(), D3D_OK);
    // UpdateSurface keeps to both surfaces.
    std::shared_ptr<IDirect3DSurface9> level;
    scene.texture->GetSurfaceLevel(0, level);
    RECT tooWide{0, 0, 65, 32};
    EXPECT_EQ(scene.device->UpdateSurface(scene.surface.get(), &tooWide, level.get(), nullptr), D3DERR_INVALIDCALL);
    POINT past{10, 0};
    EXPECT_EQ(scene.device->UpdateSurface(scene.surface.get(), nullptr, level.get(), &past), D3DERR_INVALIDCALL);
}

TEST(D3D9Device, PresentingIntoAGoneWindowFailsQuietly)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    std::unique_ptr<D3DScene> scene;
    HWND gone;
    {
        OwnWindow w(100, 100, kPlain);
        gone = w.hwnd();
        scene = std::make_unique<D3DScene>(w.hwnd(), 100, 100);
    }
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_LT(scene->device->Present(nullptr, nullptr, 0, nullptr), 0);
}

TEST(D3D9Adapter, SettingsDescribeTheAdapter)
{
    GFX_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        uint32_t value;
        UINT adapters;
        bool xrgb;
    } cases[] = {{nullptr, 0, 1, true}, {"Adapters", 0, 0, false}, {"Adapters", 2, 2, true}, {"WindowedXRGB8", 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "defaults");
        vhtest::ScopedRegistry registry;
        if (c.name)
            vhreg::Key::create(vhreg::Hive::LocalMachine, kVirtualGraphicsKey)->setDword(c.name, c.value);
        std::shared_ptr<IDirect3D9Ex> d3d;
        ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, d3d), D3D_OK);
        EXPECT_EQ(d3d->GetAdapterCount(), c.adapters);
        for (UINT a = 0; a < c.adapters; ++a)
            EXPECT_EQ(SUCCEEDED(d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true)), c.xrgb);
    }
    std::shared_ptr<IDirect3D9Ex> d3d;
    EXPECT_LT(Direct3DCreate9Ex(31, d3d), 0);
}

TEST(D3D9Adapter, TextureLimitsAndRefreshClock)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    key->setDword("MaxTextureWidth", 2048);
    key->setDword("MaxTextureHeight", 1024);
    key->setDword("RefreshRate", 20);
    OwnWindow w(64, 64, kPlain);
    D3DScene scene(w.hwnd(), 64, 64, D3DPRESENT_INTERVAL_ONE);
    D3DCAPS9 caps;
    ASSERT_EQ(scene.device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureHeight, 1024u);
    std::shared_ptr<IDirect3DTexture9> t;
    EXPECT_EQ(scene.device->CreateTexture(2048, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, t),
              D3D_OK);
    EXPECT_LT(scene.device->CreateTexture(2049, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, t), 0);
    // Interval one waits for a tick of the 20 Hz clock: three presents span at least two periods.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(scene.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

namespace {

// The back buffer's pixel at (x, y), read through a lock.
uint32_t backPixel(IDirect3DDevice9Ex& device, int x, int y)
{
    std::shared_ptr<IDirect3DSurface9> back;
    device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back);
    D3DLOCKED_RECT lr;
    if (back->LockRect(&lr, nullptr, 0) != D3D_OK)
        return 0xDEADBEEF;
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<const uint8_t*>(lr.pBits) + static_cast<size_t>(lr.Pitch) * y + x * 4, 4);
    back->UnlockRect();
    return pixel & 0xFFFFFF;
}

// A dirty region of the given rectangles, laid out as Present reads it.
struct Region {
    RGNDATAHEADER header;
    RECT rects[4];
    explicit Region(std::initializer_list<RECT> list)
    {
        header.nCount = static_cast<DWORD>(list.size());
        header.nRgnSize = static_cast<DWORD>(list.size() * sizeof(RECT));
        std::copy(list.begin(), list.end(), rects);
    }
    const RGNDATA* get() const { return reinterpret_cast<const RGNDATA*>(this); }
};

// Fills the back buffer with a colour and presents all of it.
void presentWhole(IDirect3DDevice9Ex& d, D3DCOLOR colour)
{
    EXPECT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(d.Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}

} // namespace

TEST(D3D9Device, ClearRectsAndTheScissorLeaveTheOtherPixelsAlone)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow w(100, 100, kPlain);
    D3DScene scene(w.hwnd(), 64, 32);
    IDirect3DDevice9Ex& d = *scene.device;
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x111111, 1.0f, 0), D3D_OK);
    // Rectangles only, the second cut at the back buffer's edge.
    const RECT rects[] = {{2, 2, 10, 10}, {50, 20, 80, 40}};
    ASSERT_EQ(d.Clear(2, rects, D3DCLEAR_TARGET, 0x222222, 1.0f, 0), D3D_OK);
    // With the scissor test on, Clear keeps inside the scissor rectangle as well.
    const RECT scissor{4, 0, 60, 16};
    EXPECT_EQ(d.SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(d.SetRenderState(D3DRS_SCISSORTESTENABLE, 1), D3D_OK);
    ASSERT_EQ(d.Clear(1, &rects[0], D3DCLEAR_TARGET, 0x333333, 1.0f, 0), D3D_OK);
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {{0, 0, 0x111111},   {2, 2, 0x222222},   {3, 9, 0x222222},  {4, 2, 0x333333},
                  {9, 9, 0x333333},   {10, 9, 0x111111},  {9, 10, 0x111111}, {50, 20, 0x222222},
                  {63, 31, 0x222222}, {49, 31, 0x111111}, {63, 19, 0x111111}};
    for (const Probe& p : probes)
        EXPECT_EQ(backPixel(d, p.x, p.y), p.colour) << p.x << "," << p.y;
    // Drawing keeps to the scissor rectangle: a quad over the whole back buffer changes only it.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(scene.surface->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + lr.Pitch * y), 64,
                    0x444444u);
    ASSERT_EQ(scene.surface->UnlockRect(), D3D_OK);
    const RECT small{8, 4, 20, 12};
    ASSERT_EQ(d.SetScissorRect(&small), D3D_OK);
    scene.draw(64, 32, RECT{0, 0, 64, 32}, 0); // fills the whole back buffer grey, then draws
    for (const Probe& p : {Probe{8, 4, 0x444444}, Probe{19, 11, 0x444444}, Probe{7, 4, 0x404040},
                           Probe{20, 11, 0x404040}, Probe{8, 12, 0x404040}})
        EXPECT_EQ(backPixel(d, p.x, p.y), p.colour) << p.x << "," << p.y;
    // The rectangle stays inside the back buffer; only the scissor test is a render state here.
    const RECT past{0, 0, 65, 32}, inverted{10, 0, 5, 32};
    EXPECT_EQ(d.SetScissorRect(&past), D3DERR_INVALIDCALL);
    EXPECT_EQ(d.SetScissorRect(&inverted), D3DERR_INVALIDCALL);
    EXPECT_EQ(d.SetScissorRect(nullptr), D3DERR_INVALIDCALL);
    RECT got;
    ASSERT_EQ(d.GetScissorRect(&got), D3D_OK);
    EXPECT_EQ(got.left, 8);
    EXPECT_EQ(got.bottom, 12);
    EXPECT_EQ(d.SetRenderState(static_cast<D3DRENDERSTATETYPE>(7), 1), D3DERR_INVALIDCALL);
}

TEST(D3D9Device, ADirtyRegionPresentsOnlyItsRectangles)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow w(200, 100, kPlain);
    waitShown(w);
    Scratch s;
    D3DScene scene(w.hwnd(), 200, 100);
    IDirect3DDevice9Ex& d = *scene.device;
    presentWhole(d, 0xFF0000);
    // The whole back buffer turns green; the window shows it only in the region's rectangles
    // (the second reaching past the back buffer) and keeps the red of the last presentation.
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1.0f, 0), D3D_OK);
    const Region region{{20, 10, 60, 40}, {150, 50, 260, 160}};
    ASSERT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3D_OK);
    ASSERT_EQ(run("convert -size 200x100 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 20,10 59,39' "
                  "-draw 'rectangle 150,50 199,99' png24:" +
                  s.path("ref.png")),
              0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    // Other source or destination rectangles than last time show all of the source.
    const RECT left{0, 0, 100, 100};
    ASSERT_EQ(d.Present(&left, &left, 0, region.get()), D3D_OK);
    ASSERT_EQ(run("convert -size 200x100 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 0,0 99,99' "
                  "-draw 'rectangle 150,50 199,99' png24:" +
                  s.path("ref.png")),
              0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    // A region of another kind is refused.
    Region odd{{0, 0, 10, 10}};
    odd.header.iType = 2;
    EXPECT_EQ(d.Present(nullptr, nullptr, 0, odd.get()), D3DERR_INVALIDCALL);
    // A window that lost its contents after the last presentation (hidden and shown again by
    // another client) is shown whole: the region no longer tells what the window lacks.
    presentWhole(d, 0xFF0000);
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0), D3D_OK); // waits for the red to be put
    const auto restored = [&] {
        const auto sizes = Recorder::instance().messages(w.hwnd(), WM_SIZE);
        return std::count_if(sizes.begin(), sizes.end(), [](const MSG& m) { return m.wParam == SIZE_RESTORED; });
    };
    const auto before = restored();
    ASSERT_EQ(run("xdotool windowunmap --sync " + w.id() + " windowmap --sync " + w.id()), 0);
    // Shown again once the window's thread is told it is restored.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (restored() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(restored(), before);
    ASSERT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3D_OK);
    ASSERT_EQ(run("convert -size 200x100 xc:'#0000FF' png24:" + s.path("ref.png")), 0);
    ASSERT_TRUE(gfxtest::capture(w.hwnd(), s.path("got.png")));
    EXPECT_EQ(gfxtest::differingPixels(s.path("got.png"), s.path("ref.png")), 0);
}

namespace {

// Polls until the count given grows past the one before; false after a generous deadline.
bool waitForMore(const std::function<size_t()>& count, size_t before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count() <= before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count() > before;
}

// The pixels in which a window's capture differs from an ImageMagick picture of 200 x 100 ("xc:..."
// and its drawing options); -1 when either could not be made.
long differsFrom(const OwnWindow& w, const std::string& picture, const Scratch& s)
{
    if (run("convert -size 200x100 " + picture + " png24:" + s.path("ref.png")) != 0 ||
        !gfxtest::capture(w.hwnd(), s.path("got.png")))
        return -1;
    return gfxtest::differingPixels(s.path("got.png"), s.path("ref.png"));
}

// A loss of the window's contents between a whole presentation and one with a region, made on the
// server's side.
struct WindowChange {
    const char* name;
    // Makes the change and returns once the window's thread was told of it.
    std::function<bool(const OwnWindow&)> make;
};

const WindowChange kWindowChanges[] = {
    // Only expose events tell of this one: the window stays mapped and keeps its size.
    {"covered by another window and uncovered",
     [](const OwnWindow& w) {
         size_t paints = 0;
         {
             OwnWindow cover(200, 100, kPlain); // made at the same place, above it
             waitShown(cover);
             paints = Recorder::instance().count(w.hwnd(), WM_PAINT);
         }
         return waitForMore([&] { return Recorder::instance().count(w.hwnd(), WM_PAINT); }, paints);
     }},
    // Resized and given its size back by another client: the client rectangle is as it was.
    {"resized and resized back",
     [](const OwnWindow& w) {
         const size_t sizes = Recorder::instance().count(w.hwnd(), WM_SIZE);
         if (run("xdotool windowsize --sync " + w.id() + " 120 60 windowsize --sync " + w.id() + " 200 100") != 0)
             return false;
         return waitForMore([&] { return Recorder::instance().count(w.hwnd(), WM_SIZE); }, sizes + 1);
     }},
};

} // namespace

// After a whole red presentation and a blue back buffer, a presentation with a region shows blue
// everywhere once the window lost the red, whichever event told of the loss.
TEST(D3D9Device, ARegionAfterTheWindowLostItsContentsShowsTheWholeFrame)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    for (const WindowChange& change : kWindowChanges) {
        SCOPED_TRACE(change.name);
        OwnWindow w(200, 100, kPlain);
        waitShown(w);
        Scratch s;
        D3DScene scene(w.hwnd(), 200, 100);
        IDirect3DDevice9Ex& d = *scene.device;
        presentWhole(d, 0xFF0000);
        ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0), D3D_OK); // waits for the red
        ASSERT_TRUE(change.make(w));
        const Region region{{20, 10, 60, 40}};
        ASSERT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3D_OK);
        EXPECT_EQ(differsFrom(w, "xc:'#0000FF'", s), 0);
    }
}

// One device shows on two windows in turn: a region adds to a window only what the device presented
// there whole last, and an empty region or rectangles outside the back buffer change nothing.
TEST(D3D9Device, ARegionAddsOnlyToTheWindowTheDeviceLastPresentedWhole)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow a(200, 100, kPlain), b(200, 100, kPlain);
    waitShown(a);
    waitShown(b);
    // Both are made at the same place: b goes beside a, and a is shown whole again.
    const size_t paints = Recorder::instance().count(a.hwnd(), WM_PAINT);
    ASSERT_EQ(run("xdotool windowmove --sync " + b.id() + " 300 10"), 0);
    ASSERT_TRUE(waitForMore([&] { return Recorder::instance().count(a.hwnd(), WM_PAINT); }, paints));
    Scratch s;
    D3DScene scene(a.hwnd(), 200, 100);
    IDirect3DDevice9Ex& d = *scene.device;
    const auto expect = [&](const OwnWindow& w, const std::string& picture) {
        EXPECT_EQ(differsFrom(w, picture, s), 0) << picture;
    };
    const Region region{{20, 10, 60, 40}};
    presentWhole(d, 0xFF0000); // a: red
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1.0f, 0), D3D_OK);
    // b never had a whole presentation of this device: it is shown whole.
    ASSERT_EQ(d.Present(nullptr, nullptr, b.hwnd(), region.get()), D3D_OK);
    expect(b, "xc:'#00FF00'");
    expect(a, "xc:'#FF0000'");
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0), D3D_OK);
    // The last whole presentation went to b: a is shown whole again.
    ASSERT_EQ(d.Present(nullptr, nullptr, a.hwnd(), region.get()), D3D_OK);
    expect(a, "xc:'#0000FF'");
    ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFF, 1.0f, 0), D3D_OK);
    // Now a region adds to a, and nothing of an empty region or of rectangles off the back buffer.
    const Region empty{};
    const Region outside{{-50, -50, -1, -1}, {200, 0, 400, 100}, {0, 100, 200, 300}, {30, 30, 30, 60}};
    ASSERT_EQ(d.Present(nullptr, nullptr, 0, empty.get()), D3D_OK);
    ASSERT_EQ(d.Present(nullptr, nullptr, 0, outside.get()), D3D_OK);
    expect(a, "xc:'#0000FF'");
    ASSERT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3D_OK);
    expect(a, "xc:'#0000FF' -fill '#FFFFFF' -draw 'rectangle 20,10 59,39'");
    expect(b, "xc:'#00FF00'");
}

// Two devices present to their own windows from threads of their own, whole and with a region in
// turn, while one of the windows is covered and uncovered again and again. Once that ends, each
// window shows what its device presented: the last whole frame and the region's rectangle over it.
TEST(D3D9Device, DevicesPresentingFromSeveralThreadsWhileAWindowIsExposedEndWithTheirOwnFrames)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow a(200, 100, kPlain), b(200, 100, kPlain);
    waitShown(a);
    waitShown(b);
    const auto paintsOf = [](const OwnWindow& w) { return Recorder::instance().count(w.hwnd(), WM_PAINT); };
    size_t paints = paintsOf(a);
    ASSERT_EQ(run("xdotool windowmove --sync " + b.id() + " 300 10"), 0);
    ASSERT_TRUE(waitForMore([&] { return paintsOf(a); }, paints));
    Scratch s;
    D3DScene sceneA(a.hwnd(), 200, 100), sceneB(b.hwnd(), 200, 100);
    const Region region{{20, 10, 60, 40}};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    const auto presenter = [&](IDirect3DDevice9Ex& d) {
        for (uint32_t round = 0; !stop; ++round) {
            const bool ok = d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x010101u * (round % 200), 1.0f, 0) == D3D_OK &&
                            d.Present(nullptr, nullptr, 0, nullptr) == D3D_OK &&
                            d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1.0f, 0) == D3D_OK &&
                            d.Present(nullptr, nullptr, 0, region.get()) == D3D_OK;
            failures += !ok;
        }
    };
    std::thread first(presenter, std::ref(*sceneA.device)), second(presenter, std::ref(*sceneB.device));
    for (int i = 0; i < 10; ++i) {
        OwnWindow cover(200, 100, kPlain); // over a
        waitShown(cover);
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    // The last loss of a is known before the final presentations.
    {
        OwnWindow cover(200, 100, kPlain);
        waitShown(cover);
        paints = paintsOf(a);
    }
    ASSERT_TRUE(waitForMore([&] { return paintsOf(a); }, paints));
    for (D3DScene* scene : {&sceneA, &sceneB}) {
        IDirect3DDevice9Ex& d = *scene->device;
        presentWhole(d, 0xFF0000);
        ASSERT_EQ(d.Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3D_OK);
    }
    for (const OwnWindow* w : {&a, &b})
        EXPECT_EQ(differsFrom(*w, "xc:'#FF0000' -fill '#0000FF' -draw 'rectangle 20,10 59,39'", s), 0) << w->id();
}

// Another client destroys the window while a thread presents to it, whole and with a region in turn:
// each presentation succeeds or reports the device lost, and once the window's thread was told, all
// of them report it.
TEST(D3D9Device, AWindowDestroyedByAnotherClientWhilePresentingLosesTheDevice)
{
    GFX_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    OwnWindow w(200, 100, kPlain);
    waitShown(w);
    D3DScene scene(w.hwnd(), 200, 100);
    IDirect3DDevice9Ex& d = *scene.device;
    const Region region{{20, 10, 60, 40}};
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0}, presents{0};
    std::thread presenter([&] {
        for (int round = 0; !stop; ++round) {
            const HRESULT result = d.Present(nullptr, nullptr, 0, round % 2 ? region.get() : nullptr);
            unexpected += result != D3D_OK && result != D3DERR_DEVICELOST;
            ++presents;
        }
    });
    ASSERT_TRUE(waitForMore([&] { return static_cast<size_t>(presents.load()); }, 10));
    ASSERT_EQ(run("xdotool windowclose " + w.id()), 0);
    const MSG destroyed = Recorder::instance().waitFor(w.hwnd(), WM_DESTROY, {}, 20000);
    const int after = presents;
    ASSERT_TRUE(waitForMore([&] { return static_cast<size_t>(presents.load()); }, after + 10));
    stop = true;
    presenter.join();
    EXPECT_EQ(destroyed.message, WM_DESTROY);
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(d.Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(d.Present(nullptr, nullptr, 0, region.get()), D3DERR_DEVICELOST);
}
