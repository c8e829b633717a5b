// Test helper: initialises a display handle on the X server of $DISPLAY and prints what init found.
#include "krt_display.h"

#include <vhgfx/window.h>

#include <cstdio>

// Runs init on a small window and prints one line: type, depth, bits, status and the last error
// text, if any. A failed init still exits 0, so a caller must read the printed status; 1 means no
// display.
int main()
{
    if (!vhgfx::DisplayAvailable()) {
        std::puts("no display");
        return 1;
    }
    KRT_Init();
    const char* message = "";
    // Static, so the handler below can write it without a capture.
    static const char* last = "";
    KRT_ErrHandlerInstall([](int32_t, const char*, uint32_t, const char* text) -> int32_t {
        last = text;
        return 0;
    });
    vhgfx::WNDCLASS cls;
    cls.lpszClassName = "krt_display_probe";
    cls.lpfnWndProc = vhgfx::DefWindowProc;
    vhgfx::RegisterClass(cls, 1);
    const vhgfx::HWND hwnd = vhgfx::CreateWindowEx(0, "krt_display_probe", "probe", 0, 0, 0, 64, 48, 0, 1);
    const uint32_t d = KRT_display_create();
    const uint32_t st = KRT_display_init(d, hwnd);
    message = last;
    std::printf("type %u depth %u bits %u status 0x%x%s%s\n",
                KRT_display_get_parameter(d, KRT_DISP_PARAM_TYPE),
                KRT_display_get_parameter(d, KRT_DISP_PARAM_DEPTH), KRT_display_get_DeviceCaps(d, 3), st,
                *message ? " " : "", message);
    // The display handle goes before the window it was initialised on.
    KRT_display_destroy(d);
    if (hwnd)
        vhgfx::DestroyWindow(hwnd);
    return 0;
}
