// The display's graphics back ends on the test display: the back-end choice over the adapter
// settings, and the Parts' drawings judged by ImageMagick and by a numpy version of the sampling.
#include "d3d_graphics_buffers.h"
#include "d3d_graphics_device.h"
#include "gdi_graphics.h"
#include "graphics_factory.h"

#include <VHLExceptions.h>
#include <gfx_test_support.h>
#include <vh_registry.h>
#include <vh_testing.h>
#include <vhgfx/window.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace Varnholt::KDL;
using vhgfx::HWND;

namespace {

// Both texts are compared character for character with the exception's description, so they have
// to match the library's wording exactly.
constexpr const char* kNoAdapter = "No available Direct3D display adapter.";
constexpr const char* kNoXrgb8 =
    "Direct3D display adapter does not support XRGB8 format. Suppported format not implemented.";

vhgfx::LRESULT windowProc(HWND h, vhgfx::UINT m, vhgfx::WPARAM w, vhgfx::LPARAM l)
{
    // Ends the message loop of the window's thread when the window is destroyed by something other
    // than the Window destructor.
    if (m == vhgfx::WM_DESTROY)
        vhgfx::PostQuitMessage(0);
    return vhgfx::DefWindowProc(h, m, w, l);
}

// A display's own window: no frame, no scroll bars, run by a thread of its own.
class Window {
public:
    // Starts the thread that creates the window and runs its messages, and returns once that
    // thread has published the handle, so hwnd() can be used straight after construction.
    Window(int w, int h)
    {
        // A static local, so the class is registered once per process however many windows the
        // tests open.
        static bool registered = [] {
            vhgfx::WNDCLASS cls;
            cls.lpszClassName = "kdl_graphics_test";
            cls.lpfnWndProc = windowProc;
            return vhgfx::RegisterClass(cls, 1);
        }();
        (void)registered;
        // The thread uses these locals by reference. That holds only because the constructor waits
        // for ready and the thread does not touch them after releasing the lock.
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        thread_ = std::thread([&, w, h] {
            HWND hwnd =
                vhgfx::CreateWindowEx(0, "kdl_graphics_test", "display",
                                      vhgfx::WS_OVERLAPPEDWINDOW | vhgfx::WS_VISIBLE, 0, 0, w, h, 0, 1);
            {
                // Notified under the lock: the constructor cannot return, and free the condition,
                // while the notification is still running.
                std::lock_guard<std::mutex> lock(m);
                // Written under the same lock as ready, so the constructor's thread sees the
                // handle once its wait ends.
                hwnd_ = hwnd;
                ready = true;
                cv.notify_all();
            }
            vhgfx::MSG msg;
            // A failed creation skips the loop and lets the thread finish; otherwise it runs until
            // GetMessage returns 0 or less.
            while (hwnd && vhgfx::GetMessage(msg) > 0)
                vhgfx::DispatchMessage(msg);
            // After the destructor's WM_QUIT the window still exists and is destroyed here, on the
            // thread that made it. After a WM_DESTROY it is already gone.
            if (vhgfx::IsWindow(hwnd))
                vhgfx::DestroyWindow(hwnd);
        });
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a thread that has set ready and notified before this wait begins.
        cv.wait(lock, [&] { return ready; });
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // mapped and exposed
    }
    ~Window()
    {
        // Only asks the window's thread to leave its loop; the join then waits until that thread
        // has destroyed the window, and has to come before the members go away.
        vhgfx::PostMessage(hwnd_, vhgfx::WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
};

struct Scratch {
    vhtest::ScopedTempDir dir{"kdlgfx"};
    std::string path(const std::string& name) const { return dir.str() + "/" + name; }
};

// Returns the status of std::system, where 0 means that the command succeeded; the tests assert on
// it before they use the file a command should have written.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

long differingPixels(const std::string& a, const std::string& b)
{
    const std::string out = b + ".ae";
    // The AE metric is the count of pixels that differ. ImageMagick's compare prints it to the
    // error stream, hence the redirection into a file beside b.
    run("compare -metric AE '" + a + "' '" + b + "' null: 2>'" + out + "'");
    std::ifstream in(out);
    // Stays -1 when the output file is missing or empty, which the tests cannot mistake for their
    // expected 0.
    long n = -1;
    in >> n;
    return n;
}

bool capture(HWND hwnd, const std::string& path)
{
    // The window handle is passed as the window id that import expects. The png24 prefix forces
    // plain RGB output without an alpha channel, as in the PNG references.
    return run("import -window " + std::to_string(hwnd) + " 'png24:" + path + "' 2>/dev/null") == 0;
}

// BGRX pixels of a pattern in which neighbours differ, and its PPM file.
std::vector<uint32_t> pattern(int w, int h, const std::string& ppm)
{
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // The fixed seed gives the same pixels on every run, so a difference can be reproduced.
    std::mt19937 rng(5);
    // Keeps the low 24 bits, so the unused top byte of each pixel is 0.
    for (auto& p : px)
        p = rng() & 0xFFFFFF;
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px) {
        // PPM wants red, green, blue, while the pixel holds red in bits 16 to 23 and blue in the
        // lowest byte. The pixel 0x123456 is written as 12 34 56.
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
    return px;
}

// Fills a new back buffer as the display does (every byte 64), then puts the image in its corner.
void load(IGraphicsBackBuffer& buffer, const std::vector<uint32_t>& px, int w, int h)
{
    uint8_t* bits = buffer.Lock();
    // The ASSERT macros return without a value, so this function has to stay void.
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 64, buffer.GetSize());
    // Rows are spaced by the buffer's width, not the image's. A buffer created with width 0
    // reports 0, and ScreenWidthFor supplies the screen's width for it.
    const uint32_t line = DisplayLineSize(ZNX_BUS_FORMAT_BGRX8, ScreenWidthFor(buffer.GetWidth()));
    for (int y = 0; y < h; ++y)
        std::memcpy(bits + static_cast<size_t>(line) * y, &px[static_cast<size_t>(y) * w],
                    static_cast<size_t>(w) * 4);
    ASSERT_TRUE(buffer.Unlock());
}

// Runs f and returns the text of the RuntimeException it raises, or an empty string when it raises
// nothing, so a missing failure shows up as a text mismatch. Exceptions of unrelated types pass
// through.
std::string description(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Varnholt::RuntimeException& e) {
        return e.GetDescription();
    }
    return "";
}

// Draws a w x h pattern through a new device of the chosen back end into the window, as the
// display's pipeline does (screen-sized buffers, a fresh back buffer filled with 64).
bool renderPattern(uint32_t choice, HWND window, int w, int h, RenderParameters p, const std::string& ppm)
{
    // Also writes the pattern to ppm, so callers must run this before they build a reference from
    // that file.
    auto device = CreateGraphicsDevice(CreateGraphicsContext(choice), window, false, 0, 0, nullptr);
    auto texture = CreateGraphicsTexture(device, 0, 0);
    auto buffer = CreateGraphicsBackBuffer(device, 0, 0);
    load(*buffer, pattern(w, h, ppm), w, h);
    // The picture is smaller than the screen-sized buffer, so its own size has to be passed along.
    // p is a copy, and the caller's parameters stay as they were.
    p.width = w;
    p.height = h;
    return device->Render(buffer.get(), texture.get(), p);
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body.
#define REQUIRE_DISPLAY()                                                                                    \
    do {                                                                                                     \
        if (!vhgfx::DisplayAvailable())                                                                      \
            GTEST_SKIP() << "no X display (the GUI tests run under xvfb-run)";                               \
    } while (0)

} // namespace

// Choice 1 insists on Direct3D and fails with a text when the adapter settings rule it out. Choice
// 0 prefers Direct3D but falls back to GDI, as does the unknown choice 7 without an adapter.
// Choice 2 takes GDI whatever the settings say.
TEST(GraphicsContext, ChoiceAndFallbackOverTheAdapterSettings)
{
    REQUIRE_DISPLAY();
    struct Case {
        const char* setting;
        uint32_t value;
        uint32_t choice;
        uint32_t type;       // of the context made; 0 when the choice fails
        const char* failure; // its text
    } cases[] = {
        {nullptr, 0, 0, kGraphicsTypeD3D9, nullptr},
        {nullptr, 0, 1, kGraphicsTypeD3D9, nullptr},
        {nullptr, 0, 2, kGraphicsTypeGDI, nullptr},
        {"Adapters", 0, 1, 0, kNoAdapter},
        {"Adapters", 0, 0, kGraphicsTypeGDI, nullptr},
        {"Adapters", 0, 7, kGraphicsTypeGDI, nullptr},
        {"WindowedXRGB8", 0, 1, 0, kNoXrgb8},
        {"WindowedXRGB8", 0, 0, kGraphicsTypeGDI, nullptr},
        {"WindowedXRGB8", 0, 2, kGraphicsTypeGDI, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "defaults") + " choice " + std::to_string(c.choice));
        // Made anew for each case, so that one case's adapter setting is not meant to reach the
        // next.
        vhtest::ScopedRegistry registry;
        if (c.setting)
            vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)
                ->setDword(c.setting, c.value);
        if (c.failure) {
            EXPECT_EQ(description([&] { CreateGraphicsContext(c.choice); }), c.failure);
            // A failing case has no context whose properties could be checked.
            continue;
        }
        auto context = CreateGraphicsContext(c.choice);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->GetType(), c.type);
        EXPECT_EQ(context->GetDisplayFormat(), ZNX_BUS_FORMAT_BGRX8);
        EXPECT_TRUE(context->IsValidParentContext(reinterpret_cast<const void*>(0x1234)));
    }
}

// Adds a back end as the fallback, reaches it both by its own type and by falling back, then makes
// GDI the fallback again.
TEST(GraphicsContext, ABuildCanAddItsOwnBackEndAndFallBackToIt)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    struct OwnContext : IGraphicsContext {
        OwnContext() : IGraphicsContext(0x10000, ZNX_BUS_FORMAT_BGRX8) {}
    };
    GraphicsBackEnd own;
    own.type = 0x10000;
    // Only the context factory is filled in. The device factory stays empty, which is why asking
    // for a device below gives null rather than an exception.
    own.createContext = [] { return std::make_shared<OwnContext>(); };
    AddGraphicsBackEnd(own, true);
    EXPECT_EQ(CreateGraphicsContext(0x10000)->GetType(), 0x10000u);
    // With no adapter left, choice 0 has to fall back, and must now land on the added back end
    // instead of GDI.
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)->setDword("Adapters", 0);
    EXPECT_EQ(CreateGraphicsContext(0)->GetType(), 0x10000u);
    // Replacing the fallback does not remove GDI: it can still be chosen by number.
    EXPECT_EQ(CreateGraphicsContext(2)->GetType(), kGraphicsTypeGDI);
    auto context = CreateGraphicsContext(0x10000);
    EXPECT_EQ(CreateGraphicsDevice(context, 0, false, 0, 0, nullptr), nullptr); // no device of its own
    // GDI back as the fallback, as a build would put its own back end.
    AddGraphicsBackEnd(
        GraphicsBackEnd{kGraphicsTypeGDI, [] { return std::make_shared<CGDIGraphicsContext>(); },
                        [](auto& c, HWND w, bool, uint32_t, uint32_t, const void*) {
                            // The factory signature carries arguments for any back end; the GDI
                            // device needs only the context and the window.
                            return std::make_shared<CGDIGraphicsDevice>(c, w);
                        },
                        [](auto& d, uint32_t, uint32_t) { return std::make_shared<CGDIGraphicsTexture>(d); },
                        [](auto& d, uint32_t w, uint32_t h) {
                            return std::make_shared<CGDIGraphicsBackBuffer>(d, w, h);
                        }},
        true);
    // The adapter count is still 0 here, so choice 0 shows which back end is the fallback.
    EXPECT_EQ(CreateGraphicsContext(0)->GetType(), kGraphicsTypeGDI);
}

// Passes null, then objects of the other back end, to the factories and constructors. Each must be
// refused with its own text.
TEST(GraphicsFactories, RefuseMissingAndForeignObjectsWithTheirTexts)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Window window(200, 100);
    EXPECT_EQ(description([] { CreateGraphicsDevice(nullptr, 0, false, 0, 0, nullptr); }),
              "Invalid pointer to graphics context.");
    EXPECT_EQ(description([] { CreateGraphicsTexture(nullptr, 0, 0); }),
              "Invalid pointer to graphics device.");
    EXPECT_EQ(description([] { CreateGraphicsBackBuffer(nullptr, 0, 0); }),
              "Invalid pointer to graphics device.");
    auto gdi = CreateGraphicsDevice(CreateGraphicsContext(2), window.hwnd(), false, 0, 0, nullptr);
    auto d3d = CreateGraphicsDevice(CreateGraphicsContext(1), window.hwnd(), false, 0, 0, nullptr);
    // The constructors are called directly here, because the factories would pick the class that
    // fits the device and the mismatch would never arise.
    EXPECT_EQ(description([&] { CD3DGraphicsTexture(gdi, 16, 16); }),
              "Failed creating Direct3D texture: invalid pointer to graphics context.");
    EXPECT_EQ(description([&] { CD3DGraphicsBackBuffer(nullptr, 16, 16); }),
              "Failed creating Direct3D buffer: invalid pointer to graphics device.");
    EXPECT_EQ(description([&] { CGDIGraphicsBackBuffer(d3d, 16, 16); }), "Failed to create GDI back buffer.");
    EXPECT_EQ(description(
                  [&] { CD3DGraphicsDevice(CreateGraphicsContext(2), window.hwnd(), false, 0, 0, nullptr); }),
              "Failed to create Direct3D device.");
    // The context is a proper Direct3D one this time, so the failure comes from a handle that is
    // not expected to name a window.
    EXPECT_EQ(
        description([&] { CD3DGraphicsDevice(CreateGraphicsContext(1), 0x7FFFFFFE, false, 0, 0, nullptr); }),
        "Failed to create Direct3D device.");
    // Sizes: the Direct3D buffer records the size asked for, the screen's standing for 0.
    auto buffer = CreateGraphicsBackBuffer(d3d, 0, 0);
    EXPECT_EQ(buffer->GetWidth(), 0u);
    const gfxtest::ScreenSize screen = gfxtest::screenSize();
    ASSERT_GT(screen.width, 0);
    // The size in bytes follows the screen although the recorded width is 0: a 1280 x 1024 screen
    // at four bytes a pixel gives 5242880. The casts keep the product in 64 bits.
    EXPECT_EQ(buffer->GetSize(),
              static_cast<uint64_t>(screen.width) * static_cast<uint64_t>(screen.height) * 4u);
    EXPECT_EQ(d3d->GetMaxTextureSize(), std::make_pair(16384u, 16384u));
    EXPECT_EQ(gdi->GetMaxTextureSize(), std::make_pair(0u, 0u));
}

TEST(GraphicsDevice, KeepsItsContextAlive)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Window window(100, 100);
    auto context = CreateGraphicsContext(1);
    // A weak pointer watches the context without keeping it alive, so it expires as soon as the
    // last owner lets go.
    std::weak_ptr<IGraphicsContext> watch = context;
    auto device = CreateGraphicsDevice(context, window.hwnd(), false, 0, 0, nullptr);
    // Drops the test's own reference, so that the context now lives only if the device holds it.
    context.reset(); // the library closed while a display lives
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(device->Clear(0x404040));
    auto texture = CreateGraphicsTexture(device, 64, 64);
    // The same check one level down: the texture has to hold its device once the test has released
    // it.
    device.reset();
    EXPECT_TRUE(texture->GetDevice());
}

TEST(D3DGraphics, KeepAspectStretchOverGrey)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(1000, 500);
    RenderParameters p;
    p.stretch = 1;
    p.keepAspectRatio = 1;
    ASSERT_TRUE(renderPattern(1, window.hwnd(), 400, 400, p, s.path("src.ppm")));
    // The texture and the back buffer are of the screen's size. sx = 2.5, sy = 1.25: both 1.25,
    // the quad 1.25 times the texture over grey (1600 x 1280 on a 1280 x 1024 screen).
    const gfxtest::ScreenSize screen = gfxtest::screenSize();
    ASSERT_GT(screen.width, 0);
    const std::string texture = std::to_string(screen.width) + " " + std::to_string(screen.height);
    // A stream prints 1600 as "1600", where std::to_string on a double would add six decimals.
    std::ostringstream quad; // exact: a quarter step in binary
    quad << screen.width * 1.25 << " " << screen.height * 1.25;
    const std::string script = (vhtest::sourceDir() / "platform/gfx/tests/d3d_quad_reference.py").string();
    // The expected picture is computed from the same PPM file by a separate script, so the
    // renderer is not compared with itself.
    ASSERT_EQ(run("/usr/bin/python3 " + script + " " + s.path("src.ppm") + " " + texture + " " + quad.str() +
                  " " + texture + " 1000 500 0 " + s.path("ref.ppm")),
              0);
    ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
    // No tolerance: the sampling has to agree with the reference at every pixel.
    EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.ppm")), 0);
}

TEST(D3DGraphics, PresentationOffsetOneShowsTheSecondColumnOn)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(640, 480);
    RenderParameters p;
    p.presentationOffset = 1;
    // The image is larger than the 640 x 480 window and is not stretched. With an offset of 1 the
    // window shows columns 1 to 640 of 700, so no grey fill comes into view.
    ASSERT_TRUE(renderPattern(1, window.hwnd(), 700, 500, p, s.path("src.ppm")));
    // The crop starts at column 1 to mirror the offset; +repage drops the canvas position that the
    // crop would otherwise keep.
    ASSERT_EQ(run("convert " + s.path("src.ppm") + " -crop 640x480+1+0 +repage png24:" + s.path("ref.png")),
              0);
    ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
    EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.png")), 0);
}

TEST(GraphicsDevice, ClearFillsTheClientArea)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(320, 200);
    // shown is kept apart from colour because they differ for GDI: asked for 0x123456, it is still
    // expected to show #404040.
    struct Case {
        uint32_t choice, colour;
        const char* shown;
    } cases[] = {{1, 0x123456, "#123456"}, {1, 0x404040, "#404040"}, {2, 0x123456, "#404040"}};
    ASSERT_EQ(run("convert -size 320x200 xc:'#123456' png24:" + s.path("a.png")), 0);
    for (const Case& c : cases) {
        auto device =
            CreateGraphicsDevice(CreateGraphicsContext(c.choice), window.hwnd(), false, 0, 0, nullptr);
        ASSERT_TRUE(device->Clear(c.colour));
        ASSERT_EQ(run(std::string("convert -size 320x200 xc:'") + c.shown + "' png24:" + s.path("ref.png")),
                  0);
        ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
        EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.png")), 0) << c.choice << " " << c.shown;
    }
}

TEST(GDIGraphics, KeepAspectStretchWithGreyStrip)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(1000, 500);
    RenderParameters p;
    p.stretch = 1;
    p.keepAspectRatio = 1;
    // The scale is the smaller of 1000 / 400 and 500 / 400, that is 1.25. The picture becomes 500
    // x 500 at the left, with a grey strip 500 pixels wide beside it.
    ASSERT_TRUE(renderPattern(2, window.hwnd(), 400, 400, p, s.path("src.ppm")));
    // -sample picks existing pixels without blending them, the exclamation mark forces the exact
    // size, and -extent pads the rest with the background colour.
    ASSERT_EQ(run("convert " + s.path("src.ppm") +
                  " -sample 500x500! -background '#404040' -extent 1000x500 png24:" + s.path("ref.png")),
              0);
    ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
    EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.png")), 0);
}

TEST(GDIGraphics, LockedTwiceGivesNullAndRenderDrawsNothing)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(300, 200);
    auto device = CreateGraphicsDevice(CreateGraphicsContext(2), window.hwnd(), false, 0, 0, nullptr);
    auto buffer = CreateGraphicsBackBuffer(device, 0, 0);
    // Gives the window known content, grey for GDI whatever the colour, so that the capture below
    // can show that the refused Render left it alone.
    ASSERT_TRUE(device->Clear(0));
    ASSERT_NE(buffer->Lock(), nullptr);
    // A locked buffer does not hand out its bits a second time, and the refused call does not
    // disturb the first lock.
    EXPECT_EQ(buffer->Lock(), nullptr);
    RenderParameters p;
    p.width = 300;
    p.height = 200;
    // The buffer is still locked, which alone has to make Render refuse.
    EXPECT_FALSE(device->Render(buffer.get(), nullptr, p));
    ASSERT_EQ(run("convert -size 300x200 xc:'#404040' png24:" + s.path("ref.png")), 0);
    ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
    EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    EXPECT_TRUE(buffer->Unlock());
    // One Unlock is enough to make the buffer lockable again, although Lock was called twice.
    EXPECT_NE(buffer->Lock(), nullptr);
    // Unlocked before the last Render, so that its refusal comes from the zero width and not from
    // the lock.
    buffer->Unlock();
    // A stretch of an image without size draws nothing instead of dividing by zero.
    p.width = 0;
    p.stretch = 1;
    EXPECT_FALSE(device->Render(buffer.get(), nullptr, p));
}

TEST(GDIGraphics, DrawMono8OfOddWidthsMatchesSample)
{
    REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    Scratch s;
    Window window(500, 300);
    auto device = CreateGraphicsDevice(CreateGraphicsContext(2), window.hwnd(), false, 0, 0, nullptr);
    // No width here is a multiple of four, so a wrong assumption about row padding would show.
    // Kept aspects round down: 101 x 333 in 500 x 300 gives 101 * 300 / 333 = 90.99, so 90
    // columns, and 1001 x 3 gives 3 * 500 / 1001 = 1.5, so one row.
    struct Case {
        uint32_t w, h;
        bool keep;
        const char* reference; // ImageMagick's arguments
    } cases[] = {{333, 101, false, "-sample 500x300!"},
                 {101, 333, true, "-sample 90x300! -background '#404040' -extent 500x300"},
                 {1001, 3, true, "-sample 500x1! -background '#404040' -extent 500x300"},
                 {7, 5, false, "-sample 500x300!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> grey(static_cast<size_t>(c.w) * c.h);
        // Neighbours in a row differ by 53 modulo 256, and the added row number varies the pattern
        // from row to row, so a sample taken one pixel off changes the grey.
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = static_cast<uint8_t>(i * 53 + i / c.w);
        {
            // The stream lives in a block of its own so that the file is flushed and closed before
            // convert reads it.
            std::ofstream out(s.path("src.pgm"), std::ios::binary);
            out << "P5\n" << c.w << " " << c.h << "\n255\n";
            out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
        }
        // Draws straight from the caller's bytes, with no texture or back buffer involved.
        device->DrawMono8(grey.data(), c.w, c.h, c.keep);
        // The source is grey, so -type TrueColor has the reference written as RGB like the
        // capture.
        ASSERT_EQ(run("convert " + s.path("src.pgm") + " " + c.reference +
                      " -type TrueColor png24:" + s.path("ref.png")),
                  0);
        ASSERT_TRUE(capture(window.hwnd(), s.path("got.png")));
        EXPECT_EQ(differingPixels(s.path("got.png"), s.path("ref.png")), 0);
    }
}
