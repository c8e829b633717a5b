// YUV 4:2:2 conversions: the fixed-point rules, HSI, luminance, the way back, the patterns and the dispatcher.
#include "krt_colour.h"
#include "krt_convert.h"
#include "krt_test_support.h"

using krttest::KrtTest;
using krttest::reported;

namespace {

using Op = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using Bytes = std::vector<uint8_t>;

// Gives the tests a one-line conversion from literal pixel bytes to literal pixel bytes, hiding
// how the images are made and destroyed.
class Yuv : public KrtTest {
protected:
    // Converts one line and gives the output's pixel bytes (no padding), or the failure's status.
    Bytes convertLine(Op op, uint32_t type, const Bytes& pixels, uint32_t width, uint32_t* status = nullptr,
                      uint32_t dataWidth = 0)
    {
        // One line at alignment 1 has no padding, so the input bytes can be copied in as one
        // block. The caller must give no more bytes than width pixels take.
        const uint32_t in = makeImage(type, width, 1, 1, 1, dataWidth);
        std::memcpy(data(in), pixels.data(), pixels.size());
        const uint32_t out = KRT_image_create();
        const uint32_t st = op(in, out, KRT_STRIP_PROCESS);
        if (status)
            *status = st;
        Bytes result;
        // Adding 1 to the depth before dividing gives whole bytes for 15-bit pixels too: 16 / 8 is
        // 2, while 24 bits still give 25 / 8 = 3. After a failure the result stays empty.
        if (st == 0)
            result.assign(data(out), data(out) + width * ((KRT_get_depth(out) + 1) / 8));
        // The pixels are already copied into result, so the images can go.
        KRT_image_destroy(in);
        KRT_image_destroy(out);
        return result;
    }
};

// Being negative it can't equal a real byte, which is why expected values are held as int and not
// as uint8_t.
constexpr int X = -1; // a byte the conversion leaves as the allocation gave it

struct Case {
    const char* what;
    Op op;
    uint32_t type;
    Bytes in;
    uint32_t width;
    std::vector<int> expected;
};

// The bytes given, with the never-written bytes of 32-bit pixels marked X.
std::vector<int> masked(const Bytes& got, const std::vector<int>& expected)
{
    std::vector<int> m(got.begin(), got.end());
    // The loop stops at the shorter list and the length of got is kept, so an output of the wrong
    // size still fails the comparison.
    for (size_t i = 0; i < m.size() && i < expected.size(); ++i)
        if (expected[i] == X)
            m[i] = X;
    return m;
}

TEST_F(Yuv, PixelRules)
{
    // Input pairs are Y0, U, Y1, V, and Y is not rescaled (16 stays 16). For 255, 128, 0, 255 the
    // red of the first pixel is 255 + 1.402 * 127, clamped to 255, and its green 255 - 0.714 *
    // 127, about 164; the second gets red 178 and a green clamped to 0. Grey 100 as an RGB16 word
    // is 12, 25, 12 in 5, 6 and 5 bits, 0x632C, stored low byte first. Going back, red and blue
    // share one chroma pair about midway between their own.
    const Case cases[] = {
        {"studio black and white", KRT_YUV422_to_RGB24, KRT_YUV422, {16, 128, 235, 128}, 2,
         {16, 16, 16, 235, 235, 235}},
        {"clamped red and blue", KRT_YUV422_to_RGB24, KRT_YUV422, {255, 128, 0, 255}, 2, {255, 164, 255, 178, 0, 0}},
        {"clamped from below", KRT_YUV422_to_RGB24, KRT_YUV422, {0, 0, 0, 128}, 2, {0, 44, 0, 0, 44, 0}},
        {"bgr order", KRT_YUV422_to_BGR24, KRT_YUV422, {255, 128, 0, 255}, 2, {255, 164, 255, 0, 0, 178}},
        {"rgb16 words", KRT_YUV422_to_RGB16, KRT_YUV422, {100, 128, 200, 128}, 2, {0x2C, 0x63, 0x59, 0xCE}},
        {"rgb15 words", KRT_YUV422_to_RGB15, KRT_YUV422, {100, 128, 200, 128}, 2, {0x8C, 0x31, 0x39, 0x67}},
        {"xrgb32", KRT_YUV422_to_XRGB32, KRT_YUV422, {0, 0, 0, 128}, 2, {X, 0, 44, 0, X, 0, 44, 0}},
        {"xbgr32", KRT_YUV422_to_XBGR32, KRT_YUV422, {0, 0, 0, 128}, 2, {X, 0, 44, 0, X, 0, 44, 0}},
        {"rgbx32", KRT_YUV422_to_RGBX32, KRT_YUV422, {255, 128, 16, 128}, 2, {255, 255, 255, X, 16, 16, 16, X}},
        {"bgrx32", KRT_YUV422_to_BGRX32, KRT_YUV422, {255, 128, 0, 255}, 2, {255, 164, 255, X, 0, 0, 178, X}},
        {"luminance bytes", KRT_YUV422_to_Y8, KRT_YUV422, {10, 1, 20, 2, 30, 3, 40, 4}, 4, {10, 20, 30, 40}},
        {"luminance words", KRT_YUV422_to_Y16, KRT_YUV422, {0x12, 1, 0xAB, 2}, 2, {0, 0x12, 0, 0xAB}},
        {"red and blue to yuv", KRT_convert_to_YUV422, KRT_RGB24, {255, 0, 0, 0, 0, 255}, 2, {76, 169, 29, 181}},
        {"bgr24 to yuv", KRT_convert_to_YUV422, KRT_BGR24, {0, 0, 255, 255, 0, 0}, 2, {76, 169, 29, 181}},
        {"xbgr32 to yuv", KRT_convert_to_YUV422, KRT_XBGR32, {9, 0, 0, 255, 9, 255, 0, 0}, 2, {76, 169, 29, 181}},
        {"y8 to yuv", KRT_convert_to_YUV422, KRT_Y8, {10, 20}, 2, {10, 128, 20, 128}},
        {"y16 to yuv, high bytes", KRT_convert_to_YUV422, KRT_Y16, {0x34, 0x12, 0xCD, 0xAB}, 2,
         {0x12, 128, 0xAB, 128}},
    };
    for (const auto& c : cases) {
        // Starts as a failure, so only a status written by the conversion can pass the check
        // below.
        uint32_t st = 1;
        // Y16 input is described as 12 bits wide, yet the expected luminance is still the high
        // byte of the word: 0x1234 gives 0x12.
        const Bytes got = convertLine(c.op, c.type, c.in, c.width, &st, c.type == KRT_Y16 ? 12 : 0);
        EXPECT_EQ(c.expected, masked(got, c.expected)) << c.what;
        EXPECT_EQ(0u, st) << c.what;
    }
}

TEST_F(Yuv, PalettedInputReadsItsColourMap)
{
    const uint32_t in = makeImage(KRT_PALETTED, 2, 1);
    // The pixels are indices 3 and 7, so the result must equal that of an RGB24 line with red and
    // blue.
    KRT_cmap_set_RGB_colour(in, 3, 255, 0, 0);
    KRT_cmap_set_RGB_colour(in, 7, 0, 0, 255);
    data(in)[0] = 3;
    data(in)[1] = 7;
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_YUV422(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{76, 169, 29, 181}), Bytes(data(out), data(out) + 4));
}

TEST_F(Yuv, HueSaturationIntensity)
{
    ASSERT_EQ(0u, KRT_CK_generate_UV_to_hue_LUT());
    // Pair 1: Y 20 (hue 180 whatever the chroma) and Y 0 (saturation 0); pair 2: grey 100 and its neighbour 200.
    const Bytes hsi = convertLine(KRT_YUV422_to_HSI, KRT_YUV422, {20, 255, 0, 128, 100, 128, 200, 128}, 4);
    // The ranges below index up to byte 16, so a failed or short conversion has to stop the test
    // here.
    ASSERT_EQ(16u, hsi.size());
    // An HSI pixel is the hue in two bytes, low byte first, then saturation, then intensity. The
    // saturation of this first pixel is not checked.
    EXPECT_EQ((Bytes{180, 0}), Bytes(hsi.begin(), hsi.begin() + 2));
    EXPECT_EQ(20, hsi[3]);
    EXPECT_EQ((Bytes{180, 0, 0, 0}), Bytes(hsi.begin() + 4, hsi.begin() + 8));
    EXPECT_EQ((Bytes{180, 0, 0, 100}), Bytes(hsi.begin() + 8, hsi.begin() + 12));
    EXPECT_EQ((Bytes{180, 0, 0, 200}), Bytes(hsi.begin() + 12, hsi.begin() + 16));
    // A blue pixel: hue from the table (U 255, V 128 gives 240); saturation by its own luminance.
    const Bytes blue = convertLine(KRT_YUV422_to_HSI, KRT_YUV422, {60, 255, 120, 128}, 2);
    // The hue is put together from both bytes because its range goes past 255.
    EXPECT_EQ(240, blue[0] | (blue[1] << 8));
    // The three values are red, green and blue for Y 60: green is 60 - 0.344 * 127, about 16, and
    // blue is clamped to 255. Then 16 * 255 / 60 is 68, which leaves 187.
    EXPECT_EQ(187, blue[2]); // 255 - min(60, 16, 255) * 255 / 60
    // Both pixels of a pair share U and V, so the hue is the same while saturation and intensity
    // differ.
    EXPECT_EQ(240, blue[4] | (blue[5] << 8));
    EXPECT_EQ(94, blue[6]); // by its own luminance: 255 - 76 * 255 / 120
    EXPECT_EQ(120, blue[7]);
}

TEST_F(Yuv, HsiBuildsTheHueTableOnFirstUse)
{
    // An earlier test may have left the table in place; without this call the conversion could
    // pass without building it.
    KRT_CK_destroy_UV_to_hue_LUT();
    const Bytes blue = convertLine(KRT_YUV422_to_HSI, KRT_YUV422, {60, 255, 120, 128}, 2);
    EXPECT_EQ(240, blue[0] | (blue[1] << 8));
}

TEST_F(Yuv, InputTests)
{
    struct Refusal {
        Op op;
        uint32_t type;
        uint32_t width;
        const char* routine;
        const char* message;
    } refusals[] = {
        {KRT_YUV422_to_RGB24, KRT_YUV422, 5, "KRT_YUV422_to_RGB24", "YUV422 image must be an even width"},
        {KRT_YUV422_to_BGRX32, KRT_Y8, 4, "KRT_YUV422_to_BGRX32", "Not 16 bit YUV 4:2:2"},
        {KRT_YUV422_to_Y8, KRT_RGB24, 4, "KRT_YUV422_to_Y8", "Not 16 bit YUV 4:2:2"},
        {KRT_YUV422_to_Y16, KRT_YUV422, 3, "KRT_YUV422_to_Y16", "YUV422 image must be an even width"},
        {KRT_convert_to_YUV422, KRT_RGB24, 5, "KRT_convert_to_YUV422", "Only even width YUV422 images are supported"},
        {KRT_convert_to_YUV422, KRT_RGB16, 4, "KRT_convert_to_YUV422", "Unsupported image format"},
    };
    for (const auto& r : refusals) {
        // Reports collect across calls, so without clearing them a message from an earlier row
        // could satisfy this one.
        krttest::reports().clear();
        const uint32_t in = makeImage(r.type, r.width, 2);
        const uint32_t out = KRT_image_create();
        // All rows expect the same status, so only the routine and message in the report tell an
        // odd width from a wrong format.
        EXPECT_EQ(0x10070000u, r.op(in, out, KRT_STRIP_PROCESS)) << r.routine;
        EXPECT_TRUE(reported(r.routine, 0x10070000u, r.message)) << r.routine << ": " << r.message;
        KRT_image_destroy(in);
        KRT_image_destroy(out);
    }
}

TEST_F(Yuv, InputWithoutDataIsRefused)
{
    const uint32_t in = makeImage(KRT_YUV422, 4, 2);
    // The description stays valid and only the pixels are gone, so the call gets past the format
    // and width tests and fails in the strip step, which reports under its own name.
    KRT_image_free_data(in);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0x10050000u, KRT_YUV422_to_RGB24(in, out, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_YUV422_to_RGB24_1_strip", 0x10050000u, "No image data"));
    // A reset succeeds although the input still has no data.
    EXPECT_EQ(0u, KRT_YUV422_to_RGB24(in, out, KRT_STRIP_RESET));
}

TEST_F(Yuv, PatternsOfTheOperations)
{
    // A set-up call types the output; an RGBX32 input is copied.
    const uint32_t in = makeImage(KRT_YUV422, 6, 100, 4, 8);
    // With no lines in the strip there is nothing to convert, and the next call only describes the
    // output.
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 0);
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0u, KRT_YUV422_to_RGBX32(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(uint32_t(KRT_RGBX32), KRT_image_get_parameter(out, KRT_PARAM_TYPE));

    // BGRX32 converts a non-empty strip whatever the mode.
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 8);
    // Only the 8 lines of the strip are filled, since the buffer is not made for all 100. Y, U and
    // V of 128 give a mid grey, so the first blue byte must be 128.
    std::memset(data(in), 128, 8 * KRT_get_bytes_per_line(in));
    EXPECT_EQ(0u, KRT_YUV422_to_BGRX32(in, out, KRT_STRIP_RESET));
    EXPECT_EQ(128, data(out)[0]);

    // BGR24 of a 6-pixel line aligned to 4: lines 20 bytes apart, the padding not written.
    const uint32_t bgr = KRT_image_create();
    EXPECT_EQ(0u, KRT_YUV422_to_BGR24(in, bgr, KRT_STRIP_PROCESS));
    // No output alignment was set, and the lines still follow the input's alignment of 4: 6 * 3 is
    // 18, rounded up to 20.
    EXPECT_EQ(20u, KRT_get_bytes_per_line(bgr));
    // Only 8 of the 100 lines were handed over, so the reset ends the unfinished image.
    EXPECT_EQ(0u, KRT_YUV422_to_BGR24(in, bgr, KRT_STRIP_RESET));

    // Y16 from a strip of 8 lines of a 100-line image: the whole image in one call, but only when the buffer
    // holds it.
    const uint32_t y16 = KRT_image_create();
    EXPECT_EQ(0x10070000u, KRT_YUV422_to_Y16(in, y16, KRT_STRIP_PROCESS));
    const uint32_t whole = makeImage(KRT_YUV422, 6, 100);
    // Now the strip is as long as the image, so the one call finds all 100 lines in the buffer.
    KRT_image_set_parameter(whole, KRT_PARAM_STRIP_LINES, 100);
    EXPECT_EQ(0u, KRT_YUV422_to_Y16(whole, y16, KRT_STRIP_PROCESS));
    EXPECT_EQ(100u, KRT_get_lines_this_strip(y16));
    EXPECT_EQ(16u, KRT_image_get_parameter(y16, KRT_PARAM_DATA_WIDTH));
}

TEST_F(Yuv, StripsGiveTheOneStripResult)
{
    // Twenty lines in strips of 8 make two full strips and a last one of 4.
    const uint32_t w = 10, h = 20;
    const uint32_t whole = makeImage(KRT_YUV422, w, h, 4);
    const uint32_t bpl = KRT_get_bytes_per_line(whole);
    for (uint32_t i = 0; i < bpl * h; ++i)
        data(whole)[i] = uint8_t(i * 37 + 11);
    // Pixel bytes of each line (the padding is never written).
    auto lines = [](const uint8_t* p, uint32_t count, uint32_t bpl, uint32_t n, Bytes& to) {
        // Takes the first n bytes of each line and skips the rest of the stride, so padding can't
        // cause a difference.
        for (uint32_t y = 0; y < count; ++y)
            to.insert(to.end(), p + y * bpl, p + y * bpl + n);
    };
    for (Op op : {KRT_YUV422_to_RGB24, KRT_YUV422_to_RGB16, KRT_YUV422_to_BGR24, KRT_YUV422_to_HSI}) {
        const uint32_t ref = KRT_image_create();
        ASSERT_EQ(0u, op(whole, ref, KRT_STRIP_PROCESS));
        // The stride of the one-strip result is used for the strip output as well; both have the
        // same width and input alignment.
        const uint32_t obpl = KRT_get_bytes_per_line(ref);
        const uint32_t n = w * ((KRT_get_depth(ref) + 1) / 8);
        Bytes expected, got;
        lines(data(ref), h, obpl, n, expected);
        // Describes the full 20 lines but has a buffer for a strip of 8, which is refilled for
        // each call.
        const uint32_t strip = makeImage(KRT_YUV422, w, h, 4, 8);
        const uint32_t out = KRT_image_create();
        for (uint32_t y = 0; y < h; y += 8) {
            KRT_image_set_parameter(strip, KRT_PARAM_STRIP_LINES, 8);
            std::memcpy(data(strip), data(whole) + y * bpl, std::min(8u, h - y) * bpl);
            ASSERT_EQ(0u, op(strip, out, KRT_STRIP_PROCESS));
            // Each strip lands at the start of the output buffer, so its lines must be collected
            // before the next call.
            lines(data(out), std::min(8u, h - y), obpl, n, got);
        }
        EXPECT_EQ(expected, got);
        KRT_image_destroy(strip);
        KRT_image_destroy(out);
        KRT_image_destroy(ref);
    }
}

TEST_F(Yuv, DispatcherReachesTheYuvOperations)
{
    const uint32_t in = makeImage(KRT_YUV422, 2, 1);
    const Bytes pair{255, 128, 0, 255};
    std::memcpy(data(in), pair.data(), 4);
    const uint32_t out = KRT_image_create();
    // The same output image is used for each target below, so every successful conversion has to
    // describe it anew.
    ASSERT_EQ(0u, KRT_image_convert(in, out, KRT_RGB24, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{255, 164, 255, 178, 0, 0}), Bytes(data(out), data(out) + 6));
    ASSERT_EQ(0u, KRT_image_convert(in, out, KRT_Y8, KRT_FLAG_JPEG, KRT_STRIP_PROCESS));
    // The flag was passed in the call, but the Y8 output must not carry it.
    EXPECT_EQ(0u, KRT_image_get_flags(out, KRT_FLAG_JPEG));
    EXPECT_EQ(uint32_t(KRT_Y8), KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    ASSERT_EQ(0u, KRT_image_convert(in, out, KRT_HSI, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ(uint32_t(KRT_HSI), KRT_image_get_parameter(out, KRT_PARAM_TYPE));
    EXPECT_EQ(0x10070000u, KRT_image_convert(in, out, KRT_RGB8, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_image_convert", 0x10070000u, "Unsupported or unrecognized output image format"));

    const uint32_t rgb = makeImage(KRT_RGB24, 2, 1);
    // The temporary vector lives until the end of this statement, long enough for the copy.
    std::memcpy(data(rgb), Bytes{255, 0, 0, 0, 0, 255}.data(), 6);
    ASSERT_EQ(0u, KRT_image_convert(rgb, out, KRT_YUV422, 0, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{76, 169, 29, 181}), Bytes(data(out), data(out) + 4));
}

// BGRX32 has a vector row of its own: whole vectors and the scalar tail (widths past a multiple of 16) give
// the BGR24 bytes, and the fourth byte of every pixel keeps what the buffer held.
TEST_F(Yuv, Bgrx32AgreesWithBgr24AndKeepsTheFourthByte)
{
    // A fixed seed gives the same bytes on each run. Bits 16 to 23 are used because the low bits
    // of such a generator repeat after short periods.
    uint32_t seed = 12345;
    // Width 2 is below one vector, 16 and 64 are whole multiples, and 38 is 2 * 16 + 6, which
    // leaves a tail.
    for (uint32_t w : {2u, 16u, 38u, 64u}) {
        const uint32_t h = 3;
        const uint32_t in = makeImage(KRT_YUV422, w, h);
        for (uint32_t i = 0; i < w * 2 * h; ++i) {
            seed = seed * 1103515245u + 12345u;
            data(in)[i] = uint8_t(seed >> 16);
        }
        const uint32_t bgr = KRT_image_create();
        ASSERT_EQ(0u, KRT_YUV422_to_BGR24(in, bgr, KRT_STRIP_PROCESS));
        EXPECT_EQ(0u, KRT_YUV422_to_BGR24(in, bgr, KRT_STRIP_RESET));
        // The fill value stands in the fourth byte of each pixel and must still be there after the
        // conversion.
        Bytes pixels(size_t(w) * 4 * h, 0xA5);
        const uint32_t out = KRT_image_create();
        KRT_image_set_parameter(out, KRT_PARAM_TYPE, KRT_BGRX32);
        KRT_image_set_parameter(out, KRT_PARAM_WIDTH, w);
        KRT_image_set_parameter(out, KRT_PARAM_HEIGHT, h);
        KRT_image_set_parameter(out, KRT_PARAM_STRIP_LINES, h);
        // Alignment 1 makes lines exactly w * 4 bytes long, which the size of pixels and the
        // indexing below rely on.
        KRT_image_set_parameter(out, KRT_PARAM_ALIGNMENT, 1);
        KRT_image_check(out);
        KRT_image_set_ptr(out, KRT_PTR_DATA, pixels.data());
        // Locked keeps the conversion on this buffer, and not owned keeps the image from freeing
        // memory that belongs to the vector.
        KRT_image_set_flags(out, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
        ASSERT_EQ(0u, KRT_YUV422_to_BGRX32(in, out, KRT_STRIP_PROCESS));
        // The BGR24 stride is read from the image, since its lines may be padded while the BGRX32
        // lines are packed.
        const uint32_t bgrLine = KRT_get_bytes_per_line(bgr);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = pixels.data() + (size_t(y) * w + x) * 4;
                const uint8_t* q = data(bgr) + size_t(y) * bgrLine + size_t(x) * 3;
                ASSERT_EQ(Bytes(q, q + 3), Bytes(p, p + 3)) << "width " << w << " pixel " << x << ", " << y;
                ASSERT_EQ(0xA5, p[3]) << "width " << w << " pixel " << x << ", " << y;
            }
        // The lock is lifted before the image is destroyed; the not-owned flag stays, so the
        // vector keeps its memory.
        KRT_image_set_flags(out, KRT_FLAG_LOCKED, 0);
        KRT_image_destroy(out);
    }
}

} // namespace
