// The keyboard's Caps, Num and Scroll Lock states from the X server (all off without one).
#pragma once

namespace zarnic {

struct KeyboardIndicators {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

KeyboardIndicators ReadKeyboardIndicators();

} // namespace zarnic
