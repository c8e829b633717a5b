// Colour tools: conversion look-up tables and their files, look-up tables, the chroma key and its hue table.
#include "krt_colour.h"
#include "krt_convert.h"
#include "krt_test_support.h"

#include <vh_testing.h>

using krttest::KrtTest;
using krttest::reported;

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the colour tools that keep state outside the images: conversion tables known by id,
// look-up tables and chroma key records known by handle, and the hue table. Images only supply the
// map or the pixels, so a table generated from one image serves another. That state would outlast
// a test, so each fixture releases its own kind in TearDown before the base class runs. Expected
// pixels are worked out by hand from one or two pixel pairs, with YUV 4:2:2 stored as Y0, U, Y1,
// V.
class ConvTables : public KrtTest {
protected:
    vhtest::ScopedTempDir dir{"krtlut"};
    // Returned by value: the c_str() of the result is good only until the end of the call it is
    // passed to.
    std::string path(const char* name) { return (dir.path() / name).string(); }
    void TearDown() override
    {
        // Walks the ids as consecutive numbers. The status is ignored, as most tests make few of
        // these tables and destroying one that was not made is no error.
        for (uint32_t id = KRT_LUT_RGB16_TO_PALETTED; id <= KRT_LUT_YUV422_TO_PALETTED; ++id)
            KRT_image_conv_LUT_destroy(id);
        KrtTest::TearDown();
    }
    // A paletted image whose map has black at 0 and white at 1 only.
    uint32_t blackAndWhite()
    {
        const uint32_t img = makeImage(KRT_PALETTED, 2, 1);
        KRT_image_set_parameter(img, KRT_PARAM_CMAP_SIZE, 2);
        KRT_cmap_set_RGB_colour(img, 0, 0, 0, 0);
        KRT_cmap_set_RGB_colour(img, 1, 255, 255, 255);
        return img;
    }
};

TEST_F(ConvTables, GreyTableSplitsAtTheMiddle)
{
    const uint32_t img = blackAndWhite();
    ASSERT_EQ(0u, KRT_generate_Y8_to_paletted_LUT(img));
    const uint32_t y8 = makeImage(KRT_Y8, 4, 1);
    // 127 is 127 away from black and 128 from white, while for 128 it is the reverse, so the split
    // falls between them.
    const Bytes grey{0, 127, 128, 255};
    std::memcpy(data(y8), grey.data(), 4);
    KRT_image_set_parameter(y8, KRT_PARAM_CMAP_SIZE, 2);
    KRT_cmap_set_RGB_colour(y8, 0, 0, 0, 0);
    KRT_cmap_set_RGB_colour(y8, 1, 255, 255, 255);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_convert(y8, out, KRT_PALETTED, KRT_FLAG_USE_LUT, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 0, 1, 1}), Bytes(data(out), data(out) + 4));
}

TEST_F(ConvTables, TableFilesHaveTheTablesLength)
{
    const uint32_t img = blackAndWhite();
    ASSERT_EQ(0u, KRT_image_conv_LUT_generate(img, KRT_LUT_Y8_TO_PALETTED));
    ASSERT_EQ(0u, KRT_image_conv_LUT_save(img, KRT_LUT_Y8_TO_PALETTED, path("y8.lut").c_str()));
    // The file is the bare table, one map index for each of the 256 grey levels, with no header;
    // its length is the only thing a load can check it by.
    const Bytes file = krttest::readFile(path("y8.lut"));
    ASSERT_EQ(256u, file.size());
    EXPECT_EQ(0, file[127]);
    EXPECT_EQ(1, file[128]);
    // One byte short and one byte long: a file that holds more than the table is refused as well,
    // not cut to fit.
    for (size_t size : {255u, 257u}) {
        krttest::writeFile(path("bad.lut"), Bytes(size, 1));
        EXPECT_EQ(0x100B0000u, KRT_image_conv_LUT_load(img, KRT_LUT_Y8_TO_PALETTED, path("bad.lut").c_str()));
        EXPECT_TRUE(reported("KRT_image_conv_LUT_load", 0x100B0000u,
                             "Incorrect number of bytes read - correct LUT selected?"));
    }
    krttest::writeFile(path("ok.lut"), Bytes(256, 1));
    EXPECT_EQ(0u, KRT_image_conv_LUT_load(img, KRT_LUT_Y8_TO_PALETTED, path("ok.lut").c_str()));
    // Table 202 expects 2 to the power of the data width.
    const uint32_t y16 = makeImage(KRT_Y16, 2, 1, 2, 0, 10);
    // A data width of 10 bits makes 1 << 10 = 1024 entries of one byte.
    krttest::writeFile(path("y16.lut"), Bytes(1024, 0));
    EXPECT_EQ(0u, KRT_image_conv_LUT_load(y16, KRT_LUT_Y16_TO_PALETTED, path("y16.lut").c_str()));
    // A wider data width than the table was made for is refused, not read past.
    KRT_image_set_parameter(y16, KRT_PARAM_DATA_WIDTH, 12);
    // The table has 1024 entries and 12 bits would need 4096. Generating does not enlarge it, so
    // both this and the save are refused.
    EXPECT_EQ(0x10050000u, KRT_image_conv_LUT_generate(y16, KRT_LUT_Y16_TO_PALETTED));
    EXPECT_EQ(0x10050000u, KRT_image_conv_LUT_save(y16, KRT_LUT_Y16_TO_PALETTED, path("y16.lut").c_str()));
    EXPECT_TRUE(reported("KRT_image_conv_LUT_save", 0x10050000u, "data width exceeds the table's"));
}

TEST_F(ConvTables, Refusals)
{
    const uint32_t img = blackAndWhite();
    // No table has been generated or loaded for this id in this test, so there is nothing to
    // write.
    EXPECT_EQ(0x10070000u, KRT_image_conv_LUT_save(img, KRT_LUT_RGB16_TO_PALETTED, path("none.lut").c_str()));
    EXPECT_TRUE(reported("KRT_image_conv_LUT_save", 0x10070000u, "LUT not generated"));
    EXPECT_EQ(0x10070000u, KRT_image_conv_LUT_destroy(206));
    EXPECT_EQ(0u, KRT_image_conv_LUT_destroy(KRT_LUT_YUV422_TO_RGB15));
    EXPECT_EQ(0x10070000u, KRT_image_conv_LUT_save(img, 199, path("x.lut").c_str()));
    EXPECT_TRUE(reported("KRT_image_conv_LUT_save", 0x10070000u, "Unrecognized LUT type"));
    EXPECT_EQ(0x10040000u, KRT_image_conv_LUT_generate(999, KRT_LUT_Y8_TO_PALETTED));
    // A file that cannot be opened has its own status, distinct from the 0x100B0000 of a wrong
    // length.
    EXPECT_EQ(0x10090000u, KRT_image_conv_LUT_load(img, KRT_LUT_Y8_TO_PALETTED, path("missing/x.lut").c_str()));
    // A width of 8 is just below the accepted range of 9 to 16.
    const uint32_t y16 = makeImage(KRT_Y16, 2, 1, 2, 0, 8);
    EXPECT_EQ(0x10050000u, KRT_generate_Y16_to_paletted_LUT(y16));
    EXPECT_TRUE(reported("KRT_generate_Y16_to_paletted_LUT", 0x10050000u, "data width should > 8 (and <= 16)"));
    const uint32_t rgb = makeImage(KRT_RGB24, 2, 1);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10070000u, KRT_convert_to_paletted_LUT(rgb, out, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_paletted_LUT", 0x10070000u, "Unsupported image format"));
}

TEST_F(ConvTables, YuvTableTwinsQuantise)
{
    ASSERT_EQ(0u, KRT_generate_YUV422_to_RGB16_LUT());
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 1);
    const Bytes pair{100, 128, 100, 128};
    std::memcpy(data(yuv), pair.data(), 4);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_YUV422_to_RGB24_LUT(yuv, out, KRT_STRIP_PROCESS));
    // The table holds 16-bit colours: grey 100 is kept as 12, 25 and 12 in 5, 6 and 5 bits and
    // comes back as 0x63, 0x65 and 0x60. The direct conversion below keeps 100 exactly.
    EXPECT_EQ((Bytes{0x63, 0x65, 0x60, 0x63, 0x65, 0x60}), Bytes(data(out), data(out) + 6));
    ASSERT_EQ(0u, KRT_YUV422_to_RGB24(yuv, out, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{100, 100, 100, 100, 100, 100}), Bytes(data(out), data(out) + 6));
    // Luminance 254 also packs to 0xFFFF, since 254 >> 3 = 31 and 254 >> 2 = 63, the same as for
    // 255.
    const Bytes white{255, 128, 254, 128};
    std::memcpy(data(yuv), white.data(), 4);
    ASSERT_EQ(0u, KRT_image_convert(yuv, out, KRT_RGB16, KRT_FLAG_USE_LUT, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(data(out), data(out) + 4));
    // YUV to paletted always goes through its table.
    KRT_cmap_set_type(yuv, 0);
    ASSERT_EQ(0u, KRT_image_convert(yuv, out, KRT_PALETTED, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ(uint32_t(KRT_PALETTED), KRT_image_get_parameter(out, KRT_PARAM_TYPE));
}

TEST_F(ConvTables, Y16ValuesPastTheDataWidthTakeTheLastEntry)
{
    // A data width of 9 gives 512 entries, so a 16-bit sample can lie far outside the table and
    // must be limited before it is used as an index.
    const uint32_t y16 = makeImage(KRT_Y16, 2, 1, 2, 0, 9);
    KRT_image_set_parameter(y16, KRT_PARAM_CMAP_SIZE, 2);
    KRT_cmap_set_RGB_colour(y16, 0, 0, 0, 0);
    KRT_cmap_set_RGB_colour(y16, 1, 255, 255, 255);
    const Bytes words{0xFF, 0x01, 0xFF, 0xFF}; // 511 (white), 65535 (past 512 entries)
    std::memcpy(data(y16), words.data(), 4);
    const uint32_t out = KRT_image_create();
    // No generate call comes first: the conversion makes the table from the map set on this image.
    ASSERT_EQ(0u, KRT_convert_to_paletted_LUT(y16, out, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{1, 1}), Bytes(data(out), data(out) + 2));
}

class Luts : public KrtTest {
protected:
    void TearDown() override
    {
        // There are only 15 handles, and the tests count on the first one being free.
        KRT_LUT_destroy(KRT_ALL_HANDLES);
        KrtTest::TearDown();
    }
};

TEST_F(Luts, CreationLimits)
{
    // Handles are given out from 1 upward; the sixteenth request finds no free place.
    for (uint32_t i = 1; i <= 15; ++i)
        EXPECT_EQ(i, KRT_LUT_create(256, 1));
    EXPECT_EQ(0x10080000u, KRT_LUT_create(256, 1));
    KRT_LUT_destroy(KRT_ALL_HANDLES);
    // The low digit tells the refusals apart: more than 256 entries of one byte, more than 65536
    // of two bytes, and an entry size other than 1 or 2.
    EXPECT_EQ(0x10030001u, KRT_LUT_create(300, 1));
    EXPECT_EQ(0x10030002u, KRT_LUT_create(70000, 2));
    EXPECT_EQ(0x10030003u, KRT_LUT_create(10, 3));
}

TEST_F(Luts, GenerationRules)
{
    const uint32_t h = KRT_LUT_create(256, 1);
    const auto* grey = static_cast<const uint8_t*>(KRT_LUT_get_ptr(h, KRT_LUT_GREY));
    ASSERT_NE(nullptr, grey);
    EXPECT_EQ(nullptr, KRT_LUT_get_ptr(h, 3));
    // The first percentage adds half its distance from 100, here 10: 1 becomes 11 and 245 reaches
    // 255, where larger values clamp. Entry 0 stays 0.
    EXPECT_EQ(0u, KRT_LUT_generate(h, 120, 100, 100, 100, 100, 100));
    EXPECT_EQ(0, grey[0]);
    EXPECT_EQ(11, grey[1]);
    EXPECT_EQ(255, grey[245]);
    EXPECT_EQ(255, grey[255]);
    // All percentages at 100 give the identity. The pointer fetched earlier is still read here, so
    // generating again must rewrite the table in place.
    EXPECT_EQ(0u, KRT_LUT_generate(h, 100, 100, 100, 100, 100, 100));
    EXPECT_EQ(37, grey[37]);
    const uint32_t w = KRT_LUT_create(4096, 2);
    // A second percentage of 200 steepens the curve: index 1 falls to 0, and the top is held at
    // 4095, the last index, not at the limit of a 16-bit word.
    EXPECT_EQ(0u, KRT_LUT_generate(w, 100, 200, 100, 100, 100, 100));
    const auto* words = static_cast<const uint16_t*>(KRT_LUT_get_ptr(w, KRT_LUT_GREY));
    EXPECT_EQ(4095, words[4095]);
    EXPECT_EQ(0, words[1]);
    // Empty or out-of-range handles.
    EXPECT_EQ(0x10040000u, KRT_LUT_generate(16, 100, 100, 100, 100, 100, 100));
    EXPECT_EQ(nullptr, KRT_LUT_get_ptr(99, KRT_LUT_GREY));
}

TEST_F(Luts, Application)
{
    const uint32_t h = KRT_LUT_create(128, 1); // shorter than the byte range: values past it take the last entry
    const uint32_t y8 = makeImage(KRT_Y8, 3, 1);
    const Bytes v{5, 127, 200};
    std::memcpy(data(y8), v.data(), 3);
    const uint32_t out = KRT_image_create();
    // The table was never generated, so it must start as the identity: 5 stays 5, and 200 takes
    // entry 127.
    ASSERT_EQ(0u, KRT_LUT_apply(y8, out, h, 0));
    EXPECT_EQ((Bytes{5, 127, 127}), Bytes(data(out), data(out) + 3));
    const uint32_t y16 = makeImage(KRT_Y16, 2, 1, 2, 0, 12);
    // A table of one-byte entries does not fit 16-bit samples.
    EXPECT_EQ(0x1007000Eu, KRT_LUT_apply(y16, out, h, 0));
    EXPECT_EQ(0x10040000u, KRT_LUT_apply(y8, out, 7, 0));
    // Neutral gains on YUV: luminance through grey, chroma unchanged.
    const uint32_t g = KRT_LUT_create(256, 1);
    // A first percentage of 200 adds 50, so the luminances 10 and 30 become 60 and 80, while U 20
    // and V 40 pass through.
    KRT_LUT_generate(g, 200, 100, 100, 100, 100, 100);
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 1);
    const Bytes pair{10, 20, 30, 40};
    std::memcpy(data(yuv), pair.data(), 4);
    ASSERT_EQ(0u, KRT_LUT_apply(yuv, out, g, 0));
    EXPECT_EQ((Bytes{60, 20, 80, 40}), Bytes(data(out), data(out) + 4));
}

class ChromaKey : public KrtTest {
protected:
    void TearDown() override
    {
        // Only three key records exist, so one left over would change the handles the next test
        // gets.
        KRT_CK_destroy(KRT_ALL_HANDLES);
        KrtTest::TearDown();
    }
};

TEST_F(ChromaKey, ColourRuleAndHueTable)
{
    // The result packs V, U and Y from the high byte down. For red, Y is 306 * 255 >> 10 = 76
    // (0x4C), U is -44 + 128 = 84 (0x54) and V is 127 + 128 = 255.
    EXPECT_EQ(0x8080FFu, KRT_CK_get_YUV_values_RGB(255, 255, 255));
    EXPECT_EQ(0xFF544Cu, KRT_CK_get_YUV_values_RGB(255, 0, 0));
    EXPECT_EQ(0x808000u, KRT_CK_get_YUV_values_RGB(0, 0, 0));
    EXPECT_EQ(255u, KRT_CK_get_component(12, KRT_CK_COMPONENT_V));
    // An unknown component gives 0 and not a status, unlike the unknown colour on the next line.
    EXPECT_EQ(0u, KRT_CK_get_component(12, 502));
    EXPECT_EQ(0x10030000u, KRT_CK_get_YUV_values(16));
    ASSERT_EQ(0u, KRT_CK_generate_UV_to_hue_LUT());
    // Hues are in degrees and pass 255, so they are stored in two bytes, low byte first. Neutral
    // chroma has no hue and reads 180, and so does (130, 125), only 2 and 3 steps from the centre.
    const struct {
        uint32_t u, v, hue;
    } hues[] = {{255, 128, 240}, {128, 255, 330}, {0, 128, 60}, {128, 128, 180}, {130, 125, 180}};
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 1);
    for (const auto& h : hues) {
        const Bytes pair{100, uint8_t(h.u), 100, uint8_t(h.v)};
        std::memcpy(data(yuv), pair.data(), 4);
        const uint32_t out = KRT_image_create();
        ASSERT_EQ(0u, KRT_YUV422_to_HSI(yuv, out, KRT_STRIP_PROCESS));
        EXPECT_EQ(h.hue, uint32_t(data(out)[0] | (data(out)[1] << 8))) << h.u << "," << h.v;
        KRT_image_destroy(out);
    }
    // Replaces the hue table with the other variant, which gives the near-neutral (130, 125) a hue
    // of 184 instead of 180.
    ASSERT_EQ(0u, KRT_CK_generate_UV_to_hue_LUT_TC06());
    const Bytes grey{100, 130, 100, 125};
    std::memcpy(data(yuv), grey.data(), 4);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_YUV422_to_HSI(yuv, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(184u, uint32_t(data(out)[0] | (data(out)[1] << 8)));
    KRT_CK_destroy_UV_to_hue_LUT();
}

TEST_F(ChromaKey, RecordsAndParameters)
{
    EXPECT_EQ(1u, KRT_CK_create());
    EXPECT_EQ(2u, KRT_CK_create());
    EXPECT_EQ(3u, KRT_CK_create());
    EXPECT_EQ(0x10080000u, KRT_CK_create());
    // A new record carries defaults; the soft edge test relies on the tolerances it does not set.
    EXPECT_EQ(340u, KRT_CK_get_parameter(1, KRT_CK_HUE));
    EXPECT_EQ(64u, KRT_CK_get_parameter(1, KRT_CK_LUMINANCE_TOLERANCE));
    EXPECT_EQ(0u, KRT_CK_set_parameter(2, KRT_CK_LUMINANCE, 90));
    EXPECT_EQ(90u, KRT_CK_get_parameter(2, KRT_CK_LUMINANCE));
    EXPECT_EQ(0x10030000u, KRT_CK_get_parameter(1, 304));
    EXPECT_EQ(0x10040000u, KRT_CK_get_parameter(4, KRT_CK_HUE));
    EXPECT_EQ(0x10040000u, KRT_CK_set_parameter(9, KRT_CK_HUE, 1));
    // Destroy-all of the images releases the key records.
    KRT_image_destroy(KRT_ALL_HANDLES);
    EXPECT_EQ(1u, KRT_CK_create());
}

TEST_F(ChromaKey, CalibrationAndKeying)
{
    const uint32_t key = KRT_CK_create();
    // Contributing pairs U 255, V 128, Y0 100; the edge pairs differ and change nothing.
    const uint32_t w = 16, h = 2;
    const uint32_t backdrop = makeImage(KRT_YUV422, w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t p = 0; p < w / 2; ++p) {
            // Of the 8 pairs in a line, 0, 1, 6 and 7 are edges and 2 to 5 contribute. The edges
            // hold another colour, so counting them would move the calibrated values.
            const bool edge = p < 2 || p + 2 >= w / 2;
            const Bytes pair = edge ? Bytes{7, 0, 7, 0} : Bytes{100, 255, 100, 128};
            std::memcpy(data(backdrop) + y * 32 + 4 * p, pair.data(), 4);
        }
    ASSERT_EQ(0u, KRT_CK_calibrate(backdrop, key, KRT_STRIP_PROCESS));
    // 240 is the hue the table test expects for U 255, V 128.
    EXPECT_EQ(240u, KRT_CK_get_parameter(key, KRT_CK_HUE));
    EXPECT_EQ(20u, KRT_CK_get_parameter(key, KRT_CK_HUE_TOLERANCE));
    EXPECT_EQ(100u, KRT_CK_get_parameter(key, KRT_CK_LUMINANCE));
    EXPECT_EQ(64u, KRT_CK_get_parameter(key, KRT_CK_LUMINANCE_TOLERANCE));

    // Keying over a fill colour: keyed pairs become white (colour 15).
    const uint32_t out = KRT_image_create();
    // Background handle 0 selects the fill colour. Byte 8 starts pair 2, the first keyed one,
    // while pair 0 keeps its own bytes.
    ASSERT_EQ(0u, KRT_CK_chroma_key(backdrop, out, 0, 15, key, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{7, 0, 7, 0}), Bytes(data(out), data(out) + 4));
    EXPECT_EQ((Bytes{255, 128, 255, 128}), Bytes(data(out) + 8, data(out) + 12));
    // Luminance at the window's low limit (36 = 100 - 64) stays unkeyed.
    KRT_CK_set_parameter(key, KRT_CK_LUMINANCE, 164);
    // The record's luminance is now 164, and 164 - 64 = 100 is exactly the pairs' luminance. The
    // limit itself lies outside the window, so the pair is not keyed.
    ASSERT_EQ(0u, KRT_CK_chroma_key(backdrop, out, 0, 15, key, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{100, 255, 100, 128}), Bytes(data(out) + 8, data(out) + 12));
}

TEST_F(ChromaKey, Refusals)
{
    const uint32_t key = KRT_CK_create();
    // Eight pixels are 4 pairs, and leaving out two at each side leaves none to measure.
    const uint32_t narrow = makeImage(KRT_YUV422, 8, 2);
    EXPECT_EQ(0x10070000u, KRT_CK_calibrate(narrow, key, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_CK_calibrate", 0x10070000u, "Image too narrow to calibrate"));
    const uint32_t y8 = makeImage(KRT_Y8, 16, 2);
    EXPECT_EQ(0x10070002u, KRT_CK_calibrate(y8, key, KRT_STRIP_PROCESS));
    const uint32_t fg = makeImage(KRT_YUV422, 16, 4);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10040000u, KRT_CK_chroma_key(fg, out, 0, 1, 4, 0, KRT_STRIP_PROCESS));
    // Edge modes 0 and 1 are the ones accepted.
    EXPECT_EQ(0x10030000u, KRT_CK_chroma_key(fg, out, 0, 1, key, 2, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_CK_chroma_key", 0x10030000u, "Unknown edge mode"));
    const uint32_t small = makeImage(KRT_YUV422, 8, 4);
    EXPECT_EQ(0x10070000u, KRT_CK_chroma_key(fg, out, small, 1, key, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_CK_chroma_key", 0x10070000u, "Background image does not match the foreground"));
}

TEST_F(ChromaKey, SoftEdgesAverageTheBorderPairs)
{
    const uint32_t key = KRT_CK_create();
    KRT_CK_set_parameter(key, KRT_CK_HUE, 240);
    KRT_CK_set_parameter(key, KRT_CK_LUMINANCE, 100);
    const uint32_t w = 16, h = 2;
    const uint32_t fg = makeImage(KRT_YUV422, w, h);
    const uint32_t bg = makeImage(KRT_YUV422, w, h);
    std::memset(data(bg), 200, 64);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t p = 0; p < w / 2; ++p) {
            // Pairs 5 to 7 match the key and pairs 0 to 4 do not, so the border lies between pairs
            // 4 and 5.
            const Bytes pair = p >= 5 ? Bytes{100, 255, 100, 128} : Bytes{10, 128, 10, 128};
            std::memcpy(data(fg) + y * 32 + 4 * p, pair.data(), 4);
        }
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_CK_chroma_key(fg, out, bg, 0, key, 1, KRT_STRIP_PROCESS));
    // First line: no averaging; second line: pair 4 is the average of foreground and background.
    EXPECT_EQ((Bytes{10, 128, 10, 128}), Bytes(data(out) + 16, data(out) + 20));
    // Byte 16 of a line starts pair 4: (10 + 200) / 2 = 105 for the luminances and (128 + 200) / 2
    // = 164 for the chroma. Pair 5, next to it, is plain background.
    EXPECT_EQ((Bytes{105, 164, 105, 164}), Bytes(data(out) + 32 + 16, data(out) + 32 + 20));
    EXPECT_EQ((Bytes{200, 200, 200, 200}), Bytes(data(out) + 32 + 20, data(out) + 32 + 24));
}

} // namespace
