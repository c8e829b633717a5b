// The colour-channel map: built once, read by any thread.
#include "ColourChannels.h"

namespace Varnholt {

const std::map<uint32_t, ColourChannel>& ColourChannels() noexcept
{
    static const std::map<uint32_t, ColourChannel> channels = {
        {0, {0, 7, "Red"}},         {1, {1, 8, "Green"}},     {2, {2, 9, "Blue"}},
        {3, {3, 18, "Alpha"}},      {4, {4, 4, "Luminance"}}, {5, {5, 16, "Chroma 'U'"}},
        {6, {6, 17, "Chroma 'V'"}},
    };
    return channels;
}

} // namespace Varnholt
