// Image records and handles: allocation, checks and layouts, parameters, flags, buffers, copies, strips.
#include "krt_test_support.h"

#include <cstdlib>

using krttest::KrtTest;
using krttest::reported;
using krttest::reports;

namespace {

using ImageRecords = KrtTest;

// A destroyed handle is reused before a new number is taken: 1 comes back while 2 is held, and
// then 3 follows. A caller must not keep a handle after destroying it, as it may soon name another
// image.
TEST_F(ImageRecords, HandsOutTheLowestFreeHandle)
{
    EXPECT_EQ(1u, KRT_image_create());
    EXPECT_EQ(2u, KRT_image_create());
    EXPECT_EQ(0u, KRT_image_destroy(1));
    EXPECT_EQ(1u, KRT_image_create());
    EXPECT_EQ(3u, KRT_image_create());
    EXPECT_EQ(0u, KRT_image_destroy(777)); // no record: nothing to do
}

TEST_F(ImageRecords, RunsOutOfHandlesAfter65535)
{
    // ASSERT stops at the first wrong handle, which keeps one fault from producing thousands of
    // failures.
    for (uint32_t i = 1; i <= KRT_MAX_IMAGES; ++i)
        ASSERT_EQ(i, KRT_image_create());
    // The error code comes back in place of a handle. It lies far above 65535, so the two cannot
    // be confused.
    EXPECT_EQ(0x10080000u, KRT_image_create());
    EXPECT_TRUE(reported("KRT_image_create", 0x10080000u, "Run out of image handles"));
    KRT_image_destroy(500);
    // With every other handle in use, the one just released is the only one that can be returned.
    EXPECT_EQ(500u, KRT_image_create());
}

// A new record has usable defaults but no type, so KRT_image_check refuses it until KRT_PARAM_TYPE
// is set.
TEST_F(ImageRecords, FreshRecordHasDocumentedDefaults)
{
    const uint32_t h = KRT_image_create();
    EXPECT_EQ(0x7FFFu, KRT_image_get_parameter(h, KRT_PARAM_HEIGHT));
    EXPECT_EQ(2u, KRT_image_get_parameter(h, KRT_PARAM_ALIGNMENT));
    EXPECT_EQ(8u, KRT_image_get_parameter(h, KRT_PARAM_STRIP_LINES));
    EXPECT_EQ(1u, KRT_image_get_parameter(h, KRT_PARAM_FRAME));
    const uint8_t* cmap = static_cast<uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_CMAP));
    ASSERT_NE(nullptr, cmap);
    EXPECT_EQ(0xAA, cmap[0]);
    EXPECT_EQ(0xAA, cmap[1023]);
    EXPECT_EQ(0x10050010u, KRT_image_check(h));
    EXPECT_TRUE(reported("KRT_image_check", 0x10050010u, "Unrecognised image"));
}

// One image description and the layout expected from it. A dataWidth of 0 means the record's own
// value is left alone.
struct LayoutCase {
    uint32_t type, width, alignment, dataWidth;
    uint32_t status, padding, bytesPerLine;
};

TEST_F(ImageRecords, CheckComputesLineLayouts)
{
    // Padding rounds the pixel bytes up to the alignment: 101 RGB24 pixels take 303 bytes, and 1
    // more makes 304. With 15 bits a pixel still takes 2 bytes, so 5 pixels need 10 + 2 = 12.
    const LayoutCase cases[] = {
        {KRT_RGB24, 101, 4, 0, 0, 1, 304},
        {KRT_RGGB32, 101, 4, 0, 0, 3, 104},
        {KRT_RGGB64, 101, 4, 0, 0, 2, 204},
        {KRT_Y8, 5, 4, 0, 0, 3, 8},
        {KRT_RGB15, 5, 4, 0, 0, 2, 12},
        {KRT_BILEVEL, 13, 1, 0, 0, 0, 2}, // packed bits: (13 + 7) / 8 bytes
        {KRT_BILEVEL, 13, 4, 0, 0, 2, 4},
        {KRT_Y16, 10, 2, 12, 0, 0, 20},
        {KRT_JPEG_STAGE_101, 10, 4, 0, 0, 0, 80},
        {KRT_JPEG_STAGE_104, 10, 4, 0, 0, 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const uint32_t h = KRT_image_create();
        KRT_image_set_parameter(h, KRT_PARAM_TYPE, c.type);
        if (c.dataWidth)
            KRT_image_set_parameter(h, KRT_PARAM_DATA_WIDTH, c.dataWidth);
        KRT_image_set_parameter(h, KRT_PARAM_WIDTH, c.width);
        KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, c.alignment);
        // The check comes before the readings below, which look at the layout it leaves in the
        // record.
        EXPECT_EQ(c.status, KRT_image_check(h));
        EXPECT_EQ(c.padding, rec(h)->uiPadding);
        EXPECT_EQ(c.bytesPerLine, KRT_image_get_parameter(h, KRT_PARAM_BYTES_PER_LINE));
        // The total is for one strip, not the image: a fresh record has 8 lines per strip, hence
        // the factor.
        EXPECT_EQ(8 * c.bytesPerLine, KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES));
        KRT_image_destroy(h);
    }
}

TEST_F(ImageRecords, CheckRefusesBrokenDescriptions)
{
    struct Case {
        uint32_t param, value, status;
        const char* message;
    };
    // Each case spoils one field of an otherwise valid 10 x 10 Y16 image, so the status and
    // message can be traced to that field.
    const Case cases[] = {
        {KRT_PARAM_DATA_WIDTH, 0, 0x1005000Au, "Data width not between 1 and 16"},
        {KRT_PARAM_DATA_WIDTH, 17, 0x1005000Au, "Data width not between 1 and 16"},
        {KRT_PARAM_DEPTH, 8, 0x1005000Bu, "Depth not 16"},
        {KRT_PARAM_ALIGNMENT, 0, 0x10050000u, "Line alignment must not be 0"},
        {KRT_PARAM_WIDTH, 65536, 0x10050000u, "Width above 65535"},
        {KRT_PARAM_HEIGHT, 65536, 0x10050000u, "Height above 65535"},
        {KRT_PARAM_STRIP_LINES, 70000, 0x10050000u, "Lines this strip above 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The first two cases share status and message. Without clearing, the report of one could
        // satisfy the test of the next.
        reports().clear();
        const uint32_t h = KRT_image_create();
        KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_Y16);
        KRT_image_set_parameter(h, KRT_PARAM_WIDTH, 10);
        KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, 10);
        // The faulty value goes in last because setting the type also sets the depth, which would
        // overwrite the depth of 8 under test.
        KRT_image_set_parameter(h, c.param, c.value);
        EXPECT_EQ(c.status, KRT_image_check(h));
        EXPECT_TRUE(reported("KRT_image_check", c.status, c.message));
        KRT_image_destroy(h);
    }
    // Strip bytes that do not fit 32 bits are refused rather than wrapped.
    const uint32_t big = KRT_image_create();
    // Both dimensions are at their limit of 65535 and pass on their own. Together they need 65535
    // * 4 * 65535 = 17179344900 bytes, about four times what 32 bits can hold.
    KRT_image_set_parameter(big, KRT_PARAM_TYPE, KRT_XRGB32);
    KRT_image_set_parameter(big, KRT_PARAM_WIDTH, 65535);
    KRT_image_set_parameter(big, KRT_PARAM_STRIP_LINES, 65535);
    EXPECT_EQ(0x10050000u, KRT_image_check(big));
}

TEST_F(ImageRecords, PixelTypeSetsDepthAndRejectsUnknownTypes)
{
    const uint32_t h = KRT_image_create();
    // The flag is set first so that the reading below can show that choosing the paletted type
    // clears it.
    KRT_image_set_flags(h, KRT_FLAG_DIB, 1);
    EXPECT_EQ(0u, KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_PALETTED));
    EXPECT_EQ(256u, KRT_image_get_parameter(h, KRT_PARAM_CMAP_SIZE));
    EXPECT_EQ(8u, KRT_image_get_parameter(h, KRT_PARAM_DEPTH));
    EXPECT_EQ(0u, KRT_image_get_flags(h, KRT_FLAG_DIB));

    EXPECT_EQ(0x10070000u, KRT_image_set_parameter(h, KRT_PARAM_TYPE, 200));
    EXPECT_TRUE(reported("KRT_image_set_parameter", 0x10070000u, "Unrecognized image type"));
    // A refused type is stored all the same. The record is then unusable, as the check confirms,
    // until a known type is set.
    EXPECT_EQ(200u, KRT_image_get_parameter(h, KRT_PARAM_TYPE));
    EXPECT_EQ(0x10050010u, KRT_image_check(h));
    EXPECT_EQ(0x10070000u, KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_RGB24_OR_Y8));
    EXPECT_EQ(0x10050010u, KRT_image_check(h));

    // The bytes-per-pixel parameter does not follow the depth: RGB15 reads 3 and Y16 reads 1,
    // though both take 2 bytes per pixel in a line. Line sizes must come from the bytes per line
    // instead.
    const struct {
        uint32_t type, depth, bytesPerPixel;
    } depths[] = {{KRT_RGB15, 15, 3}, {KRT_RGB16, 16, 3},  {KRT_YUV422, 16, 3}, {KRT_Y16, 16, 1},
                  {KRT_BGR24, 24, 3}, {KRT_XRGB32, 32, 4}, {KRT_RGGB64, 64, 8}, {KRT_BILEVEL, 1, 0}};
    for (const auto& d : depths) {
        EXPECT_EQ(0u, KRT_image_set_parameter(h, KRT_PARAM_TYPE, d.type));
        EXPECT_EQ(d.depth, KRT_image_get_parameter(h, KRT_PARAM_DEPTH)) << d.type;
        EXPECT_EQ(d.bytesPerPixel, KRT_image_get_parameter(h, KRT_PARAM_BYTES_PER_PIXEL)) << d.type;
    }
}

TEST_F(ImageRecords, ParameterAndPointerErrors)
{
    // The version belongs to the library, so it can be read through a handle that has no record.
    EXPECT_EQ(0x00040607u, KRT_image_get_parameter(0, KRT_PARAM_VERSION));
    EXPECT_EQ(0x00040607u, KRT_image_get_parameter(999, KRT_PARAM_VERSION));
    EXPECT_EQ(0x10040000u, KRT_image_set_parameter(999, KRT_PARAM_WIDTH, 1));
    EXPECT_TRUE(reported("KRT_image_set_parameter", 0x10040000u, ""));
    // For a missing record, getters of numbers return the error code as their value, while getters
    // of pointers and names return null.
    EXPECT_EQ(0x10040000u, KRT_image_get_flags(999, 1));
    EXPECT_EQ(nullptr, KRT_image_get_ptr(999, KRT_PTR_DATA));
    EXPECT_EQ(nullptr, KRT_image_get_infilename(999));

    const uint32_t h = KRT_image_create();
    EXPECT_EQ(0x10030000u, KRT_image_get_parameter(h, 99));
    EXPECT_TRUE(reported("KRT_image_get_parameter", 0x10030000u, "Unknown parameter"));
    // The version and the bytes per pixel can be read but not set; trying gives the same status as
    // an unknown parameter.
    EXPECT_EQ(0x10030000u, KRT_image_set_parameter(h, KRT_PARAM_VERSION, 1));
    EXPECT_EQ(0x10030000u, KRT_image_set_parameter(h, KRT_PARAM_BYTES_PER_PIXEL, 1));
    EXPECT_EQ(0x10040000u, KRT_image_get_parameter(h, KRT_PARAM_JPEG_LENGTH));
    EXPECT_TRUE(reported("KRT_image_get_parameter", 0x10040000u, "JPEG structure does not exist"));
    EXPECT_EQ(0x10040000u, KRT_image_set_ptr(h, KRT_PTR_JPEG_DATA, nullptr));
    EXPECT_TRUE(reported("KRT_image_set_ptr", 0x10040000u, "Not a JPEG image"));
    EXPECT_EQ(0x10030000u, KRT_image_set_ptr(h, 120, nullptr));
    EXPECT_TRUE(reported("KRT_image_set_ptr", 0x10030000u, "Unrecognized pointer type"));
    // Ids are compared as 16-bit values.
    EXPECT_EQ(0u, KRT_image_set_parameter(h, 0x10000 + KRT_PARAM_WIDTH, 42));
    EXPECT_EQ(42u, KRT_get_width(h));
}

// Only the value 1 sets a flag. Another non-zero value such as 2 clears it, so callers must not
// pass an arbitrary truth value.
TEST_F(ImageRecords, FlagsSetOnlyWithOne)
{
    const uint32_t a = KRT_image_create(), b = KRT_image_create();
    EXPECT_EQ(0u, KRT_image_set_flags(a, KRT_FLAG_LOCKED, 1));
    // One set flag among those asked for is enough, and the answer is 1 rather than the flag's own
    // bit.
    EXPECT_EQ(1u, KRT_image_get_flags(a, KRT_FLAG_LOCKED | KRT_FLAG_JPEG));
    EXPECT_EQ(0u, KRT_image_set_flags(a, KRT_FLAG_LOCKED, 2));
    EXPECT_EQ(0u, KRT_image_get_flags(a, KRT_FLAG_LOCKED));
    // KRT_ALL_HANDLES applies the change to every existing image, which is why both a and b are
    // read back.
    EXPECT_EQ(0u, KRT_image_set_flags(KRT_ALL_HANDLES, KRT_FLAG_FIELD, 1));
    EXPECT_EQ(1u, KRT_image_get_flags(a, KRT_FLAG_FIELD));
    EXPECT_EQ(1u, KRT_image_get_flags(b, KRT_FLAG_FIELD));
}

TEST_F(ImageRecords, CopyParametersKeepsDestinationOwnership)
{
    const uint32_t src = makeImage(KRT_RGB24, 7, 3, 4);
    // The source gets different alignments, 4 for itself and 8 for output, so the copy shows which
    // one the destination takes over.
    KRT_image_set_parameter(src, KRT_PARAM_OUT_ALIGNMENT, 8);
    KRT_image_set_outfilename(src, "out.tif");
    KRT_image_set_parameter(src, KRT_PARAM_CMAP_SIZE, 1);
    KRT_cmap_set_RGB_colour(src, 0, 1, 2, 3);
    const uint32_t dst = KRT_image_create();
    // The lock describes the destination's own buffer, so it must survive the copy even though the
    // source is not locked.
    KRT_image_set_flags(dst, KRT_FLAG_LOCKED, 1);
    ASSERT_EQ(0u, KRT_image_copy_parameters(src, dst));
    EXPECT_EQ(1u, KRT_image_get_flags(dst, KRT_FLAG_LOCKED));
    EXPECT_EQ(KRT_RGB24, KRT_image_get_parameter(dst, KRT_PARAM_TYPE));
    EXPECT_EQ(8u, KRT_image_get_parameter(dst, KRT_PARAM_ALIGNMENT)); // out alignment wins
    EXPECT_STREQ("out.tif", KRT_image_get_outfilename(dst));
    // Red is in the highest of the three bytes: the colour 1, 2, 3 reads back as 0x010203.
    EXPECT_EQ(0x010203u, KRT_cmap_get_RGB_colour(dst, 0));
    EXPECT_EQ(nullptr, KRT_image_get_ptr(dst, KRT_PTR_DATA)); // the data pointer is never copied

    EXPECT_EQ(0x10040000u, KRT_image_copy_parameters(999, dst));
    EXPECT_TRUE(reported("KRT_image_copy_parameters", 0x10040000u, "Input image does not exist"));
    EXPECT_EQ(0x10040000u, KRT_image_copy_parameters(src, 999));
    EXPECT_TRUE(reported("KRT_image_copy_parameters", 0x10040000u, "Output image does not exist"));
}

TEST_F(ImageRecords, CopyCopiesLinesAndMoveHandsTheBufferOver)
{
    // Three pixels and one padding byte make 4 bytes per line, so the comparison below covers both
    // lines with their padding.
    const uint32_t src = makeImage(KRT_Y8, 3, 2, 4);
    uint8_t* in = data(src);
    const uint8_t pixels[] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::memcpy(in, pixels, sizeof pixels);
    const uint32_t dst = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_copy(src, dst));
    ASSERT_NE(nullptr, data(dst));
    EXPECT_NE(in, data(dst));
    EXPECT_EQ(0, std::memcmp(pixels, data(dst), sizeof pixels));

    const uint32_t moved = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_move(src, moved));
    EXPECT_EQ(in, data(moved));
    // The source must lose its pointer; otherwise two records would hold one buffer and both would
    // free it.
    EXPECT_EQ(nullptr, data(src));

    KRT_image_set_flags(moved, KRT_FLAG_LOCKED, 1);
    // A lock on either side blocks the move: a locked source may not give its buffer away, and a
    // locked destination may not release the one it has.
    EXPECT_EQ(0x10070000u, KRT_image_move(moved, dst));
    EXPECT_TRUE(reported("KRT_image_move", 0x10070000u, "locked memory can't be moved (in source image)"));
    EXPECT_EQ(0x10070000u, KRT_image_move(dst, moved));
    EXPECT_TRUE(reported("KRT_image_move", 0x10070000u, "Can't free locked memory (in destination image)"));
    KRT_ImageUnlockAndDestroy(moved);
}

TEST_F(ImageRecords, MovedCallerMemoryStaysTheCallers)
{
    // Under AddressSanitizer a free of the caller's buffer would be reported at once.
    static uint8_t callerBuffer[16];
    const uint32_t src = KRT_image_create();
    KRT_image_set_parameter(src, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_ptr(src, KRT_PTR_DATA, callerBuffer);
    // The flag has to travel with the pointer. Without it the destination would take the caller's
    // static array for its own and free it.
    KRT_image_set_flags(src, KRT_FLAG_NOT_OWNED, 1);
    const uint32_t dst = KRT_image_create();
    ASSERT_EQ(0u, KRT_image_move(src, dst));
    EXPECT_EQ(callerBuffer, data(dst));
    EXPECT_EQ(1u, KRT_image_get_flags(dst, KRT_FLAG_NOT_OWNED));
    EXPECT_EQ(0u, KRT_image_destroy(dst));

    // And the library's own memory moved into a record that held a caller's buffer is freed with it.
    const uint32_t owned = makeImage(KRT_Y8, 4, 4);
    const uint32_t holder = KRT_image_create();
    KRT_image_set_ptr(holder, KRT_PTR_DATA, callerBuffer);
    KRT_image_set_flags(holder, KRT_FLAG_NOT_OWNED, 1);
    ASSERT_EQ(0u, KRT_image_move(owned, holder));
    // Here the flag must be cleared by the move. If it stayed, the library's own buffer would be
    // taken for a caller's and never freed.
    EXPECT_EQ(0u, KRT_image_get_flags(holder, KRT_FLAG_NOT_OWNED));
}

TEST_F(ImageRecords, CallerBuffersAreNeverFreed)
{
    // Under AddressSanitizer a free of these buffers would be reported at once.
    static uint8_t callerBuffer[64];
    const uint32_t h = KRT_image_create();
    KRT_image_set_ptr(h, KRT_PTR_DATA, callerBuffer);
    KRT_image_set_flags(h, KRT_FLAG_NOT_OWNED, 1);
    // Freeing a caller's buffer succeeds without doing anything, and the pointer stays in the
    // record.
    EXPECT_EQ(0u, KRT_image_free_data(h));
    EXPECT_EQ(callerBuffer, data(h));
    EXPECT_EQ(0u, KRT_ImageUnlockAndDestroy(h));

    static uint8_t lockedBuffer[64];
    const uint32_t l = makeImage(KRT_Y8, 4, 4);
    KRT_image_free_data(l);
    KRT_image_set_ptr(l, KRT_PTR_DATA, lockedBuffer);
    KRT_image_set_flags(l, KRT_FLAG_LOCKED, 1);
    // The image needs 16 bytes and the locked buffer is kept: the call succeeds without allocating
    // a new one.
    EXPECT_EQ(0u, KRT_image_malloc_a_strip(l));
    EXPECT_EQ(lockedBuffer, data(l));
    KRT_image_free_data(l);
    EXPECT_EQ(lockedBuffer, data(l));
    // This record has only the lock, not KRT_FLAG_NOT_OWNED, so the static buffer is taken out
    // before the record is cleaned up.
    KRT_image_set_ptr(l, KRT_PTR_DATA, nullptr);
}

// One call on a missing record leaves two reports, one from the flag lookup and one from the
// allocation itself. The caller gets the status of the second.
TEST_F(ImageRecords, StripAllocationFailuresAreReported)
{
    EXPECT_EQ(0x10050000u, KRT_image_malloc_a_strip(999));
    EXPECT_TRUE(reported("KRT_image_get_flags", 0x10040000u, ""));
    EXPECT_TRUE(reported("KRT_image_malloc_a_strip", 0x10050000u, "Corrupt image"));
}

TEST_F(ImageRecords, LibraryCloseWaitsForTheLastImage)
{
    const uint32_t h = KRT_image_create();
    EXPECT_EQ(0x10020000u, KRT_image_destroy(KRT_LIBRARY_CLOSE));
    // If the refused close had removed the record, the read would give an error code instead of 1,
    // and the comparison would be between h and 0.
    EXPECT_EQ(h, KRT_image_get_parameter(h, KRT_PARAM_FRAME) == 1 ? h : 0u); // still there
    KRT_image_destroy(h);
    EXPECT_EQ(0u, KRT_image_destroy(KRT_LIBRARY_CLOSE));
}

TEST_F(ImageRecords, TotalStripsAndNames)
{
    const uint32_t h = makeImage(KRT_Y8, 4, 20, 1, 8);
    // Twenty lines in strips of 8 make two full strips and one of 4 lines. With 0 lines per strip
    // the answer is 0, not a division by zero.
    EXPECT_EQ(3u, KRT_image_calc_total_strips(h));
    KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, 0);
    EXPECT_EQ(0u, KRT_image_calc_total_strips(h));
    const std::string longName(700, 'x');
    EXPECT_EQ(0u, KRT_image_set_infilename(h, longName.c_str()));
    // A name that is too long is cut to 511 characters without an error, so a caller gets no sign
    // of the loss.
    EXPECT_EQ(511u, std::strlen(KRT_image_get_infilename(h)));
    const uint32_t other = KRT_image_create();
    KRT_image_set_outfilename(h, "a.tif");
    // The destination comes first here, the reverse of KRT_image_copy and KRT_image_move.
    KRT_copy_outfilename(other, h);
    EXPECT_STREQ("a.tif", KRT_image_get_outfilename(other));
    EXPECT_EQ(0u, KRT_image_calc_skip_bytes(8, 24, 0)); // alignment 0 never divides
}

} // namespace
