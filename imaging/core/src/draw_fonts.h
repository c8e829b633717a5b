// The three built-in bitmap fonts of the text functions.
#pragma once

#include "krt_draw.h"

namespace krt {

// Font 0 (7 by 7), 1 (9 by 14) or 2 (15 by 19); null for any other number.
const tKRT_Font* builtinFont(uint32_t number);

} // namespace krt
