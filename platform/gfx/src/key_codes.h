// Virtual-key codes for X key symbols.
#pragma once

#include <cstdint>

namespace vhgfx {

// The virtual-key code of a key symbol; 0 for keys without one.
uint32_t virtualKey(uint32_t keysym);

} // namespace vhgfx
