// Bayer mosaics: demosaicing rules at the interior, borders and corners, the mosaic utilities and the
// handle-style colour functions.
#include "krt_bayer.h"
#include "krt_test_support.h"

using krttest::KrtTest;
using krttest::reported;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the mosaic converters on images small enough to work out by hand. A test writes its samples
// through mosaic(), hands the input and an empty output handle to a converter, which gives the
// output its type and size, and reads pixels back through bgr() or data(). One output handle often
// serves several calls in turn, so an expectation belongs to the last call that succeeded.
// Refusals are checked twice, by the returned status and by the message that reported() finds in
// the collected reports.
class Bayer : public KrtTest {
protected:
    // The samples are packed w to a row and must number at least w * h, as the copy does not
    // check. Rows are placed by the image's own bytes per line, which an alignment can make longer
    // than w.
    uint32_t mosaic(uint32_t w, uint32_t h, const Bytes& samples, uint32_t type = KRT_RGGB32, uint32_t align = 1)
    {
        const uint32_t img = makeImage(type, w, h, align);
        const uint32_t bpl = KRT_get_bytes_per_line(img);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(data(img) + y * bpl, samples.data() + y * w, w);
        return img;
    }
    // Blue, green, red of BGRX32 pixel (x, y).
    Bytes bgr(uint32_t img, uint32_t x, uint32_t y)
    {
        // Four bytes a pixel, of which the fourth is left out; x and y must lie inside the image.
        const uint8_t* p = data(img) + y * KRT_get_bytes_per_line(img) + 4 * x;
        return Bytes(p, p + 3);
    }
};

TEST_F(Bayer, InteriorBilinearBlueSite)
{
    Bytes s(36);
    // The ramp ends at 35 * 7 + 3 = 248, so no sample wraps. Site (3, 3) holds 21 * 7 + 3 = 150,
    // its four greens 108, 143, 157 and 192 sum to 600, and a quarter of that is 150.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(i * 7 + 3);
    const uint32_t in = mosaic(6, 6, s);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(in, out, KRT_BAYER_BILINEAR, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    auto at = [&](int y, int x) { return int(s[size_t(y * 6 + x)]); };
    // (3, 3) is a blue site.
    EXPECT_EQ((Bytes{uint8_t(at(3, 3)), uint8_t((at(2, 3) + at(3, 2) + at(3, 4) + at(4, 3)) >> 2),
                     uint8_t((at(2, 2) + at(2, 4) + at(4, 2) + at(4, 4)) >> 2)}),
              bgr(out, 3, 3));
}

TEST_F(Bayer, CornersOfATwoByTwo)
{
    // Every site of a 2x2 mosaic is a corner, with two green neighbours and one diagonal inside
    // the image, so the averages divide by 2 and not by 4.
    const uint32_t in = mosaic(2, 2, {10, 20, 30, 40});
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(in, out, KRT_BAYER_BILINEAR, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{40, 25, 10}), bgr(out, 0, 0)); // red site: green (20 + 30) / 2, blue the diagonal
    EXPECT_EQ((Bytes{40, 25, 10}), bgr(out, 1, 1)); // blue site: green (30 + 20) / 2, red the diagonal
}

TEST_F(Bayer, MedianOfFourAndNearest)
{
    // Interior red site at (2, 2) of a 5x5 RGGB mosaic with orthogonal greens 0, 0, 255, 255.
    Bytes s(25, 50);
    s[1 * 5 + 2] = 0, s[2 * 5 + 1] = 0, s[2 * 5 + 3] = 255, s[3 * 5 + 2] = 255;
    const uint32_t in = mosaic(5, 5, s);
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(in, out, KRT_BAYER_MEDIAN, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    // The two middle values of 0, 0, 255, 255 are 0 and 255, whose mean rounds down to 127. Index
    // 1 is green in the blue, green, red order.
    EXPECT_EQ(127, bgr(out, 2, 2)[1]);
    ASSERT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(in, out, KRT_BAYER_NEAREST, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    EXPECT_EQ(0, bgr(out, 2, 2)[1]); // green from the left
}

TEST_F(Bayer, Rgb16PackingAndRefusals)
{
    const uint32_t in = mosaic(2, 2, {255, 128, 128, 7});
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGGB32_to_RGB16(in, out, KRT_BAYER_NEAREST, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    // Red 255 gives 31 << 11 = 0xF800, green 128 gives 32 << 5 = 0x0400, and blue 7 is lost in the
    // shift by 3. The word is stored low byte first.
    EXPECT_EQ(0xFC00, data(out)[0] | (data(out)[1] << 8));

    const uint32_t y8 = mosaic(2, 2, {1, 2, 3, 4}, KRT_Y8);
    EXPECT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(y8, out, KRT_BAYER_BILINEAR, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    EXPECT_EQ(0x10070000u, KRT_BAY_RGGB32_to_RGB16(y8, out, KRT_BAYER_BILINEAR, KRT_BAYER_RGGB, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_BAY_RGGB32_to_RGB16", 0x10070000u, "Input must be KRT_RGGB32 only"));
    // Earlier reports would blur the check below that a message is absent.
    krttest::reports().clear();
    // Both the scheme 0 and the pixel colour 9 are bad; the scheme is checked first and is the
    // only one reported.
    EXPECT_EQ(0x10070000u, KRT_BAY_RGGB32_to_BGRX32(in, out, 0, 9, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_BAY_RGGB32_to_BGRX32", 0x10070000u, "Invalid Bayer Decoding Scheme"));
    EXPECT_FALSE(reported("KRT_BAY_RGGB32_to_BGRX32", 0x10070000u, "Invalid Bayer Pixel Colour"));
    const uint32_t tiny = mosaic(1, 2, {1, 2});
    EXPECT_EQ(0x10070000u, KRT_BAY_RGGB32_to_BGRX32(tiny, out, KRT_BAYER_BILINEAR, 1, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_BAY_RGGB32_to_BGRX32", 0x10070000u, "Image must be at least 2 by 2"));
    // A set-up call types the output.
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 0);
    // A new handle, so the RGB16 type read below can only come from the set-up call.
    const uint32_t setup = KRT_image_create();
    EXPECT_EQ(0u, KRT_BAY_RGGB32_to_RGB16(in, setup, KRT_BAYER_BILINEAR, 1, KRT_STRIP_PROCESS));
    EXPECT_EQ(uint32_t(KRT_RGB16), KRT_image_get_parameter(setup, KRT_PARAM_TYPE));
}

TEST_F(Bayer, MosaicUtilities)
{
    const uint32_t in = mosaic(6, 4, Bytes(24, 200));
    const uint32_t out = KRT_image_create();
    // The expected bytes fit gains in units of 1/128 taken by their low byte: red 200 * 255 / 128
    // clamps to 255, green 128 keeps 200, and 256 + 64 counts as 64 and halves blue to 100.
    ASSERT_EQ(0u, KRT_BAY_ColorBalance(in, out, 255, 128, 256 + 64));
    EXPECT_EQ((Bytes{255, 200}), Bytes(data(out), data(out) + 2));
    EXPECT_EQ((Bytes{200, 100}), Bytes(data(out) + 6, data(out) + 8));
    const uint32_t odd = mosaic(6, 5, Bytes(30, 1));
    EXPECT_EQ(0x10070000u, KRT_BAY_ColorBalance(odd, out, 1, 1, 1));
    EXPECT_TRUE(reported("KRT_BAY_ColorBalance", 0x10070000u, "Input image height must be even"));

    // RGB24 to mosaic and back through the colour map.
    const uint32_t rgb = makeImage(KRT_RGB24, 2, 2);
    // Bytes 10 to 21 make each channel of each pixel distinct. The mosaic keeps red 10, green 14,
    // green 17 and blue 21, and the map back puts each in its own channel with the other two at 0.
    for (int i = 0; i < 12; ++i)
        data(rgb)[i] = uint8_t(10 + i);
    const uint32_t mos = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGB24_to_RGGB32(rgb, mos, KRT_STRIP_PROCESS));
    const uint32_t back = KRT_image_create();
    ASSERT_EQ(0u, KRT_BAY_RGGB32_map_to_RGB24(mos, back, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{10, 0, 0, 0, 14, 0}), Bytes(data(back), data(back) + 6));
    EXPECT_EQ((Bytes{0, 17, 0, 0, 0, 21}), Bytes(data(back) + 6, data(back) + 12));

    // Offset 1 on a 4x2 mosaic: the last bytes past the data read as 0.
    const uint32_t m4 = mosaic(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(0u, KRT_IP_Bayer_Map_to_RGB24(m4, back, 1));
    EXPECT_EQ(2, data(back)[0]);
    EXPECT_EQ(5, data(back)[3 * 3 + 1]);
    EXPECT_EQ(0, data(back)[12 + 3 * 3 + 2]);
    ASSERT_EQ(0u, KRT_BAY_RGGB32_map_to_Y8(m4, back, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(data(back), data(back) + 4));
}

TEST_F(Bayer, HandleFunctions)
{
    const uint32_t in = mosaic(4, 2, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13});
    const uint32_t out = KRT_image_create();
    // Each 2x2 cell becomes one pixel. The first takes blue 0x00, green 0x01 from the upper line
    // and red 0x11; the second green, 0x10, plays no part.
    ASSERT_EQ(0u, KRT_IP_Bayer_Convert_to_BGRX32(in, out, KRT_BAYER_SUB2, nullptr, 0, KRT_BAYER_BGGR));
    EXPECT_EQ(2u, KRT_get_width(out));
    EXPECT_EQ(1u, KRT_get_height(out));
    EXPECT_EQ((Bytes{0x00, 0x01, 0x11}), bgr(out, 0, 0));
    EXPECT_EQ((Bytes{0x02, 0x03, 0x13}), bgr(out, 1, 0));
    EXPECT_EQ(0x10070000u, KRT_IP_Bayer_Convert_to_BGRX32_Sub2(in, out, 5));
    EXPECT_TRUE(reported("KRT_IP_Bayer_Convert_to_BGRX32_Sub2", 0x10070000u, "Invalid Bayer Pixel Colour"));

    // An unknown scheme fails and leaves the output as it was; the locked flag survives.
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 1);
    EXPECT_EQ(0x10070000u, KRT_IP_Bayer_Convert_to_BGRX32(in, out, 5, nullptr, 0, 1));
    EXPECT_EQ(2u, KRT_get_width(out));
    EXPECT_NE(0u, KRT_image_get_flags(out, KRT_FLAG_LOCKED));
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 0);

    // Matrix: identity keeps, 0.5 halves, all -1 gives black, 0.1 on 255 gives 25.
    const uint32_t bgrx = makeImage(KRT_BGRX32, 2, 2);
    std::memset(data(bgrx), 255, 16);
    // The rows give red, green and blue in that order, while bgr() lists blue first: 0.1 * 255 =
    // 25.5 is cut to 25 and 0.5 * 255 = 127.5 to 127.
    KRT_MATRIX3x3 half{{0.5f, 0, 0, 0, 1, 0, 0, 0, 0.1f}};
    ASSERT_EQ(0u, KRT_IP_ImageOperation_Matrix3x3(bgrx, &half, 0));
    EXPECT_EQ((Bytes{25, 255, 127}), bgr(bgrx, 0, 0));
    KRT_MATRIX3x3 minus{{-1, -1, -1, -1, -1, -1, -1, -1, -1}};
    // The operation works in place, so this starts from the 25, 255, 127 left by the call before;
    // the negative sum clamps to 0.
    ASSERT_EQ(0u, KRT_IP_ImageOperation_Matrix3x3(bgrx, &minus, 0));
    EXPECT_EQ((Bytes{0, 0, 0}), bgr(bgrx, 1, 1));
    EXPECT_EQ(0x10070000u, KRT_IP_ImageOperation_Matrix3x3(bgrx, &minus, 1));

    // Colour balance: 300 on 200 clamps, 64 halves, below 0 gives 0.
    std::memset(data(bgrx), 200, 16);
    const uint32_t bal = KRT_image_create();
    // The gains come as red, green, blue in units of 1/128: 200 * 300 / 128 = 468 clamps to 255
    // and 200 * 64 / 128 = 100.
    ASSERT_EQ(0u, KRT_IP_ColorBalance(bgrx, bal, 300, 64, -5));
    EXPECT_EQ((Bytes{0, 100, 255}), bgr(bal, 0, 0));

    // Three planes of a GRBG mosaic: green line 1 takes (1, 1) and (1, 3) in pairs.
    const uint32_t grbg = mosaic(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    const uint32_t r = KRT_image_create(), g = KRT_image_create(), b = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_Bayer_Convert_to_ThreePlanes(grbg, r, g, b, KRT_BAYER_GRBG));
    const uint8_t* gl = data(g) + KRT_get_bytes_per_line(g);
    EXPECT_EQ((Bytes{6, 6, 8, 8}), (Bytes{gl[1], gl[4], gl[7], gl[10]}));
    EXPECT_EQ((Bytes{1, 1, 3, 3}), (Bytes{data(g)[1], data(g)[4], data(g)[7], data(g)[10]}));
    EXPECT_EQ(2, data(r)[0]);
    EXPECT_EQ(5, data(b)[2]);
}

} // namespace
