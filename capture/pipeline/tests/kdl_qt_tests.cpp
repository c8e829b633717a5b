// The Qt renderer of the display library: the back-end choice, its failures, sizes, skipped frames,
// coalesced updates and what it paints, captured from the X server.
#include "CKDLQtDevice.h"
#include "CQtGraphicsBackBuffer.h"
#include "CQtGraphicsDevice.h"
#include "QtGraphicsBackEnd.h"

#include "display_test_support.h"

#include <graphics_factory.h>
#include <kdl_test_support.h>

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <cstring>
#include <fstream>

using namespace Varnholt::KDL;

namespace {

using displaytest::pump;

// A shown top-level widget as the parent and native window of a Qt device.
struct Host {
    // Frameless, so that the window is exactly w by h with its content at the origin. The pause
    // lets the X server show the window before a device draws into it or a capture reads it.
    explicit Host(int w, int h)
    {
        widget.setWindowFlags(Qt::FramelessWindowHint);
        widget.setAttribute(Qt::WA_NativeWindow);
        widget.setGeometry(0, 0, w, h);
        widget.show();
        pump(200);
    }
    vhgfx::HWND window() { return static_cast<vhgfx::HWND>(widget.winId()); }
    QWidget widget;
};

// Builds the whole chain in the order its parts depend on each other: context, device, then buffer
// and texture. The size w by h is the device's, bw by bh the frame's, and the two may differ. The
// host must outlive this object, because its widget is the device's parent.
struct QtDevice {
    QtDevice(Host& host, uint32_t w, uint32_t h, uint32_t bw, uint32_t bh)
    {
        // Runs for every device and in other tests as well, so repeated registration has to be
        // harmless.
        RegisterQtGraphicsBackEnd();
        context = CreateGraphicsContext(kGraphicsTypeQt);
        device = CreateGraphicsDevice(context, host.window(), false, w, h, &host.widget);
        buffer = CreateGraphicsBackBuffer(device, bw, bh);
        texture = CreateGraphicsTexture(device, bw, bh);
        // The cast holds because the context was created with the Qt type. The pointer is borrowed
        // from the device.
        widget = static_cast<CQtGraphicsDevice*>(device.get())->Widget();
    }
    // Writes the frame and presents it.
    void present(const std::vector<uint32_t>& bgrx, bool unlock = true)
    {
        uint8_t* pixels = buffer->Lock();
        // Copies the pixels in one block, so rows must be packed at four bytes a pixel and the
        // vector must not exceed bw x bh pixels.
        std::memcpy(pixels, bgrx.data(), bgrx.size() * 4);
        // With unlock false the lock stays held through Render, and the caller has to unlock
        // later.
        if (unlock)
            buffer->Unlock();
        device->Render(buffer.get(), texture.get(), RenderParameters{});
    }
    // Members go in reverse order, so texture and buffer are released before the device and the
    // device before its context.
    std::shared_ptr<IGraphicsContext> context;
    std::shared_ptr<IGraphicsDevice> device;
    std::shared_ptr<IGraphicsBackBuffer> buffer;
    std::shared_ptr<IGraphicsTexture> texture;
    CKDLQtDevice* widget = nullptr;
};

std::vector<uint32_t> frame(int w, int h, uint32_t seed)
{
    return gfxtest::pattern(w, h, seed).pixels;
}

// The widget's top-left pixel as painted, in BGRX order like the frame (the outline aside: (1, 1)).
uint32_t paintedAt(QWidget* widget, int x, int y)
{
    // grab renders the widget again instead of reading the screen. The mask drops the top byte,
    // which is alpha in the image and carries no colour in the frame.
    return widget->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST(QtBackEnd, SelectorsOverTheAdapterSetting)
{
    // Selector 0 gives D3D9 normally and Qt once the Adapters value is 0. Under that setting 7
    // also ends at Qt, 2 still gives GDI and 1 fails. 0x10000 gives Qt without the setting. The
    // type in the failing row is not compared.
    struct Case {
        bool noAdapter;
        uint32_t selector;
        etKDLStat status;
        uint32_t type;
    } cases[] = {
        {false, 0, KDL_OK, kGraphicsTypeD3D9}, {true, 0, KDL_OK, kGraphicsTypeQt},
        {true, 7, KDL_OK, kGraphicsTypeQt},    {true, 2, KDL_OK, kGraphicsTypeGDI},
        {true, 1, KDL_ERROR_INIT, 0},          {false, 0x10000, KDL_OK, kGraphicsTypeQt},
    };
    RegisterQtGraphicsBackEnd();
    for (const Case& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.selector) + (c.noAdapter ? ", no adapter" : ""));
        // The registry value must be there before the library chooses a back end, so it is written
        // by a function handed to the constructor.
        kdltest::Library lib(c.selector, [&] {
            if (c.noAdapter)
                vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)
                    ->setDword("Adapters", 0);
        });
        ASSERT_EQ(lib.status(), c.status);
        uint32_t type = 0;
        if (c.status == KDL_OK) {
            ASSERT_EQ(KDL_LibInfo(&type), KDL_OK);
            EXPECT_EQ(type, c.type);
        }
    }
}

TEST(QtBackEnd, ADisplayWithoutParentWidgetFailsToInitialise)
{
    RegisterQtGraphicsBackEnd();
    kdltest::Library lib(kGraphicsTypeQt);
    ASSERT_EQ(lib.status(), KDL_OK);
    Host host(64, 48);
    KDL_DISPLAY_HANDLE display = nullptr;
    ASSERT_EQ(KDL_DisplayCreate(&display), KDL_OK);
    uint64_t window = host.window();
    // The window is valid, which leaves the missing parent as the reason for the failure.
    ASSERT_EQ(KDL_DisplayParameterSet(display, KDL_DISPLAY_INIT_WINDOW, &window), KDL_OK);
    EXPECT_NE(KDL_DisplayParameterSet(display, KDL_DISPLAY_INIT_PARENT_CONTEXT, nullptr), KDL_OK);
    EXPECT_NE(KDL_DisplayInit(display), KDL_OK);
    // Read directly after the failed Init, before another library call.
    EXPECT_EQ(kdltest::message(kdltest::lastError().text), "Invalid Qt parent widget.");
    EXPECT_EQ(KDL_DisplayDestroy(&display), KDL_OK);
}

TEST(QtBackEnd, ForeignObjectsAreRefusedWithTheirTexts)
{
    vhtest::ScopedRegistry registry;
    RegisterQtGraphicsBackEnd();
    Host host(32, 32);
    auto gdi = CreateGraphicsContext(kGraphicsTypeGDI);
    // Turns the outcome into text, so a constructor that wrongly succeeds shows up as "no
    // exception" in the comparison.
    auto describe = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return kdltest::message(e.what());
        }
        return "no exception";
    };
    EXPECT_EQ(describe([&] { CQtGraphicsDevice(gdi, host.window(), false, 8, 8, &host.widget); }),
              "Failed creating Qt device: invalid pointer to graphics context.");
    auto gdiDevice = CreateGraphicsDevice(gdi, host.window(), false, 0, 0, nullptr);
    EXPECT_EQ(describe([&] { CQtGraphicsBackBuffer(gdiDevice, 8, 8); }),
              "Failed creating Qt buffer: invalid pointer to graphics device.");
    EXPECT_EQ(describe([&] { CQtGraphicsBackBuffer(nullptr, 8, 8); }), "Invalid pointer to graphics device.");
    // Sizes whose bytes pass 32 bits are refused, not wrapped into a small buffer.
    QtDevice qt(host, 8, 8, 8, 8);
    // 65536 x 65536 x 4 is 2 to the power 34, whose low 32 bits are all zero.
    EXPECT_EQ(describe([&] { CQtGraphicsBackBuffer(qt.device, 65536, 65536); }),
              "Failed creating Qt buffer: size too large.");
}

TEST(QtBackEnd, SizesZeroAreTheVirtualScreen)
{
    vhtest::ScopedRegistry registry;
    Host host(32, 32);
    QtDevice qt(host, 0, 0, 0, 0);
    const int sw = vhgfx::GetSystemMetrics(vhgfx::SM_CXVIRTUALSCREEN);
    const int sh = vhgfx::GetSystemMetrics(vhgfx::SM_CYVIRTUALSCREEN);
    // Without this, a screen size of 0 would let the comparisons below pass without proving
    // anything.
    ASSERT_GT(sw, 0);
    EXPECT_EQ(qt.widget->sizeHint(), QSize(sw, sh));
    EXPECT_EQ(qt.widget->size(), QSize(sw, sh));
    EXPECT_EQ(qt.buffer->GetWidth(), uint32_t(sw));
    EXPECT_EQ(qt.buffer->GetHeight(), uint32_t(sh));
    EXPECT_EQ(qt.buffer->GetPitch(), uint32_t(sw) * 4);
    EXPECT_EQ(qt.buffer->GetSize(), uint32_t(sw) * sh * 4);
    // A reset from another thread reaches the widget on the GUI thread.
    std::thread([&] { qt.device->Reset(0, false, 40, 30, nullptr); }).join();
    // Reset has already returned on its thread, yet the old size stands: the change waits until
    // this thread handles events.
    EXPECT_EQ(qt.widget->sizeHint(), QSize(sw, sh));
    pump(50);
    EXPECT_EQ(qt.widget->sizeHint(), QSize(40, 30));
    EXPECT_EQ(qt.widget->size(), QSize(40, 30));
}

TEST(QtBackEnd, AFrameBeingWrittenIsSkippedAndThePreviousOneStays)
{
    vhtest::ScopedRegistry registry;
    Host host(16, 8);
    QtDevice qt(host, 16, 8, 16, 8);
    // The test relies on the two seeds giving different colours at (3, 2), which is index 2 * 16 +
    // 3 = 35.
    const auto a = frame(16, 8, 1), b = frame(16, 8, 2);
    qt.present(a);
    pump(50);
    EXPECT_EQ(paintedAt(qt.widget, 3, 2), a[2 * 16 + 3] & 0xFFFFFF);
    qt.present(b, false); // the renderer still holds the storage
    pump(50);
    EXPECT_EQ(paintedAt(qt.widget, 3, 2), a[2 * 16 + 3] & 0xFFFFFF);
    qt.buffer->Unlock();
    // The storage already contains b from the skipped attempt, so unlocking and rendering again is
    // enough, with no second copy.
    qt.device->Render(qt.buffer.get(), qt.texture.get(), RenderParameters{});
    pump(50);
    EXPECT_EQ(paintedAt(qt.widget, 3, 2), b[2 * 16 + 3] & 0xFFFFFF);
}

TEST(QtBackEnd, PresentsWhileTheGuiThreadIsBusyGiveOneUpdate)
{
    vhtest::ScopedRegistry registry;
    Host host(16, 8);
    QtDevice qt(host, 16, 8, 16, 8);
    // The spy counts in the thread that emits, so presentations from the worker are recorded
    // before this thread handles any event.
    QSignalSpy updates(qt.widget, &CKDLQtDevice::Update);
    const auto a = frame(16, 8, 3);
    // The join keeps the GUI thread from running updates, so all 100 presentations meet the same
    // pending one.
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            qt.present(a);
    }).join();
    EXPECT_EQ(updates.count(), 1);
    pump(50);
    EXPECT_EQ(paintedAt(qt.widget, 5, 5), a[5 * 16 + 5] & 0xFFFFFF);
    // Once the update has run, the next presentation sends another.
    std::thread([&] { qt.present(a); }).join();
    EXPECT_EQ(updates.count(), 2);
}

TEST(QtBackEnd, AWindowLargerThanTheFrameShowsItRepeated)
{
    vhtest::ScopedRegistry registry;
    Host host(150, 100);
    // The frame repeats from the top left and is cut at the edges: 64 + 64 + 22 columns make 150,
    // and 48 + 48 + 4 rows make 100.
    QtDevice qt(host, 150, 100, 64, 48);
    const auto a = frame(64, 48, 4);
    qt.present(a);
    pump(300);
    vhtest::ScopedTempDir dir("kdlqt");
    const std::string raw = dir.str() + "/frame.raw", ref = dir.str() + "/ref.ppm",
                      shot = dir.str() + "/shot.png";
    // The stream is a temporary, so the file is closed at the end of the statement and complete
    // when the script reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size() * 4));
    ASSERT_EQ(gfxtest::run(std::string("/usr/bin/python3 ") +
                           VH_PIPELINE_TESTS "/display_reference.py tile " + raw + " 64 48 150 100 " + ref),
              0);
    // A busy machine may paint late, never differently.
    long differing = -1;
    // Up to 20 attempts with 250 ms before each but the first, about 4.75 seconds of waiting. A
    // failed capture leaves the previous result and the loop tries again.
    for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
        if (attempt)
            pump(250);
        if (gfxtest::capture(host.window(), shot))
            differing = gfxtest::differingPixels(shot, ref);
    }
    // If no capture ever worked the value is still -1, which fails here too.
    EXPECT_EQ(differing, 0);
}
