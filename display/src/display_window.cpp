// The display window: class registration, the own window's thread, the window operations of a
// display and the display window procedure.
#include "display_window.h"

#include "display.h"
#include "kdl_icon.h"
#include "scroll_links.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Varnholt::KDL {

using namespace vhgfx;

namespace {

// The library's own module, named by an address inside it.
uintptr_t ownModule()
{
    return reinterpret_cast<uintptr_t>(&RegisterDisplayWindowClass);
}

// What the window thread and the creating thread share: the creator waits for the window, and
// on time-out tells the thread to give up before it joins it.
struct CreationState {
    std::mutex mutex;
    std::condition_variable created;
    bool done = false;
    bool abandoned = false;
};

void WindowThread(WindowParameters* params, std::shared_ptr<CreationState> state)
{
    int32_t fullWidth = GetSystemMetrics(SM_CXFULLSCREEN), fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    RECT rect{0, 0, fullWidth * 3 / 4, fullHeight * 3 / 4};
    constexpr uint32_t style = WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_VISIBLE;
    AdjustWindowRect(rect, style, false);
    std::string title;
    {
        std::lock_guard<std::mutex> lock(params->titleMutex);
        title = params->title;
    }
    const HWND window = CreateWindowEx(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, kDisplayWindowClass, title, style,
                                       fullWidth / 8, fullHeight / 8, rect.right - rect.left,
                                       rect.bottom - rect.top, params->parentWindow, ownModule());
    // Claimed before its handle is known to anyone: no other display can take it for the caller's.
    if (window)
        ClaimWindowProc(window);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        if (!state->abandoned && window)
            params->window = window;
    }
    state->created.notify_all();
    if (!window)
        return;
    if (params->window.load() != window) { // the creator gave up waiting
        DestroyWindow(window);
        ReleaseWindowProc(window);
        return;
    }
    MSG msg;
    while (GetMessage(msg, 0) > 0) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    DestroyWindow(window);
    params->window = 0;
    ReleaseWindowProc(window);
}

} // namespace

namespace {
// A class that could not be unregistered (its windows still lived) stays registered for the next
// initialisation of the library.
std::atomic<bool> classRegistered{false};
} // namespace

bool RegisterDisplayWindowClass()
{
    if (classRegistered)
        return true;
    WNDCLASS cls;
    cls.style = CS_VREDRAW | CS_HREDRAW | CS_PARENTDC;
    cls.lpfnWndProc = DisplayWindowProcedure;
    cls.lpszClassName = kDisplayWindowClass;
    cls.hIcon = DisplayIcon();
    classRegistered = RegisterClass(cls, ownModule());
    return classRegistered;
}

bool UnregisterDisplayWindowClass()
{
    const bool done = UnregisterClass(kDisplayWindowClass, ownModule());
    if (done)
        classRegistered = false;
    return done;
}

void KDL_DRV_CreateWindow(WindowParameters* params)
{
    constexpr const char* kFunction = "Varnholt::KDL::KDL_DRV_CreateWindow";
    if (!params)
        throw RuntimeException("Invalid pointer.", kFunction, __FILE__, __LINE__);
    auto state = std::make_shared<CreationState>();
    std::thread thread;
    try {
        thread = std::thread(WindowThread, params, state);
    } catch (const std::system_error&) {
        throw RuntimeException("Failed to create window thread.", kFunction, __FILE__, __LINE__);
    }
    bool made;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->created.wait_for(lock, std::chrono::seconds(1), [&] { return state->done; });
        made = params->window.load() != 0;
        if (!made)
            state->abandoned = true;
    }
    if (!made) {
        thread.join();
        throw RuntimeException("Failed to create Window.", kFunction, __FILE__, __LINE__);
    }
    params->windowThread = std::move(thread);
}

void KDL_DRV_InitScrollbars(WindowParameters* params)
{
    if (!params)
        throw RuntimeException("Invalid pointer.", "Varnholt::KDL::KDL_DRV_InitScrollbars", __FILE__,
                               __LINE__);
    ShowScrollBar(params->window, SB_BOTH, false);
}

void DestroyOwnWindow(WindowParameters& params)
{
    if (const HWND window = params.window.load())
        PostMessage(window, WM_QUIT, 0, 0);
    if (params.windowThread.joinable())
        params.windowThread.join();
}

void KDL_DRV_SubClassWindowProcedure(HWND window, CDisplay* display)
{
    constexpr const char* kFunction = "Varnholt::KDL::KDL_DRV_SubClassWindowProcedure";
    // Decided before the procedure is touched: the display that has the window keeps it whole.
    if (!ClaimWindowProc(window))
        throw RuntimeException("The window already shows a display.", kFunction, __FILE__, __LINE__);
    if (!TakeWindowProc(window, DisplayWindowProcedure, kDisplayProperty,
                        reinterpret_cast<uintptr_t>(display))) {
        ReleaseWindowProc(window);
        throw RuntimeException("Failed to set window procedure.", kFunction, __FILE__, __LINE__);
    }
}

void RestoreWindowProcedure(HWND window)
{
    // The claim is released only once the caller's procedure is back: a display that takes the
    // window next saves that one, never ours.
    if (!GiveBackWindowProc(window, kDisplayProperty))
        throw RuntimeException("Failed to set window procedure.",
                               "Varnholt::KDL::KDL_DRV_SubClassWindowProcedure", __FILE__, __LINE__);
}

void KDL_DRV_AddParamterToWindow(HWND window, CDisplay* display)
{
    constexpr const char* kFunction = "Varnholt::KDL::KDL_DRV_AddParamterToWindow";
    if (!display)
        throw RuntimeException("Invalid pointer to display object.", kFunction, __FILE__, __LINE__);
    if (!window)
        throw RuntimeException("Invalid handle to window.", kFunction, __FILE__, __LINE__);
    if (!SetProp(window, kDisplayProperty, reinterpret_cast<uintptr_t>(display)))
        throw RuntimeException("Failed to add parameter to window.", kFunction, __FILE__, __LINE__);
}

bool GetWindowTitle(HWND window, std::string& text)
{
    text = GetWindowText(window, 255);
    return !text.empty();
}

void GetClientSize(const WindowParameters& params, uint32_t& width, uint32_t& height)
{
    RECT rect;
    if (const HWND window = params.window.load(); window && GetClientRect(window, rect)) {
        width = static_cast<uint32_t>(std::max(0, rect.right - rect.left));
        height = static_cast<uint32_t>(std::max(0, rect.bottom - rect.top));
    }
}

void GetScreenSize(uint32_t& width, uint32_t& height)
{
    width = static_cast<uint32_t>(std::max(0, GetSystemMetrics(SM_CXVIRTUALSCREEN)));
    height = static_cast<uint32_t>(std::max(0, GetSystemMetrics(SM_CYVIRTUALSCREEN)));
}

void GetScrollBarSizes(uint32_t& horizontalHeight, uint32_t& verticalWidth)
{
    horizontalHeight = static_cast<uint32_t>(GetSystemMetrics(SM_CYHSCROLL));
    verticalWidth = static_cast<uint32_t>(GetSystemMetrics(SM_CXVSCROLL));
}

void SetScrollBarRange(HWND window, int bar, int64_t scaledSize, uint32_t page, uint32_t position)
{
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window, bar, info))
        return;
    const int32_t max = static_cast<int32_t>(std::clamp<int64_t>(scaledSize - 1, 0, INT32_MAX));
    if (info.nMin == 0 && info.nMax == max && info.nPage == page &&
        info.nPos == static_cast<int32_t>(position))
        return;
    SCROLLINFO set;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    set.nMin = 0;
    set.nMax = max;
    set.nPage = page;
    set.nPos = static_cast<int32_t>(position);
    SetScrollInfo(window, bar, set, true);
    InvalidateRect(window, nullptr, false);
}

void ShowBar(HWND window, int bar, bool show)
{
    ShowScrollBar(window, bar, show);
}

bool IsBarVisible(HWND window, int bar)
{
    const uint32_t state = GetScrollBarState(window, bar);
    if (state & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN))
        return false;
    return !(state & STATE_SYSTEM_UNAVAILABLE);
}

bool RedrawDisplayWindow(HWND window)
{
    return window && InvalidateRect(window, nullptr, false);
}

bool IsWindowHandle(HWND window)
{
    return window && IsWindow(window);
}

namespace {

// Scrolling by a message's code; true for the horizontal axis. A linked display's forwarded
// messages carry the track position in lParam.
void scroll(CDisplay& display, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool horizontal = message == WM_HSCROLL || message == kLinkedHScroll;
    const bool forwarded = message == kLinkedHScroll || message == kLinkedVScroll;
    const uint32_t code = LOWORD(wParam);
    int64_t position = lParam;
    if (code == SB_THUMBTRACK && !forwarded) {
        SCROLLINFO info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(window, horizontal ? SB_HORZ : SB_VERT, info);
        position = info.nTrackPos;
    }
    if (horizontal)
        display.ScrollX(code, position);
    else
        display.ScrollY(code, position);
    display.SignalNewImage();
    if (forwarded)
        return;
    if (const HWND target = ScrollLinks::LinkedWindow(display))
        PostMessage(target, horizontal ? kLinkedHScroll : kLinkedVScroll, wParam,
                    code == SB_THUMBTRACK ? position : lParam);
}

bool isScroll(UINT message)
{
    return message == WM_HSCROLL || message == WM_VSCROLL || message == kLinkedHScroll ||
           message == kLinkedVScroll;
}

void size(CDisplay& display, WPARAM code)
{
    if (code == SIZE_MINIMIZED) {
        display.SetMinimised(true);
    } else if (code == SIZE_RESTORED || code == SIZE_MAXIMIZED) {
        display.SetMinimised(false);
        if (display.IsWholeImage())
            display.SignalNewImage();
    }
}

LRESULT ownWindowProcedure(CDisplay& display, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isScroll(message)) {
        scroll(display, window, message, wParam, lParam);
        return DefWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_KEYDOWN:
        switch (wParam) {
        case '1':
        case VK_F1:
            display.ToggleWholeImage();
            break;
        case VK_ADD:
            display.ZoomIn();
            break;
        case VK_SUBTRACT:
            display.ZoomOut();
            break;
        case VK_F2:
            display.ResetZoom();
            break;
        default:
            break;
        }
        return 0;
    case WM_DESTROY:
    case WM_CLOSE:
        PostQuitMessage(0);
        display.SignalNewImage();
        return 0;
    case WM_SIZE:
        size(display, wParam);
        return DefWindowProc(window, message, wParam, lParam);
    case WM_PAINT:
        display.SignalNewImage();
        return DefWindowProc(window, message, wParam, lParam);
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// The display's part of a message in a caller's window; true when the display answered it
// alone, else the caller's procedure gets it as well.
bool callerWindowMessage(CDisplay& display, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT& result)
{
    if (isScroll(message)) {
        scroll(display, window, message, wParam, lParam);
        result = DefWindowProc(window, message, wParam, lParam);
        return result != 0;
    }
    switch (message) {
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_DESTROY:
    case WM_CLOSE:
        display.MarkWindowClosed();
        display.SignalNewImage();
        return false;
    case WM_SIZE:
        size(display, wParam);
        return false;
    case WM_PAINT:
        BeginPaint(window);
        display.SignalNewImage();
        EndPaint(window);
        return false;
    default:
        return false;
    }
}

} // namespace

LRESULT DisplayWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs on the window's thread. In a caller's window the property and the caller's procedure
    // are in place from this procedure's first call to its last (the layer sets and takes both
    // with the procedure): every message the display does not answer alone goes on to it.
    auto* display = reinterpret_cast<CDisplay*>(GetProp(window, kDisplayProperty));
    if (display && display->IsOwnWindow()) {
        // The procedure raises nothing: a refused request (a key before the display is
        // initialised) leaves the message to the default handling.
        try {
            return ownWindowProcedure(*display, window, message, wParam, lParam);
        } catch (...) {
            return DefWindowProc(window, message, wParam, lParam);
        }
    }
    if (display) {
        LRESULT result = 0;
        try {
            if (callerWindowMessage(*display, window, message, wParam, lParam, result))
                return result;
        } catch (...) {
            // The display's part failed; the caller's procedure still gets the message.
        }
    }
    const WNDPROC saved = SavedWindowProc(window);
    return saved ? saved(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

} // namespace Varnholt::KDL
