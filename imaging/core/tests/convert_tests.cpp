// Conversions: pixel rules of the grey and RGB conversions, the strip pattern, paletted output, dispatcher.
#include "krt_convert.h"
#include "krt_test_support.h"

#include <functional>

using krttest::KrtTest;
using krttest::reported;
using krttest::reports;

namespace {

using Op = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using Bytes = std::vector<uint8_t>;

// Checks pixel conversions by building small images, running one conversion and comparing the
// output with bytes worked out by hand or by the reference functions near the end. The single-line
// tests go through convertLine, which owns both of its images; tests that look at strips, flags or
// buffers call the conversions directly. Conversions keep their place between strip calls, so a
// test that leaves an image half done has to reset that operation. Failures are checked twice, by
// the returned status and by the routine name and message found in the shared report list.
class Conversions : public KrtTest {
protected:
    // Converts one line of pixels and returns the output's bytes of that line (without padding).
    Bytes convertLine(Op op, uint32_t type, const Bytes& pixels, uint32_t width, uint32_t dataWidth = 0,
                      uint32_t outDataWidth = 0, uint32_t* status = nullptr)
    {
        // One line, held as a strip of one line, so a single process call converts the complete
        // image.
        const uint32_t in = makeImage(type, width, 1, 1, 1, dataWidth);
        // The copy is not checked against the image's size: pixels must not be longer than width
        // takes in the given type.
        std::memcpy(data(in), pixels.data(), pixels.size());
        const uint32_t out = KRT_image_create();
        if (outDataWidth)
            KRT_image_set_parameter(out, KRT_PARAM_DATA_WIDTH, outDataWidth);
        // The status is passed out and not asserted here, so that callers can also use this helper
        // for conversions that are meant to fail.
        const uint32_t st = op(in, out, KRT_STRIP_PROCESS);
        if (status)
            *status = st;
        // Stays empty when the conversion fails, since the output's data is read only after status
        // 0.
        Bytes result;
        if (st == 0) {
            const uint32_t depth = KRT_get_depth(out);
            // Adding one before the division makes the 15-bit depth count as two bytes: (15 + 1) /
            // 8 = 2. The other depths are unaffected, as 8 gives 9 / 8 = 1 and 24 gives 25 / 8 =
            // 3.
            const uint32_t n = width * ((depth + 1) / 8);
            result.assign(data(out), data(out) + n);
        }
        // The result is already a copy, so both images can go before it is returned.
        KRT_image_destroy(in);
        KRT_image_destroy(out);
        return result;
    }
};

// One row of the PixelRules table. Both byte lists are in memory order, so a 16-bit pixel has its
// low byte first: {0xBC, 0x0A} is the value 0x0ABC.
struct PixelCase {
    const char* what;
    Op op;
    uint32_t type;
    Bytes in;
    uint32_t width;
    Bytes expected;
    uint32_t dataWidth = 0;
    // Zero means that convertLine does not set the parameter and the output keeps the data width
    // it was created with.
    uint32_t outDataWidth = 0;
};

TEST_F(Conversions, PixelRules)
{
    // Grey is (77 r + 150 g + 29 b) >> 8, so pure red gives 77 * 255 >> 8 = 76. Y16 is shifted
    // down by its data width less 8: 0x0ABC at 12 bits gives 0xAB. BGRX32 takes the high byte 0x0A
    // instead, whatever the data width. Expanding 15 and 16 bit pixels keeps bits of the
    // neighbouring channel in the low bits: 0x07E0 has no red, yet its red byte is 0x07. RGB15 to
    // RGB16 leaves the lowest green bit 0, so 0x7FFF becomes 0xFFDF.
    const PixelCase cases[] = {
        {"rgb24 to y8",
         KRT_convert_to_Y8,
         KRT_RGB24,
         {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255},
         4,
         {255, 76, 149, 28}},
        {"y16 to y8", KRT_convert_to_Y8, KRT_Y16, {0xBC, 0x0A}, 1, {0xAB}, 12},
        {"yuv to y8", KRT_convert_to_Y8, KRT_YUV422, {10, 128, 20, 128}, 2, {10, 20}},
        {"bgrx to y8", KRT_convert_to_Y8, KRT_BGRX32, {0, 0, 255, 9}, 1, {76}},
        {"xbgr to y8", KRT_convert_to_Y8, KRT_XBGR32, {9, 255, 0, 0}, 1, {28}},
        {"rgb15 to bgr24", KRT_convert_to_BGR24, KRT_RGB15, {0xFF, 0x7F}, 1, {0xF8, 0xFF, 0xFF}},
        {"rgb16 to rgb24", KRT_convert_to_RGB24, KRT_RGB16, {0xE0, 0x07}, 1, {0x07, 0xFC, 0x00}},
        {"y8 to rgb15", KRT_convert_to_RGB15, KRT_Y8, {255}, 1, {0xFF, 0x7F}},
        {"y8 to rgb16", KRT_convert_to_RGB16, KRT_Y8, {255, 128}, 2, {0xFF, 0xFF, 0x10, 0x84}},
        {"rgb8 to rgb16", KRT_convert_to_RGB16, KRT_RGB8, {0xFF}, 1, {0x18, 0xE7}},
        {"rgb15 to rgb16", KRT_convert_to_RGB16, KRT_RGB15, {0xFF, 0x7F}, 1, {0xDF, 0xFF}},
        {"y16 to bgr24", KRT_convert_to_BGR24, KRT_Y16, {0xBC, 0x0A}, 1, {0xAB, 0xAB, 0xAB}, 12},
        {"y16 to rgb15", KRT_convert_to_RGB15, KRT_Y16, {0xBC, 0x0A}, 1, {0xB5, 0x56}, 12},
        {"y16 to rgb16", KRT_convert_to_RGB16, KRT_Y16, {0xBC, 0x0A}, 1, {0x55, 0xAD}, 12},
        {"y16 to bgrx32 high byte", KRT_convert_to_BGRX32, KRT_Y16, {0xBC, 0x0A}, 1, {0x0A, 0x0A, 0x0A}, 12},
        {"rgb24 to y16", KRT_convert_to_Y16, KRT_RGB24, {255, 255, 255}, 1, {0x00, 0xFF}},
        {"y8 to y16 width 10", KRT_convert_to_Y16, KRT_Y8, {0x80}, 1, {0x00, 0x02}, 0, 10},
        {"rggb32 to bgrx32", KRT_convert_to_BGRX32, KRT_RGGB32, {7}, 1, {7, 7, 7}},
        {"rgb24 to bgr24", KRT_convert_to_BGR24, KRT_RGB24, {1, 2, 3}, 1, {3, 2, 1}},
        {"xbgr32 to rgbx32", KRT_convert_to_RGBX32, KRT_XBGR32, {0, 3, 2, 1}, 1, {1, 2, 3}},
        {"rgb24 to rgb15", KRT_convert_to_RGB15, KRT_RGB24, {0xF8, 0x08, 0x10}, 1, {0x22, 0x7C}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t status = 1;
        Bytes out = convertLine(c.op, c.type, c.in, c.width, c.dataWidth, c.outDataWidth, &status);
        // Stops at the first failing row, because the output is empty then and comparing it would
        // say nothing more.
        ASSERT_EQ(0u, status);
        // Applies to the rows with a single 32-bit output pixel, whose expected list names only
        // the three colour bytes.
        if (c.expected.size() == 3 && out.size() == 4)
            out.resize(3); // the fourth byte of a BGRX pixel is never written
        EXPECT_EQ(c.expected, out);
    }
}

// In XRGB32 the colour bytes sit at offsets 1 to 3. Grey input must appear in them equally, and
// BGRX32 input must be reversed: 10, 20, 30 is blue, green, red, so red 30 lands at offset 1.
TEST_F(Conversions, FourByteTargetsPlaceChannelsAndLeaveX)
{
    const uint32_t in = makeImage(KRT_Y8, 1, 1);
    data(in)[0] = 200;
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_XRGB32(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(200, data(out)[1]);
    EXPECT_EQ(200, data(out)[3]);

    const uint32_t bgrx = makeImage(KRT_BGRX32, 1, 1);
    const uint8_t px[] = {10, 20, 30, 99};
    std::memcpy(data(bgrx), px, 4);
    // The same output image is used again, so this also covers converting into an image that
    // already has a type and data.
    ASSERT_EQ(0u, KRT_convert_to_XRGB32(bgrx, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(30, data(out)[1]);
    EXPECT_EQ(20, data(out)[2]);
    EXPECT_EQ(10, data(out)[3]);
}

// Each refusal must give the right status, leave a report under the public routine's name and not
// touch the output. The Y16 rows use widths 7 and 3, below the 8 bits that a shift down to one
// byte needs.
TEST_F(Conversions, RefusedInputs)
{
    const struct {
        Op op;
        uint32_t type;
        uint32_t status;
        const char* routine;
        const char* message;
        uint32_t dataWidth;
    } cases[] = {
        {KRT_convert_to_RGB15, KRT_RGB16, 0x10070000u, "KRT_convert_to_RGB15", "Unsupported image format", 0},
        {KRT_convert_to_RGBX32, KRT_BGR24, 0x10070000u, "KRT_convert_to_RGBX32", "Unsupported image format",
         0},
        {KRT_convert_to_RGB24, KRT_XRGB32, 0x10070000u, "KRT_convert_to_RGB24", "Unsupported image format",
         0},
        {KRT_convert_to_Y8, KRT_CMYK32, 0x10070000u, "KRT_convert_to_Y8", "Unsupported image format", 0},
        {KRT_convert_to_Y8, KRT_XRGB32, 0x10070000u, "KRT_convert_to_Y8", "Unsupported image format", 0},
        {KRT_convert_to_XBGR32, KRT_Y16, 0x10050000u, "KRT_convert_to_XBGR32",
         "Data width must be > 7 for Y16", 7},
        {KRT_convert_to_RGB24, KRT_Y16, 0x10050000u, "KRT_convert_to_RGB24", "Data width must be > 7 for Y16",
         3},
        {KRT_convert_to_Y8, KRT_Y16, 0x10050000u, "KRT_convert_to_Y8", "Data width must be > 7 for Y16", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        // Two rows share routine, status and message (Y8 from CMYK32 and from XRGB32), so without
        // clearing, the report of the first could satisfy the check of the second.
        reports().clear();
        const uint32_t in = makeImage(c.type, 2, 2, 1, 0, c.dataWidth);
        const uint32_t out = KRT_image_create();
        EXPECT_EQ(c.status, c.op(in, out, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported(c.routine, c.status, c.message));
        // A newly created image has type 0, so any description written before the refusal would
        // show here.
        EXPECT_EQ(0u, KRT_image_get_parameter(out, KRT_PARAM_TYPE)); // output untouched
        KRT_image_destroy(in);
        KRT_image_destroy(out);
    }
    // Y8 to Y16 needs an output data width of at least 8.
    uint32_t status = 0;
    // The input is valid here and the fault is in the output's own data width of 4, which is why
    // the report comes from the strip worker and not from the public routine.
    convertLine(KRT_convert_to_Y16, KRT_Y8, {1}, 1, 0, 4, &status);
    EXPECT_EQ(0x10030000u, status);
    EXPECT_TRUE(
        reported("KRT_convert_to_Y16_1_strip", 0x10030000u, "Grayscale data width must be 8 or more"));
    // An input without data is refused by the worker.
    const uint32_t empty = makeImage(KRT_RGB24, 2, 2);
    // Frees the pixels but keeps type and size, so the call passes the format checks and fails
    // only where the data is needed.
    KRT_image_free_data(empty);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10050000u, KRT_convert_to_BGR24(empty, out, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_BGR24_1_strip", 0x10050000u, "No image data"));
}

// With zero lines in the strip a conversion fills in type and size but allocates and converts
// nothing. A caller can use this to learn the output's layout first.
TEST_F(Conversions, SetUpCallOnlyDescribesTheOutput)
{
    // Data width 7 is refused when there are lines to convert, as RefusedInputs shows. Here the
    // call must succeed, so that check may not be applied to a set-up call.
    const uint32_t in = makeImage(KRT_Y16, 2, 2, 1, 0, 7);
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 0);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_XBGR32(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_XBGR32, KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    EXPECT_EQ(nullptr, data(out));

    const uint32_t rgb = makeImage(KRT_RGB24, 5, 3);
    KRT_image_set_parameter(rgb, KRT_PARAM_STRIP_LINES, 0);
    // The dispatcher must pass a zero-line strip through in the same way, and must replace the
    // XBGR32 description left in the output by the call above.
    ASSERT_EQ(0u, KRT_image_convert(rgb, out, KRT_RGB15, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_RGB15, KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    // RGB15 reports 15 bits although each pixel takes two bytes; size calculations have to round
    // up, as convertLine does.
    EXPECT_EQ(15u, KRT_get_depth(out));
    EXPECT_EQ(5u, KRT_get_width(out));
    EXPECT_EQ(nullptr, data(out));

    // Y16 output data width: 8 from a set-up call, 16 from a conversion, unless the output had its own.
    const uint32_t y8 = makeImage(KRT_Y8, 2, 2);
    KRT_image_set_parameter(y8, KRT_PARAM_STRIP_LINES, 0);
    const uint32_t y16 = KRT_image_create();
    // Zero marks the width as not chosen by the caller, which lets the conversion fill in its own
    // default.
    KRT_image_set_parameter(y16, KRT_PARAM_DATA_WIDTH, 0);
    ASSERT_EQ(0u, KRT_convert_to_Y16(y8, y16, KRT_STRIP_PROCESS));
    EXPECT_EQ(8u, KRT_image_get_parameter(y16, KRT_PARAM_DATA_WIDTH));
    const uint32_t y16b = KRT_image_create();
    KRT_image_set_parameter(y8, KRT_PARAM_STRIP_LINES, 2);
    // This output is new and the strip now has lines, so the default is 16: an 8-bit value moves
    // to the high byte, as in the "rgb24 to y16" row of PixelRules.
    ASSERT_EQ(0u, KRT_convert_to_Y16(y8, y16b, KRT_STRIP_PROCESS));
    EXPECT_EQ(16u, KRT_image_get_parameter(y16b, KRT_PARAM_DATA_WIDTH));
}

TEST_F(Conversions, StripPatternClipsTheLastStrip)
{
    // A 20-line RGB24 image in strips of 8 lines through a strip-wise conversion; lines 4 bytes apart after
    // alignment, output lines 12 bytes apart for 5 RGB16 pixels.
    const uint32_t width = 5, height = 20;
    const uint32_t in = makeImage(KRT_RGB24, width, height, 4, 8);
    // Five RGB24 pixels take 15 bytes, rounded up to 16 by the alignment of 4.
    ASSERT_EQ(16u, KRT_get_bytes_per_line(in));
    // Holds all 20 lines, 320 bytes, while the image's own buffer is only one strip long. The test
    // moves the image's data pointer through this block.
    uint8_t* whole = static_cast<uint8_t*>(std::malloc(16 * height));
    for (uint32_t i = 0; i < 16 * height; ++i)
        whole[i] = uint8_t(i * 7);
    const uint32_t out = KRT_image_create();
    std::vector<uint8_t> result;
    // 20 lines in strips of 8: after two strips 16 lines are done, which leaves 20 - 16 = 4 for
    // the last.
    const uint32_t expectLines[] = {8, 8, 4};
    for (int strip = 0; strip < 3; ++strip) {
        // Has to be set before every call, because the conversion writes the clipped count back
        // into the input; the last strip leaves 4 there.
        KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 8);
        uint8_t* saved = data(in);
        // Points the image at the strip's first line: strip 2 starts at byte 2 * 8 * 16 = 256. The
        // image's own pointer is saved first and put back after the call, so the image does not
        // keep a pointer into the block that is freed below.
        KRT_image_set_ptr(in, KRT_PTR_DATA, whole + strip * 8 * 16);
        ASSERT_EQ(0u, KRT_convert_to_RGB16(in, out, KRT_STRIP_PROCESS));
        KRT_image_set_ptr(in, KRT_PTR_DATA, saved);
        EXPECT_EQ(expectLines[strip], KRT_get_lines_this_strip(in));
        // Only the input's count is clipped. The output keeps its full strip of 8 lines, so the
        // number of valid lines in the last strip must be read from the input.
        EXPECT_EQ(8u, KRT_get_lines_this_strip(out));
        EXPECT_EQ(12u, KRT_get_bytes_per_line(out));
        // Takes the 10 pixel bytes of each 12-byte output line and drops the two bytes of padding.
        for (uint32_t l = 0; l < expectLines[strip]; ++l)
            result.insert(result.end(), data(out) + l * 12, data(out) + l * 12 + 10);
    }
    ASSERT_EQ(size_t(height * 10), result.size());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = whole + y * 16 + 3 * x;
            // RGB16 keeps the top 5, 6 and 5 bits of red, green and blue. The result is compared
            // with the full source block, so a strip that was skipped or repeated shows up as a
            // mismatch.
            const uint32_t expect = (uint32_t(p[0] >> 3) << 11) | (uint32_t(p[1] >> 2) << 5) | (p[2] >> 3);
            const uint32_t got = result[y * 10 + 2 * x] | (result[y * 10 + 2 * x + 1] << 8);
            ASSERT_EQ(expect, got) << x << "," << y;
        }
    // The operation is idle again: the next call starts a new image and converts a full strip.
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 8);
    ASSERT_EQ(0u, KRT_convert_to_RGB16(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(8u, KRT_get_lines_this_strip(in));
    KRT_convert_to_RGB16(in, out, KRT_STRIP_RESET);
    std::free(whole);
}

TEST_F(Conversions, PalettedThroughAGeneratedMap)
{
    const uint32_t in = makeImage(KRT_RGB24, 3, 1);
    const uint8_t px[] = {250, 10, 10, 250, 10, 10, 20, 240, 20};
    std::memcpy(data(in), px, sizeof px);
    // Makes sure the image has no colour map, so that the first conversion must be refused.
    KRT_image_set_parameter(in, KRT_PARAM_CMAP_SIZE, 0);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10030000u, KRT_convert_to_paletted(in, out, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_paletted", 0x10030000u, "KRT_cmap_generate must be called first"));
    // One colour only: the green pixel's bin gets none and takes the nearest entry.
    ASSERT_EQ(0u, KRT_cmap_generate(in, 2, KRT_STRIP_PROCESS));
    ASSERT_EQ(0u, KRT_convert_to_paletted(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_PALETTED, KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    EXPECT_EQ(0, data(out)[0]);
    EXPECT_EQ(0, data(out)[1]);
    EXPECT_EQ(1, data(out)[2]);

    // A zero-line strip only sets the output up, even before any map exists.
    const uint32_t y8 = makeImage(KRT_Y8, 2, 2);
    KRT_image_set_parameter(y8, KRT_PARAM_STRIP_LINES, 0);
    const uint32_t pal = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_paletted(y8, pal, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_PALETTED, KRT_image_get_parameter(pal, KRT_PARAM_TYPE));
}

TEST_F(Conversions, PalettedMapsBinsWithoutColourToTheNearestEntry)
{
    const uint32_t in = makeImage(KRT_RGB24, 3, 1);
    const uint8_t px[] = {250, 10, 10, 250, 10, 10, 20, 240, 20};
    std::memcpy(data(in), px, sizeof px);
    KRT_image_set_parameter(in, KRT_PARAM_CMAP_SIZE, 0);
    ASSERT_EQ(0u, KRT_cmap_generate(in, 1, KRT_STRIP_PROCESS)); // room for the red bin only
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_paletted(in, out, KRT_STRIP_PROCESS));
    // Green has no entry of its own with a one-colour map, so its index must fall back to 0 and
    // not to an unset value.
    EXPECT_EQ(0, data(out)[2]); // the only entry
    // The entry is the colour with the low three bits of each channel cleared: 250 is 0xFA and
    // becomes 0xF8, 10 is 0x0A and becomes 0x08. Reading it from the output also shows that the
    // map is available there.
    EXPECT_EQ(0xF80808u, KRT_cmap_get_RGB_colour(out, 0));
}

TEST_F(Conversions, DispatcherChoosesAndRefuses)
{
    const uint32_t in = makeImage(KRT_RGB24, 2, 2);
    const uint32_t out = KRT_image_create();

    EXPECT_EQ(0x10070000u, KRT_image_convert(in, out, KRT_RGB15, KRT_FLAG_DITHER, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_image_convert", 0x10070000u, "Dithering is not yet supported"));
    // A refused call leaves the output's flags as they were: the flags word is the output's only on success.
    EXPECT_EQ(0u, rec(out)->uiFlags);

    EXPECT_EQ(0x10070000u, KRT_image_convert(in, out, KRT_CMYK32, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(
        reported("KRT_image_convert", 0x10070000u, "Unsupported or unrecognized output image format"));
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 2);
    // YUV422 is a valid input for Y8, so what is refused here is the pair of formats.
    EXPECT_EQ(0x10070000u, KRT_image_convert(yuv, out, KRT_RGB8, 0, KRT_STRIP_PROCESS));

    // The output takes the input's flags with its description; the dispatcher then clears the JPEG flag.
    KRT_image_set_flags(in, KRT_FLAG_JPEG | KRT_FLAG_FIELD, 1);
    // The JPEG flag is set on the input and also passed in the call, and must still be gone from
    // the output, while the field flag comes through from the input.
    EXPECT_EQ(0u, KRT_image_convert(in, out, KRT_BGR24, KRT_FLAG_JPEG, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_BGR24, KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    EXPECT_EQ(0u, KRT_image_get_flags(out, KRT_FLAG_JPEG));
    EXPECT_EQ(1u, KRT_image_get_flags(out, KRT_FLAG_FIELD));
    // Clears the flags again so that they play no part in the conversions below.
    KRT_image_set_flags(in, KRT_FLAG_JPEG | KRT_FLAG_FIELD, 0);

    reports().clear();
    // The dispatcher hands back the status of the routine it chose, and the report carries that
    // routine's name, not the dispatcher's.
    EXPECT_EQ(0x10030000u, KRT_image_convert(in, out, KRT_PALETTED, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_paletted", 0x10030000u, "KRT_cmap_generate must be called first"));

    // 999 is not the handle of any image made here; a bad handle has a status of its own.
    EXPECT_EQ(0x10040000u, KRT_image_convert(in, 999, KRT_RGB24, 0, KRT_STRIP_PROCESS));
    // Converting an image onto itself is refused, and the type check that follows shows that it
    // was not changed before the refusal.
    EXPECT_EQ(0x10030000u, KRT_image_convert(in, in, KRT_BGR24, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ(KRT_RGB24, KRT_image_get_parameter(in, KRT_PARAM_TYPE));

    // Same type: copied unchanged.
    data(in)[0] = 77;
    const uint32_t copy = KRT_image_create();
    EXPECT_EQ(0u, KRT_image_convert(in, copy, KRT_RGB24, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ(77, data(copy)[0]);
}

TEST_F(Conversions, WholeImageGreyNeedsEveryLineInTheBuffer)
{
    // A buffer of 2 lines for an 8-line image: the whole-image conversion must not read past it.
    for (uint32_t type : {KRT_RGB24, KRT_Y8}) {
        SCOPED_TRACE(type);
        const uint32_t in = makeImage(type, 6, 2);
        // Raises only the height; the buffer still has the 2 lines it was made with.
        KRT_image_set_parameter(in, KRT_PARAM_HEIGHT, 8);
        const uint32_t out = KRT_image_create();
        EXPECT_EQ(0x10070000u, KRT_convert_to_Y8(in, out, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported("KRT_convert_to_Y8", 0x10070000u, "Image must be held in one strip"));
        KRT_image_destroy(in);
        KRT_image_destroy(out);
    }
}

TEST_F(Conversions, CallerBufferOnTheOutputReceivesTheResult)
{
    const uint32_t in = makeImage(KRT_Y8, 4, 2);
    std::memset(data(in), 9, 8);
    // Exactly the size of the result: 4 * 2 pixels of 3 bytes each.
    std::vector<uint8_t> buffer(24, 0);
    const uint32_t out = KRT_image_create();
    KRT_image_set_ptr(out, KRT_PTR_DATA, buffer.data());
    // Must match the real buffer, since this is the only figure the library has for how much it
    // may write there.
    KRT_image_set_parameter(out, KRT_PARAM_TOTAL_BYTES, uint32_t(buffer.size())); // what the buffer holds
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 1);
    ASSERT_EQ(0u, KRT_image_convert(in, out, KRT_RGB24, KRT_FLAG_LOCKED, KRT_STRIP_PROCESS));
    // The pointer must be unchanged: the conversion has to write into the caller's buffer and not
    // put one of its own in its place.
    EXPECT_EQ(buffer.data(), data(out));
    // The last byte of the buffer, so the conversion went all the way to the end of the second
    // line.
    EXPECT_EQ(9, buffer[23]);
    // The vector owns this memory. Taking the pointer out keeps the image from referring to it, or
    // freeing it, later.
    KRT_image_set_ptr(out, KRT_PTR_DATA, nullptr);
}

} // namespace

namespace {

// Red, green, blue of pixel x of a line, read as the pixel rules read it.
void channels(uint32_t type, const uint8_t* line, uint32_t x, uint8_t& r, uint8_t& g, uint8_t& b)
{
    switch (type) {
    case KRT_Y8:
        r = g = b = line[x];
        return;
    case KRT_RGB24:
        r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
        return;
    case KRT_BGR24:
        b = line[3 * x], g = line[3 * x + 1], r = line[3 * x + 2];
        return;
    case KRT_RGBX32:
        r = line[4 * x], g = line[4 * x + 1], b = line[4 * x + 2];
        return;
    case KRT_BGRX32:
        b = line[4 * x], g = line[4 * x + 1], r = line[4 * x + 2];
        return;
    default:
        FAIL() << "no reference for type " << type;
    }
}

// The bytes pixel x must hold in the output; the fourth byte of a 32-bit pixel is left out (never written).
std::vector<int> expectedPixel(uint32_t target, uint8_t r, uint8_t g, uint8_t b)
{
    switch (target) {
    case KRT_Y8:
        // The weights add up to 256, so grey input keeps its value: 255 * 256 >> 8 = 255.
        return {(g * 150 + r * 77 + b * 29) >> 8};
    case KRT_RGB24:
        return {r, g, b};
    case KRT_BGR24:
        return {b, g, r};
    case KRT_RGBX32:
        return {r, g, b, -1};
    case KRT_BGRX32:
        return {b, g, r, -1};
    case KRT_RGB16: {
        const int v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        // Low byte first, the order in which 16-bit pixels are stored.
        return {v & 0xFF, v >> 8};
    }
    default:
        // An unknown target gives no bytes, so the caller treats the entire line as padding and
        // fails on the first byte that was written.
        return {};
    }
}

} // namespace

TEST_F(Conversions, WideLinesFollowThePixelRulesToTheLastByte)
{
    // Widths around the vector step sizes, lines padded: every pixel is checked, and the bytes a conversion
    // must not write (fourth bytes, padding) keep the caller's fill.
    const struct {
        uint32_t from, to;
    } pairs[] = {{KRT_RGB24, KRT_BGR24},  {KRT_BGR24, KRT_RGB24},  {KRT_Y8, KRT_RGB24},
                 {KRT_Y8, KRT_BGR24},     {KRT_BGRX32, KRT_RGB24}, {KRT_RGBX32, KRT_RGB24},
                 {KRT_RGBX32, KRT_BGR24}, {KRT_BGRX32, KRT_BGR24}, {KRT_RGB24, KRT_BGRX32},
                 {KRT_BGR24, KRT_BGRX32}, {KRT_RGB24, KRT_RGBX32}, {KRT_RGB24, KRT_RGB16},
                 {KRT_BGR24, KRT_RGB16},  {KRT_RGB24, KRT_Y8},     {KRT_BGR24, KRT_Y8}};
    for (const auto& p : pairs) {
        // Values just below, at and above 8 and 16 catch errors where a vector loop hands over to
        // the code for the remaining pixels; 37 and 64 run several steps, with and without a
        // remainder.
        for (uint32_t width : {5u, 6u, 7u, 8u, 15u, 16u, 17u, 37u, 64u}) {
            SCOPED_TRACE(::testing::Message() << p.from << " -> " << p.to << " width " << width);
            const uint32_t height = 3;
            // Lines are aligned to 8 bytes: 5 RGB24 pixels take 15 bytes and are padded to 16.
            const uint32_t in = makeImage(p.from, width, height, 8);
            const uint32_t inBpl = KRT_get_bytes_per_line(in);
            // The padding is filled too. As 131 is odd, the pattern repeats only after 256 bytes,
            // so a pixel read from the wrong offset nearly always gives a different value.
            for (uint32_t i = 0; i < inBpl * height; ++i)
                data(in)[i] = uint8_t(i * 131 + 7);
            // The output's buffer is the caller's, filled with a marker.
            const uint32_t probe = KRT_image_create();
            KRT_image_copy_parameters(in, probe);
            KRT_image_set_parameter(probe, KRT_PARAM_TYPE, p.to);
            ASSERT_EQ(0u, KRT_image_check(probe));
            std::vector<uint8_t> buffer(KRT_image_get_parameter(probe, KRT_PARAM_TOTAL_BYTES), 0xEE);
            const uint32_t outBpl = KRT_get_bytes_per_line(probe);
            KRT_image_destroy(probe);
            const uint32_t out = KRT_image_create();
            KRT_image_set_ptr(out, KRT_PTR_DATA, buffer.data());
            KRT_image_set_parameter(out, KRT_PARAM_TOTAL_BYTES, uint32_t(buffer.size()));
            // Locked makes the conversion use this buffer, and not-owned matters because the
            // output is destroyed below with the pointer still set, while the vector frees the
            // memory itself.
            KRT_image_set_flags(out, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
            ASSERT_EQ(0u, KRT_image_convert(in, out, p.to, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED,
                                            KRT_STRIP_PROCESS));
            // If the conversion had switched to another buffer, the checks below would be reading
            // the untouched marker bytes.
            ASSERT_EQ(buffer.data(), data(out));
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* src = data(in) + y * inBpl;
                const uint8_t* dst = buffer.data() + y * outBpl;
                // Counts output bytes within the line and is carried on from the pixels into the
                // padding, so each byte of the line is checked exactly once.
                uint32_t at = 0;
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t r = 0, g = 0, b = 0;
                    channels(p.from, src, x, r, g, b);
                    for (int v : expectedPixel(p.to, r, g, b)) {
                        if (v < 0)
                            ASSERT_EQ(0xEE, dst[at]) << "fourth byte of pixel " << x;
                        else
                            ASSERT_EQ(v, dst[at]) << "pixel " << x << " line " << y;
                        ++at;
                    }
                }
                // Starts right after the last pixel. A vector store that runs past the end of the
                // line would overwrite the marker here.
                for (; at < outBpl; ++at)
                    ASSERT_EQ(0xEE, dst[at]) << "padding byte " << at;
            }
            // Released in every round, since the loops make 15 * 9 = 135 pairs of images.
            KRT_image_destroy(in);
            KRT_image_destroy(out);
        }
    }
}
