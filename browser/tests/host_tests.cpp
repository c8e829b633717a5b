// A host program written without Qt: plain XCB for its window, GLib's default main context as its
// event loop (Qt's event dispatcher uses that context, so iterating it serves the library), node
// maps of its own, and the library loaded with dlopen and bound with dlsym. It follows the
// library's order of use; xprop and xwininfo judge the dialog, the host's registers what the
// auto-updaters wrote.
#include "KivoBrowser.h"
#include "node_maps.h"
#include "vh_testing.h"
#include "xcb_test_window.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

using namespace browsertest;
using winhosttest::Hex;
using winhosttest::XwininfoField;

namespace {

// The six functions, bound by name.
struct Api {
    decltype(&KivoBrowser_CreateQApp) CreateQApp = nullptr;
    decltype(&KivoBrowser_Create) Create = nullptr;
    decltype(&KivoBrowser_MfcRun) MfcRun = nullptr;
    decltype(&KivoBrowser_Destroy) Destroy = nullptr;
    decltype(&KivoBrowser_DestroyQApp) DestroyQApp = nullptr;
    decltype(&KivoBrowser_SetErrorHandler) SetErrorHandler = nullptr;
};
Api api;

template <typename Function> void Bind(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// Runs GLib's default main context until the condition holds or the time is up.
bool IterateUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
    }
    return true;
}
void IterateFor(int milliseconds)
{
    IterateUntil([] { return false; }, milliseconds);
}

// The host's own window, on its own XCB connection.
struct HostWindow : winhosttest::XcbWindow {
    static constexpr int kX = 150, kY = 120, kWidth = 900, kHeight = 700;
    HostWindow() : XcbWindow(kX, kY, kWidth, kHeight, true, 0x30507a, "Feature browser host") {}
};

// The mapped top-level windows whose WM_TRANSIENT_FOR xprop reports, by id: the library's dialog
// is the one window of this process besides the host's, so the judge looks among all of them.
std::vector<uint32_t> ViewableTopLevels(const HostWindow& host)
{
    std::vector<uint32_t> found;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(host.connection(), xcb_query_tree(host.connection(), host.root()), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            host.connection(), xcb_get_window_attributes(host.connection(), children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && children[i] != host.id())
            found.push_back(children[i]);
        free(attributes);
    }
    free(tree);
    return found;
}

uint32_t FindDialog(const HostWindow& host)
{
    uint32_t dialog = 0;
    IterateUntil([&] {
        const auto windows = ViewableTopLevels(host);
        dialog = windows.size() == 1 ? windows.front() : 0;
        return dialog != 0;
    });
    return dialog;
}

// Error texts the host's handler received (from any thread).
std::mutex textsMutex;
std::vector<std::string> texts;
int Handler(const char* text)
{
    std::lock_guard<std::mutex> lock(textsMutex);
    texts.emplace_back(text);
    return 0;
}
std::vector<std::string> Texts()
{
    std::lock_guard<std::mutex> lock(textsMutex);
    return texts;
}

// The close callback: calls and the last user data.
int closeCalls = 0;
void* closeUserData = nullptr;
void OnClose(void* userData, uintptr_t, intptr_t)
{
    ++closeCalls;
    closeUserData = userData;
}

// Loads the library and makes the application object once per process, as a host does at its
// start; ends it at the process's end.
class Library : public ::testing::Environment {
public:
    void SetUp() override
    {
        handle = dlopen(KIVOBROWSER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        Bind(handle, api.CreateQApp, "KivoBrowser_CreateQApp");
        Bind(handle, api.Create, "KivoBrowser_Create");
        Bind(handle, api.MfcRun, "KivoBrowser_MfcRun");
        Bind(handle, api.Destroy, "KivoBrowser_Destroy");
        Bind(handle, api.DestroyQApp, "KivoBrowser_DestroyQApp");
        Bind(handle, api.SetErrorHandler, "KivoBrowser_SetErrorHandler");
        ASSERT_TRUE(api.CreateQApp && api.Create && api.MfcRun && api.Destroy && api.DestroyQApp &&
                    api.SetErrorHandler);
        if (std::getenv("DISPLAY"))
            api.CreateQApp();
    }
    void TearDown() override
    {
        if (api.DestroyQApp)
            api.DestroyQApp();
        // The library stays loaded: Qt's libraries cannot be unloaded from a running process.
    }
    void* handle = nullptr;
};
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new Library);

#define REQUIRE_DISPLAY()                                                                                    \
    do {                                                                                                     \
        if (!std::getenv("DISPLAY"))                                                                         \
            GTEST_SKIP() << "no X display (the tests run under xvfb-run)";                                   \
    } while (0)

} // namespace

TEST(Host, ShowsTheBrowserOverItsWindowAndLearnsWhenTheUserClosesIt)
{
    REQUIRE_DISPLAY();
    HostWindow host;
    ASSERT_NE(host.id(), 0u);
    api.SetErrorHandler(&Handler);
    IKivoBrowser* browser = nullptr;
    api.Create(host.id(), &browser);
    ASSERT_NE(browser, nullptr);
    Module device = Device(), camera = RemoteDevice();
    browser->AddNodeMap(2, "FG0", device.map);
    browser->AddNodeMap(4, "Cam0", camera.map);
    browser->StartAutoUpdaters();
    int userData = 0;
    browser->SetCloseCallback(&OnClose, &userData);
    browser->SetModal(true);
    browser->Show();

    const uint32_t dialog = FindDialog(host);
    ASSERT_NE(dialog, 0u) << "no dialog mapped";
    IterateFor(500); // painted

    // Owned by the host's window, centred over it, modal.
    const std::string transient = vhtest::commandOutput("xprop -id " + Hex(dialog) + " WM_TRANSIENT_FOR");
    EXPECT_NE(transient.find("window id # " + Hex(host.id()) + "\n"), std::string::npos) << transient;
    const std::string info = vhtest::commandOutput("xwininfo -id " + Hex(dialog));
    const int x = XwininfoField(info, "Absolute upper-left X"),
              y = XwininfoField(info, "Absolute upper-left Y");
    const int width = XwininfoField(info, "Width"), height = XwininfoField(info, "Height");
    ASSERT_GT(width, 0) << info;
    EXPECT_NEAR(x + width / 2, HostWindow::kX + HostWindow::kWidth / 2, 1) << info;
    EXPECT_NEAR(y + height / 2, HostWindow::kY + HostWindow::kHeight / 2, 1) << info;
    const std::string state = vhtest::commandOutput("xprop -id " + Hex(dialog) + " _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;

    // A picture of the hosted dialog for people.
    const std::filesystem::path output(VH_TEST_OUTPUT);
    std::filesystem::create_directories(output);
    const std::string png = (output / "kivobrowser_hosted.png").string();
    const std::string crop = std::to_string(HostWindow::kWidth) + "x" + std::to_string(HostWindow::kHeight) +
                             "+" + std::to_string(HostWindow::kX) + "+" + std::to_string(HostWindow::kY);
    EXPECT_EQ(std::system(("import -window root -crop " + crop + " '" + png + "'").c_str()), 0);
    EXPECT_GT(vhtest::uniqueColours(png), 20) << png;

    // The camera's width written by the host reaches the frame grabber.
    camera.SetInteger("Width", 1280);
    EXPECT_EQ(device.Register("Width"), 1280u);
    EXPECT_EQ(device.Register("IncomingWidth"), 1280u);

    // The user closes the dialog with the window manager's close button.
    host.SendDeleteWindow(dialog);
    EXPECT_TRUE(IterateUntil([] { return closeCalls > 0; }));
    IterateFor(200);
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(closeUserData, &userData);
    EXPECT_TRUE(ViewableTopLevels(host).empty());

    api.Destroy(browser);
    IterateFor(300);
    EXPECT_EQ(closeCalls, 1);
    // Nothing of the library writes into the host's node maps any more.
    camera.SetInteger("Width", 800);
    EXPECT_EQ(device.Register("Width"), 1280u);
    api.SetErrorHandler(nullptr);
    for (const std::string& text : Texts())
        EXPECT_EQ(text.find("Error - "), std::string::npos) << text;
}

TEST(Host, NotModalUnlessAsked)
{
    REQUIRE_DISPLAY();
    HostWindow host;
    IKivoBrowser* browser = nullptr;
    api.Create(host.id(), &browser);
    ASSERT_NE(browser, nullptr);
    Module device = Device();
    browser->AddNodeMap(2, "FG0", device.map);
    browser->Show();
    const uint32_t dialog = FindDialog(host);
    ASSERT_NE(dialog, 0u);
    const std::string state = vhtest::commandOutput("xprop -id " + Hex(dialog) + " _NET_WM_STATE");
    EXPECT_EQ(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    const std::string transient = vhtest::commandOutput("xprop -id " + Hex(dialog) + " WM_TRANSIENT_FOR");
    EXPECT_NE(transient.find("window id # " + Hex(host.id()) + "\n"), std::string::npos) << transient;
    // Destroyed by the host while shown: the dialog goes away and no callback runs.
    browser->SetCloseCallback(&OnClose, nullptr);
    closeCalls = 0;
    api.Destroy(browser);
    EXPECT_TRUE(IterateUntil([&] { return ViewableTopLevels(host).empty(); }));
    EXPECT_EQ(closeCalls, 0);
}

// A read the host's port refuses while the browser reads its features: with a handler, the error
// record's text reaches it; without one, a line on standard output.
TEST(Host, FailingPortReadReachesTheErrorHandler)
{
    REQUIRE_DISPLAY();
    HostWindow host;
    Module device = Device();
    device.port.refuseReads = true;
    api.SetErrorHandler(&Handler);
    IKivoBrowser* browser = nullptr;
    api.Create(host.id(), &browser);
    ASSERT_NE(browser, nullptr);
    browser->AddNodeMap(2, "FG0", device.map);
    auto refused = [] {
        for (const std::string& text : Texts())
            if (text.find("test port refuses to read") != std::string::npos)
                return text;
        return std::string();
    };
    ASSERT_TRUE(IterateUntil([&] { return !refused().empty(); })) << ::testing::PrintToString(Texts());
    // CQualifiedError::ToString: severity, source, time stamp, message and details joined by " - ".
    const std::string text = refused();
    EXPECT_EQ(text.rfind("Error - ", 0), 0u) << text;
    EXPECT_NE(text.find(" - Failed refreshing feature "), std::string::npos) << text;
    api.Destroy(browser);
    IterateFor(100);

    // Without a handler: standard output, caught here through a pipe.
    api.SetErrorHandler(nullptr);
    std::fflush(stdout);
    std::cout.flush();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const int savedStdout = dup(1);
    dup2(pipeEnds[1], 1);
    std::string captured;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            captured.append(buffer, static_cast<size_t>(n));
        return captured.find("test port refuses to read") != std::string::npos;
    };
    browser = nullptr;
    api.Create(host.id(), &browser);
    if (browser)
        browser->AddNodeMap(2, "FG0", device.map);
    const bool printed = IterateUntil(drain);
    if (browser)
        api.Destroy(browser);
    IterateFor(100);
    std::cout.flush();
    drain();
    dup2(savedStdout, 1);
    close(savedStdout);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(printed) << captured;
    const size_t line = captured.find("------>>>> ");
    ASSERT_NE(line, std::string::npos) << captured;
    EXPECT_TRUE(line == 0 || captured[line - 1] == '\n') << captured;
    std::cout << "standard output of the library:\n" << captured;
}
