// Own windows of the window layer on the test display: classes, messages, text, scroll bars.
#include "gfx_test_support.h"

#include <xcb/xcb.h>

#include <cstring>

using namespace vhgfx;
using gfxtest::OwnWindow;
using gfxtest::Recorder;
using gfxtest::run;

namespace {

// Another X client, for what a window manager or another program does to our windows.
class OtherClient {
public:
    // Passing nullptr as the display name makes xcb take it from the DISPLAY variable. This is a
    // connection of its own, so the server treats its requests as coming from a different client
    // although both live in one process.
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(c_); }
    void requestClose(HWND hwnd)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = static_cast<xcb_window_t>(hwnd);
        // Format 32 means the data is read as 32-bit values. The first names the protocol; the
        // rest stay 0 from the initialiser, which leaves the time stamp at CurrentTime.
        e.format = 32;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        xcb_send_event(c_, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        // xcb only queues requests, so without the flush the test could wait for a message whose
        // cause never left this process.
        xcb_flush(c_);
    }
    // Unlike requestClose(), this does not ask the owner: the server removes the window at once
    // and the owner only learns of it afterwards.
    void destroy(HWND hwnd)
    {
        xcb_destroy_window(c_, static_cast<xcb_window_t>(hwnd));
        xcb_flush(c_);
    }
    void resize(HWND hwnd, uint32_t w, uint32_t h)
    {
        const uint32_t v[] = {w, h};
        // The server reads the values in ascending order of the mask bits, so width has to come
        // before height.
        xcb_configure_window(c_, static_cast<xcb_window_t>(hwnd), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // The second argument 0 creates the atom if nobody has interned it yet. The reply is
        // malloc'ed and belongs to the caller; it is null when the connection failed, which gives
        // atom 0.
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    xcb_connection_t* c_;
};

LRESULT noProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A procedure call that is held until the test says the procedure was put back, or a second passed.
struct HeldCall {
    // Guards the three flags below. Setting entered or restored is followed by a notification on
    // changed; left is only read, under the lock, after RestoreWindowProc() has returned.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool restored = false;
    bool left = false;
};
// Global because a window procedure is a plain function with no argument for test state.
HeldCall g_held;
constexpr UINT kHeld = WM_USER + 7;

LRESULT holdingProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == kHeld) {
        std::unique_lock<std::mutex> lock(g_held.mutex);
        g_held.entered = true;
        g_held.changed.notify_all();
        // Waiting releases the mutex, so the test can see entered meanwhile. If restoring waits
        // for this call, nobody can set restored in time and the full second passes before left is
        // set.
        g_held.changed.wait_for(lock, std::chrono::seconds(1), [] { return g_held.restored; });
        g_held.left = true;
    }
    return 0;
}

} // namespace

TEST(WindowClasses, NamesArePerModuleAndLiveWindowsKeepTheirClass)
{
    GFX_REQUIRE_DISPLAY();
    WNDCLASS cls;
    cls.lpszClassName = "twice";
    cls.lpfnWndProc = noProc;
    EXPECT_TRUE(RegisterClass(cls, 1));
    EXPECT_FALSE(RegisterClass(cls, 1));
    EXPECT_TRUE(RegisterClass(cls, 2)); // a second copy of a library registers its own
    HWND hwnd = CreateWindowEx(0, "twice", "t", 0, 0, 0, 50, 50, 0, 1);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(CreateWindowEx(0, "twice", "t", 0, 0, 0, 50, 50, 0, 3), 0u); // not registered for module 3
    // Refused because hwnd was created with module 1's registration. The same call succeeds below
    // once the window is destroyed.
    EXPECT_FALSE(UnregisterClass("twice", 1));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(UnregisterClass("twice", 1));
    EXPECT_TRUE(UnregisterClass("twice", 2));
    EXPECT_FALSE(UnregisterClass("twice", 2));
}

TEST(OwnWindow, PaintsWhenExposedAndWhenInvalidatedOnce)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    ASSERT_NE(w.hwnd(), 0u);
    ASSERT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_PAINT).message, WM_PAINT);
    // Lets late paints from the first exposure arrive, so that they are not counted as answers to
    // the invalidations.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t before = Recorder::instance().count(w.hwnd(), WM_PAINT);
    // Invalidations before the thread paints are coalesced into one paint message.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(InvalidateRect(w.hwnd(), nullptr, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t after = Recorder::instance().count(w.hwnd(), WM_PAINT);
    // The window's thread may paint between two of the five calls, so the number is not fixed:
    // with 2 paints before, 3 to 7 in total pass.
    EXPECT_GE(after, before + 1);
    EXPECT_LE(after, before + 5);
}

TEST(OwnWindow, SizeReportsTheClientSize)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(320, 240);
    OtherClient other;
    other.resize(w.hwnd(), 400, 300);
    // The filter passes over reports of the initial 320 x 240. The low word is the width and the
    // high word the height, so 400 x 300 arrives as 0x012C0190.
    auto m = Recorder::instance().waitFor(w.hwnd(), WM_SIZE, [](const MSG& m) { return LOWORD(m.lParam) == 400; });
    ASSERT_EQ(m.message, WM_SIZE);
    EXPECT_EQ(m.wParam, SIZE_RESTORED);
    EXPECT_EQ(HIWORD(m.lParam), 300u);
    RECT r;
    ASSERT_TRUE(GetClientRect(w.hwnd(), r));
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
}

TEST(OwnWindow, CloseRequestOfTheWindowManagerClosesAndDestroys)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    OtherClient other;
    other.requestClose(w.hwnd());
    EXPECT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_CLOSE).message, WM_CLOSE);
    // The test never calls DestroyWindow() itself, so this message shows that the close request
    // alone led to the destruction.
    EXPECT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_DESTROY).message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(w.hwnd()));
}

TEST(OwnWindow, DestroyedByAnotherClientGetsDestroy)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    OtherClient other;
    other.destroy(w.hwnd());
    // The other connection's request takes effect asynchronously; the checks on the dead handle
    // mean something only after this message.
    EXPECT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_DESTROY).message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(w.hwnd()));
    EXPECT_FALSE(PostMessage(w.hwnd(), WM_USER, 0, 0));
    RECT r;
    EXPECT_FALSE(GetClientRect(w.hwnd(), r));
}

TEST(OwnWindow, PostedUserMessagesKeepBothParameters)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    // The first value uses both 16-bit halves and has its top bit set, the second is negative, so
    // a lost upper half or sign would show.
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_USER + 2, 0xABCD0005u, -77));
    auto m = Recorder::instance().waitFor(w.hwnd(), WM_USER + 2);
    EXPECT_EQ(m.wParam, 0xABCD0005u);
    EXPECT_EQ(m.lParam, -77);
}

TEST(OwnWindow, KeysGiveTheVirtualKeyCodes)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    Recorder::instance().waitFor(w.hwnd(), WM_PAINT);
    const std::pair<const char*, WPARAM> keys[] = {
        {"1", 0x31}, {"F1", VK_F1}, {"F2", VK_F2}, {"KP_Add", VK_ADD}, {"KP_Subtract", VK_SUBTRACT}};
    for (auto& [name, vk] : keys) {
        ASSERT_EQ(run("xdotool key --window " + w.id() + " " + name), 0) << name;
        // The filter on the key code keeps a key press from an earlier turn from counting for this
        // one. The copy vk = vk is needed because C++17 lambdas cannot capture a structured
        // binding directly.
        auto m = Recorder::instance().waitFor(w.hwnd(), WM_KEYDOWN, [vk = vk](const MSG& m) { return m.wParam == vk; });
        EXPECT_EQ(m.message, WM_KEYDOWN) << name;
    }
}

TEST(OwnWindow, UnmapAndMapGiveMinimisedAndRestored)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    Recorder::instance().waitFor(w.hwnd(), WM_PAINT);
    ASSERT_EQ(run("xdotool windowunmap --sync " + w.id()), 0);
    EXPECT_EQ(Recorder::instance()
                  .waitFor(w.hwnd(), WM_SIZE, [](const MSG& m) { return m.wParam == SIZE_MINIMIZED; })
                  .message,
              WM_SIZE);
    ASSERT_EQ(run("xdotool windowmap --sync " + w.id()), 0);
    auto m = Recorder::instance().waitFor(w.hwnd(), WM_SIZE, [](const MSG& m) { return m.wParam == SIZE_RESTORED; });
    EXPECT_EQ(m.message, WM_SIZE);
    EXPECT_EQ(LOWORD(m.lParam), 320u);
}

TEST(OwnWindow, TitleIsUtf8AndReadByOtherClients)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    const std::string title = "Anzeige \xC3\xA4 x2";
    ASSERT_TRUE(SetWindowText(w.hwnd(), title));
    EXPECT_EQ(GetWindowText(w.hwnd()), title);
    // "Anzeige " takes 8 bytes and the next character two, C3 A4. A cut after 9 bytes would leave
    // a lone C3, so the result ends at 8.
    EXPECT_EQ(GetWindowText(w.hwnd(), 9), "Anzeige "); // never half a character
    EXPECT_EQ(gfxtest::output("xdotool getwindowname " + w.id()), title + "\n");
}

TEST(OwnWindow, PropertiesBelongToTheWindow)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow a, b;
    const std::string name = "5e0c1a52-3f77-4c2e-9d1b-0b8a2c6f4e11";
    EXPECT_TRUE(SetProp(a.hwnd(), name, 42));
    EXPECT_EQ(GetProp(a.hwnd(), name), 42u);
    EXPECT_EQ(GetProp(b.hwnd(), name), 0u);
    EXPECT_EQ(RemoveProp(a.hwnd(), name), 42u);
    EXPECT_EQ(GetProp(a.hwnd(), name), 0u);
    EXPECT_FALSE(SetProp(0, name, 1));
}

TEST(OwnWindow, ParentMakesItTransient)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow parent;
    HWND child = CreateWindowEx(0, "vhgfx_test_class", "child", 0, 0, 0, 40, 40, parent.hwnd(), gfxtest::testModule());
    ASSERT_NE(child, 0u);
    const std::string prop = gfxtest::output("xprop -id " + std::to_string(child) + " WM_TRANSIENT_FOR");
    char hex[32];
    // xprop prints window ids in hexadecimal, so the parent's handle is formatted the same way
    // before the search.
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(parent.hwnd()));
    EXPECT_NE(prop.find(hex), std::string::npos) << prop;
    // Created directly rather than through OwnWindow, so the test has to destroy it itself.
    EXPECT_TRUE(DestroyWindow(child));
}

TEST(Metrics, ScreenWorkAreaAndBars)
{
    GFX_REQUIRE_DISPLAY();
    const std::string geometry = gfxtest::output("xdotool getdisplaygeometry");
    EXPECT_EQ(geometry, std::to_string(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + " " +
                            std::to_string(GetSystemMetrics(SM_CYVIRTUALSCREEN)) + "\n");
    // No window manager on the test display: the full-screen area is the root window.
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17);
    RECT r{10, 20, 110, 220};
    // Title bar, borders and both scroll bars are requested, yet the checked edges stay at 10 and
    // 220: no room is added for them.
    EXPECT_TRUE(AdjustWindowRect(r, WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, false));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 220);
}

TEST(OwnWindow, KilledConnectionEndsItsWindowsNotTheProcess)
{
    GFX_REQUIRE_DISPLAY();
    HWND first;
    {
        OwnWindow w;
        first = w.hwnd();
        Recorder::instance().waitFor(first, WM_PAINT);
        // Kills the client that owns the window: our connection.
        ASSERT_EQ(run("xdotool windowkill " + w.id()), 0);
        // The server can send nothing over a killed connection, so the layer has to produce this
        // message itself.
        EXPECT_EQ(Recorder::instance().waitFor(first, WM_DESTROY).message, WM_DESTROY);
        EXPECT_FALSE(IsWindow(first));
    }
    // The layer connects again for the next window.
    OwnWindow again;
    ASSERT_NE(again.hwnd(), 0u);
    EXPECT_EQ(Recorder::instance().waitFor(again.hwnd(), WM_PAINT).message, WM_PAINT);
}

TEST(OwnWindow, PuttingTheProcedureBackWaitsForACallInProgress)
{
    // What the replaced procedure uses (a display) may be freed once the old procedure is back.
    GFX_REQUIRE_DISPLAY();
    OwnWindow w;
    const WNDPROC saved = SetWindowProc(w.hwnd(), holdingProc);
    ASSERT_EQ(saved, gfxtest::recordingProc);
    ASSERT_TRUE(PostMessage(w.hwnd(), kHeld, 0, 0));
    {
        std::unique_lock<std::mutex> lock(g_held.mutex);
        // Restoring before the call has entered could hand kHeld to the saved procedure, and
        // nothing would be held. The predicate also covers a call that entered before this wait
        // began.
        ASSERT_TRUE(g_held.changed.wait_for(lock, std::chrono::seconds(10), [] { return g_held.entered; }));
    }
    ASSERT_TRUE(RestoreWindowProc(w.hwnd(), saved));
    bool leftBeforeRestored;
    {
        std::lock_guard<std::mutex> lock(g_held.mutex);
        // Read under the same lock that sets restored: a call still waiting can only leave after
        // this block, so an early return of RestoreWindowProc() is seen as false.
        leftBeforeRestored = g_held.left;
        g_held.restored = true;
    }
    g_held.changed.notify_all();
    EXPECT_TRUE(leftBeforeRestored);
    // The saved procedure runs again.
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_USER + 8, 5, 6));
    // holdingProc records nothing, so finding the message in the recorder proves that the saved
    // procedure received it.
    EXPECT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_USER + 8).lParam, 6);
}
