// Displays in their own windows on the test display: window, icon and titles, keys, linked scroll
// bars, minimising, the display lock, the window's end and the guards of initialisation.
#include "kdl_test_support.h"

#include <vhl_display.h>
#include <znx_ids.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

using namespace kdltest;
using gfxtest::output;
using gfxtest::run;

namespace {

std::vector<uint8_t> ramp(size_t size)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + i / 613);
    return v;
}

int threadCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

std::string id(uint64_t window)
{
    return std::to_string(window);
}

class KdlDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDL_REQUIRE_DISPLAY();
        lib_ = std::make_unique<Library>(KDL_GRAPHICS_D3D9);
        ASSERT_EQ(lib_->status(), KDL_OK);
    }
    void TearDown() override { lib_.reset(); }
    std::unique_ptr<Library> lib_;
};

} // namespace

TEST_F(KdlDisplay, OwnWindowPlaceIconAndParent)
{
    Display parent;
    ASSERT_EQ(parent.initStatus(), KDL_OK);
    // One eighth of the full screen in, a client of three quarters of it.
    const gfxtest::ScreenSize screen = gfxtest::screenSize();
    ASSERT_GT(screen.width, 0);
    const std::string geometry = output("xdotool getwindowgeometry " + id(parent.window()));
    EXPECT_NE(geometry.find("Position: " + std::to_string(screen.width / 8) + "," +
                            std::to_string(screen.height / 8)),
              std::string::npos)
        << geometry;
    int w, h;
    clientSize(parent.window(), w, h);
    EXPECT_EQ(w, screen.width * 3 / 4);
    EXPECT_EQ(h, screen.height * 3 / 4);
    const std::string icon = windowProperty(parent.window(), "_NET_WM_ICON");
    EXPECT_NE(icon.find("32 x 32"), std::string::npos) << icon.substr(0, 200);
    EXPECT_NE(icon.find("16 x 16"), std::string::npos);

    KDL_DISPLAY_HANDLE child = nullptr;
    ASSERT_EQ(KDL_DisplayCreate(&child), KDL_OK);
    uint64_t p = parent.window();
    ASSERT_EQ(KDL_DisplayParameterSet(child, KDL_DISPLAY_INIT_PARENT_WINDOW, &p), KDL_OK);
    ASSERT_EQ(KDL_DisplayInit(child), KDL_OK);
    uint64_t cw = 0;
    KDL_DisplayParameterGet(child, KDL_DISPLAY_INIT_WINDOW, &cw);
    char hex[32];
    snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(p));
    EXPECT_NE(windowProperty(cw, "WM_TRANSIENT_FOR").find(hex), std::string::npos);
    EXPECT_EQ(KDL_DisplayDestroy(&child), KDL_OK);
}

TEST_F(KdlDisplay, TitlesFollowZoomAndWholeImage)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    EXPECT_EQ(d.title(), "Display window");
    struct Step {
        uint32_t id;
        int32_t value;
        const char* title;
    } steps[] = {
        {KDL_DISPLAY_XY_ZOOM_FACTOR, 3, "Display window x3"},
        {KDL_DISPLAY_XY_ZOOM_FACTOR, -1, "Display window x-1"},
        {KDL_DISPLAY_XY_ZOOM_FACTOR, 0, "Display window 1:1"},
        {KDL_DISPLAY_XY_ZOOM_FACTOR, 2, "Display window x2"},
        {KDL_DISPLAY_WHOLE_IMAGE, 1, "Display window Whole image"},
        // Zoom while whole-image mode is on changes neither the title nor the saved zoom.
        {KDL_DISPLAY_XY_ZOOM_FACTOR, 5, "Display window Whole image"},
        // Switching it off leaves the title.
        {KDL_DISPLAY_WHOLE_IMAGE, 0, "Display window Whole image"},
    };
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        ASSERT_EQ(d.set(s.id, s.value), KDL_OK);
        EXPECT_EQ(d.title(), s.title);
        EXPECT_EQ(output("xdotool getwindowname " + id(d.window())), std::string(s.title) + "\n");
        ASSERT_TRUE(d.settle());
    }
    // The zoom in force before whole-image mode is back.
    EXPECT_EQ(d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR), 2);
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

TEST_F(KdlDisplay, KeypadAddTwiceZoomsByFour)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    KDL_DisplayImageSet(d.handle(), image.handle(), nullptr);
    ASSERT_TRUE(d.settle());
    ASSERT_EQ(run("xdotool key --window " + id(d.window()) + " KP_Add KP_Add"), 0);
    ASSERT_TRUE(waitFor([&] { return d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR) == 2; }));
    ASSERT_TRUE(waitFor([&] { return d.drawings().scale == 4; }));
    const std::string name = windowProperty(d.window(), "_NET_WM_NAME");
    EXPECT_NE(name.find("\"Display window x2\""), std::string::npos) << name;
    ASSERT_EQ(run("xdotool key --window " + id(d.window()) + " F2"), 0);
    ASSERT_TRUE(waitFor([&] { return d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR) == 0; }));
    ASSERT_EQ(run("xdotool key --window " + id(d.window()) + " 1"), 0);
    ASSERT_TRUE(waitFor([&] { return d.get<uint32_t>(KDL_DISPLAY_WHOLE_IMAGE) == 1; }));
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

TEST_F(KdlDisplay, DraggingALinkedDisplaysThumbMovesBoth)
{
    Image image(2000, 300, ZNX_BUS_FORMAT_MONO8, ramp(2000 * 300));
    Display a, b;
    ASSERT_EQ(a.initStatus(), KDL_OK);
    ASSERT_EQ(b.initStatus(), KDL_OK);
    ASSERT_EQ(run("xdotool windowmove --sync " + id(b.window()) + " 600 500"), 0);
    KDL_DisplayImageSet(a.handle(), image.handle(), nullptr);
    KDL_DisplayImageSet(b.handle(), image.handle(), nullptr);
    ASSERT_TRUE(a.settle());
    ASSERT_TRUE(b.settle());
    ASSERT_EQ(a.set(KDL_DISPLAY_SCROLL_LINK, b.handle()), KDL_OK);
    EXPECT_EQ(a.get<KDL_DISPLAY_HANDLE>(KDL_DISPLAY_SCROLL_LINK), b.handle());
    // The horizontal bar runs along the bottom of the window, whose height is three quarters of the
    // screen's: drag its thumb to the right, on a line 8 pixels above the window's bottom edge.
    const gfxtest::ScreenSize screen = gfxtest::screenSize();
    ASSERT_GT(screen.height, 0);
    auto at = [&](int x) {
        return "mousemove --sync --window " + id(a.window()) + " " + std::to_string(x) + " " +
               std::to_string(screen.height * 3 / 4 - 8) + " ";
    };
    // Slowly, as a hand does: the track position is read while the thumb is held.
    ASSERT_EQ(run("xdotool " + at(60) + "mousedown 1 sleep 0.2 " + at(160) + "sleep 0.2 " + at(260) +
                  "sleep 0.3 mouseup 1"),
              0);
    auto position = [](Display& d) {
        auto p = d.get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION);
        return p[0];
    };
    ASSERT_TRUE(waitFor([&] { return position(a) > 100 && position(b) == position(a); }))
        << position(a) << " " << position(b);
    // The linked display does not forward further: a's own position is not changed by b.
    KDL_DisplayImageSet(a.handle(), nullptr, nullptr);
    KDL_DisplayImageSet(b.handle(), nullptr, nullptr);
}

TEST_F(KdlDisplay, DestroyingALinkedDisplayUnlinksItsPartner)
{
    Display a;
    auto b = std::make_unique<Display>();
    ASSERT_EQ(a.initStatus(), KDL_OK);
    ASSERT_EQ(b->initStatus(), KDL_OK);
    ASSERT_EQ(a.set(KDL_DISPLAY_SCROLL_LINK, b->handle()), KDL_OK);
    ASSERT_EQ(b->set(KDL_DISPLAY_SCROLL_LINK, a.handle()), KDL_OK);
    b.reset();
    EXPECT_EQ(a.get<KDL_DISPLAY_HANDLE>(KDL_DISPLAY_SCROLL_LINK), nullptr);
    // A scroll of the remaining display forwards to nobody (the freed display would be read here).
    ASSERT_TRUE(vhgfx::PostMessage(a.window(), vhgfx::WM_HSCROLL, vhgfx::SB_LINEDOWN, 0));
    EXPECT_TRUE(waitFor([&] { return a.get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION)[0] == 1; }));
}

TEST_F(KdlDisplay, UnmappedWindowIsNotDrawnUntilMappedAgain)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    KDL_DisplayImageSet(d.handle(), image.handle(), nullptr);
    ASSERT_TRUE(d.settle());
    ASSERT_EQ(run("xdotool windowunmap --sync " + id(d.window())), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int before = d.drawings().count;
    EXPECT_FALSE(d.redraw(2000));
    EXPECT_EQ(d.drawings().count, before);
    ASSERT_EQ(run("xdotool windowmap --sync " + id(d.window())), 0);
    EXPECT_TRUE(d.settle());
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

TEST_F(KdlDisplay, TheDisplayLockHoldsOffDrawing)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    KDL_DisplayImageSet(d.handle(), image.handle(), nullptr);
    ASSERT_TRUE(d.settle());

    // While the processing thread draws, the lock cannot be taken.
    std::atomic<bool> inDrawing{false}, release{false};
    d.drawings().draw = [&](uint8_t*, uint32_t, uint32_t, uint32_t) {
        inDrawing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int32_t pan[2] = {0, 0};
    KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, pan);
    ASSERT_TRUE(waitFor([&] { return inDrawing.load(); }));
    uint32_t flag = 7;
    EXPECT_EQ(KDL_TryLock(d.handle(), &flag), KDL_OK);
    EXPECT_EQ(flag, 0u);
    release = true;
    ASSERT_TRUE(d.settle());
    d.drawings().draw = nullptr;

    // Held by the caller (twice: the lock is recursive), nothing is drawn; parameters still change.
    // (A drawing of a paint request may still run: taken once it has ended.)
    ASSERT_TRUE(waitFor([&] { return KDL_TryLock(d.handle(), &flag) == KDL_OK && flag == 1; }));
    ASSERT_EQ(KDL_TryLock(d.handle(), &flag), KDL_OK);
    EXPECT_EQ(flag, 1u);
    const int before = d.drawings().count;
    EXPECT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, 1), KDL_OK);
    std::thread other([&] {
        uint32_t f = 7;
        EXPECT_EQ(KDL_TryLock(d.handle(), &f), KDL_OK);
        EXPECT_EQ(f, 0u);
        // Another thread cannot release what it does not hold.
        EXPECT_EQ(KDL_Unlock(d.handle(), &f), KDL_ERROR_FAILED);
        EXPECT_EQ(f, 0u);
        EXPECT_EQ(message(lastError().text), "Display lock is not held by the calling thread.");
    });
    other.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(d.drawings().count, before);
    uint32_t unlocked = 0;
    EXPECT_EQ(KDL_Unlock(d.handle(), &unlocked), KDL_OK);
    EXPECT_EQ(unlocked, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(d.drawings().count, before);
    EXPECT_EQ(KDL_Unlock(d.handle(), &unlocked), KDL_OK);
    EXPECT_TRUE(waitFor([&] { return d.drawings().count > before; }));
    EXPECT_EQ(d.drawings().scale, 2);
    EXPECT_EQ(KDL_Unlock(d.handle(), &unlocked), KDL_ERROR_FAILED);
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

TEST_F(KdlDisplay, ImageSetChecksAndClosedWindow)
{
    Image good(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Image other(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    EXPECT_EQ(KDL_DisplayInit(d.handle()), KDL_ERROR_INIT);
    EXPECT_EQ(message(lastError().text), "Display object is already initialized.");

    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), good.handle(), nullptr), KDL_OK);
    struct Bad {
        const char* what;
        uint32_t width;
        uint32_t format;
        bool address;
    } bad[] = {{"width 0", 0, ZNX_BUS_FORMAT_MONO8, true},
               {"YUV 4:2:2", 64, ZNX_BUS_FORMAT_YUV422_8, true},
               {"no address", 64, ZNX_BUS_FORMAT_MONO8, false},
               // Lines of more than 4 GiB: not an image the display can take.
               {"huge line", 0x80000000u, ZNX_BUS_FORMAT_RGBA8, true}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        KDL_IMAGE_HANDLE image = nullptr;
        KDL_ImageCreate(&image);
        uint32_t height = 4;
        if (b.address)
            KDL_ImageParameterSet(image, KDL_IMAGE_ADDRESS, good.pixels().data());
        KDL_ImageParameterSet(image, KDL_IMAGE_WIDTH, const_cast<uint32_t*>(&b.width));
        KDL_ImageParameterSet(image, KDL_IMAGE_HEIGHT, &height);
        KDL_ImageParameterSet(image, KDL_IMAGE_PIXEL_FORMAT, const_cast<uint32_t*>(&b.format));
        KDL_IMAGE_HANDLE previous = nullptr;
        EXPECT_EQ(KDL_DisplayImageSet(d.handle(), image, &previous), KDL_ERROR_FAILED);
        EXPECT_EQ(message(lastError().text), "Invalid image.");
        EXPECT_EQ(previous, image);
        KDL_ImageDestroy(&image);
    }
    // The display kept the good image.
    KDL_IMAGE_HANDLE previous = nullptr;
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), nullptr, &previous), KDL_OK);
    EXPECT_EQ(previous, good.handle());
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), good.handle(), nullptr), KDL_OK);

    // Closing the own window ends its thread and the display's drawing.
    const uint64_t window = d.window();
    ASSERT_EQ(run("xdotool windowclose " + id(window)), 0);
    ASSERT_TRUE(waitFor([&] { return d.window() == 0; }));
    previous = nullptr;
    EXPECT_EQ(KDL_DisplayImageSet(d.handle(), other.handle(), &previous), KDL_ERROR_FAILED);
    EXPECT_EQ(message(lastError().text), "Display window is closed.");
    EXPECT_EQ(previous, other.handle()); // not taken: handed back, never the held one
}

TEST_F(KdlDisplay, CreatedAndDestroyedWithoutInit)
{
    const int threads = threadCount();
    KDL_DISPLAY_HANDLE d = nullptr;
    ASSERT_EQ(KDL_DisplayCreate(&d), KDL_OK);
    EXPECT_EQ(threadCount(), threads);
    // Nothing was started, so nothing is waited for or left behind.
    EXPECT_EQ(KDL_DisplayDestroy(&d), KDL_OK);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(threadCount(), threads);
}

TEST_F(KdlDisplay, SlowWindowCreationFailsAndLeavesNoThread)
{
    const int threads = threadCount();
    KDL_DISPLAY_HANDLE d = nullptr;
    ASSERT_EQ(KDL_DisplayCreate(&d), KDL_OK);
    vhgfx::SetWindowCreationDelayForTesting(1300);
    EXPECT_EQ(KDL_DisplayInit(d), KDL_ERROR_INIT);
    vhgfx::SetWindowCreationDelayForTesting(0);
    EXPECT_EQ(message(lastError().text), "Failed to create Window.");
    // A joined thread can stay listed for a moment: the kernel wakes the join before it
    // removes the thread's entry.
    EXPECT_TRUE(waitFor([&] { return threadCount() == threads; })) << threadCount() << " threads";
    // The display stays uninitialised and can be initialised afterwards.
    uint32_t flag;
    EXPECT_EQ(KDL_TryLock(d, &flag), KDL_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(KDL_DisplayInit(d), KDL_OK);
    EXPECT_EQ(KDL_DisplayDestroy(&d), KDL_OK);
}

TEST_F(KdlDisplay, ClosingTheLibraryWithDisplaysAlive)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    KDL_DisplayImageSet(d.handle(), image.handle(), nullptr);
    ASSERT_TRUE(d.settle());
    // The display keeps its device and context: closing the library frees nothing it uses.
    EXPECT_EQ(KDL_CloseLib(), KDL_OK);
    KDL_DISPLAY_HANDLE h = d.handle();
    EXPECT_EQ(KDL_DisplayDestroy(&h), KDL_ERROR_NOT_INITIALIZED);
    // Initialised again (the class is still in place), the library destroys it cleanly.
    ASSERT_EQ(KDL_InitLib(KDL_GRAPHICS_GDI), KDL_OK);
    EXPECT_EQ(KDL_DisplayDestroy(&h), KDL_OK);
    d.release();
}

namespace {

// Displays on both back ends: what a window carries and who may destroy a display.
class KdlDisplayOwnership : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        KDL_REQUIRE_DISPLAY();
        lib_ = std::make_unique<Library>(GetParam());
        ASSERT_EQ(lib_->status(), KDL_OK);
    }
    void TearDown() override { lib_.reset(); }
    std::unique_ptr<Library> lib_;
};

// Runs a call that must return; a call that hangs ends the test program with a word, since the
// thread that hangs cannot be taken back.
void mustReturn(const char* what, const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        call();
        done = true;
    });
    if (!waitFor([&] { return done.load(); }, 120000)) {
        std::fprintf(stderr, "%s did not return\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
}

} // namespace

TEST_P(KdlDisplayOwnership, ASecondDisplayOnAWindowIsRefusedAndTheFirstDrawsOn)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    gfxtest::OwnWindow program;
    ASSERT_NE(program.hwnd(), 0u);
    struct Row {
        const char* what;
        bool programWindow; // else the first display's own window
    } rows[] = {{"the program's window", true}, {"the first display's own window", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto first = std::make_unique<Display>(row.programWindow ? program.hwnd() : 0);
        ASSERT_EQ(first->initStatus(), KDL_OK);
        const uint64_t window = first->window();
        {
            Display second(window);
            EXPECT_EQ(second.initStatus(), KDL_ERROR_INIT);
            EXPECT_EQ(message(lastError().text), "The window already shows a display.");
            // Refused, the second display never took the window: the first one draws on.
            ASSERT_EQ(KDL_DisplayImageSet(first->handle(), image.handle(), nullptr), KDL_OK);
            EXPECT_EQ(KDL_DisplayImageSet(second.handle(), image.handle(), nullptr),
                      KDL_ERROR_NOT_INITIALIZED);
            EXPECT_TRUE(first->settle());
        }
        // The refused display's end leaves the first one's window as it was.
        EXPECT_TRUE(first->settle());
        KDL_DisplayImageSet(first->handle(), nullptr, nullptr);
        first.reset();
        if (!row.programWindow)
            continue;
        // Once the first display is gone, the window takes a display again.
        Display next(window);
        ASSERT_EQ(next.initStatus(), KDL_OK);
        ASSERT_EQ(KDL_DisplayImageSet(next.handle(), image.handle(), nullptr), KDL_OK);
        EXPECT_TRUE(next.settle());
        KDL_DisplayImageSet(next.handle(), nullptr, nullptr);
    }
}

// The imaging library's overlay display object subclasses a program's window as well. Two of them
// on one window chain their procedures, and the chain unwound in the order it was made puts the
// first one's saved procedure back over the second: the program's procedure is lost for good. The
// window takes one display of either library; the other is refused, and the program's procedure
// gets its messages once the display is gone.
TEST_P(KdlDisplayOwnership, ADisplayOfOursAndAnOverlayObjectShareNoWindow)
{
    const tVHL_DisplayFormat formats[1] = {{0, 32, 0xFF0000, 0xFF00, 0xFF}};
    for (const bool displayFirst : {true, false}) {
        SCOPED_TRACE(displayFirst ? "the display first" : "the overlay object first");
        gfxtest::OwnWindow program;
        ASSERT_NE(program.hwnd(), 0u);
        tVHL_Display* object = nullptr;
        std::unique_ptr<Display> display;
        if (displayFirst) {
            display = std::make_unique<Display>(program.hwnd());
            ASSERT_EQ(display->initStatus(), KDL_OK);
            EXPECT_EQ(VHL_DisplayCreate(program.hwnd(), 64, 48, 1, 1, formats, &object), 0x40010301u);
        } else {
            ASSERT_EQ(VHL_DisplayCreate(program.hwnd(), 64, 48, 1, 1, formats, &object), 0u);
            display = std::make_unique<Display>(program.hwnd());
            EXPECT_EQ(display->initStatus(), KDL_ERROR_INIT);
            EXPECT_EQ(message(lastError().text), "The window already shows a display.");
        }
        // Gone in the order they were made.
        if (displayFirst) {
            display.reset();
            if (object)
                VHL_DisplayDestroy(object);
        } else {
            if (object)
                VHL_DisplayDestroy(object);
            display.reset();
        }
        const vhgfx::UINT own = vhgfx::WM_USER + 11;
        ASSERT_TRUE(vhgfx::PostMessage(program.hwnd(), own, displayFirst ? 1 : 2, 0));
        const vhgfx::WPARAM mark = displayFirst ? 1 : 2;
        EXPECT_EQ(
            gfxtest::Recorder::instance()
                .waitFor(
                    program.hwnd(), own, [mark](const vhgfx::MSG& m) { return m.wParam == mark; }, 60000)
                .message,
            own);
    }
}

// A program's window keeps its own messages while displays of either library take it and give it
// back: a message posted at any moment of an initialisation or a destroy reaches the program's
// procedure, once.
TEST_P(KdlDisplayOwnership, MessagesPostedWhileDisplaysComeAndGoAllReachTheProgram)
{
    const tVHL_DisplayFormat formats[1] = {{0, 32, 0xFF0000, 0xFF00, 0xFF}};
    struct Row {
        const char* what;
        int times;
        std::function<void(uint64_t)> showAndClose;
    } rows[] = {{"a display", 40,
                 [](uint64_t window) {
                     Display d(window);
                     EXPECT_EQ(d.initStatus(), KDL_OK);
                 }},
                {"an overlay object", 400, [&formats](uint64_t window) {
                     tVHL_Display* object = nullptr;
                     EXPECT_EQ(VHL_DisplayCreate(window, 64, 48, 1, 1, formats, &object), 0u);
                     if (object) {
                         EXPECT_EQ(VHL_DisplayDestroy(object), 0u);
                     }
                 }}};
    const vhgfx::UINT own = vhgfx::WM_USER + 13;
    auto& recorder = gfxtest::Recorder::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        recorder.clear();
        gfxtest::OwnWindow program;
        const vhgfx::HWND window = program.hwnd();
        ASSERT_NE(window, 0u);
        std::atomic<bool> stop{false};
        vhgfx::WPARAM posted = 0; // the poster's own until it is joined
        std::thread poster([&] {
            while (!stop) {
                if (vhgfx::PostMessage(window, own, posted + 1, 0))
                    ++posted;
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < row.times; ++i)
            row.showAndClose(window);
        stop = true;
        poster.join();
        // One queue, in order: once the last one has come, every earlier one has been handled.
        const vhgfx::WPARAM last = posted + 1;
        ASSERT_TRUE(vhgfx::PostMessage(window, own, last, 0));
        ASSERT_TRUE(waitFor([&] {
            const auto got = recorder.messages(window, own);
            return !got.empty() && got.back().wParam == last;
        }));
        const auto got = recorder.messages(window, own);
        std::vector<bool> seen(last + 1, false);
        size_t distinct = 0;
        for (const vhgfx::MSG& m : got)
            if (m.wParam <= last && !seen[m.wParam]) {
                seen[m.wParam] = true;
                ++distinct;
            }
        EXPECT_EQ(distinct, last) << "messages lost";
        EXPECT_EQ(got.size(), distinct) << "messages handed to the program more than once";
    }
}

TEST_P(KdlDisplayOwnership, DestroyIsRefusedToTheThreadThatHoldsTheLock)
{
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, ramp(64 * 48));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_TRUE(d.settle());
    const std::string refusal =
        "The display lock is held by the calling thread: unlock it before destroying the display.";
    struct Row {
        const char* what;
        int locks;
        bool wake; // a zoom set while the lock is held: the processing thread waits for the lock
    } rows[] = {{"held once, no wake", 1, false},
                {"held once, a wake pending", 1, true},
                {"held twice, a wake pending", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mustReturn("a destroy under the display lock", [&] {
            uint32_t flag = 0;
            for (int i = 0; i < row.locks; ++i) {
                ASSERT_TRUE(waitFor([&] { return KDL_TryLock(d.handle(), &flag) == KDL_OK && flag == 1; }));
            }
            if (row.wake) {
                EXPECT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, 1), KDL_OK);
            }
            KDL_DISPLAY_HANDLE h = d.handle();
            EXPECT_EQ(KDL_DisplayDestroy(&h), KDL_ERROR_DESTROY);
            EXPECT_EQ(h, d.handle());
            EXPECT_EQ(message(lastError().text), refusal);
            for (int i = 0; i < row.locks; ++i)
                EXPECT_EQ(KDL_Unlock(d.handle(), &flag), KDL_OK);
        });
        // The display was left whole: released, it draws again.
        EXPECT_TRUE(d.settle());
    }

    // The draw callback runs on the processing thread under the lock: its destroy is refused too.
    std::atomic<etKDLStat> fromDrawing{-1};
    std::string drawingText;
    uint32_t flag = 0;
    ASSERT_TRUE(waitFor([&] { return KDL_TryLock(d.handle(), &flag) == KDL_OK && flag == 1; }));
    KDL_DISPLAY_HANDLE self = d.handle();
    d.drawings().draw = [&](uint8_t*, uint32_t, uint32_t, uint32_t) {
        if (fromDrawing != -1)
            return;
        KDL_DISPLAY_HANDLE h = self;
        const etKDLStat status = KDL_DisplayDestroy(&h);
        drawingText = message(lastError().text);
        fromDrawing = status;
    };
    KDL_Unlock(d.handle(), &flag);
    mustReturn("a destroy from the drawing", [&] { EXPECT_TRUE(d.redraw()); });
    ASSERT_TRUE(waitFor([&] { return fromDrawing != -1; }));
    EXPECT_EQ(fromDrawing.load(), KDL_ERROR_DESTROY);
    EXPECT_EQ(drawingText, "A display cannot be destroyed from its own drawing.");
    ASSERT_TRUE(waitFor([&] { return KDL_TryLock(d.handle(), &flag) == KDL_OK && flag == 1; }));
    d.drawings().draw = nullptr;
    KDL_Unlock(d.handle(), &flag);
    EXPECT_TRUE(d.settle());
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
    // The thread that let the lock go destroys it: the fixture's destroy, checked here.
    KDL_DISPLAY_HANDLE h = d.handle();
    EXPECT_EQ(KDL_DisplayDestroy(&h), KDL_OK);
    d.release();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, KdlDisplayOwnership,
                         ::testing::Values(KDL_GRAPHICS_D3D9, KDL_GRAPHICS_GDI),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == KDL_GRAPHICS_GDI ? "GDI" : "D3D9");
                         });
