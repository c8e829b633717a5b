// Geometry: crop, insert, reversed lines, mirrored rectangle, rotation and circular extraction.
#include "krt_process.h"
#include "krt_test_support.h"

using krttest::KrtTest;
using krttest::reported;

namespace {

using Bytes = std::vector<uint8_t>;

// Both helpers use the bytes per line reported by the library, so expected values can be written
// as plain pixel runs whatever the alignment.
class Geometry : public KrtTest {
protected:
    // An image whose pixel bytes count up from start, line padding left at 0.
    uint32_t counting(uint32_t type, uint32_t w, uint32_t h, uint32_t alignment = 1, uint8_t start = 1)
    {
        const uint32_t img = makeImage(type, w, h, alignment);
        const uint32_t bpl = KRT_get_bytes_per_line(img);
        // Adding 1 lets a 15-bit depth count as 2 bytes, (15 + 1) / 8, while 8, 16, 24 and 32 bits
        // still give 1, 2, 3 and 4.
        const uint32_t n = w * ((KRT_get_depth(img) + 1) / 8);
        // The counter is one byte wide and wraps to 0 after 255, so pixel bytes stay distinct only
        // in images of up to 256 of them.
        uint8_t v = start;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < n; ++i)
                data(img)[y * bpl + i] = v++;
        return img;
    }
    // The pixel bytes of line y.
    Bytes line(uint32_t img, uint32_t y)
    {
        // Only pixel bytes are returned. Padding is left out, so a comparison neither depends on
        // its content nor checks it.
        const uint32_t n = KRT_get_width(img) * ((KRT_get_depth(img) + 1) / 8);
        const uint8_t* p = data(img) + y * KRT_get_bytes_per_line(img);
        return Bytes(p, p + n);
    }
};

TEST_F(Geometry, CropClipsToTheImage)
{
    // The rectangle may reach past the right and bottom edges and is cut there: 640 - 100 = 540
    // columns and 480 - 50 = 430 lines remain.
    const uint32_t in = makeImage(KRT_Y8, 640, 480);
    const uint32_t out = KRT_image_create();
    const tKRT_Roi roi{100, 50, 1000, 1000};
    ASSERT_EQ(0u, KRT_IP_crop(in, out, &roi, KRT_STRIP_PROCESS));
    EXPECT_EQ(540u, KRT_get_width(out));
    EXPECT_EQ(430u, KRT_get_height(out));
}

TEST_F(Geometry, CropCopiesTheRectangle)
{
    // RGB24, 5 pixels aligned to 4 on both sides.
    const uint32_t in = counting(KRT_RGB24, 5, 4, 4);
    const uint32_t out = KRT_image_create();
    const tKRT_Roi roi{1, 2, 3, 2};
    ASSERT_EQ(0u, KRT_IP_crop(in, out, &roi, KRT_STRIP_PROCESS));
    // Three pixels take 9 bytes, rounded up to 12 by the alignment of 4.
    EXPECT_EQ(12u, KRT_get_bytes_per_line(out));
    EXPECT_EQ((Bytes{34, 35, 36, 37, 38, 39, 40, 41, 42}), line(out, 0));
    EXPECT_EQ((Bytes{49, 50, 51, 52, 53, 54, 55, 56, 57}), line(out, 1));
}

TEST_F(Geometry, CropRefusals)
{
    const uint32_t out = KRT_image_create();
    const tKRT_Roi roi{0, 0, 2, 2};
    const uint32_t hsi = makeImage(KRT_HSI, 4, 4);
    EXPECT_EQ(0x1007006Cu, KRT_IP_crop(hsi, out, &roi, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_IP_crop", 0x1007006Cu, "Unsupported image format"));
    const uint32_t y8 = makeImage(KRT_Y8, 4, 4);
    for (const tKRT_Roi& outside : {tKRT_Roi{4, 0, 1, 1}, tKRT_Roi{0, 4, 1, 1}}) {
        EXPECT_EQ(0x10030000u, KRT_IP_crop(y8, out, &outside, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported("KRT_IP_crop", 0x10030000u, "Crop region outside the image"));
    }
    // A buffer of one 2-line strip is never read as the whole image.
    const uint32_t strip = makeImage(KRT_Y8, 4, 8, 1, 2);
    // The 2 x 2 rectangle would fit in the first strip, yet the call is refused: what counts is
    // how the image is held, not which lines are wanted.
    EXPECT_EQ(0x10070000u, KRT_IP_crop(strip, out, &roi, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_IP_crop", 0x10070000u, "Image must be held in one strip"));
}

TEST_F(Geometry, InsertPlacesAndRefuses)
{
    const uint32_t image = makeImage(KRT_RGB24, 5, 4, 4);
    const uint32_t insert = counting(KRT_RGB24, 3, 2, 4);
    // Positions count from 1, so (1, 1) is the top-left pixel and 0 is already outside.
    ASSERT_EQ(0u, KRT_IP_image_insert(image, insert, 1, 1));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0}), line(image, 0));
    // Bottom-right: the copy steps by the pixel size, not bytes per line / width.
    ASSERT_EQ(0u, KRT_IP_image_insert(image, insert, 3, 3));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18}), line(image, 3));

    struct {
        uint32_t x, y;
        const char* message;
    } refusals[] = {{0, 1, "Trying to insert image too far left"},
                    {4, 1, "Trying to insert image too far right"},
                    {1, 0, "Trying to insert image too high"},
                    {1, 4, "Trying to insert image too low"}};
    for (const auto& r : refusals) {
        EXPECT_EQ(0x10070000u, KRT_IP_image_insert(image, insert, r.x, r.y));
        EXPECT_TRUE(reported("KRT_IP_image_insert", 0x10070000u, r.message)) << r.message;
    }
    // An insert larger than the image never passes the position tests.
    const uint32_t big = makeImage(KRT_RGB24, 8, 8);
    EXPECT_EQ(0x10070000u, KRT_IP_image_insert(image, big, 1, 1));
    // The grey image is small enough to fit at (1, 1), so only its pixel type can cause the
    // refusal.
    const uint32_t grey = makeImage(KRT_Y8, 2, 2);
    EXPECT_EQ(0x10070000u, KRT_IP_image_insert(image, grey, 1, 1));
    EXPECT_TRUE(reported("KRT_IP_image_insert", 0x10070000u, "Pixel Formats are different"));
}

TEST_F(Geometry, MirrorImageReversesLines)
{
    // Two pixels share one U and one V. Mirroring reverses the luma bytes and the order of the
    // pairs, but U must stay ahead of V within each pair, so reversing whole 2-byte pixels would
    // swap the chroma.
    const uint32_t yuv = makeImage(KRT_YUV422, 4, 1);
    const Bytes in{'a', 'U', 'b', 'V', 'c', 'u', 'd', 'v'};
    std::memcpy(data(yuv), in.data(), 8);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_mirror_image(yuv, out, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{'d', 'u', 'c', 'v', 'b', 'U', 'a', 'V'}), line(out, 0));

    // The output record still describes the YUV result here, so this also shows that a call
    // replaces the earlier type and size.
    const uint32_t rgb = counting(KRT_RGB24, 3, 2, 4);
    ASSERT_EQ(0u, KRT_IP_mirror_image(rgb, out, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3}), line(out, 0));
    EXPECT_EQ((Bytes{16, 17, 18, 13, 14, 15, 10, 11, 12}), line(out, 1));
}

TEST_F(Geometry, MirrorRectangle)
{
    const uint32_t in = counting(KRT_Y8, 4, 2);
    const uint32_t out = KRT_image_create();
    const tKRT_Roi roi{1, 1, 3, 1};
    ASSERT_EQ(0u, KRT_IP_mirror(in, out, &roi, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{1, 2, 3, 4}), line(out, 0));
    EXPECT_EQ((Bytes{5, 8, 7, 6}), line(out, 1));
    // The lowest free handle is handed out first. With 1 and 2 held by in and out, getting 3 means
    // no temporary record is left behind.
    EXPECT_EQ(3u, KRT_image_create()); // the two temporary images are gone
}

// Turns are clockwise. At 90 degrees the left column, read from the bottom up, becomes the first
// line (5, 1); at 270 the right column, read downwards, does (4, 8).
TEST_F(Geometry, RotationByQuarterTurns)
{
    const uint32_t in = counting(KRT_Y8, 4, 2);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_rotate_image(in, out, 90));
    EXPECT_EQ(2u, KRT_get_width(out));
    EXPECT_EQ(4u, KRT_get_height(out));
    EXPECT_EQ((Bytes{5, 1}), line(out, 0));
    EXPECT_EQ((Bytes{8, 4}), line(out, 3));
    ASSERT_EQ(0u, KRT_IP_rotate_image(in, out, 270));
    EXPECT_EQ((Bytes{4, 8}), line(out, 0));
    EXPECT_EQ((Bytes{1, 5}), line(out, 3));
    ASSERT_EQ(0u, KRT_IP_rotate_image(in, out, 180));
    EXPECT_EQ((Bytes{8, 7, 6, 5}), line(out, 0));
    EXPECT_EQ(0x10070000u, KRT_IP_rotate_image(in, out, 45));
    EXPECT_TRUE(reported("KRT_IP_rotate_image", 0x10070000u, "Only angles of 0, 90, 180 and 270 supported"));

    const uint32_t yuv = makeImage(KRT_YUV422, 4, 2);
    // The report carries the name of the inner one-strip function, not of the function called
    // here.
    EXPECT_EQ(0x10070001u, KRT_IP_rotate_image(yuv, out, 90));
    EXPECT_TRUE(reported("KRT_IP_rotate_image_1_strip", 0x10070001u,
                         "Unsupported image type (convert to non-YUV first)"));

    // Both images are 4 x 480 and differ only in the strip: 8 lines are refused, the full height
    // is accepted.
    const uint32_t strips = makeImage(KRT_Y8, 4, 480, 1, 8);
    EXPECT_EQ(0x10070000u, KRT_IP_rotate_image(strips, out, 90));
    EXPECT_TRUE(reported("KRT_IP_rotate_image", 0x10070000u,
                         "This function only supports full height images - not multiple strips"));
    const uint32_t whole = makeImage(KRT_Y8, 4, 480);
    EXPECT_EQ(0u, KRT_IP_rotate_image(whole, out, 90));
}

TEST_F(Geometry, CircularExtraction)
{
    // Each 4-byte pixel pair is tagged with its own line and column, so the output shows which
    // pairs were taken and in what order.
    const uint32_t in = makeImage(KRT_YUV422, 10, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 10; x += 2)
            std::memcpy(data(in) + y * 20 + 2 * x, Bytes{uint8_t(y), uint8_t(x), 0, 0}.data(), 4);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_extract_region(in, out, 0, 4, 4, 2, KRT_STRIP_PROCESS));
    EXPECT_EQ(6u, KRT_get_width(out));
    EXPECT_EQ(1u, KRT_get_height(out));
    EXPECT_EQ((Bytes{3, 4, 0, 0, 4, 4, 0, 0, 5, 4, 0, 0}), line(out, 0));

    // Over the top-left edge: only pairs inside the image.
    ASSERT_EQ(0u, KRT_IP_extract_region(in, out, 0, 0, 0, 2, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 1, 0, 0, 0}), line(out, 0));

    EXPECT_EQ(0x10030000u, KRT_IP_extract_region(in, out, 0, 4, 4, 0, KRT_STRIP_PROCESS));
    const uint32_t y8 = makeImage(KRT_Y8, 4, 4);
    EXPECT_EQ(0x10070000u, KRT_IP_extract_region(y8, out, 0, 1, 1, 1, KRT_STRIP_PROCESS));
}

} // namespace

namespace {

TEST_F(Geometry, LockedOutputTooSmallIsRefused)
{
    const uint32_t in = counting(KRT_Y8, 8, 8);
    // The rotated 8 x 8 image needs 64 bytes. The lock forbids replacing the 4-byte buffer, so the
    // allocation step must refuse before anything is written.
    const uint32_t out = makeImage(KRT_Y8, 2, 2); // a 4-byte buffer
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 1);
    EXPECT_EQ(0x10070000u, KRT_IP_rotate_image(in, out, 90));
    EXPECT_TRUE(reported("KRT_image_malloc_a_strip", 0x10070000u, "Image larger than the output's fixed buffer"));
    // A locked record keeps its buffer when its data is freed, so the lock is taken off again.
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 0);
}

TEST_F(Geometry, FailedStripEndsTheImage)
{
    // The image would need three strips of at most 8 lines, but its buffer is gone, so the first
    // strip fails and the run never reaches its last one.
    const uint32_t broken = makeImage(KRT_Y8, 4, 20, 1, 8);
    KRT_image_free_data(broken);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10050000u, KRT_IP_mirror_image(broken, out, KRT_STRIP_PROCESS));
    // The next image starts afresh: its only strip is its last.
    const uint32_t next = counting(KRT_Y8, 3, 2);
    ASSERT_EQ(0u, KRT_IP_mirror_image(next, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(3u, KRT_get_width(out));
    EXPECT_EQ((Bytes{6, 5, 4}), line(out, 1));
    // The strip still spans both lines of the image, so no strip position from the failed run has
    // been carried over.
    EXPECT_EQ(2u, KRT_get_lines_this_strip(next));
}

} // namespace
