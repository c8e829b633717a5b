// The display window: its class, the own window's thread, the window operations of a display and
// the window procedure that turns paint, size, scroll, key and close messages into requests.
#pragma once

#include "window_parameters.h"

#include <vhgfx/win_types.h>

#include <string>

namespace Varnholt::KDL {

class CDisplay;

constexpr const char* kDisplayWindowClass = "VHL_KDL_Window_Class";
// The property of every display window that names its display.
constexpr const char* kDisplayProperty = "5f0c3a1e-8b7d-4e29-a6c4-91d2b7e3f048";
// Scroll-bar actions forwarded to a linked display.
constexpr vhgfx::UINT kLinkedVScroll = vhgfx::WM_USER + 1;
constexpr vhgfx::UINT kLinkedHScroll = vhgfx::WM_USER + 2;

bool RegisterDisplayWindowClass();
bool UnregisterDisplayWindowClass();

void KDL_DRV_CreateWindow(WindowParameters* params);
void KDL_DRV_InitScrollbars(WindowParameters* params);
void DestroyOwnWindow(WindowParameters& params);
// Takes a caller's window for the display: its property and procedure are set in one step, and
// given back in one step, so every message reaches either the display's procedure (which hands
// it on to the caller's) or the caller's own.
void KDL_DRV_SubClassWindowProcedure(vhgfx::HWND window, CDisplay* display);
void RestoreWindowProcedure(vhgfx::HWND window);
void KDL_DRV_AddParamterToWindow(vhgfx::HWND window, CDisplay* display);
bool GetWindowTitle(vhgfx::HWND window, std::string& text);
void GetClientSize(const WindowParameters& params, uint32_t& width, uint32_t& height);
void GetScreenSize(uint32_t& width, uint32_t& height);
void GetScrollBarSizes(uint32_t& horizontalHeight, uint32_t& verticalWidth);
void SetScrollBarRange(vhgfx::HWND window, int bar, int64_t scaledSize, uint32_t page, uint32_t position);
void ShowBar(vhgfx::HWND window, int bar, bool show);
bool IsBarVisible(vhgfx::HWND window, int bar);
bool RedrawDisplayWindow(vhgfx::HWND window);
bool IsWindowHandle(vhgfx::HWND window);

vhgfx::LRESULT DisplayWindowProcedure(vhgfx::HWND window, vhgfx::UINT message, vhgfx::WPARAM wParam,
                                      vhgfx::LPARAM lParam);

} // namespace Varnholt::KDL
