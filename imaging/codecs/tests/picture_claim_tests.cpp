// What an image claims to hold once a call has put a picture into it, described it anew or refused: a BMP,
// TIFF or EPS read over an image that held JPEG data, a TIFF read failing part-way over a caller's buffer
// that held a JPEG stream, operations' outputs set up over a JPEG, a refused compress (colour map included),
// a one-pixel YUV 4:2:2 picture written, the compressed-data writers refusing an image that claims no data,
// JPEG reads of a cut stream refused with the earlier picture kept, a parameter copy handing on no compressed
// length and the consumers of compressed data refusing an image that claims none; files and recordings judged
// by djpeg, ffprobe and ffmpeg.
#include "jpeg_test_support.h"
#include "krt_bayer.h"
#include "krt_convert.h"
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_stream.h"
#include "vh_testing.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include <unistd.h>

#ifndef KRT_FFPROBE
#define KRT_FFPROBE ""
#endif
#ifndef KRT_FFMPEG
#define KRT_FFMPEG ""
#endif

using namespace krttest;

namespace {

class PictureClaims : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-claims"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // An RGB24 picture of the given size, of noise (which LZW codes hardly shorten).
    static uint32_t picture(uint32_t width, uint32_t height, uint32_t seed)
    {
        const uint32_t h = makeImage(KRT_RGB24, width, height);
        for (uint32_t i = 0; i < width * height * 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            data(h)[i] = uint8_t(seed >> 16);
        }
        return h;
    }

    void write(uint32_t image, const std::string& file, uint32_t format, bool lzw = false)
    {
        KRT_image_set_outfilename(image, file.c_str());
        KRT_Image_FlagsSet(image, KRT_FLAG_LZW, lzw ? 1 : 0);
        ASSERT_EQ(0u, KRT_Image_FileWrite(image, format)) << file;
    }

    static uint32_t read(uint32_t image, const std::string& file)
    {
        KRT_image_set_infilename(image, file.c_str());
        return KRT_Image_FileRead(image);
    }

    // djpeg's view of a file: "<width> <height>" of the picture it decodes, or its complaint.
    static std::string djpegSize(const std::string& file)
    {
        const auto r = runTool(std::string(KRT_DJPEG) + " -pnm " + quoted(file) + " | head -c 20");
        std::istringstream header(r.out);
        std::string magic, width, height;
        header >> magic >> width >> height;
        return magic == "P6" || magic == "P5" ? width + " " + height : r.out;
    }

    // A movie of one frame of the image, recorded at the given size: ffprobe's "<width>,<height>,<frames>" of
    // it, or its complaint.
    std::string recordOneFrame(uint32_t image, uint32_t width, uint32_t height, const std::string& avi)
    {
        uint32_t stream = 0;
        if (KRT_Stream_Create(&stream) != 0)
            return "no stream";
        KRT_Stream_ParameterSet(stream, KRT_PARAM_WIDTH, width);
        KRT_Stream_ParameterSet(stream, KRT_PARAM_HEIGHT, height);
        KRT_Stream_ParameterSet(stream, KRT_STREAM_PARAM_RATE, 25);
        KRT_Stream_FilenameSet(stream, KRT_STREAM_NAME_OUTPUT, avi.c_str());
        EXPECT_EQ(0u, KRT_Stream_OpenForOutput(stream));
        EXPECT_EQ(0u, KRT_Stream_FileWrite(stream, image));
        EXPECT_EQ(0u, KRT_Stream_Close(stream));
        KRT_Stream_Destroy(stream);
        const auto probe = runTool(std::string(KRT_FFPROBE) +
                                   " -v error -select_streams v:0 -count_frames -show_entries "
                                   "stream=width,height,nb_read_frames -of csv=p=0 " +
                                   quoted(avi));
        return probe.out;
    }
};

// An image that held a JPEG (in a caller's buffer or one of the library's) reads a BMP, TIFF or EPS file: it
// holds that picture and no JPEG data. A JPEG written of it, a copy and a recorded frame all show the new
// picture.
TEST_F(PictureClaims, ReadOverAJpegLeavesNoJpegBehind)
{
    const uint32_t first = picture(32, 16, 1), second = picture(24, 8, 2);
    write(first, path("first.jpg"), KRT_FILE_JPEG);
    const struct {
        const char* file;
        uint32_t format;
        bool lzw;
    } kinds[] = {{"second.bmp", KRT_FILE_BMP, false},
                 {"second.tif", KRT_FILE_TIFF, false},
                 {"second_lzw.tif", KRT_FILE_TIFF, true},
                 {"second.eps", KRT_FILE_EPS, false}};
    for (const auto& kind : kinds)
        write(second, path(kind.file), kind.format, kind.lzw);

    std::vector<uint8_t> callers(64 * 1024);
    for (const auto& kind : kinds)
        for (const bool callersBuffer : {true, false}) {
            SCOPED_TRACE(std::string(kind.file) +
                         (callersBuffer ? " over a caller's buffer" : " over the library's"));
            uint32_t h = 0;
            ASSERT_EQ(0u, callersBuffer ? KRT_Image_Create(&h, uint32_t(callers.size()), callers.data())
                                        : KRT_Image_Create(&h, uint32_t(callers.size()), nullptr));
            ASSERT_EQ(0u, read(h, path("first.jpg")));
            ASSERT_EQ(1u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
            ASSERT_EQ(0u, read(h, path(kind.file)));
            EXPECT_EQ(0u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
            EXPECT_EQ(0u, rec(h)->psJpeg->uiDataLength);
            EXPECT_EQ(24u, KRT_get_width(h));
            EXPECT_EQ(8u, KRT_get_height(h));

            // A JPEG file of the image is the BMP's picture, compressed now.
            const std::string jpg = path("again.jpg");
            KRT_image_set_outfilename(h, jpg.c_str());
            EXPECT_EQ(0u, KRT_Image_FileWrite(h, KRT_FILE_JPEG));
            EXPECT_EQ("24 8", djpegSize(jpg));

            // A copy copies the pixels.
            uint32_t copy = 0;
            ASSERT_EQ(0u, KRT_Image_Create(&copy, 0, nullptr));
            ASSERT_EQ(0u, KRT_IP_Image_Copy(h, copy));
            EXPECT_EQ(0u, KRT_Image_FlagsGet(copy, KRT_FLAG_JPEG));
            ASSERT_EQ(24u, KRT_get_width(copy));
            ASSERT_EQ(8u, KRT_get_height(copy));
            for (uint32_t y = 0; y < 8; ++y)
                EXPECT_EQ(0, std::memcmp(data(h) + y * rec(h)->uiBytesPerLine,
                                         data(copy) + y * rec(copy)->uiBytesPerLine, 24 * 3))
                    << "line " << y;

            // A recorded frame is the new picture, whole.
            EXPECT_EQ("24,8,1\n", recordOneFrame(h, 24, 8, path("frame.avi")));

            KRT_image_destroy(copy);
            KRT_image_destroy(h);
        }
}

// A TIFF read that fails part-way through its LZW codes into a caller's buffer that held the image's JPEG
// stream has written over that stream: the image keeps its description but claims no JPEG data.
TEST_F(PictureClaims, ReadFailingPartWayOverAJpegStreamEndsTheClaim)
{
    const uint32_t first = picture(32, 16, 1), second = picture(64, 64, 3);
    write(first, path("first.jpg"), KRT_FILE_JPEG);
    write(second, path("second.tif"), KRT_FILE_TIFF, true);
    // The codes' second half becomes codes the decoder cannot follow: the first lines are written before.
    Bytes tiff = readFile(path("second.tif"));
    ASSERT_GT(tiff.size(), 4000u);
    for (size_t i = tiff.size() / 2; i < tiff.size() / 2 + 600; ++i)
        tiff[i] = 0xFF;
    writeFile(path("damaged.tif"), tiff);

    std::vector<uint8_t> callers(64 * 1024);
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&h, uint32_t(callers.size()), callers.data()));
    ASSERT_EQ(0u, read(h, path("first.jpg")));
    ASSERT_EQ(1u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
    const Bytes stream(callers.begin(), callers.begin() + rec(h)->psJpeg->uiDataLength);
    ASSERT_NE(0u, read(h, path("damaged.tif")));
    ASSERT_NE(stream, Bytes(callers.begin(), callers.begin() + stream.size())) << "the read wrote nothing";
    EXPECT_EQ(0u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
    EXPECT_EQ(0u, rec(h)->psJpeg->uiDataLength);
    EXPECT_EQ(32u, KRT_get_width(h)); // described as before the read
    EXPECT_EQ(16u, KRT_get_height(h));
    // What a JPEG written of it holds is its pixels as they now are, compressed.
    const std::string jpg = path("after.jpg");
    KRT_image_set_outfilename(h, jpg.c_str());
    EXPECT_EQ(0u, KRT_Image_FileWrite(h, KRT_FILE_JPEG));
    EXPECT_EQ("32 16", djpegSize(jpg));
    KRT_image_destroy(h);
}

// A call that writes pixels where they lie (drawing, a pixel or image operation, a colour matrix, an insert,
// a test pattern) on a handle-style image whose own buffer (a caller's or the library's) holds its JPEG
// stream writes over the stream: the image claims it no more, and a JPEG written of it is of its pixels as
// written.
TEST_F(PictureClaims, WritingPixelsOverAJpegStreamEndsTheClaim)
{
    const uint32_t first = picture(32, 16, 1);
    write(first, path("first.jpg"), KRT_FILE_JPEG);
    const uint32_t other = makeImage(KRT_BGRX32, 16, 16);
    std::memset(data(other), 0x5A, 16 * 16 * 4);
    const uint32_t insert = makeImage(KRT_BGRX32, 4, 4);
    std::memset(data(insert), 0xA5, 4 * 4 * 4);
    const KRT_MATRIX3x3 matrix{{0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}};
    const struct {
        const char* name;
        uint32_t type, width; // what the pixel buffer is described as holding (16 lines)
        std::function<uint32_t(uint32_t)> call;
    } calls[] = {
        {"line", KRT_RGB24, 32, [](uint32_t h) { return KRT_DrawLine(h, 0, 0, 0, 15, 1, 0, 0); }},
        {"colour matrix", KRT_BGRX32, 16,
         [&](uint32_t h) { return KRT_IP_ImageOperation_Matrix3x3(h, &matrix, 0); }},
        {"pixel operation", KRT_BGRX32, 16,
         [](uint32_t h) { return KRT_IP_PixelOperation(h, KRT_IP_OP_XOR, 0xFF); }},
        {"image operation", KRT_BGRX32, 16,
         [&](uint32_t h) { return KRT_IP_ImageOperation(h, other, KRT_IP_OP_XOR); }},
        {"insert", KRT_BGRX32, 16, [&](uint32_t h) { return KRT_IP_image_insert(h, insert, 1, 1); }},
        {"test pattern", KRT_BGRX32, 16, [](uint32_t h) { return KRT_test_pattern(h, KRT_STRIP_PROCESS); }},
    };
    std::vector<uint8_t> callers(64 * 1024);
    for (const auto& c : calls)
        for (const bool callersBuffer : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (callersBuffer ? ", caller's buffer" : ", library's buffer"));
            uint32_t h = 0;
            ASSERT_EQ(0u, callersBuffer ? KRT_Image_Create(&h, uint32_t(callers.size()), callers.data())
                                        : KRT_Image_Create(&h, uint32_t(callers.size()), nullptr));
            ASSERT_EQ(0u, read(h, path("first.jpg")));
            ASSERT_EQ(1u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
            ASSERT_EQ(rec(h)->pData, rec(h)->psJpeg->pData);
            KRT_image_set_parameter(h, KRT_PARAM_TYPE, c.type);
            KRT_image_set_parameter(h, KRT_PARAM_WIDTH, c.width);
            ASSERT_EQ(0u, KRT_image_check(h));
            ASSERT_EQ(0u, c.call(h));
            EXPECT_EQ(0u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
            EXPECT_EQ(0u, rec(h)->psJpeg->uiDataLength);
            const std::string jpg = path("written.jpg");
            KRT_image_set_outfilename(h, jpg.c_str());
            EXPECT_EQ(0u, KRT_Image_FileWrite(h, KRT_FILE_JPEG));
            EXPECT_EQ(std::to_string(c.width) + " 16", djpegSize(jpg));
            KRT_image_destroy(h);
        }
}

// A compress refused for the room of its output's buffer leaves the output as it was: description and colour
// map.
TEST_F(PictureClaims, RefusedCompressKeepsTheOutputsColourMap)
{
    const uint32_t input = makeImage(KRT_Y8, 16, 8);
    for (uint32_t i = 0; i < 16 * 8; ++i)
        data(input)[i] = uint8_t(i * 37);
    for (uint32_t i = 0; i < KRT_CMAP_ENTRIES; ++i)
        KRT_cmap_set_RGB_colour(input, i, i, 255 - i, i / 2);
    KRT_image_set_parameter(input, KRT_PARAM_CMAP_SIZE, KRT_CMAP_ENTRIES);

    const uint32_t output = KRT_JPEG_image_create();
    ASSERT_LT(output, 0x10000u);
    std::vector<uint8_t> small(24);
    KRT_image_set_parameter(output, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(output, KRT_PARAM_WIDTH, 8);
    KRT_image_set_parameter(output, KRT_PARAM_HEIGHT, 3);
    KRT_image_set_parameter(output, KRT_PARAM_STRIP_LINES, 3);
    ASSERT_EQ(0u, KRT_image_check(output));
    KRT_image_set_ptr(output, KRT_PTR_DATA, small.data());
    KRT_image_set_ptr(output, KRT_PTR_JPEG_DATA, small.data());
    KRT_image_set_flags(output, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    const Bytes cmap(rec(output)->pCmap, rec(output)->pCmap + 4 * KRT_CMAP_ENTRIES);
    const tKRT_Image before = *rec(output);

    EXPECT_EQ(0x10060000u, KRT_JPEG_compress(input, output));
    EXPECT_EQ(cmap, Bytes(rec(output)->pCmap, rec(output)->pCmap + 4 * KRT_CMAP_ENTRIES));
    EXPECT_EQ(before.uiCmapSize, rec(output)->uiCmapSize);
    EXPECT_EQ(before.uiType, rec(output)->uiType);
    EXPECT_EQ(before.uiWidth, rec(output)->uiWidth);
    EXPECT_EQ(before.uiFlags, rec(output)->uiFlags);
    KRT_image_set_ptr(output, KRT_PTR_DATA, nullptr);
    KRT_image_set_ptr(output, KRT_PTR_JPEG_DATA, nullptr);
    KRT_image_destroy(output);
}

// A compress refused for the room of its output's buffer, after describing the output for its scan, leaves
// the claim the output held whole: flag, length and bytes, which still decode to the picture described.
TEST_F(PictureClaims, RefusedCompressKeepsTheOutputsClaim)
{
    const uint32_t plain = makeImage(KRT_Y8, 16, 8);
    std::memset(data(plain), 0x80, 16 * 8);
    // Noise at the highest quality takes more than the room a caller's buffer of unknown size is taken to
    // have (the picture's bytes and 10,000).
    const uint32_t noise = makeImage(KRT_Y8, 512, 256);
    uint32_t seed = 7;
    for (uint32_t i = 0; i < 512 * 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        data(noise)[i] = uint8_t(seed >> 16);
    }
    const uint32_t output = KRT_JPEG_image_create();
    ASSERT_LT(output, 0x10000u);
    KRT_JPEG_set_Quality_factor(output, 400);
    std::vector<uint8_t> room(512 * 256 + 10000 + 16);
    KRT_image_set_ptr(output, KRT_PTR_JPEG_DATA, room.data());
    KRT_image_set_flags(output, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    ASSERT_EQ(0u, KRT_JPEG_compress(plain, output));
    ASSERT_EQ(1u, KRT_Image_FlagsGet(output, KRT_FLAG_JPEG));
    const uint32_t length = rec(output)->psJpeg->uiDataLength;
    ASSERT_NE(0u, length);
    const Bytes bytes(room.begin(), room.begin() + length);

    EXPECT_EQ(0x10060000u, KRT_JPEG_compress(noise, output));
    EXPECT_EQ(1u, KRT_Image_FlagsGet(output, KRT_FLAG_JPEG));
    EXPECT_EQ(length, rec(output)->psJpeg->uiDataLength);
    EXPECT_EQ(bytes, Bytes(room.begin(), room.begin() + length));
    EXPECT_EQ(16u, KRT_get_width(output));
    const uint32_t decoded = makeImage(KRT_Y8, 1, 1);
    ASSERT_EQ(0u, KRT_JPEG_decompress(output, decoded));
    EXPECT_EQ(16u, KRT_get_width(decoded));
    EXPECT_EQ(8u, KRT_get_height(decoded));
    EXPECT_EQ(0x80, data(decoded)[0]);
    KRT_image_set_ptr(output, KRT_PTR_JPEG_DATA, nullptr);
    KRT_image_destroy(output);
}

// An image that holds a JPEG and is described anew by a call (an operation's output set up without a strip,
// the parameters of another image copied onto it) no longer claims the JPEG: it is described as another
// picture. Whether the input claims compressed data of its own (here by its caller's word) is no output's
// claim.
TEST_F(PictureClaims, DescribedAnewOverAJpegClaimsItNoMore)
{
    const uint32_t first = picture(32, 16, 1);
    write(first, path("first.jpg"), KRT_FILE_JPEG);
    const uint32_t input = picture(24, 8, 2);
    // A picture described as the JPEG's own (YUV 4:2:2, 32x16): an output described as it keeps its size.
    const uint32_t alike = makeImage(KRT_YUV422, 32, 16);
    std::memset(data(alike), 0x40, 32 * 16 * 2);
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t in, uint32_t out)> call;
        uint32_t width, height;
    } calls[] = {
        {"pixel_rep set up", [](uint32_t in, uint32_t out) { return KRT_IP_pixel_rep(in, out, 2, 1); }, 48,
         16},
        {"scale set up", [](uint32_t in, uint32_t out) { return KRT_IP_scale(in, out, 12, 4, 1); }, 12, 4},
        {"convert_to_RGB15 set up",
         [](uint32_t in, uint32_t out) { return KRT_convert_to_RGB15(in, out, 1); }, 24, 8},
        {"copy_parameters", [](uint32_t in, uint32_t out) { return KRT_image_copy_parameters(in, out); }, 24,
         8},
        {"copy_parameters of the same size",
         [&](uint32_t, uint32_t out) { return KRT_image_copy_parameters(alike, out); }, 32, 16},
        {"mirror of the same size",
         [&](uint32_t, uint32_t out) { return KRT_IP_mirror_image(alike, out, 1); }, 32, 16},
        {"pixel_rep of the same size",
         [&](uint32_t, uint32_t out) { return KRT_IP_pixel_rep(alike, out, 1, 1); }, 32, 16},
    };
    for (const bool inputFlagged : {false, true})
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.name) + (inputFlagged ? ", input flagged JPEG" : ""));
            KRT_image_set_flags(input, KRT_FLAG_JPEG, inputFlagged ? 1 : 0);
            uint32_t h = 0;
            ASSERT_EQ(0u, KRT_Image_Create(&h, 0, nullptr));
            ASSERT_EQ(0u, read(h, path("first.jpg")));
            ASSERT_EQ(1u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG));
            ASSERT_EQ(0u, c.call(input, h));
            EXPECT_EQ(c.width, KRT_get_width(h));
            EXPECT_EQ(c.height, KRT_get_height(h));
            EXPECT_EQ(0u, KRT_Image_FlagsGet(h, KRT_FLAG_JPEG)) << "the image still claims compressed data";
            EXPECT_EQ(0u, rec(h)->psJpeg->uiDataLength) << "the compressed data are still the image's";
            // A copy of it holds no compressed data either.
            uint32_t copy = 0;
            ASSERT_EQ(0u, KRT_Image_Create(&copy, 0, nullptr));
            KRT_IP_Image_Copy(h, copy);
            EXPECT_EQ(0u, KRT_Image_FlagsGet(copy, KRT_FLAG_JPEG));
            KRT_image_destroy(copy);
            KRT_image_destroy(h);
        }
    KRT_image_set_flags(input, KRT_FLAG_JPEG, 0);
}

// A picture of one YUV 4:2:2 pixel (luminance and U, no V of its own) is written whole: the JPEG file and the
// recorded frame decode to one pixel of that colour (V neutral), and a raw movie keeps its two bytes.
TEST_F(PictureClaims, OnePixelYuv422IsWrittenWhole)
{
    const uint32_t h = makeImage(KRT_YUV422, 1, 1);
    data(h)[0] = 0x80; // Y
    data(h)[1] = 0x70; // U
    // Y 128, Cb 112, Cr 128: R 128, G 128 + 0.344 * 16, B 128 - 1.772 * 16.
    const int expected[3] = {128, 134, 100};

    const std::string jpg = path("one.jpg");
    write(h, jpg, KRT_FILE_JPEG);
    const auto pixel =
        runTool(std::string(KRT_DJPEG) + " -pnm " + quoted(jpg) + " | tail -c 3 | od -An -tu1");
    EXPECT_EQ("1 1", djpegSize(jpg));
    {
        std::istringstream values(pixel.out);
        for (int c = 0; c < 3; ++c) {
            int v = -1;
            values >> v;
            EXPECT_NEAR(expected[c], v, 1) << "channel " << c << " of " << pixel.out;
        }
    }

    const std::string avi = path("one.avi");
    EXPECT_EQ("1,1,1\n", recordOneFrame(h, 1, 1, avi));
    const auto frame = runTool(std::string(KRT_FFMPEG) + " -v error -i " + quoted(avi) +
                               " -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    std::istringstream values(frame.out);
    for (int c = 0; c < 3; ++c) {
        int v = -1;
        values >> v;
        EXPECT_NEAR(expected[c], v, 2) << "channel " << c << " of " << frame.out;
    }

    const std::string mraw = path("one.mraw");
    uint32_t m = 0;
    ASSERT_EQ(0u, KRT_MRAW_Create(&m, mraw.c_str()));
    ASSERT_EQ(0u, KRT_MRAW_ImageWrite(m, h));
    ASSERT_EQ(0u, KRT_MRAW_Close(m));
    const uint32_t back = makeImage(KRT_Y8, 4, 4);
    ASSERT_EQ(0u, KRT_MRAW_Open(&m, mraw.c_str()));
    ASSERT_EQ(0u, KRT_MRAW_ImageRead(m, back, 0));
    KRT_MRAW_Close(m);
    EXPECT_EQ(uint32_t(KRT_YUV422), rec(back)->uiType);
    EXPECT_EQ(1u, KRT_get_width(back));
    EXPECT_EQ(1u, KRT_get_height(back));
    EXPECT_EQ(0x80, data(back)[0]);
    EXPECT_EQ(0x70, data(back)[1]);
}

// The writers of compressed data write only data an image claims: a JPEG image whose claim a new description
// ended (its buffer kept, its length 0), or one never compressed, is refused before a file is made or a byte
// written; a compressed one is written whole. Outputs judged by djpeg.
TEST_F(PictureClaims, CompressedDataWritersRefuseAnImageHoldingNone)
{
    const uint32_t source = picture(32, 16, 4), other = picture(24, 8, 5);
    enum class Held { describedAnew, neverCompressed, compressed };
    const auto jpegImage = [&](Held held) {
        const uint32_t j = KRT_JPEG_image_create();
        if (held != Held::neverCompressed) {
            EXPECT_EQ(0u, KRT_JPEG_compress(source, j));
        }
        if (held == Held::describedAnew) {
            EXPECT_EQ(0u, KRT_image_copy_parameters(other, j));
            EXPECT_NE(nullptr, rec(j)->psJpeg->pData) << "the compressed-data buffer stays the image's";
        }
        return j;
    };
    static constexpr uint8_t kUntouched = 0xA5;
    // Each writer writes the image to a file of the name given; its status, and for a refusal whether the
    // output is as it was.
    struct Writer {
        const char* name;
        std::function<uint32_t(uint32_t, const std::string&, bool&)> write;
    };
    const Writer writers[] = {
        {"KRT_JPEG_file_write",
         [&](uint32_t j, const std::string& file, bool& untouched) {
             KRT_image_set_outfilename(j, file.c_str());
             const uint32_t st = KRT_JPEG_file_write(j);
             untouched = access(file.c_str(), F_OK) != 0;
             return st;
         }},
        {"KRT_JPEG_buffer_write",
         [&](uint32_t j, const std::string& file, bool& untouched) {
             std::vector<uint8_t> out(64 * 1024, kUntouched);
             uint32_t length = 12345;
             const uint32_t st = KRT_JPEG_buffer_write(j, out.data(), &length);
             untouched = length == 12345 &&
                         std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kUntouched; });
             if (st == 0 && length <= out.size())
                 writeFile(file, Bytes(out.begin(), out.begin() + length));
             return st;
         }},
        {"KRT_MJPEG_ImageWrite",
         [&](uint32_t j, const std::string& file, bool& untouched) {
             uint32_t movie = 0;
             EXPECT_EQ(0u, KRT_MJPEG_Create(&movie, file.c_str(), 0, 0));
             const size_t before = readFile(file).size();
             const uint32_t st = KRT_MJPEG_ImageWrite(movie, j);
             untouched = readFile(file).size() == before;
             tKRT_MjpegInfo info;
             KRT_MJPEG_GetInfo(movie, &info);
             untouched = untouched && info.uiNumFrames == 0;
             EXPECT_EQ(0u, KRT_MJPEG_Close(movie));
             return st;
         }},
    };
    const struct {
        const char* name;
        Held held;
    } images[] = {{"after KRT_image_copy_parameters", Held::describedAnew},
                  {"never compressed", Held::neverCompressed},
                  {"compressed", Held::compressed}};
    int n = 0;
    for (const auto& writer : writers)
        for (const auto& image : images) {
            SCOPED_TRACE(std::string(writer.name) + ", image " + image.name);
            const uint32_t j = jpegImage(image.held);
            const std::string file = path("out" + std::to_string(n++) + ".jpg");
            reports().clear();
            bool untouched = false;
            const uint32_t st = writer.write(j, file, untouched);
            if (image.held == Held::compressed) {
                EXPECT_EQ(0u, st);
                EXPECT_EQ("32 16", djpegSize(file));
            } else {
                EXPECT_EQ(0x10040000u, st);
                EXPECT_TRUE(reported(writer.name, st, "Image holds no JPEG data"));
                EXPECT_TRUE(untouched) << "the refused writer wrote";
            }
            KRT_image_destroy(j);
        }
}

// A JPEG stream cut anywhere (at a segment boundary, inside the scan, before its end marker) is no picture:
// every reader refuses it, and the image keeps the picture, claim and bytes it held. A JPEG written of it
// afterwards is still the earlier picture whole, as djpeg decodes it; the whole stream reads as before.
TEST_F(PictureClaims, CutJpegReadsAreRefusedAndKeepTheEarlierPicture)
{
    write(picture(32, 16, 1), path("a.jpg"), KRT_FILE_JPEG);
    write(picture(24, 8, 2), path("c.jpg"), KRT_FILE_JPEG);
    const Bytes whole = readFile(path("c.jpg"));
    ASSERT_EQ("24 8", djpegSize(path("c.jpg")));
    // Where the scan begins (after the SOS header): the header reader needs no more than that.
    size_t scanStart = 0;
    for (size_t i = 0; i + 3 < whole.size(); ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
            scanStart = i + 2 + ((size_t(whole[i + 2]) << 8) | whole[i + 3]);
            break;
        }
    ASSERT_NE(0u, scanStart);

    std::vector<uint8_t> callers(64 * 1024);
    enum class Image { jpeg, handleLibrary, handleCallers };
    const struct {
        const char* name;
        Image image;
        std::function<uint32_t(uint32_t h, const std::string& file, const Bytes& bytes)> read;
        bool headersOnly;
    } readers[] = {
        {"KRT_JPEG_file_read", Image::jpeg,
         [](uint32_t h, const std::string& file, const Bytes&) {
             KRT_image_set_infilename(h, file.c_str());
             return KRT_JPEG_file_read(h);
         },
         false},
        {"KRT_JPEG_buffer_read", Image::jpeg,
         [](uint32_t h, const std::string&, const Bytes& bytes) {
             return KRT_JPEG_buffer_read(h, bytes.data(), uint32_t(bytes.size()));
         },
         false},
        {"KRT_JPEG_file_open", Image::jpeg,
         [](uint32_t h, const std::string& file, const Bytes&) {
             KRT_image_set_infilename(h, file.c_str());
             const uint32_t st = KRT_JPEG_file_open(h);
             KRT_JPEG_file_close(h);
             return st;
         },
         true},
        {"KRT_Image_FileRead, library's buffer", Image::handleLibrary,
         [](uint32_t h, const std::string& file, const Bytes&) { return read(h, file); }, false},
        {"KRT_Image_FileRead, caller's buffer", Image::handleCallers,
         [](uint32_t h, const std::string& file, const Bytes&) { return read(h, file); }, false},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        uint32_t h = 0;
        if (reader.image == Image::jpeg)
            h = KRT_JPEG_image_create();
        else
            ASSERT_EQ(0u, KRT_Image_Create(&h, uint32_t(callers.size()),
                                           reader.image == Image::handleCallers ? callers.data() : nullptr));
        KRT_image_set_infilename(h, path("a.jpg").c_str());
        ASSERT_EQ(0u, reader.image == Image::jpeg ? KRT_JPEG_file_read(h) : KRT_Image_FileRead(h));
        ASSERT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
        const uint32_t length = rec(h)->psJpeg->uiDataLength;
        const Bytes held(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length);
        int djpegJudged = 0;
        for (size_t cut = 2; cut < (reader.headersOnly ? scanStart : whole.size()); ++cut) {
            const Bytes bytes(whole.begin(), whole.begin() + long(cut));
            writeFile(path("cut.jpg"), bytes);
            const uint32_t st = reader.read(h, path("cut.jpg"), bytes);
            const bool kept = KRT_image_get_flags(h, KRT_FLAG_JPEG) == 1 &&
                              rec(h)->psJpeg->uiDataLength == length &&
                              Bytes(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length) == held &&
                              KRT_get_width(h) == 32 && KRT_get_height(h) == 16;
            if (st == 0 || !kept) {
                ADD_FAILURE() << "cut after " << cut << " of " << whole.size() << " bytes: status " << st
                              << (kept ? "" : ", the earlier picture or claim not kept");
                break;
            }
            // At each segment boundary, in the scan's first byte and before the end marker, djpeg judges what
            // a JPEG written of the image holds: the earlier picture, whole.
            const bool boundary = cut + 1 < whole.size() && whole[cut] == 0xFF && whole[cut + 1] != 0x00;
            if (boundary || cut == scanStart + 1 || cut == whole.size() - 1) {
                const std::string again = path("again.jpg");
                KRT_image_set_outfilename(h, again.c_str());
                ASSERT_EQ(0u, reader.image == Image::jpeg ? KRT_JPEG_file_write(h)
                                                          : KRT_Image_FileWrite(h, KRT_FILE_JPEG));
                ASSERT_EQ("32 16", djpegSize(again)) << "cut after " << cut;
                ++djpegJudged;
            }
        }
        EXPECT_GE(djpegJudged, reader.headersOnly ? 5 : 7);
        // The whole stream is read.
        ASSERT_EQ(0u, reader.read(h, path("c.jpg"), whole));
        EXPECT_EQ(24u, KRT_get_width(h));
        EXPECT_EQ(8u, KRT_get_height(h));
        if (!reader.headersOnly) {
            EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
            const std::string again = path("whole.jpg");
            KRT_image_set_outfilename(h, again.c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ("24 8", djpegSize(again));
        }
        KRT_image_destroy(h);
    }
}

// A stream in memory is read on after its end-of-image marker: a frame header, tables or a scan found there
// would describe another picture than the one whose scan was read. Such a stream is refused and the image
// keeps its earlier picture whole (djpeg judges a JPEG written of it); a comment after the end changes no
// picture and is read as before.
TEST_F(PictureClaims, PictureSegmentsAfterTheEndOfAStreamInMemoryAreRefused)
{
    write(picture(32, 16, 1), path("a.jpg"), KRT_FILE_JPEG);
    write(picture(24, 8, 2), path("c.jpg"), KRT_FILE_JPEG);
    const Bytes whole = readFile(path("c.jpg"));
    // The first segment of a marker in the stream, whole.
    const auto segment = [&](uint8_t marker) {
        for (size_t i = 2; i + 3 < whole.size(); ++i)
            if (whole[i] == 0xFF && whole[i + 1] == marker)
                return Bytes(whole.begin() + long(i),
                             whole.begin() + long(i + 2 + ((size_t(whole[i + 2]) << 8) | whole[i + 3])));
        return Bytes{};
    };
    const Bytes frame64 = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x40, 0x00, 0x40, 0x01, 0x01, 0x11, 0x00};
    Bytes flatTables = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    flatTables.insert(flatTables.end(), 64, 0x01);
    const Bytes scanHeader = segment(0xDA);
    const Bytes secondScan(std::search(whole.begin(), whole.end(), scanHeader.begin(), scanHeader.end()),
                           whole.end());
    ASSERT_FALSE(segment(0xC4).empty());
    ASSERT_GT(secondScan.size(), 20u);
    const struct {
        const char* name;
        Bytes after;
    } trailers[] = {{"a frame header of 64 x 64", frame64},
                    {"quantisation tables", flatTables},
                    {"Huffman tables", segment(0xC4)},
                    {"a second scan and end marker", secondScan}};
    std::vector<uint8_t> callers(64 * 1024);
    for (const bool callersBuffer : {false, true})
        for (const auto& trailer : trailers) {
            SCOPED_TRACE(std::string(trailer.name) + (callersBuffer ? ", caller's buffer" : ", library's"));
            const uint32_t h = KRT_JPEG_image_create();
            if (callersBuffer) {
                KRT_image_set_ptr(h, KRT_PTR_JPEG_DATA, callers.data());
                KRT_image_set_flags(h, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
            }
            KRT_image_set_infilename(h, path("a.jpg").c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_read(h));
            const uint32_t length = rec(h)->psJpeg->uiDataLength;
            const Bytes held(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length);
            Bytes stream = whole;
            stream.insert(stream.end(), trailer.after.begin(), trailer.after.end());
            reports().clear();
            EXPECT_EQ(0x10050000u, KRT_JPEG_buffer_read(h, stream.data(), uint32_t(stream.size())));
            EXPECT_TRUE(
                reported("KRT_JPEG_buffer_read", 0x10050000, "Picture segment after the end of image"));
            EXPECT_EQ(32u, KRT_get_width(h));
            EXPECT_EQ(16u, KRT_get_height(h));
            EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
            ASSERT_EQ(length, rec(h)->psJpeg->uiDataLength);
            EXPECT_EQ(held, Bytes(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length));
            KRT_image_set_outfilename(h, path("again.jpg").c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ("32 16", djpegSize(path("again.jpg")));

            // A comment after the end is no picture segment.
            Bytes commented = whole;
            const Bytes comment = {0xFF, 0xFE, 0x00, 0x05, 'e', 'n', 'd'};
            commented.insert(commented.end(), comment.begin(), comment.end());
            ASSERT_EQ(0u, KRT_JPEG_buffer_read(h, commented.data(), uint32_t(commented.size())));
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ("24 8", djpegSize(path("again.jpg")));
            KRT_image_destroy(h);
        }
}

// A stream whose scan header is followed by its end marker at once holds no block of its picture (djpeg
// finds the data segment ended early): every reader refuses it and the image keeps its earlier picture.
TEST_F(PictureClaims, AStreamWhoseScanHoldsNoDataIsRefused)
{
    write(picture(32, 16, 1), path("a.jpg"), KRT_FILE_JPEG);
    write(picture(24, 8, 2), path("c.jpg"), KRT_FILE_JPEG);
    const Bytes whole = readFile(path("c.jpg"));
    Bytes empty;
    for (size_t i = 2; i + 3 < whole.size() && empty.empty(); ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA)
            empty.assign(whole.begin(),
                         whole.begin() + long(i + 2 + ((size_t(whole[i + 2]) << 8) | whole[i + 3])));
    ASSERT_FALSE(empty.empty());
    empty.push_back(0xFF);
    empty.push_back(0xD9);
    writeFile(path("empty.jpg"), empty);
    EXPECT_NE(std::string::npos,
              runTool(std::string(KRT_DJPEG) + " -pnm -outfile /dev/null " + quoted(path("empty.jpg")))
                  .out.find("premature end of data segment"));
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t h)> read;
    } readers[] = {
        {"KRT_JPEG_file_read",
         [&](uint32_t h) {
             KRT_image_set_infilename(h, path("empty.jpg").c_str());
             return KRT_JPEG_file_read(h);
         }},
        {"KRT_JPEG_buffer_read",
         [&](uint32_t h) { return KRT_JPEG_buffer_read(h, empty.data(), uint32_t(empty.size())); }},
        {"KRT_Image_FileRead", [&](uint32_t h) { return read(h, path("empty.jpg")); }}};
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        uint32_t h = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&h, 0, nullptr));
        ASSERT_EQ(0u, read(h, path("a.jpg")));
        const uint32_t length = rec(h)->psJpeg->uiDataLength;
        EXPECT_EQ(0x10050000u, reader.read(h));
        EXPECT_EQ(32u, KRT_get_width(h));
        EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
        EXPECT_EQ(length, rec(h)->psJpeg->uiDataLength);
        KRT_image_set_outfilename(h, path("again.jpg").c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(h));
        EXPECT_EQ("32 16", djpegSize(path("again.jpg")));
        KRT_image_destroy(h);
    }
}

// A call that describes a JPEG image anew without putting compressed data in it (the compressor's set-up for
// a source, the header reader) keeps no length of the data it held before, which are of the earlier picture:
// over the library's buffer or a caller's, a JPEG written of it or a decompress is refused, not made of the
// earlier scan under the new frame header; a compress that follows makes the picture whole, as djpeg judges.
TEST_F(PictureClaims, DescribingAJpegAnewKeepsNoEarlierCompressedLength)
{
    write(picture(32, 16, 1), path("a.jpg"), KRT_FILE_JPEG);
    const uint32_t source = picture(24, 8, 2);
    write(source, path("c.jpg"), KRT_FILE_JPEG);
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t h)> describe;
    } calls[] = {{"KRT_JPEG_set_image", [&](uint32_t h) { return KRT_JPEG_set_image(source, h); }},
                 {"KRT_JPEG_file_open", [&](uint32_t h) {
                      KRT_image_set_infilename(h, path("c.jpg").c_str());
                      const uint32_t st = KRT_JPEG_file_open(h);
                      KRT_JPEG_file_close(h);
                      return st;
                  }}};
    std::vector<uint8_t> callers(64 * 1024);
    for (const bool callersBuffer : {false, true})
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.name) + (callersBuffer ? ", caller's buffer" : ", library's"));
            const uint32_t h = KRT_JPEG_image_create();
            if (callersBuffer) {
                KRT_image_set_ptr(h, KRT_PTR_JPEG_DATA, callers.data());
                KRT_image_set_flags(h, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
            }
            KRT_image_set_infilename(h, path("a.jpg").c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_read(h));
            ASSERT_EQ(0u, call.describe(h));
            EXPECT_EQ(24u, KRT_get_width(h));
            EXPECT_EQ(8u, KRT_get_height(h));
            EXPECT_EQ(0u, rec(h)->psJpeg->uiDataLength) << "the earlier picture's length was kept";
            const std::string again = path("again.jpg");
            std::remove(again.c_str());
            KRT_image_set_outfilename(h, again.c_str());
            EXPECT_EQ(0x10040000u, KRT_JPEG_file_write(h));
            EXPECT_NE(0, ::access(again.c_str(), F_OK)) << "the refused writer wrote: " << djpegSize(again);
            const uint32_t out = makeImage(KRT_Y8, 4, 4);
            EXPECT_EQ(0x10040000u, KRT_IP_JPEG_Decompress(h, out));
            KRT_image_destroy(out);
            ASSERT_EQ(0u, KRT_JPEG_compress(source, h));
            KRT_image_set_outfilename(h, again.c_str()); // the compressor gave it the source's
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ("24 8", djpegSize(again));
            KRT_image_destroy(h);
        }
}

// A parameter copy describes its destination anew with the source's picture, whose compressed data it does
// not copy: the destination holds no compressed length (its claim of its own data ended, the source's length
// is not handed on), and the decoders refuse it instead of decoding whatever its buffer holds. The JPEG
// description copy leaves the destination the length of its own buffer's data. A length a caller set without
// claiming the data is not decoded either.
TEST_F(PictureClaims, ParameterCopiesHandOnNoLengthAndDecodersRefuseUnclaimedData)
{
    const uint32_t source = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(picture(32, 16, 6), source));
    ASSERT_EQ(1u, KRT_image_get_flags(source, KRT_FLAG_JPEG));
    const uint32_t sourceLength = rec(source)->psJpeg->uiDataLength;
    const uint32_t other = picture(24, 8, 7);
    std::vector<uint8_t> callers(1024 * 1024);

    enum class Destination { claimEnded, neverCompressed, callersBuffer, lengthWithoutClaim };
    const auto destination = [&](Destination kind) {
        const uint32_t d = KRT_JPEG_image_create();
        if (kind == Destination::callersBuffer) {
            KRT_image_set_ptr(d, KRT_PTR_JPEG_DATA, callers.data());
            KRT_image_set_flags(d, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
        }
        if (kind != Destination::neverCompressed) {
            EXPECT_EQ(0u, KRT_JPEG_compress(other, d));
        }
        if (kind == Destination::claimEnded) {
            EXPECT_EQ(0u, KRT_image_copy_parameters(other, d));
        }
        return d;
    };
    // Each consumer with the routine that reports its refusal.
    const struct {
        const char* name;
        const char* routine;
        std::function<uint32_t(uint32_t jpeg, uint32_t out)> decode;
    } decoders[] = {
        {"KRT_IP_JPEG_Decompress", "KRT_JPEG_decompress",
         [](uint32_t j, uint32_t out) { return KRT_IP_JPEG_Decompress(j, out); }},
        {"KRT_JPEG_decompress", "KRT_JPEG_decompress",
         [](uint32_t j, uint32_t out) { return KRT_JPEG_decompress(j, out); }},
        {"KRT_Huffman_decode_1_strip", "KRT_Huffman_decode_1_strip",
         [](uint32_t j, uint32_t out) { return KRT_Huffman_decode_1_strip(j, out); }},
        {"KRT_JPEG_sequence_extract_frame", "KRT_sequence_JPEG_extract_frame",
         [](uint32_t j, uint32_t) {
             const uint32_t frame = KRT_JPEG_image_create();
             const uint32_t st = KRT_JPEG_sequence_extract_frame(j, frame, 1);
             KRT_image_destroy(frame);
             return st;
         }},
    };
    const struct {
        const char* name;
        Destination kind;
    } kinds[] = {{"claim ended", Destination::claimEnded},
                 {"never compressed", Destination::neverCompressed},
                 {"caller's 1 MiB buffer", Destination::callersBuffer},
                 {"length set without a claim", Destination::lengthWithoutClaim}};
    for (const auto& kind : kinds)
        for (const auto& decoder : decoders) {
            SCOPED_TRACE(std::string(kind.name) + ", " + decoder.name);
            const uint32_t d = destination(kind.kind);
            if (kind.kind == Destination::lengthWithoutClaim) {
                KRT_image_set_flags(d, KRT_FLAG_JPEG, 0);
            } else {
                ASSERT_EQ(0u, KRT_image_copy_parameters(source, d));
                EXPECT_EQ(0u, KRT_image_get_flags(d, KRT_FLAG_JPEG));
                EXPECT_EQ(0u, rec(d)->psJpeg->uiDataLength) << "the source's length was handed on";
                EXPECT_EQ(32u, KRT_get_width(d));
            }
            const uint32_t out = makeImage(KRT_Y8, 4, 4);
            std::memset(data(out), 0x3C, 16);
            reports().clear();
            const uint32_t st = decoder.decode(d, out);
            // The extractor copies from a buffer: without one it has refused before asking for a claim.
            const bool noBuffer = kind.kind == Destination::neverCompressed &&
                                  std::string(decoder.name) == "KRT_JPEG_sequence_extract_frame";
            if (noBuffer) {
                EXPECT_TRUE(reported(decoder.routine, 0x10050000, "No image data"));
            } else {
                EXPECT_EQ(0x10040000u, st);
                EXPECT_TRUE(reported(decoder.routine, 0x10040000, "Image holds no JPEG data"));
            }
            EXPECT_EQ(4u, KRT_get_width(out));
            EXPECT_EQ(0x3C, data(out)[0]) << "the refused decode wrote";
            if (kind.kind == Destination::callersBuffer)
                KRT_image_set_ptr(d, KRT_PTR_JPEG_DATA, nullptr); // the caller's buffer stays the caller's
            KRT_image_destroy(d);
            KRT_image_destroy(out);
        }

    // The copiers of compressed data refuse bytes their source holds without claiming them.
    {
        const uint32_t unclaimed = destination(Destination::lengthWithoutClaim);
        KRT_image_set_flags(unclaimed, KRT_FLAG_JPEG, 0);
        ASSERT_NE(0u, rec(unclaimed)->psJpeg->uiDataLength);
        const uint32_t built = KRT_JPEG_image_create();
        reports().clear();
        EXPECT_EQ(0x10040000u, KRT_JPEG_build_image(unclaimed, built, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported("KRT_JPEG_build_image", 0x10040000, "Image holds no JPEG data"));
        EXPECT_EQ(0x10040000u, KRT_JPEG_sequence_build(unclaimed, built));
        EXPECT_TRUE(reported("KRT_JPEG_sequence_build", 0x10040000, "Image holds no JPEG data"));
        EXPECT_EQ(0u, rec(built)->psJpeg->uiDataLength);
        EXPECT_EQ(0u, KRT_image_get_flags(built, KRT_FLAG_JPEG));
        KRT_image_destroy(built);
        KRT_image_destroy(unclaimed);
    }

    // The JPEG description copy describes a destination that claimed its own data anew with the source's
    // frame and tables: it claims them no more, holds neither their length nor the source's, and is not
    // decoded.
    const uint32_t d = destination(Destination::neverCompressed);
    ASSERT_EQ(0u, KRT_JPEG_compress(other, d));
    ASSERT_NE(rec(d)->psJpeg->uiDataLength, sourceLength);
    ASSERT_EQ(0u, KRT_JPEG_copy_parameters(source, d));
    EXPECT_EQ(0u, KRT_image_get_flags(d, KRT_FLAG_JPEG));
    EXPECT_EQ(0u, rec(d)->psJpeg->uiDataLength);
    const uint32_t out = makeImage(KRT_Y8, 4, 4);
    EXPECT_EQ(0x10040000u, KRT_JPEG_decompress(d, out));
    KRT_image_destroy(d);
}

} // namespace
