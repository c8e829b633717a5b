// Window layer: own and adopted X11 windows with Windows-style classes, messages and scroll bars.
//
// Own windows are top-level X windows made here; their messages run on the creating thread, in
// that thread's GetMessage/DispatchMessage loop. Any other X window (a Qt widget's native window)
// can be adopted by replacing its procedure: the layer then watches it on its own connection and
// runs its messages on one thread of its own, while the owning toolkit keeps its own handling.
// No call from another thread waits for a window's thread, and no X error ends the process.
#pragma once

#include "vhgfx/win_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vhgfx {

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    std::string lpszClassName;
    // The class icon as _NET_WM_ICON data: for each picture its width, height and then its pixels,
    // 0xAARRGGBB, top line first. Own windows of the class carry it; empty: no icon.
    std::vector<uint32_t> hIcon;
};

// Classes are registered per module key (any value that names the registering module), so two
// copies of one library in a process do not clash. A name registered twice for one module fails;
// unregistering fails while windows of the class live.
VHGFX_EXPORT bool RegisterClass(const WNDCLASS& cls, uintptr_t module);
VHGFX_EXPORT bool UnregisterClass(const std::string& className, uintptr_t module);

// Makes an own top-level window of a registered class; 0 on failure. A parent makes the window
// transient for it. The size is the whole window, scroll bars included (no frame: the window
// manager draws it). CW_USEDEFAULT places or sizes it as the layer likes.
VHGFX_EXPORT HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                 HWND parent, uintptr_t module);
VHGFX_EXPORT bool DestroyWindow(HWND hwnd);
// Test hook: every later CreateWindowEx waits this long before it makes its window (0: none).
VHGFX_EXPORT void SetWindowCreationDelayForTesting(uint32_t milliseconds);
VHGFX_EXPORT bool IsWindow(HWND hwnd);

// The message loop of the calling thread. GetMessage blocks; it returns 0 for WM_QUIT, -1 when
// the display cannot be reached, and 1 otherwise. Paint messages are made when nothing else waits.
VHGFX_EXPORT int GetMessage(MSG& msg, HWND hwnd = 0);
// Removes one pending message of the window from the calling thread's queue, if any.
VHGFX_EXPORT bool PeekMessage(MSG& msg, HWND hwnd, bool remove);
VHGFX_EXPORT bool TranslateMessage(const MSG& msg);
VHGFX_EXPORT LRESULT DispatchMessage(const MSG& msg);
VHGFX_EXPORT LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the window's thread and returns at once.
VHGFX_EXPORT bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VHGFX_EXPORT void PostQuitMessage(int exitCode);

// Replaces the window procedure. For an own window the previous procedure is returned; for any
// other X window the window is adopted and the returned procedure does nothing (the owning toolkit
// handles its own events). nullptr when the window does not exist.
VHGFX_EXPORT WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
// Puts a saved procedure back. It returns only when the replaced procedure is not running for that
// window (unless called from the own window's thread, inside such a call); for an adopted window it
// also stops watching it, so the replaced procedure will not run again.
VHGFX_EXPORT bool RestoreWindowProc(HWND hwnd, WNDPROC saved);
// A window's procedure is replaced by one of our libraries' displays at a time, whichever library:
// a second one would save the first one's as the program's, and the chain unwound in the order it
// was made would put the first one's back over the program's for good. True when the window was
// free and is now the caller's to replace; false when another display has it. Released once the
// saved procedure is back.
VHGFX_EXPORT bool ClaimWindowProc(HWND hwnd);
VHGFX_EXPORT void ReleaseWindowProc(HWND hwnd);
// A display's hand-over of a window it has claimed, with no moment in which a message reaches
// neither the display's procedure nor the program's. TakeWindowProc sets the property `name` to
// `value` and replaces the procedure in one step, and keeps the replaced procedure with the claim,
// so the new procedure, from its first call on, finds both its value and the procedure to hand on
// to (SavedWindowProc). False with nothing changed when the window is not claimed, is already
// taken or does not exist. GiveBackWindowProc puts the kept procedure back (waiting as
// RestoreWindowProc does), and only then removes the property and releases the claim: a call that
// began before still finds both. It releases a claim that was never taken over as well; false when
// there was no procedure to put back or the window is gone. Any thread may call these; the
// procedures run on the window's thread, never under a lock of the layer.
VHGFX_EXPORT bool TakeWindowProc(HWND hwnd, WNDPROC proc, const std::string& name, uintptr_t value);
VHGFX_EXPORT bool GiveBackWindowProc(HWND hwnd, const std::string& name);
// The procedure a taken window had before; nullptr when it is not taken.
VHGFX_EXPORT WNDPROC SavedWindowProc(HWND hwnd);

VHGFX_EXPORT bool SetProp(HWND hwnd, const std::string& name, uintptr_t value);
VHGFX_EXPORT uintptr_t GetProp(HWND hwnd, const std::string& name);
VHGFX_EXPORT uintptr_t RemoveProp(HWND hwnd, const std::string& name);

VHGFX_EXPORT bool SetWindowText(HWND hwnd, const std::string& text);
// At most maxChars characters (bytes of UTF-8) of the window's title; empty when it has none.
VHGFX_EXPORT std::string GetWindowText(HWND hwnd, size_t maxChars = 255);

// The client area: the window less the scroll bars shown.
VHGFX_EXPORT bool GetClientRect(HWND hwnd, RECT& rect);
// Asks for a paint message; the layer never erases.
VHGFX_EXPORT bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// Begins and ends a paint cycle: begin validates the window (no further paint message is made
// for it until it is invalidated or exposed again).
VHGFX_EXPORT bool BeginPaint(HWND hwnd);
VHGFX_EXPORT bool EndPaint(HWND hwnd);

// Scroll bars (SB_HORZ, SB_VERT, SB_BOTH).
VHGFX_EXPORT bool ShowScrollBar(HWND hwnd, int bar, bool show);
VHGFX_EXPORT int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw);
VHGFX_EXPORT bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO& info);
// STATE_SYSTEM_* flags of a bar: invisible when hidden, unavailable when its range is empty.
VHGFX_EXPORT uint32_t GetScrollBarState(HWND hwnd, int bar);

VHGFX_EXPORT int GetSystemMetrics(int index);
// Returns the rectangle unchanged: the window manager draws the frame outside it.
VHGFX_EXPORT bool AdjustWindowRect(RECT& rect, uint32_t style, bool menu);

// Whether an X display can be reached (the layer connects on first use).
VHGFX_EXPORT bool DisplayAvailable();

} // namespace vhgfx
