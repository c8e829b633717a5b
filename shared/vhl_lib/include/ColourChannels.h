// Names and display colours of the colour channels of an image.
#pragma once

#include "VHLException.h"

#include <cstdint>
#include <map>

namespace Varnholt {

struct ColourChannel {
    uint32_t index;
    uint32_t colour; // the GUI toolkit's predefined colour number (Qt::GlobalColor)
    const char* name;
};

// Channel index 0 to 6: Red, Green, Blue, Alpha, Luminance, Chroma 'U', Chroma 'V'.
VHL_API const std::map<uint32_t, ColourChannel>& ColourChannels() noexcept;

} // namespace Varnholt
