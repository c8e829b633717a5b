// Lock-key states through the X keyboard extension, on a connection of our own.
#include "KeyboardIndicators.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace zarnic {

KeyboardIndicators ReadKeyboardIndicators()
{
    KeyboardIndicators state;
    static Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return state;
    unsigned int bits = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &bits) != Success)
        return state;
    // The core keyboard's usual indicator order: Caps Lock, Num Lock, Scroll Lock.
    state.caps = (bits & 0x1) != 0;
    state.num = (bits & 0x2) != 0;
    state.scroll = (bits & 0x4) != 0;
    return state;
}

} // namespace zarnic
