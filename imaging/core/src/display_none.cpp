// The 32-bit build's stand-in for the display handles: the graphics stand-in is built for 64 bits
// only, so this width has no display functions and no display handle is ever made.
#include "krt_internal.h"

namespace krt {

void destroyDisplays() {}

} // namespace krt
