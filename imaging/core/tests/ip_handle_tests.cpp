// Handle-style processing: the worked examples of the image and pixel operations, frame to field, histogram
// clearing and refusals, and the forwarders keeping the output's locked flag.
#include "krt_jpeg.h"
#include "krt_process.h"
#include "krt_test_support.h"

#include <memory>

using krttest::KrtTest;
using krttest::reported;

using IpHandle = KrtTest;

// Each case reloads both 2 x 2 images, runs one operation and compares the four bytes left in the
// first image, since the result overwrites that input. The refusals that follow are checked twice,
// by status and by captured report. `reported` searches everything captured since SetUp, so a
// check only proves something if no earlier call in the test could have left the same message.
TEST_F(IpHandle, ImageOperationsCombineInPlace)
{
    const uint32_t a = makeImage(KRT_Y8, 2, 2), b = makeImage(KRT_Y8, 2, 2);
    const uint8_t first[4] = {0xF0, 0x0F, 200, 1}, second[4] = {0x3C, 0x3C, 100, 255};
    struct Case {
        int32_t op;
        uint8_t out[4];
    };
    // The ADD row shows 8-bit sums wrapping rather than saturating: 200 + 100 = 300 leaves 44, and
    // 1 + 255 leaves 0.
    const Case cases[] = {{KRT_IP_OP_AND, {0x30, 0x0C, 64, 1}},
                          {KRT_IP_OP_OR, {0xFC, 0x3F, 236, 255}},
                          {KRT_IP_OP_XOR, {0xCC, 0x33, 172, 254}},
                          {KRT_IP_OP_ADD, {0x2C, 0x4B, 44, 0}}};
    for (const Case& c : cases) {
        // One copy of four bytes fills both lines only because makeImage defaults to an alignment
        // of 1, which leaves no padding after a 2-byte line.
        std::memcpy(data(a), first, 4);
        std::memcpy(data(b), second, 4);
        ASSERT_EQ(0u, KRT_IP_ImageOperation(a, b, c.op));
        EXPECT_EQ(0, std::memcmp(c.out, data(a), 4)) << c.op;
    }
    // 32-bit pixels add as whole words: the carry of one byte enters the next.
    const uint32_t x = makeImage(KRT_BGRX32, 2, 2), y = makeImage(KRT_BGRX32, 2, 2);
    const uint32_t one = 0x000000FF, two = 0x00000001;
    std::memcpy(data(x), &one, 4);
    std::memcpy(data(y), &two, 4);
    ASSERT_EQ(0u, KRT_IP_ImageOperation(x, y, KRT_IP_OP_ADD));
    uint32_t sum;
    std::memcpy(&sum, data(x), 4);
    // Adding byte by byte would leave 0 here, as 0xFF + 0x01 wraps and the carry is lost.
    EXPECT_EQ(0x100u, sum);
    EXPECT_EQ(0x10030000u, KRT_IP_ImageOperation(a, b, KRT_IP_OP_SHIFT_RIGHT));
    EXPECT_TRUE(reported("KRT_IP_ImageOperation", 0x10030000, "Unrecognised operation"));
    EXPECT_EQ(0x10070000u, KRT_IP_ImageOperation(a, x, KRT_IP_OP_AND));
    EXPECT_TRUE(reported("KRT_IP_ImageOperation", 0x10070000, "Input image pixel formats must be the same"));
    // The sizes differ too (3 against 2 wide), yet the report expected is the one about even
    // width.
    const uint32_t odd = makeImage(KRT_Y8, 3, 2);
    EXPECT_EQ(0x10070000u, KRT_IP_ImageOperation(a, odd, KRT_IP_OP_AND));
    EXPECT_TRUE(reported("KRT_IP_ImageOperation", 0x10070000, "Input image width must be even"));
    const uint32_t rgb = makeImage(KRT_RGB24, 2, 2);
    // Passing one handle as both inputs makes the formats equal, so the call gets past the
    // mismatch refusal and reaches the unsupported-format one.
    EXPECT_EQ(0x10070000u, KRT_IP_ImageOperation(rgb, rgb, KRT_IP_OP_AND));
    EXPECT_TRUE(reported("KRT_IP_ImageOperation", 0x10070000, "Unsupported image format (image1)"));
}

TEST_F(IpHandle, PixelOperationsWithAConstant)
{
    const uint32_t a = makeImage(KRT_Y8, 2, 2);
    const uint8_t first[4] = {0xF0, 0x0F, 200, 1};
    struct Case {
        int32_t op;
        uint32_t value;
        uint8_t out[4];
    };
    // The shift rows fix how the count is read: 8 clears every byte, while 33 acts as 33 mod 32 =
    // 1, so 200 becomes 100. The count is therefore not reduced modulo 8.
    const Case cases[] = {
        {KRT_IP_OP_AND, 0x13C, {0x30, 0x0C, 8, 0}},   {KRT_IP_OP_OR, 0x3C, {0xFC, 0x3F, 252, 0x3D}},
        {KRT_IP_OP_XOR, 0xFF, {0x0F, 0xF0, 55, 254}}, {KRT_IP_OP_SHIFT_RIGHT, 2, {0x3C, 0x03, 50, 0}},
        {KRT_IP_OP_SHIFT_RIGHT, 8, {0, 0, 0, 0}},     {KRT_IP_OP_SHIFT_RIGHT, 33, {0x78, 0x07, 100, 0}}};
    for (const Case& c : cases) {
        std::memcpy(data(a), first, 4);
        ASSERT_EQ(0u, KRT_IP_PixelOperation(a, c.op, c.value));
        EXPECT_EQ(0, std::memcmp(c.out, data(a), 4)) << c.op << " " << c.value;
    }
    const uint32_t x = makeImage(KRT_RGBX32, 2, 2);
    EXPECT_EQ(0x10030000u, KRT_IP_PixelOperation(x, KRT_IP_OP_SHIFT_RIGHT, 1));
    EXPECT_TRUE(reported("KRT_IP_PixelOperation", 0x10030000, "Unsupported operation"));
    EXPECT_EQ(0u, KRT_IP_PixelOperation(x, KRT_IP_OP_XOR, 0xFFFFFFFF));
    // The image starts as zeros, so 0xFF in the fourth byte shows that the constant reaches all 32
    // bits of the pixel, the X byte included.
    EXPECT_EQ(0xFF, data(x)[3]);
    EXPECT_EQ(0x10030000u, KRT_IP_PixelOperation(a, 721, 1));
}

TEST_F(IpHandle, FrameToFieldTakesEveryOtherLine)
{
    const uint32_t frame = makeImage(KRT_Y8, 4, 6);
    // Every line holds its own number, so a field's first bytes tell which frame lines it took: 0,
    // 2, 4 for field 1 and 1, 3, 5 for field 2.
    for (uint32_t y = 0; y < 6; ++y)
        std::memset(data(frame) + y * KRT_get_bytes_per_line(frame), int(y), 4);
    const uint32_t field = KRT_image_create();
    for (uint32_t which : {1u, 2u}) {
        ASSERT_EQ(0u, KRT_IP_Frame_to_Field(frame, field, which));
        EXPECT_EQ(3u, KRT_get_height(field));
        // The stored field order is the opposite number to the field asked for: 1 stores 2, and 2
        // stores 1.
        EXPECT_EQ(which == 1 ? 2u : 1u, KRT_image_get_parameter(field, KRT_PARAM_FIELD_ORDER));
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(2 * k + (which == 1 ? 0 : 1), data(field)[k * KRT_get_bytes_per_line(field)]);
    }
    const uint32_t odd = makeImage(KRT_Y8, 4, 5);
    EXPECT_EQ(0x10070000u, KRT_IP_Frame_to_Field(odd, field, 1));
    EXPECT_TRUE(reported("KRT_IP_Frame_to_Field", 0x10070000, "Input image height must be even"));
}

TEST_F(IpHandle, HistogramClearAndRefusals)
{
    auto stats = std::make_unique<tKRT_HistogramStats>();
    // Settings and results get non-zero values first, because make_unique zeroes the structure and
    // a clear that did nothing would otherwise pass. iBins and iVariance must survive; the means
    // and counts must not.
    stats->iBins = 77;
    stats->iVariance = 1;
    stats->adMean[0] = 3;
    stats->auiHistogram[2][5] = 9;
    EXPECT_EQ(0u, KRT_IP_Histogram_Clear(stats.get()));
    EXPECT_EQ(77, stats->iBins);
    EXPECT_EQ(1, stats->iVariance);
    EXPECT_EQ(0.0, stats->adMean[0]);
    EXPECT_EQ(0u, stats->auiHistogram[2][5]);
    // A 2 x 2 grey image 0, 0, 10, 30: minimum 0, maximum 30, mean 10, variance 150.
    const uint32_t img = makeImage(KRT_Y8, 2, 2);
    const uint8_t px[4] = {0, 0, 10, 30};
    // The lines are copied separately by the image's own pitch, so this holds even if lines are
    // padded.
    std::memcpy(data(img), px, 2);
    std::memcpy(data(img) + KRT_get_bytes_per_line(img), px + 2, 2);
    ASSERT_EQ(0u, KRT_IP_Histogram_Statistics(img, stats.get()));
    EXPECT_EQ(2u, stats->auiHistogram[0][0]);
    EXPECT_EQ(0, stats->aiMinimum[0]);
    EXPECT_EQ(30, stats->aiMaximum[0]);
    EXPECT_DOUBLE_EQ(10.0, stats->adMean[0]);
    // The divisor is the pixel count: (100 + 100 + 0 + 400) / 4 = 150, where dividing by 3 would
    // give 200.
    EXPECT_DOUBLE_EQ(150.0, stats->adVariance[0]);
    EXPECT_EQ(0x10030000u, KRT_IP_Histogram_Statistics(img, nullptr));
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 2);
    EXPECT_EQ(0x10070000u, KRT_IP_Histogram_Statistics(yuv, stats.get()));
    EXPECT_TRUE(reported("KRT_IP_Histogram_Statistics", 0x10070000, "Unsupported image format (image1)"));
}

TEST_F(IpHandle, ForwardersKeepTheLockedFlagAndLutHelpersFillTheirVariables)
{
    const uint32_t src = makeImage(KRT_Y8, 16, 8);
    const uint32_t jpeg = KRT_JPEG_image_create();
    // The flag is set before the call because the output is rewritten by it: compression must
    // accept a locked output and leave it locked.
    KRT_image_set_flags(jpeg, KRT_FLAG_LOCKED, 1);
    ASSERT_EQ(0u, KRT_IP_JPEG_Compress(src, jpeg));
    EXPECT_EQ(1u, KRT_image_get_flags(jpeg, KRT_FLAG_LOCKED));
    KRT_image_set_flags(jpeg, KRT_FLAG_LOCKED, 0);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_JPEG_Decompress(jpeg, out));
    EXPECT_EQ(16u, KRT_get_width(out));
    const uint32_t copy = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_Image_Copy(src, copy));
    ASSERT_EQ(0u, KRT_IP_Image_Convert(src, copy, KRT_BGR24, 0));
    EXPECT_EQ(uint32_t(KRT_BGR24), KRT_image_get_parameter(copy, KRT_PARAM_TYPE));
    // The two 4s are sizes, not end coordinates, which would give a width of 2.
    tKRT_Roi roi{2, 2, 4, 4};
    ASSERT_EQ(0u, KRT_IP_Crop_Image(src, copy, &roi));
    EXPECT_EQ(4u, KRT_get_width(copy));
    uint32_t lut = 0;
    EXPECT_EQ(0u, KRT_LUT_Create(&lut, 256, 1));
    EXPECT_LT(lut, 0x10000u);
    void* table = nullptr;
    // An unknown parameter still returns 0, so only the null pointer tells the caller that there
    // is no table.
    EXPECT_EQ(0u, KRT_LUT_ParameterPtrGet(lut, 9999, &table));
    EXPECT_EQ(nullptr, table);
}
