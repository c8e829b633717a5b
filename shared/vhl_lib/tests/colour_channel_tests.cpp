// The colour-channel map.
#include "ColourChannels.h"

#include <gtest/gtest.h>

#include <string>

namespace Varnholt {
namespace {

// Checks the map's contents channel by channel against a list written out by hand, in key order.
TEST(ColourChannels, SevenChannelsWithTheToolkitColours)
{
    const auto& channels = ColourChannels();
    ASSERT_EQ(channels.size(), 7u);
    const struct {
        uint32_t colour;
        const char* name;
    } expected[] = {{7, "Red"},       {8, "Green"},       {9, "Blue"},       {18, "Alpha"},
                    {4, "Luminance"}, {16, "Chroma 'U'"}, {17, "Chroma 'V'"}};
    // at() throws on a missing key, so with the size check this proves that the keys are exactly 0
    // to 6.
    for (uint32_t i = 0; i < 7; ++i) {
        const ColourChannel& c = channels.at(i);
        EXPECT_EQ(c.index, i);
        EXPECT_EQ(c.colour, expected[i].colour);
        EXPECT_EQ(std::string(c.name), expected[i].name);
    }
}

} // namespace
} // namespace Varnholt
