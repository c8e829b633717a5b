// The staged decoder: cjpeg's 4:2:0, 4:2:2 and grey streams decoded stage by stage, the planes judged
// against ffmpeg's own decoding of the same file (its 4:2:0 planes, not upsampled), the stages' intermediate
// images, and their refusals.
#include "jpeg_test_support.h"

#include <algorithm>
#include <cstdlib>

#ifndef KRT_FFMPEG
#define KRT_FFMPEG ""
#endif

namespace krttest {
namespace {

class JpegStages : public JpegTest {
protected:
    // A cjpeg file of a picture and the JPEG image read from it.
    uint32_t cjpeg(const Picture& p, const std::string& options)
    {
        writePnm(path(p.channels == 1 ? "in.pgm" : "in.ppm"), p);
        const auto r =
            runTool(std::string(KRT_CJPEG) + " -dct int " + options + " -outfile " + quoted(path("c.jpg")) +
                    " " + quoted(path(p.channels == 1 ? "in.pgm" : "in.ppm")));
        EXPECT_EQ(0, r.exitCode) << r.out;
        const uint32_t j = KRT_JPEG_image_create();
        KRT_image_set_infilename(j, path("c.jpg").c_str());
        EXPECT_EQ(0u, KRT_JPEG_file_read(j));
        return j;
    }
    // ffmpeg's decoding of the file as raw planes of the given pixel format.
    Bytes ffmpegPlanes(const std::string& format)
    {
        const std::string out = path("planes.raw");
        const auto r = runTool(std::string(KRT_FFMPEG) + " -v error -y -i " + quoted(path("c.jpg")) +
                               " -f rawvideo -pix_fmt " + format + " " + quoted(out));
        EXPECT_EQ(0, r.exitCode) << r.out;
        return readFile(out);
    }
    // Runs the four stages with images of our own; the raster.
    uint32_t staged(uint32_t j)
    {
        const uint32_t s1 = KRT_JPEG_image_create(), s2 = KRT_JPEG_image_create(), s3 = KRT_image_create();
        const uint32_t raster = KRT_image_create();
        EXPECT_EQ(0u, KRT_JPEG_decompress_1_strip(j, s1, s2, s3, raster));
        return raster;
    }
};

TEST_F(JpegStages, FourTwoZeroPlanesMatchFfmpeg)
{
    // 70 x 46: neither a whole number of 16 x 16 MCUs across nor down.
    const Picture p = magick("rose:", 70, 46, false);
    const uint32_t j = cjpeg(p, "-sample 2x2");
    ASSERT_EQ(uint32_t(KRT_JPEG_STAGE_106), KRT_image_get_parameter(j, KRT_PARAM_TYPE));
    const uint32_t raster = staged(j);
    EXPECT_EQ(uint32_t(KRT_YUV422), KRT_image_get_parameter(raster, KRT_PARAM_TYPE));
    EXPECT_EQ(80u, KRT_image_get_parameter(raster, KRT_PARAM_WIDTH));
    EXPECT_EQ(48u, KRT_image_get_parameter(raster, KRT_PARAM_HEIGHT));
    // ffmpeg's full-range 4:2:0 planes: Y 70 x 46, Cb and Cr 35 x 23.
    const Bytes planes = ffmpegPlanes("yuvj420p");
    ASSERT_EQ(size_t(70 * 46 + 2 * 35 * 23), planes.size());
    const uint8_t* y = planes.data();
    const uint8_t* cb = y + 70 * 46;
    const uint8_t* cr = cb + 35 * 23;
    const uint8_t* r = data(raster);
    const uint32_t bpl = KRT_get_bytes_per_line(raster);
    int worst = 0;
    for (uint32_t row = 0; row < 46; ++row)
        for (uint32_t x = 0; x < 70; ++x) {
            const uint8_t* pair = r + size_t(row) * bpl + (x / 2) * 4;
            worst = std::max(worst, std::abs(int(pair[(x % 2) * 2]) - y[row * 70 + x]));
            if (x % 2 == 0) {
                // Chroma row r serves lines 2r and 2r + 1.
                worst = std::max(worst, std::abs(int(pair[1]) - cb[(row / 2) * 35 + x / 2]));
                worst = std::max(worst, std::abs(int(pair[3]) - cr[(row / 2) * 35 + x / 2]));
            }
        }
    EXPECT_LE(worst, 3);
    // The one-pass decoder gives the same samples in the image's own size (70 + 70 mod 4 columns).
    const uint32_t whole = makeImage(KRT_YUV422, 4, 4);
    ASSERT_EQ(0u, KRT_JPEG_decompress(j, whole));
    const uint32_t wbpl = KRT_get_bytes_per_line(whole);
    for (uint32_t row = 0; row < 46; ++row)
        ASSERT_EQ(0, std::memcmp(data(whole) + size_t(row) * wbpl, r + size_t(row) * bpl, 72 * 2)) << row;
}

TEST_F(JpegStages, GreyAndFourTwoTwoStreamsAndTheIntermediateImages)
{
    struct Case {
        const char* options;
        bool grey;
        uint32_t blocks; // block-image type
        const char* format;
    } cases[] = {
        {"-grayscale", true, KRT_JPEG_STAGE_100, "gray"},
        {"-sample 2x1", false, KRT_JPEG_STAGE_101, "yuvj422p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Picture p = magick("logo:", 40, 24, false);
        const uint32_t j = cjpeg(p, c.options);
        const uint32_t s1 = KRT_JPEG_image_create(), s2 = KRT_JPEG_image_create(), s3 = KRT_image_create();
        const uint32_t raster = KRT_image_create();
        ASSERT_EQ(0u, KRT_Huffman_decode_1_strip(j, s1));
        EXPECT_EQ(c.blocks, KRT_image_get_parameter(s1, KRT_PARAM_TYPE));
        ASSERT_EQ(0u, KRT_JPEG_izz_1_strip(s1, s2));
        ASSERT_EQ(0u, KRT_JPEG_IDCT_1_strip(s2, s3));
        ASSERT_EQ(0u, KRT_JPEG_block_to_raster_1_strip(s3, raster));
        // Block one's DC: a difference after Huffman decoding, absolute after the reordering; the second
        // luminance block's DC is the sum of the first two differences.
        const auto* h = reinterpret_cast<const int32_t*>(data(s1));
        const auto* n = reinterpret_cast<const int32_t*>(data(s2));
        EXPECT_EQ(h[0], n[0]);
        EXPECT_EQ(h[0] + h[64], n[64]);
        // Samples of the transform stay inside -128..127.
        const auto* t = reinterpret_cast<const int32_t*>(data(s3));
        for (int i = 0; i < 64 * 4; ++i)
            ASSERT_TRUE(t[i] >= -128 && t[i] <= 127);
        const Bytes planes = ffmpegPlanes(c.format);
        const uint8_t* r = data(raster);
        const uint32_t bpl = KRT_get_bytes_per_line(raster);
        int worst = 0;
        for (uint32_t row = 0; row < 24; ++row)
            for (uint32_t x = 0; x < 40; ++x) {
                const int ours = c.grey ? r[row * bpl + x] : r[row * bpl + x * 2];
                worst = std::max(worst, std::abs(ours - planes[row * 40 + x]));
                if (!c.grey && x % 2 == 0) {
                    worst = std::max(
                        worst, std::abs(int(r[row * bpl + x * 2 + 1]) - planes[40 * 24 + row * 20 + x / 2]));
                    worst = std::max(worst, std::abs(int(r[row * bpl + x * 2 + 3]) -
                                                     planes[40 * 24 + 20 * 24 + row * 20 + x / 2]));
                }
            }
        EXPECT_LE(worst, 3);
    }
}

TEST_F(JpegStages, RefusalsOfTheStages)
{
    const uint32_t j = cjpeg(magick("rose:", 32, 32, false), "-sample 2x2");
    const uint32_t s1 = KRT_JPEG_image_create(), s2 = KRT_JPEG_image_create(), s3 = KRT_image_create();
    ASSERT_EQ(0u, KRT_Huffman_decode_1_strip(j, s1));
    // A 4:2:0 block image must be held in strips of whole 16-line MCUs.
    KRT_image_set_parameter(s1, KRT_PARAM_STRIP_LINES, 8);
    EXPECT_EQ(0x10070000u, KRT_JPEG_izz_1_strip(s1, s2));
    EXPECT_TRUE(reported("KRT_JPEG_izz_1_strip", 0x10070000u,
                         "For YUV 4:1:1 JPEG decoding, strip must be multiple of 16 lines"));
    // Raster images are no block images; plain images carry no quantisation tables.
    const uint32_t plain = makeImage(KRT_YUV422, 16, 16);
    EXPECT_EQ(0x10070000u, KRT_JPEG_IDCT_1_strip(plain, s3));
    EXPECT_TRUE(reported("KRT_JPEG_IDCT_1_strip", 0x10070000u, "Unsupported image format"));
    KRT_image_set_parameter(s1, KRT_PARAM_STRIP_LINES, 32);
    ASSERT_EQ(0u, KRT_JPEG_izz_1_strip(s1, s3)); // s3 is no JPEG image
    EXPECT_EQ(0x10040000u, KRT_JPEG_IDCT_1_strip(s3, s2));
    EXPECT_EQ(0x10040000u, KRT_Huffman_decode_1_strip(plain, s1));
    EXPECT_EQ(0x10040000u, KRT_JPEG_decompress_1_strip(j, s3, s2, s1, plain));
    // A scan cut short stops at the block it ends in, naming it.
    tKRT_Image* r = rec(j);
    r->psJpeg->uiDataLength = 40;
    reports().clear();
    EXPECT_EQ(0x100B0000u, KRT_Huffman_decode_1_strip(j, s1));
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ("KRT_Huffman_decode_1_strip", reports().back().routine);
    EXPECT_NE(std::string::npos, reports().back().message.find(": corrupt ")) << reports().back().message;
}

TEST_F(JpegStages, AllZeroAcGivesEqualSamples)
{
    // A grey block image of one block: DC only (natural order), transformed with the quality's table.
    const uint32_t blocks = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_set_Quality_factor(blocks, 16));
    ASSERT_EQ(0u, KRT_JPEG_make_Q_tables(blocks));
    KRT_image_set_parameter(blocks, KRT_PARAM_TYPE, KRT_JPEG_STAGE_100);
    KRT_image_set_parameter(blocks, KRT_PARAM_WIDTH, 8);
    KRT_image_set_parameter(blocks, KRT_PARAM_HEIGHT, 8);
    KRT_image_set_parameter(blocks, KRT_PARAM_STRIP_LINES, 8);
    ASSERT_EQ(0u, KRT_image_malloc_a_strip(blocks));
    auto* c = reinterpret_cast<int32_t*>(data(blocks));
    std::fill(c, c + 64, 0);
    c[0] = 40;
    const uint32_t out = KRT_image_create();
    ASSERT_EQ(0u, KRT_JPEG_IDCT_1_strip(blocks, out));
    const auto* s = reinterpret_cast<const int32_t*>(data(out));
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(s[0], s[i]);
    EXPECT_NE(0, s[0]);
}

TEST_F(JpegStages, PaddingAnOddYuvLineCompletesItsLastPairWithinTheLine)
{
    // An odd YUV 4:2:2 line ends in half a pair (Y, U). The padding completes it with that luminance and
    // the V of the pair before (neutral when there is none) and repeats the completed pair; the lines
    // below are copies of the last one. Nothing is read past the source line.
    for (const uint32_t width : {1u, 5u, 17u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const uint32_t height = 3, lineBytes = 2 * width;
        const uint32_t src = makeImage(KRT_YUV422, width, height);
        ASSERT_EQ(lineBytes, KRT_image_get_parameter(src, KRT_PARAM_BYTES_PER_LINE));
        for (uint32_t i = 0; i < lineBytes * height; ++i)
            data(src)[i] = uint8_t(i + 1);
        const uint32_t pad = KRT_image_create();
        ASSERT_EQ(0u, KRT_image_copy_parameters(src, pad));
        ASSERT_EQ(0u, KRT_pad_to_MCU_1_strip(src, pad));
        const uint32_t padWidth = KRT_get_width(pad),
                       padLine = KRT_image_get_parameter(pad, KRT_PARAM_BYTES_PER_LINE);
        ASSERT_EQ((width + 15) / 16 * 16, padWidth);
        ASSERT_EQ(8u, KRT_get_height(pad));
        for (uint32_t y = 0; y < 8; ++y) {
            const uint8_t* in = data(src) + std::min(y, height - 1) * lineBytes;
            const uint8_t* out = data(pad) + y * padLine;
            const uint8_t pair[4] = {in[lineBytes - 2], in[lineBytes - 1], in[lineBytes - 2],
                                     width > 1 ? in[lineBytes - 3] : uint8_t(0x80)};
            std::vector<uint8_t> expected(in, in + lineBytes - 2);
            for (uint32_t x = lineBytes - 2; x < 2 * padWidth; ++x)
                expected.push_back(pair[(x - (lineBytes - 2)) % 4]);
            EXPECT_EQ(expected, std::vector<uint8_t>(out, out + 2 * padWidth)) << "line " << y;
        }
    }
}

} // namespace
} // namespace krttest
