// Icon 101 of the display library: the own display window's icon.
#pragma once

#include <cstdint>
#include <vector>

namespace Varnholt::KDL {

// Two pictures, 32 x 32 and 16 x 16, as window-icon data: width, height, then 0xAARRGGBB pixels.
const std::vector<uint32_t>& DisplayIcon();

} // namespace Varnholt::KDL
