// Image processing: zoom, replication, subsampling, binning, scaling, 3x3 filter, threshold, shading correction,
// histograms, averages and motion.
#include "krt_process.h"
#include "krt_test_support.h"

#include <memory>

using krttest::KrtTest;
using krttest::reported;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the tests pixel access by image handle. Test data and expected lines are written without
// padding, so grey and line translate between packed rows and the image's own line pitch.
class Processing : public KrtTest {
protected:
    // The bytes in v are packed: h rows of n bytes with no gaps, so v must hold at least h * n
    // bytes or the copy reads past its end. Any padding that align adds at the end of a line is
    // left as makeImage set it.
    uint32_t grey(uint32_t w, uint32_t h, const Bytes& v, uint32_t align = 1, uint32_t type = KRT_Y8)
    {
        const uint32_t img = makeImage(type, w, h, align);
        const uint32_t bpl = KRT_get_bytes_per_line(img);
        // Adding 1 before dividing lets a depth of 15 bits count as 2 bytes; depths of 8, 16 and
        // 24 still give 1, 2 and 3.
        const uint32_t n = w * ((KRT_get_depth(img) + 1) / 8);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(data(img) + y * bpl, v.data() + y * n, n);
        return img;
    }
    // Returns a copy without the line padding, so it can be compared directly with a literal and
    // stays valid when the image is later reused as an output. y must be a line that is held in
    // memory.
    Bytes line(uint32_t img, uint32_t y)
    {
        const uint32_t n = KRT_get_width(img) * ((KRT_get_depth(img) + 1) / 8);
        const uint8_t* p = data(img) + y * KRT_get_bytes_per_line(img);
        return Bytes(p, p + n);
    }
    // Stores the low byte first. The index counts samples from the start of the data and ignores
    // the line pitch, so it suits the one-line images used here.
    static void setWord(uint32_t img, uint32_t i, uint32_t v)
    {
        data(img)[2 * i] = uint8_t(v);
        data(img)[2 * i + 1] = uint8_t(v >> 8);
    }
    static uint32_t word(uint32_t img, uint32_t i) { return data(img)[2 * i] | (data(img)[2 * i + 1] << 8); }
};

TEST_F(Processing, ZoomTablesAndZoom)
{
    auto x = std::make_unique<tKRT_ZoomCoeffs>();
    auto y = std::make_unique<tKRT_ZoomCoeffs>();
    const tKRT_Roi roi{0, 0, 3, 3};
    // Going from 3 to 4 moves 0.75 of a source pixel per output pixel, at positions 0, 0.75, 1.5
    // and 2.25. The weight of the nearer left pixel is 1, 0.25, 0.5 and 0.75 of 32768, which gives
    // the four values expected in auiNear.
    ASSERT_EQ(0u, KRT_IP_bilinear_zoom_setup(&roi, 4, 4, x.get(), y.get()));
    EXPECT_EQ((std::vector<uint16_t>{32768, 8192, 16384, 24576}),
              std::vector<uint16_t>(x->auiNear, x->auiNear + 4));
    // Each entry is the move made after its output pixel: the source index runs 0, 0, 1, 2 and
    // ends at 3, so the entries add up to the roi width.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 1, 1}), std::vector<uint16_t>(x->auiAdvance, x->auiAdvance + 4));
    const tKRT_Roi wide{0, 0, 5, 3};
    // Only the width shrinks, 5 to 4, while the height still grows from 3 to 4; one shrinking axis
    // is enough for the refusal.
    EXPECT_EQ(0x10070000u, KRT_IP_bilinear_zoom_setup(&wide, 4, 4, x.get(), y.get()));
    EXPECT_TRUE(reported("KRT_IP_bilinear_zoom_setup", 0x10070000u, "Zooming out unsupported in this release"));

    // A 2x2 roi to 4x4: row 0 is p00, (p00 + p01) / 2, p01, (p01 + p02) / 2.
    const uint32_t in = grey(3, 3, {10, 20, 40, 50, 60, 70, 90, 100, 110});
    const uint32_t out = KRT_image_create();
    const tKRT_Roi r2{0, 0, 2, 2};
    // The tables were last used for other sizes, so they are cleared to keep those coefficients
    // out of this 2 to 4 zoom.
    std::memset(x.get(), 0, sizeof *x);
    std::memset(y.get(), 0, sizeof *y);
    ASSERT_EQ(0u, KRT_IP_bilinear_zoom(in, out, &r2, 4, 4, x.get(), y.get(), KRT_STRIP_PROCESS));
    // The 30 is (20 + 40) / 2: the last sample blends in the image column just right of the roi,
    // because the roi limits where sampling starts, not which neighbours may be read.
    EXPECT_EQ((Bytes{10, 15, 20, 30}), line(out, 0));
    // At the image's edge the last column and line repeat.
    const tKRT_Roi corner{1, 1, 2, 2};
    std::memset(x.get(), 0, sizeof *x);
    ASSERT_EQ(0u, KRT_IP_bilinear_zoom(in, out, &corner, 4, 4, x.get(), y.get(), KRT_STRIP_PROCESS));
    // The roi ends at the image's last column, so there is no pixel to the right of 70 and the
    // last sample blends 70 with itself.
    EXPECT_EQ((Bytes{60, 65, 70, 70}), line(out, 0));
    EXPECT_EQ(110, line(out, 3)[3]);
    // An equal size is an exact crop.
    const tKRT_Roi same{1, 0, 2, 2};
    std::memset(x.get(), 0, sizeof *x);
    ASSERT_EQ(0u, KRT_IP_bilinear_zoom(in, out, &same, 2, 2, x.get(), y.get(), KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{20, 40}), line(out, 0));
    // A roi outside the image and outputs too large are refused.
    const tKRT_Roi outside{2, 2, 3, 3};
    // The roi starts inside the 3x3 image but 2 + 3 = 5 passes its edge on both axes.
    EXPECT_EQ(0x10030000u, KRT_IP_bilinear_zoom(in, out, &outside, 6, 6, x.get(), y.get(), KRT_STRIP_PROCESS));
    EXPECT_EQ(0x10030000u, KRT_IP_bilinear_zoom_setup(&r2, 40000, 4, x.get(), y.get()));
}

// Covers the whole-number size changes. YUV422 needs the closest look, because a pair of pixels
// shares its chroma and replication must build new pairs instead of repeating bytes.
TEST_F(Processing, ReplicationSubsamplingBinning)
{
    const uint32_t in = grey(2, 1, {7, 9});
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_pixel_rep(in, out, 3, KRT_STRIP_PROCESS));
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ((Bytes{7, 7, 7, 9, 9, 9}), line(out, y));

    const uint32_t yuv = grey(4, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 1, KRT_YUV422);
    ASSERT_EQ(0u, KRT_IP_pixel_rep(yuv, out, 2, KRT_STRIP_PROCESS));
    // The bytes run Y, U, Y, V. Pixel 0 doubled becomes the pair 1 2 1 4 and pixel 1 becomes 3 2 3
    // 4, so both new pairs carry the U and V of the source pair.
    EXPECT_EQ((Bytes{1, 2, 1, 4, 3, 2, 3, 4, 5, 6, 5, 8, 7, 6, 7, 8}), line(out, 0));
    // An odd line ends in half a pair (Y2, U2): replicated within the line, with the V of the pair before it.
    const uint32_t odd = grey(3, 1, {10, 20, 30, 40, 50, 60}, 1, KRT_YUV422);
    ASSERT_EQ(0u, KRT_IP_pixel_rep(odd, out, 2, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{10, 20, 10, 40, 30, 20, 30, 40, 50, 60, 50, 40}), line(out, 0));
    // With an odd factor the copies of one pixel straddle pairs. Whether a copy carries U or V
    // follows its output position: even positions take U and odd ones V, so the first 30 comes
    // with 40 and the next with 20.
    ASSERT_EQ(0u, KRT_IP_pixel_rep(odd, out, 3, KRT_STRIP_PROCESS));
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ((Bytes{10, 20, 10, 40, 10, 20, 30, 40, 30, 20, 30, 40, 50, 60, 50, 40, 50, 60}),
                  line(out, y));
    // With no earlier pair to lend a V, the second copy gets 0x80, the neutral chroma value.
    const uint32_t single = grey(1, 1, {10, 20}, 1, KRT_YUV422);
    ASSERT_EQ(0u, KRT_IP_pixel_rep(single, out, 2, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{10, 20, 10, 0x80}), line(out, 0));

    const uint32_t wide = makeImage(KRT_Y8, 101, 4);
    ASSERT_EQ(0u, KRT_IP_subsample(wide, out, 2));
    EXPECT_EQ(50u, KRT_get_width(out));
    // 101 / 3 is 33, yet 32 is expected, while 101 / 2 = 50 is kept above: both expected widths
    // are even.
    ASSERT_EQ(0u, KRT_IP_subsample(wide, out, 3));
    EXPECT_EQ(32u, KRT_get_width(out));
    EXPECT_EQ(0x10070000u, KRT_IP_subsample(wide, out, 0));
    EXPECT_TRUE(reported("KRT_IP_subsample", 0x10070000u, "Unsupported sub-sampling factor"));

    const uint32_t g = grey(4, 2, {1, 3, 10, 20, 5, 7, 30, 41});
    // Each output pixel is the truncated mean of a 2x2 block: (1 + 3 + 5 + 7) / 4 = 4 and (10 + 20
    // + 30 + 41) / 4 = 25.25, giving 25.
    ASSERT_EQ(0u, KRT_IP_Subsample_by_Binning(g, out, 2));
    EXPECT_EQ((Bytes{4, 25}), line(out, 0));
    // On the same input, subsampling picks the top left pixel of each block and averages nothing.
    ASSERT_EQ(0u, KRT_IP_subsample(g, out, 2));
    EXPECT_EQ((Bytes{1, 10}), line(out, 0));
}

// Pins the rounding and the edge cases of scaling to exact bytes, so a change in the order of
// multiplying and truncating shows up here.
TEST_F(Processing, ScalingRules)
{
    // 4x2 lines (0, 64, 128, 255) to 8x2: x step 4096; the last sample repeats the line's last pixel.
    const uint32_t in = grey(4, 2, {0, 64, 128, 255, 0, 64, 128, 255});
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_scale(in, out, 8, 2, KRT_STRIP_PROCESS));
    // The two shares are cut before they are added. The last sample is half of 255 twice, 127 +
    // 127 = 254, and so falls below the pixel it repeats; the sixth is 64 + 127 = 191.
    EXPECT_EQ((Bytes{0, 32, 64, 96, 128, 191, 255, 254}), line(out, 0)); // each share truncated
    EXPECT_EQ(line(out, 0), line(out, 1));
    // Same size copies; output height 1 takes the first line; width 0 is refused.
    ASSERT_EQ(0u, KRT_IP_scale(in, out, 4, 2, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 64, 128, 255}), line(out, 0));
    const uint32_t two = grey(2, 2, {10, 10, 200, 200});
    // An average of the two lines would give 105; 10 shows that only the first line is used.
    ASSERT_EQ(0u, KRT_IP_scale(two, out, 2, 1, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{10, 10}), line(out, 0));
    EXPECT_EQ(0x10030000u, KRT_IP_scale(two, out, 0, 1, KRT_STRIP_PROCESS));
    const uint32_t hsi = makeImage(KRT_HSI, 2, 2);
    EXPECT_EQ(0x10070000u, KRT_IP_scale(hsi, out, 4, 4, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_IP_scale", 0x10070000u, "Supports RGB24 & Y8 only"));
}

// An image of one line scaled taller: every output line is that line scaled across (the vertical step is 0,
// the output height still the one asked for); a one-column image scaled wider: every output pixel of a line
// is that line's one pixel. Values that are multiples of 4 at weights of multiples of 64 leave the
// truncated shares exact.
TEST_F(Processing, OneLineOrOneColumnFillsEveryRequestedLine)
{
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t size[4]; // input width and height, output width and height
        Bytes samples;
        // Holds either one entry or exactly as many as the output height, since the check below
        // indexes it by output line.
        std::vector<Bytes> lines; // one: every output line
    };
    // The column case shows the vertical step: 3 lines to 5 gives (3 - 1) / (5 - 1) = half a line,
    // so the first and last lines are met exactly and the values rise by 50. Across, 4 pixels to 8
    // also step by a half, but as 4 / 8, which is why the last pixel repeats there.
    const Case cases[] = {
        {"one Y8 line", KRT_Y8, {4, 1, 8, 5}, {0, 64, 128, 255}, {{0, 32, 64, 96, 128, 191, 255, 254}}},
        {"one RGB24 line",
         KRT_RGB24,
         {2, 1, 4, 3},
         {0, 100, 200, 200, 100, 0},
         {{0, 100, 200, 100, 100, 100, 200, 100, 0, 200, 100, 0}}},
        {"one pixel", KRT_Y8, {1, 1, 4, 3}, {100}, {{100, 100, 100, 100}}},
        {"one column",
         KRT_Y8,
         {1, 3, 4, 5},
         {0, 100, 200},
         {{0, 0, 0, 0}, {50, 50, 50, 50}, {100, 100, 100, 100}, {150, 150, 150, 150}, {200, 200, 200, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t in = grey(c.size[0], c.size[1], c.samples, 1, c.type);
        const uint32_t out = KRT_image_create();
        ASSERT_EQ(0u, KRT_IP_scale(in, out, c.size[2], c.size[3], KRT_STRIP_PROCESS));
        EXPECT_EQ(c.size[2], KRT_get_width(out));
        EXPECT_EQ(c.size[3], KRT_get_height(out));
        // Stops the test here on a mismatch, since the loop below reads that many lines from the
        // output's memory.
        ASSERT_EQ(c.size[3], KRT_get_lines_this_strip(out));
        for (uint32_t y = 0; y < c.size[3]; ++y)
            EXPECT_EQ(c.lines.size() == 1 ? c.lines[0] : c.lines[y], line(out, y)) << "line " << y;
        KRT_image_destroy(out);
        KRT_image_destroy(in);
    }
}

// Runs a strip operation over an image in strips of `strip` lines and joins the output strips' lines.
template <class Op> Bytes inStrips(uint32_t whole, uint32_t strip, Op op, uint32_t& out)
{
    const uint32_t w = KRT_get_width(whole), h = KRT_get_height(whole), bpl = KRT_get_bytes_per_line(whole);
    const uint32_t type = KRT_image_get_parameter(whole, KRT_PARAM_TYPE);
    const uint32_t in = KRT_image_create();
    KRT_image_set_parameter(in, KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(in, KRT_PARAM_WIDTH, w);
    KRT_image_set_parameter(in, KRT_PARAM_HEIGHT, h);
    // Type, width and alignment are all copied so that the strip image has the same line pitch as
    // the source; the block copy below depends on that.
    KRT_image_set_parameter(in, KRT_PARAM_ALIGNMENT, KRT_image_get_parameter(whole, KRT_PARAM_ALIGNMENT));
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, strip);
    KRT_image_malloc_a_strip(in);
    out = KRT_image_create();
    Bytes joined;
    const uint8_t* src = static_cast<uint8_t*>(KRT_image_get_ptr(whole, KRT_PTR_DATA));
    for (uint32_t y = 0; y < h; y += strip) {
        KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, strip);
        // The last strip may be short: 30 lines in strips of 8 copy 8, 8, 8 and 6. The two lines
        // left over in the buffer are stale, so the operation has to work out the end from the
        // image height for the results to agree.
        std::memcpy(KRT_image_get_ptr(in, KRT_PTR_DATA), src + y * bpl, std::min(strip, h - y) * bpl);
        EXPECT_EQ(0u, op(in, out));
        // The count is read after each call because an output strip need not have as many lines as
        // the input strip, as when scaling or when a filter waits for the next line.
        const uint32_t lines = KRT_get_lines_this_strip(out);
        const uint32_t obpl = KRT_get_bytes_per_line(out);
        const uint32_t n = KRT_get_width(out) * ((KRT_get_depth(out) + 1) / 8);
        const uint8_t* o = static_cast<uint8_t*>(KRT_image_get_ptr(out, KRT_PTR_DATA));
        for (uint32_t k = 0; k < lines; ++k)
            joined.insert(joined.end(), o + k * obpl, o + k * obpl + n);
    }
    KRT_image_destroy(in);
    return joined;
}

// Runs each operation once with the whole image as one strip and once in strips of 8, and demands
// identical bytes. The filter needs lines from both sides of a strip boundary, and the two
// scalings cover shrinking and enlarging.
TEST_F(Processing, StripsGiveTheOneStripResult)
{
    const uint32_t w = 21, h = 30;
    // 21 RGB24 pixels take 63 bytes, so an alignment of 4 pads each line to 64 and the copying has
    // to respect the line pitch.
    const uint32_t img = makeImage(KRT_RGB24, w, h, 4);
    // The uneven pattern makes neighbouring lines differ, so a line lost, doubled or swapped at a
    // strip boundary changes the result.
    for (uint32_t i = 0; i < KRT_get_bytes_per_line(img) * h; ++i)
        data(img)[i] = uint8_t((i * 131 + 7) ^ (i >> 3));
    const tKRT_Kernel3x3 k{{1, 2, 1, 2, 4, 2, 1, 2, 1}};
    const std::function<uint32_t(uint32_t, uint32_t)> ops[] = {
        [&](uint32_t i, uint32_t o) { return KRT_IP_filter_3x3(i, o, &k, KRT_STRIP_PROCESS); },
        [&](uint32_t i, uint32_t o) { return KRT_IP_scale(i, o, 13, 17, KRT_STRIP_PROCESS); },
        [&](uint32_t i, uint32_t o) { return KRT_IP_scale(i, o, 40, 55, KRT_STRIP_PROCESS); },
    };
    for (const auto& op : ops) {
        uint32_t o1 = 0, o8 = 0;
        const Bytes one = inStrips(img, h, op, o1);
        const Bytes eight = inStrips(img, 8, op, o8);
        EXPECT_EQ(one, eight);
        // Equal results could both be short, so the total is checked as well; 13 x 17 must give
        // 663 bytes.
        EXPECT_EQ(KRT_get_height(o1) * KRT_get_width(o1) * 3, one.size());
        KRT_image_destroy(o1);
        KRT_image_destroy(o8);
    }
}

// A single bright pixel on black makes each filter result easy to follow: the centre becomes 9
// times the middle weight, divided by the sum of the weights.
TEST_F(Processing, FilterAndThreshold)
{
    const uint32_t in = grey(3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 0});
    const uint32_t out = KRT_image_create();
    const tKRT_Kernel3x3 mean{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    ASSERT_EQ(0u, KRT_IP_filter_3x3(in, out, &mean, KRT_STRIP_PROCESS));
    EXPECT_EQ(3u, KRT_get_lines_this_strip(out));
    // 9 / 9 = 1 in the centre. The pixels beside it stay 0 although the 9 is their neighbour,
    // because their 3x3 window would reach outside the image.
    EXPECT_EQ((Bytes{0, 1, 0}), line(out, 1));
    const tKRT_Kernel3x3 sharpen{{0, -1, 0, -1, 5, -1, 0, -1, 0}};
    // These weights sum to 5 - 4 = 1, so the centre is 9 * 5 = 45.
    ASSERT_EQ(0u, KRT_IP_filter_3x3(in, out, &sharpen, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 45, 0}), line(out, 1));
    // Weights summing to 0 divide by 1.
    const tKRT_Kernel3x3 edge{{-1, -1, -1, -1, 8, -1, -1, -1, -1}};
    ASSERT_EQ(0u, KRT_IP_filter_3x3(in, out, &edge, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 72, 0}), line(out, 1));

    const uint32_t t = grey(3, 1, {30, 120, 200});
    // The upper limit comes before the lower one. 30 is below 50 and turns 0, 120 lies between and
    // is kept, and 200 turns 255, so the upper limit itself counts as white.
    ASSERT_EQ(0u, KRT_IP_threshold_grayscale(t, out, 200, 50, KRT_STRIP_PROCESS));
    EXPECT_EQ((Bytes{0, 120, 255}), line(out, 0));
}

// Checks applying the correction first and then generating its references. A gain of 4096 stands
// for a factor of 1.
TEST_F(Processing, ShadingCorrection)
{
    const uint32_t in = makeImage(KRT_Y16, 4, 1, 2, 0, 16);
    const uint32_t offset = makeImage(KRT_Y16, 4, 1, 2, 0, 16);
    const uint32_t gain = makeImage(KRT_Y16, 4, 1, 2, 0, 16);
    // Each row is input, offset and gain. The result is (input - offset) * gain / 4096: 800 * 1 =
    // 800 and 800 * 2 = 1600. 150 - 200 is held at 0 instead of wrapping, and 60000 at nearly 16
    // times is held at 0xFFFF.
    const uint32_t v[4][3] = {{1000, 200, 4096}, {1000, 200, 8192}, {150, 200, 4096}, {60000, 0, 0xFFFF}};
    for (uint32_t i = 0; i < 4; ++i) {
        setWord(in, i, v[i][0]);
        setWord(offset, i, v[i][1]);
        setWord(gain, i, v[i][2]);
    }
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_ShadingCorrection(in, out, offset, gain));
    EXPECT_EQ(800u, word(out, 0));
    EXPECT_EQ(1600u, word(out, 1));
    EXPECT_EQ(0u, word(out, 2));
    EXPECT_EQ(0xFFFFu, word(out, 3));
    const uint32_t small = makeImage(KRT_Y16, 2, 1, 2, 0, 16);
    EXPECT_EQ(0x10070000u, KRT_IP_ShadingCorrection(in, out, small, gain));
    EXPECT_TRUE(reported("KRT_IP_ShadingCorrection", 0x10070000u, "Reference images must match the input"));

    const uint32_t black = makeImage(KRT_Y16, 3, 1, 2, 0, 16);
    const uint32_t white = makeImage(KRT_Y16, 3, 1, 2, 0, 16);
    // Each row is black and white. The gain stretches their difference to full scale: 65535 * 4096
    // / 8192 = 32767, or 0x7FFF. A difference of 1000 would need 268431, too large for 16 bits, so
    // it is held at 0xFFFF; white below black gets the same value.
    const uint32_t pairs[3][2] = {{1000, 9192}, {1000, 2000}, {500, 400}};
    for (uint32_t i = 0; i < 3; ++i) {
        setWord(black, i, pairs[i][0]);
        setWord(white, i, pairs[i][1]);
    }
    const uint32_t off = KRT_image_create(), g = KRT_image_create();
    ASSERT_EQ(0u, KRT_IP_ShadingCorrection_Generate(black, white, off, g));
    EXPECT_EQ(0x7FFFu, word(g, 0));
    EXPECT_EQ(0xFFFFu, word(g, 1));
    EXPECT_EQ(0xFFFFu, word(g, 2));
    // The generated offset is the black level itself, ready to be subtracted by the correction.
    EXPECT_EQ(1000u, word(off, 0));
}

// Uses images and counter tables small enough to work out by hand for generating, averaging,
// filtering and matching.
TEST_F(Processing, HistogramsAndAverages)
{
    const uint32_t img = grey(10, 10, Bytes(100, 10));
    tKRT_Histogram h{};
    ASSERT_EQ(0u, KRT_IP_histogram_generate(img, &h, KRT_STRIP_PROCESS));
    EXPECT_EQ(100u, h.auiCounters[10]);
    EXPECT_EQ(0u, h.auiCounters[872]);
    tKRT_Average a{};
    ASSERT_EQ(0u, KRT_IP_generate_averages(img, &a, KRT_STRIP_PROCESS));
    // Both low bytes are 0x0A, the level 10 that fills the image.
    EXPECT_EQ(0x00640A0Au, a.auiValues[0]);
    EXPECT_EQ(0u, a.auiValues[1]);
    EXPECT_EQ(100u, a.auiValues[2]);

    tKRT_Histogram s{};
    s.auiCounters[1] = 4, s.auiCounters[3] = 8;
    ASSERT_EQ(0u, KRT_IP_histogram_filter(&s, KRT_HIST_FILTER_ORDER0));
    // The values fit weights of 1, 2, 1 over 4: counter 1 is (0 + 2 * 4 + 0) / 4 = 2 and counter 2
    // is (4 + 0 + 8) / 4 = 3. The second sum uses the old 4, not the new 2, so filtering must not
    // feed on its own results. Counter 0 stays 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3}), std::vector<uint32_t>(s.auiCounters, s.auiCounters + 3));
    EXPECT_EQ(0x10070000u, KRT_IP_histogram_filter(&s, 901));

    // Y16 samples past 359 count in counter 359.
    const uint32_t y16 = makeImage(KRT_Y16, 2, 1, 2, 0, 16);
    setWord(y16, 0, 5000);
    setWord(y16, 1, 359);
    ASSERT_EQ(0u, KRT_IP_histogram_generate(y16, &h, KRT_STRIP_PROCESS));
    // Both samples land here: 359 by its own value and 5000 by being held at the top counter.
    EXPECT_EQ(2u, h.auiCounters[359]);

    // Match: itself 100, a flat histogram of the same total 0.
    tKRT_Histogram p{}, flat{};
    // Both tables add up to 512, as 128 * 4 and 256 * 2, so only the shape differs between them.
    for (uint32_t i = 0; i < 256; ++i) {
        p.auiCounters[360 + i] = i < 128 ? 4 : 0;
        flat.auiCounters[360 + i] = 2;
    }
    p.auiCounters[873] = 512;
    // Starts at a value that neither match expects, so a call that writes nothing cannot pass.
    uint32_t result = 7;
    ASSERT_EQ(0u, KRT_IP_histogram_match(&p, &p, 2, &result));
    EXPECT_EQ(100u, result);
    ASSERT_EQ(0u, KRT_IP_histogram_match(&p, &flat, 2, &result));
    EXPECT_EQ(0u, result);
    EXPECT_EQ(0x10030001u, KRT_IP_histogram_match(&p, &p, 4, &result));
}

// The order of the calls matters, since each result depends on what the earlier calls left behind
// as reference.
TEST_F(Processing, MotionAgainstItsReference)
{
    const uint32_t a = grey(8, 8, Bytes(64, 200));
    const uint32_t b = grey(8, 8, Bytes(64, 200));
    int32_t result = -1;
    // An argument of 0 in fourth place is refused. This call must not set up a reference, or the
    // next one would no longer report 100.
    EXPECT_EQ(0x10030000u, KRT_IP_motion_detect(a, b, 50, 0, &result));
    // Both images hold the same grey, yet 100 is expected: equal pixels in the second image do not
    // count as a reference until a call has succeeded.
    ASSERT_EQ(0u, KRT_IP_motion_detect(a, b, 50, 2, &result));
    EXPECT_EQ(100, result); // the first call has no reference
    ASSERT_EQ(0u, KRT_IP_motion_detect(a, b, 50, 2, &result));
    EXPECT_EQ(0, result);
    const uint32_t yuv = makeImage(KRT_YUV422, 8, 8);
    EXPECT_EQ(0x10070001u, KRT_IP_motion_detect(a, yuv, 50, 2, &result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(reported("KRT_IP_motion_detect", 0x10070001u, "Both images must be the same"));
}

} // namespace
