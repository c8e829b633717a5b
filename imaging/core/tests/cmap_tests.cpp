// Colour maps: entries, standard maps, grey test, nearest colour and generation from a histogram.
#include "krt_test_support.h"

using krttest::KrtTest;
using krttest::reported;
using krttest::reports;

namespace {

using ColourMaps = KrtTest;

// Fills colour maps by standard type, by single entry and from an image's histogram, then reads
// them back as 0xRRGGBB through entry(). An image's map size and its entries are separate state,
// and several tests set the size first because it decides what a later call accepts. Generation
// collects an occurrence record attached to the image over one or more strip calls, then writes
// the most frequent bins into the map.
uint32_t entry(uint32_t h, uint32_t i)
{
    return KRT_cmap_get_RGB_colour(h, i);
}

TEST_F(ColourMaps, StandardMapTypes)
{
    const uint32_t h = KRT_image_create();
    ASSERT_EQ(0u, KRT_cmap_set_type(h, 1));
    EXPECT_EQ(16u, KRT_image_get_parameter(h, KRT_PARAM_CMAP_SIZE));
    EXPECT_EQ(0x0000FFu, entry(h, 9));
    EXPECT_EQ(0x4C4C4Cu, entry(h, 8));
    ASSERT_EQ(0u, KRT_cmap_set_type(h, 3));
    EXPECT_EQ(0xFFFF9Fu, entry(h, 254));
    EXPECT_EQ(0x1F1F1Fu, entry(h, 0));
    ASSERT_EQ(0u, KRT_cmap_set_type(h, 2));
    EXPECT_EQ(0x808080u, entry(h, 128));
    EXPECT_EQ(1u, KRT_cmap_is_grayscale(h));
    // One entry with unequal channels is enough to end the grey state of the whole map.
    KRT_cmap_set_RGB_colour(h, 7, 1, 2, 3);
    EXPECT_EQ(0x010203u, entry(h, 7));
    EXPECT_EQ(0u, KRT_cmap_is_grayscale(h));
    EXPECT_EQ(0x10030000u, KRT_cmap_set_type(h, 4));
    EXPECT_TRUE(reported("KRT_cmap_set_type", 0x10030000u, "Unrecognized colourmap type"));
}

TEST_F(ColourMaps, TypeZeroStopsAtTheMapSize)
{
    const uint32_t h = KRT_image_create();
    // Type 0 fills the map size the image already has, where type 1 sets its own. A new handle has
    // room for none, so index 0 is refused, and the report carries the name of the entry setter
    // the fill goes through.
    EXPECT_EQ(0x10030000u, KRT_cmap_set_type(h, 0));
    EXPECT_EQ(0u, entry(h, 0));
    EXPECT_TRUE(reported("KRT_cmap_set_RGB_colour", 0x10030000u,
                         "Illegal colourmap index (> max number of colours)"));
}

TEST_F(ColourMaps, EntriesNeverGoPast256)
{
    const uint32_t h = KRT_image_create();
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 5000);
    EXPECT_EQ(0u, KRT_cmap_set_RGB_colour(h, 255, 1, 1, 1));
    EXPECT_EQ(0x10030000u, KRT_cmap_set_RGB_colour(h, 256, 1, 1, 1));
    // The getter returns its status in place of a colour; 0x10030000 lies above 0xFFFFFF, so the
    // two cannot be confused.
    EXPECT_EQ(0x10030000u, KRT_cmap_get_RGB_colour(h, 300));
    EXPECT_EQ(0x10070000u, KRT_cmap_set_colour(h, 0, 16));
    EXPECT_TRUE(reported("KRT_cmap_set_colour", 0x10070000u, "Unrecognised colour"));
    const uint32_t copy = KRT_image_create();
    EXPECT_EQ(0u, KRT_cmap_copy(h, copy)); // copies 256 entries, not 5000
    EXPECT_EQ(0x010101u, entry(copy, 255));
}

TEST_F(ColourMaps, ColourTestByType)
{
    const struct {
        uint32_t type, colour;
    } cases[] = {{KRT_XRGB32, 0}, {KRT_YUV422, 1}, {KRT_Y8, 0}, {KRT_RGB8, 1}, {KRT_CMYK32, 1}, {KRT_Y16, 0}};
    for (const auto& c : cases) {
        const uint32_t h = KRT_image_create();
        KRT_image_set_parameter(h, KRT_PARAM_TYPE, c.type);
        EXPECT_EQ(c.colour, KRT_image_is_colour(h)) << c.type;
        KRT_image_destroy(h);
    }
    // For a paletted image the type alone does not decide: the grey map of type 2 gives 0, and
    // type 1, which holds a pure blue, gives 1.
    const uint32_t p = KRT_image_create();
    KRT_image_set_parameter(p, KRT_PARAM_TYPE, KRT_PALETTED);
    KRT_cmap_set_type(p, 2);
    EXPECT_EQ(0u, KRT_image_is_colour(p));
    KRT_cmap_set_type(p, 1);
    EXPECT_EQ(1u, KRT_image_is_colour(p));
}

TEST_F(ColourMaps, ClosestColourPrefersTheLowerIndexOnTies)
{
    const uint32_t h = KRT_image_create();
    EXPECT_EQ(0u, KRT_cmap_find_closest_colour(h, 9, 9, 9)); // no valid entry
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 3);
    KRT_cmap_set_RGB_colour(h, 0, 255, 255, 255);
    KRT_cmap_set_RGB_colour(h, 1, 20, 0, 0);
    KRT_cmap_set_RGB_colour(h, 2, 0, 20, 0);
    // Entries 1 and 2 each differ from (10, 10, 0) by 10 in red and 10 in green, so only the index
    // order separates them.
    EXPECT_EQ(1u, KRT_cmap_find_closest_colour(h, 10, 10, 0)); // 1 and 2 at the same distance
    EXPECT_EQ(2u, KRT_cmap_find_closest_colour(h, 0, 255, 0));
    EXPECT_EQ(0u, KRT_cmap_find_closest_colour(h, 250, 250, 250));
}

TEST_F(ColourMaps, GenerationFromAFlatGreyImage)
{
    const uint32_t h = makeImage(KRT_Y8, 6, 5, 4);
    // The fill covers the line padding too, so counting it would push the occurrences past 6 * 5 =
    // 30.
    std::memset(data(h), 200, KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES));
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
    KRT_cmap_set_RGB_colour(h, 0, 9, 9, 9);
    ASSERT_EQ(0u, KRT_cmap_generate(h, 16, KRT_STRIP_PROCESS));
    EXPECT_EQ(16u, KRT_image_get_parameter(h, KRT_PARAM_CMAP_SIZE));
    // 200 is 0xC8. All pixels share one bin, which takes entry 0 and covers 100 percent; the other
    // entries asked for stay 0.
    EXPECT_EQ(0xC8C8C8u, entry(h, 0));
    for (uint32_t i = 1; i < 16; ++i)
        EXPECT_EQ(0u, entry(h, i)) << i;
    const tKRT_CmapInfo* info = rec(h)->psCmapInfo;
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1u, info->uiFilledBins);
    EXPECT_EQ(100u, info->uiCoverage);
    EXPECT_EQ(30u, KRT_cmap_get_occurrences(h, 200)); // padding bytes are not counted
    // Bins run from 0 to 4095, so 4096 is the first index refused.
    EXPECT_EQ(0x10030000u, KRT_cmap_get_occurrences(h, 4096));
}

TEST_F(ColourMaps, RgbGenerationUsesBinCentres)
{
    // Strips of 2 lines over a 3-line image: the histogram is built strip by strip.
    const uint32_t h = makeImage(KRT_RGB24, 2, 3, 1, 3);
    uint8_t* p = data(h);
    // Four pixels of one colour and two of black. The top 4 bits of 0x9F, 0xC0 and 0x3A form bin
    // 0x9C3, whose centre is 9 * 16 + 8 = 152, 12 * 16 + 8 = 200 and 3 * 16 + 8 = 56.
    const uint8_t pixels[] = {0x9F, 0xC0, 0x3A, 0x9F, 0xC0, 0x3A, 0x9F, 0xC0, 0x3A,
                              0x9F, 0xC0, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(p, pixels, sizeof pixels);
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
    KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, 2);
    ASSERT_EQ(0u, KRT_cmap_generate(h, 4, KRT_STRIP_PROCESS));
    KRT_image_set_ptr(h, KRT_PTR_DATA, p + 2 * KRT_get_bytes_per_line(h));
    ASSERT_EQ(0u, KRT_cmap_generate(h, 4, KRT_STRIP_PROCESS));
    KRT_image_set_ptr(h, KRT_PTR_DATA, p);
    EXPECT_EQ(1u, KRT_get_lines_this_strip(h)); // last strip clipped
    // Entries are ordered by count: the bin with 4 pixels comes before the black one with 2.
    EXPECT_EQ(0x98C838u, entry(h, 0));          // bin 0x9C3 -> (152, 200, 56)
    EXPECT_EQ(0x080808u, entry(h, 1));          // bin 0 -> centre (8, 8, 8)
    EXPECT_EQ(0u, entry(h, 2));
    EXPECT_EQ(4u, KRT_cmap_get_occurrences(h, 0x9C3));
    EXPECT_EQ(2u, rec(h)->psCmapInfo->uiFilledBins);
}

TEST_F(ColourMaps, GenerationRefusesWhatTheMapCannotHold)
{
    const uint32_t h = makeImage(KRT_RGB24, 2, 2);
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
    // A map holds at most 256 entries.
    EXPECT_EQ(0x10030000u, KRT_cmap_generate(h, 300, KRT_STRIP_PROCESS));
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 20);
    // The map already has 20 entries, more than the 10 asked for.
    EXPECT_EQ(0x10030000u, KRT_cmap_generate(h, 10, KRT_STRIP_PROCESS));
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
    ASSERT_EQ(0u, KRT_cmap_generate(h, 8, 0)); // set-up only: the occurrence record now exists
    KRT_cmap_generate(h, 8, KRT_STRIP_RESET);
    // With 4 bits each for green and blue, 5 for red would need 13 bits, or 8192 bins, where the
    // record has 4096.
    rec(h)->psCmapInfo->ucRedBits = 5;
    KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
    EXPECT_EQ(0x10020000u, KRT_cmap_generate(h, 8, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_cmap_generate", 0x10020000u, "Array size overflow"));
    const uint32_t c = makeImage(KRT_CMYK32, 2, 2);
    EXPECT_EQ(0x10070000u, KRT_cmap_generate(c, 8, KRT_STRIP_PROCESS));
}

} // namespace
