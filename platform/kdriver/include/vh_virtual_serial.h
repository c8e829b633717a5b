// Test control of the virtual camera's serial line.
#pragma once

#include "vh_kdriver.h"

namespace vhkd::vboard {

// While held, the camera on (board, channel) reads nothing from its line, so the line's
// buffer fills and a writer on the library's end waits. Creates the line if needed.
VH_KDRIVER_EXPORT void serialHold(unsigned board, unsigned channel, bool hold);

} // namespace vhkd::vboard
