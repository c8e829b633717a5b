// Handle, message and constant types of the window, drawing and presentation calls.
//
// The display code was written against the Windows user-interface and drawing calls; this
// header gives those calls' types and numbers on X11 so that the code keeps its shape. A
// window handle is the X window id, widened to 64 bits.
#pragma once

#include <cstdint>

#define VHGFX_EXPORT __attribute__((visibility("default")))

namespace vhgfx {

using HWND = uint64_t;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;
using UINT = uint32_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

constexpr WPARAM MAKEWPARAM(uint32_t low, uint32_t high) { return (low & 0xFFFFu) | ((high & 0xFFFFu) << 16); }
constexpr LPARAM MAKELPARAM(uint32_t low, uint32_t high)
{
    return static_cast<LPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr uint32_t LOWORD(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFu); }
constexpr uint32_t HIWORD(uint64_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFFu); }

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE codes.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Scroll codes and bars.
constexpr uint32_t SB_LINEUP = 0;
constexpr uint32_t SB_LINEDOWN = 1;
constexpr uint32_t SB_PAGEUP = 2;
constexpr uint32_t SB_PAGEDOWN = 3;
constexpr uint32_t SB_THUMBPOSITION = 4;
constexpr uint32_t SB_THUMBTRACK = 5;
constexpr uint32_t SB_ENDSCROLL = 8;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_BOTH = 3;

constexpr UINT SIF_RANGE = 0x1;
constexpr UINT SIF_PAGE = 0x2;
constexpr UINT SIF_POS = 0x4;
constexpr UINT SIF_TRACKPOS = 0x10;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT fMask = 0;
    int32_t nMin = 0;
    int32_t nMax = 0;
    UINT nPage = 0;
    int32_t nPos = 0;
    int32_t nTrackPos = 0;
};

// Scroll-bar states (as the platform's scroll-bar information reports them).
constexpr uint32_t STATE_SYSTEM_UNAVAILABLE = 0x1;
constexpr uint32_t STATE_SYSTEM_INVISIBLE = 0x8000;
constexpr uint32_t STATE_SYSTEM_OFFSCREEN = 0x10000;

// Virtual-key codes the display reacts to, and the letters and digits (their ASCII codes).
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F2 = 0x71;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SPACE = 0x20;

// System metrics.
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;

// Window and class styles.
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x100;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x200;
constexpr uint32_t CS_VREDRAW = 0x1;
constexpr uint32_t CS_HREDRAW = 0x2;
constexpr uint32_t CS_PARENTDC = 0x80;
constexpr int32_t CW_USEDEFAULT = INT32_MIN;

// The thickness of the scroll bars the layer draws.
constexpr int kScrollBarSize = 17;

} // namespace vhgfx
