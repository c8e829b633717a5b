// TIFF files: layouts of what we write, judged by libtiff's tools and ImageMagick; files made by those tools
// (either byte order, several strips, LZW with predictor, 4-bit palettes) read by ours; refused files.
#include "krt_convert.h"
#include "krt_files.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <fstream>
#include <iterator>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::reported;
using krttest::reports;
using krttest::runTool;
using krttest::writeFile;

namespace {

// A grey image of `width` x `height` pixels in one strip on a caller's buffer (locked, not the
// library's to free or grow), or 0 when the description is refused.
uint32_t greyOnCallersBuffer(std::vector<uint8_t>* buffer, uint32_t width, uint32_t height)
{
    // One strip covers the full height and alignment 1 leaves lines without padding, so the
    // picture needs exactly width x height bytes. The size of the caller's vector is not compared
    // with that here.
    const uint32_t image = KRT_image_create();
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(image, KRT_PARAM_WIDTH, width);
    KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, height);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, height);
    KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
    // A description the library rejects never gets the buffer attached. The handle is destroyed
    // and 0 tells the caller there is nothing to read into.
    if (KRT_image_check(image) != 0) {
        KRT_image_destroy(image);
        return 0;
    }
    // The image keeps a pointer into the vector, so the vector must outlive the image and must not
    // be resized while the image is in use.
    KRT_image_set_ptr(image, KRT_PTR_DATA, buffer->data());
    KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    return image;
}

// Fixture for the TIFF tests. A typical test makes a picture with patterned(), sends it to a file
// with write(), lets an outside tool judge or rewrite that file, and brings a file back with
// read(), which leaves its status in lastStatus_.
class Tiff : public KrtTest {
protected:
    // GoogleTest builds a new fixture for each test, so file names such as "pal.tif" can be used
    // by several tests without meeting each other.
    vhtest::ScopedTempDir dir_{"krt-tiff"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // An image whose pixel bytes follow a pattern that exercises every byte value and the predictor.
    uint32_t patterned(uint32_t type, uint32_t w, uint32_t h, uint32_t alignment = 4, uint32_t dataWidth = 0)
    {
        // The pattern runs over the whole line, padding included, so padding that slips into a
        // file shows up as wrong pixels. For KRT_Y16 the caller must pass a dataWidth of at least
        // 8, since 8 is subtracted from it below in unsigned arithmetic.
        const uint32_t im = makeImage(type, w, h, alignment, 0, dataWidth);
        const uint32_t bpl = KRT_get_bytes_per_line(im);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < bpl; ++i)
                data(im)[y * bpl + i] = uint8_t(i * 37 + y * 11 + (i * i) / 5);
        // Samples lie in memory low byte first, so the byte at 2 * x + 1 is the high one. A data
        // width of 12 gives the mask (1 << 4) - 1 = 0x0F, and 16 gives 0xFF, which changes
        // nothing.
        if (type == KRT_Y16) // keep samples within the data width
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    data(im)[y * bpl + 2 * x + 1] &= uint8_t((1u << (dataWidth - 8)) - 1);
        return im;
    }

    // Names are relative to the test's directory. The LZW flag is set or cleared on each call, so
    // one image can be written both ways in either order.
    uint32_t write(uint32_t im, const std::string& name, bool lzw)
    {
        KRT_image_set_outfilename(im, path(name).c_str());
        KRT_image_set_flags(im, KRT_FLAG_LZW, lzw ? 1 : 0);
        return KRT_write_TIFF_file(im, KRT_STRIP_PROCESS);
    }

    // Takes a full path, unlike write(). The image comes back even when the read fails, so a test
    // must check lastStatus_ before trusting the pixels and still has a handle to destroy.
    uint32_t read(const std::string& file, uint32_t mode = KRT_STRIP_PROCESS)
    {
        const uint32_t im = KRT_image_create();
        KRT_image_set_infilename(im, file.c_str());
        lastStatus_ = KRT_read_TIFF_file(im, mode);
        return im;
    }

    // The rows of an image without their padding.
    static Bytes rows(uint32_t im, uint32_t rowBytes)
    {
        // Two images with different line padding can be compared through this, as just the first
        // rowBytes bytes of each line are kept. rowBytes must not exceed the bytes per line of the
        // image.
        Bytes out;
        for (uint32_t y = 0; y < KRT_get_height(im); ++y)
            out.insert(out.end(), data(im) + y * KRT_get_bytes_per_line(im),
                       data(im) + y * KRT_get_bytes_per_line(im) + rowBytes);
        return out;
    }

    // Pixels as ImageMagick decodes the file, in the raw format given (gray, rgb, ...).
    static Bytes decodedByImageMagick(const std::string& file, const std::string& format, int depth = 8)
    {
        // The raw pixels arrive on standard output. "-endian LSB" asks for 16-bit samples low byte
        // first, the order in which the library holds them in memory, so they compare byte for
        // byte.
        const auto result = runTool(std::string(KRT_IM_CONVERT) + " " + quoted(file) + " -depth " +
                                    std::to_string(depth) + " -endian LSB " + format + ":-");
        EXPECT_EQ(0, result.exitCode) << result.out;
        return Bytes(result.out.begin(), result.out.end());
    }

    // With -D tiffinfo reads the image data too, so damaged strips are noticed and not just bad
    // tags. The searches leave out the first letter to match both "Error" and "error", "Warning"
    // and "warning".
    static void expectAcceptedByLibtiff(const std::string& file)
    {
        const auto info = runTool(std::string(KRT_TIFFINFO) + " -D " + quoted(file));
        EXPECT_EQ(0, info.exitCode) << info.out;
        EXPECT_EQ(std::string::npos, info.out.find("rror")) << info.out;
        EXPECT_EQ(std::string::npos, info.out.find("arning")) << info.out;
    }

    // Status of the latest read(). Tests that call KRT_read_TIFF_file themselves do not update it.
    uint32_t lastStatus_ = 0;
};

// Pins the byte layout that other tests here patch by offset. The header takes 8 bytes, the entry
// count 2, each entry 12 and the next-IFD offset 4, so 13 entries end at 8 + 2 + 156 + 4 = 170.
// Two 8-byte resolutions follow, and the pixels start at 186.
TEST_F(Tiff, GoldenLayoutOfASmallGreyImage)
{
    const uint32_t im = patterned(KRT_Y8, 4, 3, 4);
    ASSERT_EQ(0u, write(im, "plain.tif", false));
    const Bytes file = readFile(path("plain.tif"));
    // 186 bytes ahead of the pixels plus 4 x 3 pixels make 198. The test stops here on another
    // size, because the checks below index the file at fixed offsets.
    ASSERT_EQ(198u, file.size());
    // "MM" declares big-endian order, which is why the fields are read with the ...m functions
    // throughout.
    EXPECT_EQ(0x4D4Du, KRT_mget_ui16m(&file[0]));
    EXPECT_EQ(8u, KRT_mget_ui32m(&file[4]));
    EXPECT_EQ(13u, KRT_mget_ui16m(&file[8]));
    EXPECT_EQ(0u, KRT_mget_ui32m(&file[8 + 2 + 13 * 12])); // next IFD
    // Numerators of XResolution and YResolution. Each rational is two 32-bit numbers, so the
    // second starts 8 bytes after the first.
    EXPECT_EQ(300u, KRT_mget_ui32m(&file[170]));
    EXPECT_EQ(300u, KRT_mget_ui32m(&file[178]));
    EXPECT_EQ(rows(im, 4), Bytes(file.begin() + 186, file.end()));
    // StripOffsets (7th entry) and XResolution (11th) as libtiff lists them.
    const auto dump = runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("plain.tif")));
    EXPECT_NE(std::string::npos, dump.out.find("StripOffsets (273) LONG (4) 1<186>")) << dump.out;
    EXPECT_NE(std::string::npos, dump.out.find("XResolution (282) RATIONAL (5) 1<300>")) << dump.out;
    expectAcceptedByLibtiff(path("plain.tif"));

    ASSERT_EQ(0u, write(im, "lzw.tif", true));
    const Bytes lzw = readFile(path("lzw.tif"));
    // LZW adds one entry, Predictor. Everything behind the IFD moves by 12 bytes: the resolutions
    // to 182 and the strip to 198.
    EXPECT_EQ(14u, KRT_mget_ui16m(&lzw[8]));
    uint32_t lastTag = 0;
    // TIFF wants the entries of an IFD in ascending tag order, so each tag must exceed the one
    // before it. The last one seen has to be Predictor, 317.
    for (uint32_t e = 0; e < 14; ++e) {
        const uint32_t tag = KRT_mget_ui16m(&lzw[10 + 12 * e]);
        EXPECT_GT(tag, lastTag);
        lastTag = tag;
    }
    EXPECT_EQ(317u, lastTag);
    // Entry 12 is still ResolutionUnit, so the added entry stands behind it and the indexes of the
    // first 13 entries are the same with and without LZW.
    EXPECT_EQ(296u, KRT_mget_ui16m(&lzw[10 + 12 * 12]));
    EXPECT_EQ(300u, KRT_mget_ui32m(&lzw[182]));
    // Codes start 9 bits wide and are packed from the high bit down. The clear code 256 is 1 0000
    // 0000, so its first eight bits give 0x80 and its last bit falls in the next byte.
    EXPECT_EQ(0x80, lzw[198]); // a clear code opens the strip
    expectAcceptedByLibtiff(path("lzw.tif"));
    EXPECT_EQ(rows(im, 4), decodedByImageMagick(path("lzw.tif"), "gray"));
}

// One picture to write, with the raw format and depth in which ImageMagick is asked to give it
// back. dataWidth matters to KRT_Y16 alone and is 0 for the rest.
struct WriteCase {
    const char* name;
    uint32_t type, width, height, dataWidth;
    const char* format; // ImageMagick raw format of the expected pixels
    int depth;
};

// The expected pixels are worked out from the image's own bytes, without the library's converters,
// so an error shared by the writer and a converter can't hide. Each picture is written plain and
// with LZW, and both files are checked by ImageMagick and against each other by libtiff.
TEST_F(Tiff, WrittenFilesDecodePixelExactElsewhere)
{
    // Many widths are chosen so that lines need padding: 37 grey pixels at alignment 4 take 40
    // bytes. The writer has to leave those 3 bytes out of the file.
    const WriteCase cases[] = {
        {"y8", KRT_Y8, 37, 9, 0, "gray", 8},      {"rgb24", KRT_RGB24, 31, 7, 0, "rgb", 8},
        {"bgr24", KRT_BGR24, 13, 5, 0, "rgb", 8}, {"bgrx32", KRT_BGRX32, 17, 6, 0, "rgb", 8},
        {"y16", KRT_Y16, 19, 5, 12, "gray", 16},  {"y16full", KRT_Y16, 8, 3, 16, "gray", 16},
        {"cmyk", KRT_CMYK32, 6, 4, 0, "cmyk", 8}, {"bilevel", KRT_BILEVEL, 21, 5, 0, "gray", 8},
        {"yuv", KRT_YUV422, 10, 3, 0, "rgb", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t im = patterned(c.type, c.width, c.height, 4, c.dataWidth);
        // What the file must hold, made from the record's bytes.
        Bytes expected;
        const uint32_t bpl = KRT_get_bytes_per_line(im);
        for (uint32_t y = 0; y < c.height; ++y) {
            const uint8_t* line = data(im) + y * bpl;
            for (uint32_t x = 0; x < c.width; ++x) {
                switch (c.type) {
                case KRT_BGR24:
                    // Blue comes first in memory while the file holds red first, so the outer
                    // bytes of each pixel change places.
                    expected.insert(expected.end(), {line[3 * x + 2], line[3 * x + 1], line[3 * x]});
                    break;
                case KRT_BGRX32:
                    // The fourth byte of each pixel is dropped, since the file holds three
                    // samples.
                    expected.insert(expected.end(), {line[4 * x + 2], line[4 * x + 1], line[4 * x]});
                    break;
                case KRT_RGB24:
                    expected.insert(expected.end(), line + 3 * x, line + 3 * x + 3);
                    break;
                case KRT_CMYK32:
                    expected.insert(expected.end(), line + 4 * x, line + 4 * x + 4);
                    break;
                case KRT_Y16:
                    // Copied without a swap: the file is big-endian, but ImageMagick is asked for
                    // low byte first.
                    expected.insert(expected.end(), line + 2 * x, line + 2 * x + 2);
                    break;
                case KRT_YUV422: {
                    // Two pixels share four bytes: Y of the even one, U, Y of the odd one, V.
                    // Pixel 5 uses the group at 4 * 2 = 8 and takes its Y from p[2].
                    const uint8_t* p = line + 4 * (x / 2);
                    const int yy = p[(x & 1) ? 2 : 0], u = p[1] - 128, v = p[3] - 128;
                    auto clamp = [](int a) { return uint8_t(a < 0 ? 0 : a > 255 ? 255 : a); };
                    // Fixed-point conversion with factors scaled by 1024, so 1436 stands for about
                    // 1.402. Y = 100, U = 128 and V = 228 give a red of (102400 + 143600) >> 10 =
                    // 240, a green of (102400 - 73100) >> 10 = 28 and a blue of 100. Sums outside
                    // 0 to 255 are clamped.
                    expected.insert(expected.end(), {clamp((1024 * yy + 1436 * v) >> 10),
                                                     clamp((1024 * yy - 731 * v - 352 * u) >> 10),
                                                     clamp((1024 * yy + 1815 * u) >> 10)});
                    break;
                }
                case KRT_BILEVEL: // most significant bit first; 1 is white
                    // Pixel 10 lies in byte 1 and is reached with a shift of 7 - 2 = 5.
                    expected.push_back(((line[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0);
                    break;
                default:
                    expected.push_back(line[x]);
                }
            }
        }
        for (bool lzw : {false, true}) {
            SCOPED_TRACE(lzw ? "lzw" : "uncompressed");
            const std::string file = std::string(c.name) + (lzw ? "-lzw.tif" : ".tif");
            // Taken over the full bytes per line, so the padding is also checked to be unchanged.
            // A writer that swaps colours or applies the predictor must do it on a copy.
            const Bytes before = rows(im, bpl);
            ASSERT_EQ(0u, write(im, file, lzw));
            EXPECT_EQ(before, rows(im, bpl)); // the caller's image is never changed
            expectAcceptedByLibtiff(path(file));
            EXPECT_EQ(expected, decodedByImageMagick(path(file), c.format, c.depth));
        }
        // libtiff finds the same pixels in both files.
        const std::string name(c.name);
        // tiffcp unpacks the LZW file into a third file, which tiffcmp compares with the
        // uncompressed one. The "&&" makes a failure of either tool show in the exit code.
        const auto cmp = runTool(std::string(KRT_TIFFCP) + " -c none " + quoted(path(name + "-lzw.tif")) +
                                 " " + quoted(path(name + "-decoded.tif")) + " && " + KRT_TIFFCMP + " " +
                                 quoted(path(name + ".tif")) + " " + quoted(path(name + "-decoded.tif")));
        EXPECT_EQ(0, cmp.exitCode) << cmp.out;
    }
}

TEST_F(Tiff, SixteenBitSamplesFollowTheDeclaredByteOrder)
{
    // At 5 samples of 2 bytes and alignment 2 the line has no padding. The first sample is then
    // set by hand, so that its two bytes differ and a missing swap is seen.
    const uint32_t im = patterned(KRT_Y16, 5, 2, 2, 12);
    data(im)[0] = 0x34;
    data(im)[1] = 0x02; // 0x0234
    ASSERT_EQ(0u, write(im, "y16.tif", false));
    const Bytes file = readFile(path("y16.tif"));
    // Value field of entry 6, StripOffsets, at 10 + 72 + 8 = 90. Asking the file where its strip
    // starts keeps this test independent of the layout behind the IFD.
    const uint32_t offset = KRT_mget_ui32m(&file[10 + 6 * 12 + 8]);
    EXPECT_EQ(0x02, file[offset]);
    EXPECT_EQ(0x34, file[offset + 1]);
    const auto dump = runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("y16.tif")));
    // The 12 significant bits do not shrink the stored sample: BitsPerSample stays 16.
    EXPECT_NE(std::string::npos, dump.out.find("BitsPerSample (258) SHORT (3) 1<16>")) << dump.out;
}

TEST_F(Tiff, PalettedColourMap)
{
    const uint32_t im = patterned(KRT_PALETTED, 6, 3);
    KRT_cmap_set_type(im, 3);
    KRT_cmap_set_RGB_colour(im, 0, 0x12, 0x34, 0x56);
    ASSERT_EQ(0u, write(im, "pal.tif", false));
    const Bytes file = readFile(path("pal.tif"));
    // ColorMap right after the IFD of 14 entries: red values first.
    const uint32_t at = 8 + 2 + 14 * 12 + 4;
    // Colour-map entries are 16 bits wide, so an 8-bit component is repeated in both bytes: 0x12
    // becomes 0x1212, which keeps 0 at 0 and 255 at 65535.
    EXPECT_EQ(0x1212u, KRT_mget_ui16m(&file[at]));
    // The map holds all reds, then all greens, then all blues. 256 reds of 2 bytes put the first
    // green 512 bytes after the first red.
    EXPECT_EQ(0x3434u, KRT_mget_ui16m(&file[at + 512]));
    expectAcceptedByLibtiff(path("pal.tif"));
    Bytes expected;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            // Each pixel byte is an index, looked up in the image's own map. The colour comes
            // packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
            const uint32_t rgb = KRT_cmap_get_RGB_colour(im, data(im)[y * KRT_get_bytes_per_line(im) + x]);
            expected.insert(expected.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
    EXPECT_EQ(expected, decodedByImageMagick(path("pal.tif"), "rgb"));

    // Shrinking the declared map to 16 entries is enough to have the write refused, although the
    // pixels are still one byte each.
    KRT_image_set_parameter(im, KRT_PARAM_CMAP_SIZE, 16);
    EXPECT_EQ(0x10070010u, write(im, "pal16.tif", false));
    EXPECT_TRUE(reported("KRT_write_TIFF_file", 0x10070010u, "Unsupported palette/colourmap size"));
}

TEST_F(Tiff, WriterRefusals)
{
    const uint32_t rgbx = patterned(KRT_RGBX32, 4, 4);
    EXPECT_EQ(0x10070009u, write(rgbx, "x.tif", false));
    EXPECT_TRUE(reported("KRT_write_TIFF_file", 0x10070009u, "Unsupported image format"));
    // An 8-line image that declares strips of 4 lines holds less than the whole picture at once,
    // and this single KRT_STRIP_PROCESS call is refused for it.
    const uint32_t strip = patterned(KRT_Y8, 4, 8);
    KRT_image_set_parameter(strip, KRT_PARAM_STRIP_LINES, 4);
    EXPECT_EQ(0x10070000u, write(strip, "strip.tif", false));
    const uint32_t y8 = patterned(KRT_Y8, 4, 4);
    // The directory does not exist and the writer does not create it. The system's own error text
    // becomes part of the report.
    KRT_image_set_outfilename(y8, path("missing/dir.tif").c_str());
    EXPECT_EQ(0x10090000u, KRT_write_TIFF_file(y8, KRT_STRIP_PROCESS));
    EXPECT_TRUE(
        reported("KRT_write_TIFF_file", 0x10090000u, "Failed to create file: No such file or directory"));
}

// One picture and the way tiffcp is to rewrite it: -L or -B picks the byte order, -r the rows per
// strip, and -c the compression, where ":2" adds horizontal differencing.
struct ForeignCase {
    const char* name;
    uint32_t type, width, height, dataWidth;
    const char* tiffcpOptions;
};

// Our writer supplies the source and tiffcp turns it into byte orders and strip layouts our writer
// does not produce. The pixels read back must equal those of the first image.
TEST_F(Tiff, ReadsWhatLibtiffWrites)
{
    // The row counts mostly don't divide evenly, so the last strip is short: 17 lines in strips of
    // 4 leave a strip of one line.
    const ForeignCase cases[] = {
        {"y8 little-endian strips", KRT_Y8, 33, 17, 0, "-L -r 4 -c none"},
        {"y8 lzw predictor", KRT_Y8, 33, 17, 0, "-L -r 5 -c lzw:2"},
        {"y8 big-endian lzw", KRT_Y8, 64, 40, 0, "-B -r 7 -c lzw"},
        {"rgb little-endian lzw predictor", KRT_RGB24, 29, 11, 0, "-L -r 3 -c lzw:2"},
        {"rgb big-endian strips", KRT_RGB24, 29, 11, 0, "-B -r 2 -c none"},
        {"y16 little-endian", KRT_Y16, 21, 9, 16, "-L -r 4 -c none"},
        {"y16 big-endian lzw predictor", KRT_Y16, 21, 9, 16, "-B -r 4 -c lzw:2"},
        {"y16 little-endian lzw predictor", KRT_Y16, 21, 9, 16, "-L -r 2 -c lzw:2"},
        {"bilevel little-endian", KRT_BILEVEL, 19, 6, 0, "-L -r 2 -c none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t im = patterned(c.type, c.width, c.height, 4, c.dataWidth);
        ASSERT_EQ(0u, write(im, "source.tif", false));
        const std::string foreign = path("foreign.tif");
        const auto cp = runTool(std::string(KRT_TIFFCP) + " " + c.tiffcpOptions + " " +
                                quoted(path("source.tif")) + " " + quoted(foreign));
        ASSERT_EQ(0, cp.exitCode) << cp.out;
        const uint32_t back = read(foreign);
        ASSERT_EQ(0u, lastStatus_);
        EXPECT_EQ(c.type, KRT_image_get_parameter(back, KRT_PARAM_TYPE));
        EXPECT_EQ(c.width, KRT_get_width(back));
        // Bytes of a line that carry pixels. The comparison leaves out the padding, which the file
        // does not store and the reader need not reproduce.
        const uint32_t rowBytes = KRT_get_bytes_per_line(im) - rec(im)->uiPadding;
        EXPECT_EQ(rows(im, rowBytes), rows(back, rowBytes));
        KRT_image_destroy(im);
        KRT_image_destroy(back);
    }
}

// Some things change on the way through a file: BGR is stored red first and comes back as
// KRT_RGB24, and the predictor the writer chose for LZW shows as a flag on the image read.
TEST_F(Tiff, ReadsOurOwnFilesBack)
{
    const uint32_t bgr = patterned(KRT_BGR24, 9, 4);
    ASSERT_EQ(0u, write(bgr, "bgr.tif", true));
    const uint32_t back = read(path("bgr.tif"));
    ASSERT_EQ(0u, lastStatus_);
    EXPECT_EQ(KRT_RGB24, KRT_image_get_parameter(back, KRT_PARAM_TYPE));
    EXPECT_EQ(1u, KRT_image_get_flags(back, KRT_FLAG_PREDICTOR));
    EXPECT_EQ(data(bgr)[2], data(back)[0]); // red first
    EXPECT_EQ(data(bgr)[0], data(back)[2]);

    const uint32_t pal = patterned(KRT_PALETTED, 7, 3);
    KRT_cmap_set_type(pal, 3);
    ASSERT_EQ(0u, write(pal, "pal.tif", true));
    const uint32_t palBack = read(path("pal.tif"));
    ASSERT_EQ(0u, lastStatus_);
    EXPECT_EQ(KRT_PALETTED, KRT_image_get_parameter(palBack, KRT_PARAM_TYPE));
    EXPECT_EQ(rows(pal, 7), rows(palBack, 7));
    // The whole map is compared, not just the indexes in use, since a reader that mixed up the
    // three colour planes could still get single entries right.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(KRT_cmap_get_RGB_colour(pal, i), KRT_cmap_get_RGB_colour(palBack, i)) << i;

    // Header only: the description without pixels.
    const uint32_t header = read(path("pal.tif"), KRT_STRIP_RESET);
    EXPECT_EQ(0u, lastStatus_);
    EXPECT_EQ(7u, KRT_get_width(header));
    EXPECT_EQ(nullptr, data(header));
}

TEST_F(Tiff, ReadsFourBitPalettesFromImageMagick)
{
    // Nine pixels a row: a packed row is 5 bytes, the last one holding a single pixel.
    const uint32_t w = 9, h = 4;
    // Six colours fit a 4-bit palette. Not all of their components can be kept in 4 bits, which is
    // why the decoded colours are not held against these numbers further down.
    const uint8_t colours[6][3] = {{0, 0, 0},   {255, 0, 0},   {0, 255, 0},
                                   {0, 0, 255}, {255, 255, 0}, {16, 32, 48}};
    Bytes ppm;
    const std::string head = "P6 9 4 255\n";
    ppm.assign(head.begin(), head.end());
    Bytes expected;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Neighbours in a row are three places apart in the table, so they always differ: row
            // 0 alternates between colours 0 and 3, row 1 between 1 and 4. A reader that takes the
            // two halves of a byte in the wrong order is caught.
            const uint8_t* c = colours[(x * 3 + y) % 6];
            ppm.insert(ppm.end(), c, c + 3);
            expected.insert(expected.end(), c, c + 3);
        }
    writeFile(path("in.ppm"), ppm);
    for (const char* compression : {"none", "lzw"}) {
        SCOPED_TRACE(compression);
        const std::string file = path(std::string("p4-") + compression + ".tif");
        const auto made = runTool(std::string(KRT_IM_CONVERT) + " " + quoted(path("in.ppm")) +
                                  " -type Palette -depth 4 -compress " + compression + " " + quoted(file));
        ASSERT_EQ(0, made.exitCode) << made.out;
        // Makes sure the tool really produced 4-bit indexes. With 8-bit ones the test would pass
        // without touching the unpacking.
        ASSERT_NE(std::string::npos,
                  runTool(std::string(KRT_TIFFINFO) + " " + quoted(file)).out.find("Bits/Sample: 4"));
        const uint32_t im = read(file);
        ASSERT_EQ(0u, lastStatus_);
        ASSERT_EQ(KRT_PALETTED, KRT_image_get_parameter(im, KRT_PARAM_TYPE));
        Bytes got;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The reader unpacks to one byte per pixel, so x indexes the line directly even
                // though the file packs two pixels into a byte.
                const uint32_t rgb =
                    KRT_cmap_get_RGB_colour(im, data(im)[y * KRT_get_bytes_per_line(im) + x]);
                got.insert(got.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
            }
        // ImageMagick keeps 4 bits of each colour-map component: compare with what it decodes itself.
        EXPECT_EQ(decodedByImageMagick(file, "rgb"), got);
        KRT_image_destroy(im);
    }
}

// Each case patches one or a few fields in a copy of a good file and expects a given status and,
// where one is named, a message. The offsets depend on the layout checked in
// GoldenLayoutOfASmallGreyImage and have to follow any change to it.
TEST_F(Tiff, RefusesBrokenFiles)
{
    const uint32_t im = patterned(KRT_Y8, 4, 3);
    ASSERT_EQ(0u, write(im, "good.tif", false));
    ASSERT_EQ(0u, write(im, "good-lzw.tif", true));
    const Bytes good = readFile(path("good.tif"));
    const Bytes goodLzw = readFile(path("good-lzw.tif"));
    // Offset of an entry's value: 10 bytes to the first entry, 12 per entry, then 8 for tag, type
    // and count. Index 6 gives 90. A 16-bit value stands in the first two of the four value bytes,
    // so such fields are patched with KRT_mput_ui16m.
    auto entryValue = [](uint32_t index) { return 10 + 12 * index + 8; };
    struct Case {
        const char* what;
        bool lzw;
        // Held as std::function so that lambdas with and without captures can stand in the same
        // table.
        std::function<void(Bytes&)> damage;
        // In the table, damaged or contradictory files give 0x100C0000, and a compression or
        // predictor use the reader doesn't handle gives 0x10070000.
        uint32_t status;
        // Null when only the status is checked.
        const char* message;
    };
    // The limits are met closely where that matters. The plain file has 198 bytes, so a strip of
    // 12 bytes moved to offset 190 would end at 202, and one byte cut from the end leaves the
    // strip one byte short. An LZW strip of 2 bytes has room for the clear code and only 7 bits of
    // the next.
    const Case cases[] = {
        {"bad magic", false, [](Bytes& b) { b[0] = 'X'; }, 0x100C0000u, "Expecting 'MM' or 'II'"},
        {"not 42", false, [](Bytes& b) { b[3] = 43; }, 0x100C0000u, "Expecting 42"},
        {"IFD past the end", false, [](Bytes& b) { KRT_mput_ui32m(&b[4], 100000); }, 0x100C0000u, nullptr},
        {"entry count past the end", false, [](Bytes& b) { KRT_mput_ui16m(&b[8], 500); }, 0x100C0000u,
         nullptr},
        {"strip offset past the end", false, [&](Bytes& b) { KRT_mput_ui32m(&b[entryValue(6)], 190); },
         0x100C0000u, "Strip outside the file"},
        {"strip count past the end", true, [&](Bytes& b) { KRT_mput_ui32m(&b[entryValue(9)], 100000); },
         0x100C0000u, "Strip outside the file"},
        {"LZW strip that ends early", true, [&](Bytes& b) { KRT_mput_ui32m(&b[entryValue(9)], 2); },
         0x100C0000u, "Strip truncated"},
        {"truncated pixels", false, [](Bytes& b) { b.resize(b.size() - 1); }, 0x100C0000u,
         "Strip outside the file"},
        {"width beyond the limit", false, [&](Bytes& b) { KRT_mput_ui16m(&b[entryValue(1)], 0); },
         0x100C0000u, "Image without width or height"},
        {"other compression", false, [&](Bytes& b) { KRT_mput_ui16m(&b[entryValue(4)], 7); }, 0x10070000u,
         "only LZW compression supported"},
        {"predictor without LZW", false,
         [&](Bytes& b) {
             // ResolutionUnit (entry 12) becomes a Predictor of 2 ahead of nothing: Compression says 1.
             KRT_mput_ui16m(&b[10 + 12 * 12], 317);
             // ResolutionUnit holds a 16-bit value, as Predictor does, and stands last, so after
             // the change the type is still right and the tags still ascend. The only thing wrong
             // is the predictor without LZW.
             KRT_mput_ui16m(&b[entryValue(12)], 2);
         },
         0x10070000u, "Predictor only supported for LZW compressed files"},
        {"second subfile", false, [&](Bytes& b) { KRT_mput_ui32m(&b[entryValue(0)], 1); }, 0x100C0000u,
         "Expecting single full resolution image"},
        {"LZW strip far too short for the lines the header declares", true,
         [&](Bytes& b) {
             // Width and height of 65535 declare 4294836225 bytes, just under what 32 bits can
             // hold, against a strip of a few bytes. RowsPerStrip is raised as well so that a
             // single strip still covers all the lines.
             KRT_mput_ui16m(&b[entryValue(1)], 65535);
             KRT_mput_ui16m(&b[entryValue(2)], 65535);
             KRT_mput_ui32m(&b[entryValue(8)], 0xFFFFFFFF);
         },
         0x100C0000u, "Strip truncated"},
        {"too many strips", false, [&](Bytes& b) { KRT_mput_ui32m(&b[10 + 12 * 6 + 4], 5000); }, 0x100C0000u,
         "Number of strips out of range"},
        {"code above the next free code", true,
         [](Bytes& b) {
             // The top bit of this byte is the last bit of the clear code and must stay 0. The
             // other seven bits and the top two of the next byte form the second code, so 0x7F and
             // 0xFF make nine ones, 511.
             b[198 + 1] = 0x7F; // the code after the clear becomes 511 where only a literal may stand
             b[198 + 2] = 0xFF;
         },
         0x100C0000u, "LZW code out of sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a message left by an earlier case could satisfy the check for this one.
        reports().clear();
        // A fresh copy for each case, so damage does not add up.
        Bytes bytes = c.lzw ? goodLzw : good;
        c.damage(bytes);
        writeFile(path("bad.tif"), bytes);
        const uint32_t back = read(path("bad.tif"));
        EXPECT_EQ(c.status, lastStatus_);
        if (c.message) {
            EXPECT_TRUE(reported("KRT_read_TIFF_file", c.status, c.message));
        }
        KRT_image_destroy(back);
    }
    // A file that can't be opened has a status of its own, the one the writer gives when it can't
    // create a file.
    const uint32_t missing = read(path("none.tif"));
    EXPECT_EQ(0x10090000u, lastStatus_);
    KRT_image_destroy(missing);
}

// LZW strips of one repeated byte are as short as a strip gets for its lines: the reader's bound on what a
// strip can decode to must admit every one libtiff writes, from a single row to a whole large image.
TEST_F(Tiff, ReadsTheMostCompressedStripsLibtiffWrites)
{
    // A run of one byte makes each LZW code stand for a string one byte longer than the last, so n
    // codes cover n(n + 1) / 2 bytes until the table is cleared. 90 codes cover 4095 bytes, and a
    // row of 4096 needs just 91. Too tight a bound would refuse these valid strips as truncated.
    struct Case {
        uint32_t width, height;
        const char* tiffcpOptions;
    };
    const Case cases[] = {
        {4096, 64, "-r 1 -c lzw"},    {3000, 3000, "-r 3000 -c lzw"}, {1, 300, "-r 300 -c lzw"},
        {640, 480, "-r 16 -c lzw:2"}, {9000, 1, "-r 1 -c lzw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.tiffcpOptions);
        const uint32_t im = makeImage(KRT_Y8, c.width, c.height, 4, 0, 0);
        std::fill(data(im), data(im) + size_t(KRT_get_bytes_per_line(im)) * c.height, uint8_t(0x5A));
        // Written uncompressed, so that the LZW strips under test come from libtiff's coder and
        // not from ours.
        ASSERT_EQ(0u, write(im, "flat.tif", false));
        const std::string squeezed = path("flat-lzw.tif");
        const auto cp = runTool(std::string(KRT_TIFFCP) + " " + c.tiffcpOptions + " " +
                                quoted(path("flat.tif")) + " " + quoted(squeezed));
        ASSERT_EQ(0, cp.exitCode) << cp.out;
        expectAcceptedByLibtiff(squeezed);
        const uint32_t back = read(squeezed);
        ASSERT_EQ(0u, lastStatus_);
        EXPECT_EQ(c.height, KRT_get_height(back));
        EXPECT_EQ(rows(im, c.width), rows(back, c.width));
        KRT_image_destroy(im);
        KRT_image_destroy(back);
    }
}

TEST_F(Tiff, ReadsRowsPerStripOfAllOnes)
{
    const uint32_t im = patterned(KRT_Y8, 5, 4);
    ASSERT_EQ(0u, write(im, "rows.tif", false));
    Bytes bytes = readFile(path("rows.tif"));
    // Value of entry 8, RowsPerStrip. All ones means that one strip holds the whole image.
    // Counting strips as height + rows - 1 in 32 bits would wrap here: 4 + 0xFFFFFFFF - 1 becomes
    // 2, and the division would then give no strip at all.
    KRT_mput_ui32m(&bytes[10 + 12 * 8 + 8], 0xFFFFFFFF);
    writeFile(path("rows.tif"), bytes);
    const uint32_t back = read(path("rows.tif"));
    ASSERT_EQ(0u, lastStatus_);
    EXPECT_EQ(rows(im, 5), rows(back, 5));
}

TEST_F(Tiff, FixedBufferIsFilledOnlyWhenTheImageFits)
{
    // Alignment 1 gives lines of 8 bytes, the same layout as in the caller's buffer, so the two
    // can be compared directly.
    const uint32_t im = patterned(KRT_Y8, 8, 6, 1);
    ASSERT_EQ(0u, write(im, "fits.tif", false));
    // The picture needs 48 bytes. Width 8 offers exactly that, width 4 only 24.
    for (uint32_t width : {8u, 4u}) {
        SCOPED_TRACE(width);
        // A caller's buffer described for a width x 6 grey image.
        std::vector<uint8_t> buffer(width * 6, 0xEE);
        const uint32_t back = greyOnCallersBuffer(&buffer, width, 6);
        ASSERT_NE(0u, back);
        KRT_image_set_infilename(back, path("fits.tif").c_str());
        const uint32_t status = KRT_read_TIFF_file(back, KRT_STRIP_PROCESS);
        if (width == 8) {
            EXPECT_EQ(0u, status);
            EXPECT_EQ(rows(im, 8), Bytes(buffer.begin(), buffer.end()));
        } else {
            // The refusal has to come before the first pixel is stored: the 0xEE filling must be
            // untouched.
            EXPECT_EQ(0x10070000u, status);
            EXPECT_TRUE(reported("KRT_read_TIFF_file", 0x10070000u, "Image larger than its fixed buffer"));
            EXPECT_EQ(Bytes(width * 6, 0xEE), Bytes(buffer.begin(), buffer.end()));
            // The image still describes the buffer it has: a second read is refused as well.
            EXPECT_EQ(width, KRT_get_width(back));
            // Had the refused read left the file's width of 8 in the image, the picture would now
            // seem to fit and would be written past the 24 bytes.
            EXPECT_EQ(0x10070000u, KRT_read_TIFF_file(back, KRT_STRIP_PROCESS));
            EXPECT_EQ(Bytes(width * 6, 0xEE), Bytes(buffer.begin(), buffer.end()));
        }
        KRT_image_destroy(back);
    }
}

// A read refused for damage after the file's picture was described leaves an image on a caller's fixed
// buffer described for that buffer: a later read of a picture too large for it is refused, not written past
// it.
TEST_F(Tiff, AFixedBufferKeepsItsDescriptionAfterADamagedFile)
{
    const uint32_t im = patterned(KRT_Y8, 8, 6, 1);
    ASSERT_EQ(0u, write(im, "large.tif", false));
    Bytes cut = readFile(path("large.tif"));
    // One byte less leaves the header and all tags intact, so the reader gets as far as describing
    // the 8 x 6 picture before it finds the strip outside the file.
    cut.resize(cut.size() - 1);
    writeFile(path("cut.tif"), cut);
    std::vector<uint8_t> buffer(4 * 6, 0xEE);
    const uint32_t back = greyOnCallersBuffer(&buffer, 4, 6);
    ASSERT_NE(0u, back);
    KRT_image_set_infilename(back, path("cut.tif").c_str());
    EXPECT_EQ(0x100C0000u, KRT_read_TIFF_file(back, KRT_STRIP_PROCESS));
    // The width is the buffer's again and not the 8 of the damaged file. The next read measures
    // the large picture against this description.
    EXPECT_EQ(4u, KRT_get_width(back));
    KRT_image_set_infilename(back, path("large.tif").c_str());
    EXPECT_EQ(0x10070000u, KRT_read_TIFF_file(back, KRT_STRIP_PROCESS));
    EXPECT_EQ(Bytes(4 * 6, 0xEE), Bytes(buffer.begin(), buffer.end()));
    // A header read describes the picture without filling the buffer.
    EXPECT_EQ(0u, KRT_read_TIFF_file(back, KRT_STRIP_RESET));
    EXPECT_EQ(8u, KRT_get_width(back));
    KRT_image_destroy(back);
}

TEST_F(Tiff, SignificantBitsOfGreySamplesSurviveTheFile)
{
    // A 12-bit grey image in 16-bit samples: MaxSampleValue tells readers of the file how many bits count.
    const uint32_t im = patterned(KRT_Y16, 6, 2, 2, 12);
    // Low byte first in memory. The value fits in 12 bits, and its top eight of them, 0xAB, are
    // what the 8-bit conversion below should keep.
    KRT_mput_ui16i(data(im), 0x0ABC);
    for (bool lzw : {false, true}) {
        SCOPED_TRACE(lzw);
        ASSERT_EQ(0u, write(im, "y12.tif", lzw));
        const auto dump = runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("y12.tif")));
        EXPECT_NE(std::string::npos, dump.out.find("BitsPerSample (258) SHORT (3) 1<16>")) << dump.out;
        // 4095 is 2^12 - 1, the largest sample of 12 bits, from which the reader gets the data
        // width back.
        EXPECT_NE(std::string::npos, dump.out.find("MaxSampleValue (281) SHORT (3) 1<4095>")) << dump.out;
        expectAcceptedByLibtiff(path("y12.tif"));
        // Other readers still see the plain 16-bit samples.
        const Bytes plain = decodedByImageMagick(path("y12.tif"), "gray", 16);
        ASSERT_GE(plain.size(), 2u);
        EXPECT_EQ(0x0ABCu, KRT_mget_ui16i(plain.data()));

        const uint32_t back = read(path("y12.tif"));
        ASSERT_EQ(0u, lastStatus_);
        EXPECT_EQ(12u, KRT_image_get_parameter(back, KRT_PARAM_DATA_WIDTH));
        const uint32_t grey = KRT_image_create();
        ASSERT_EQ(0u, KRT_convert_to_Y8(back, grey, KRT_STRIP_PROCESS));
        // With 12 significant bits the sample is reduced by 4 bits, 0x0ABC to 0xAB. Had the width
        // been lost and taken as 16, the result would be 0x0A, a picture sixteen times too dark.
        EXPECT_EQ(0xAB, data(grey)[0]);
        KRT_image_destroy(back);
        KRT_image_destroy(grey);
    }
    // Full 16-bit samples need no MaxSampleValue and read back as 16 bits.
    const uint32_t full = patterned(KRT_Y16, 6, 2, 2, 16);
    ASSERT_EQ(0u, write(full, "y16.tif", false));
    // The TIFF default for this tag is already the largest value of the sample size, so leaving it
    // out says the same.
    EXPECT_EQ(std::string::npos,
              runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("y16.tif"))).out.find("(281)"));
    const uint32_t back = read(path("y16.tif"));
    EXPECT_EQ(16u, KRT_image_get_parameter(back, KRT_PARAM_DATA_WIDTH));
}

// Tags that alter the meaning of the stored rows must not be passed over in silence: reversed
// bits, signed samples and tiles are refused, a missing BitsPerSample takes its default, and a
// stray tile tag without tile sizes has no effect.
TEST_F(Tiff, TagsThatChangeHowRowsReadAreFollowedOrRefused)
{
    const uint32_t bilevel = patterned(KRT_BILEVEL, 13, 4);
    ASSERT_EQ(0u, write(bilevel, "bits.tif", false));
    // 13 pixels of one bit take 2 bytes, with 3 bits unused at the end.
    const uint32_t rowBytes = 2;

    // libtiff's own copy with the bits of each byte in the other order.
    const auto cp = runTool(std::string(KRT_TIFFCP) + " -f lsb2msb " + quoted(path("bits.tif")) + " " +
                            quoted(path("lsb.tif")));
    ASSERT_EQ(0, cp.exitCode) << cp.out;
    // Checks that tiffcp did write the tag, since otherwise the refusal below would have nothing
    // to refuse.
    ASSERT_NE(std::string::npos,
              runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("lsb.tif"))).out.find("FillOrder (266)"));
    // Only the status is of interest, so the image is destroyed at once. lastStatus_ outlives it.
    KRT_image_destroy(read(path("lsb.tif")));
    EXPECT_EQ(0x10070000u, lastStatus_);
    EXPECT_TRUE(reported("KRT_read_TIFF_file", 0x10070000u, "unsupported TIFF format"));

    // Without BitsPerSample a sample has one bit: the same file with that entry taken out of its IFD.
    Bytes bytes = readFile(path("bits.tif"));
    const uint32_t count = KRT_mget_ui16m(&bytes[8]);
    // The removal below takes out entry 3 by position, so it must be BitsPerSample.
    ASSERT_EQ(258u, KRT_mget_ui16m(&bytes[10 + 12 * 3]));
    // Moves entries 4 to count - 1 down by one place. The ranges overlap, hence memmove. The bytes
    // behind the IFD stay where they are, because the strip and resolution offsets count from the
    // start of the file.
    std::memmove(&bytes[10 + 12 * 3], &bytes[10 + 12 * 4], 12 * (count - 4));
    KRT_mput_ui16m(&bytes[8], count - 1);
    // The next-IFD offset has to follow the last entry directly, so it moves up by 12 bytes too.
    // Without the zero, readers would take the remains of the old last entry for the offset of
    // another IFD.
    KRT_mput_ui32m(&bytes[10 + 12 * (count - 1)], 0);
    writeFile(path("nobits.tif"), bytes);
    expectAcceptedByLibtiff(path("nobits.tif"));
    const uint32_t back = read(path("nobits.tif"));
    ASSERT_EQ(0u, lastStatus_);
    EXPECT_EQ(KRT_BILEVEL, KRT_image_get_parameter(back, KRT_PARAM_TYPE));
    EXPECT_EQ(rows(bilevel, rowBytes), rows(back, rowBytes));
    // ImageMagick reads the same pixels from it (a set bit is white).
    Bytes expanded;
    // Only the 13 real pixels of each row are expanded, not the 3 spare bits.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 13; ++x)
            expanded.push_back((data(back)[y * KRT_get_bytes_per_line(back) + x / 8] >> (7 - x % 8)) & 1 ? 255
                                                                                                         : 0);
    EXPECT_EQ(expanded, decodedByImageMagick(path("nobits.tif"), "gray"));

    // Signed samples would read as unsigned ones.
    const uint32_t grey = patterned(KRT_Y8, 4, 2);
    ASSERT_EQ(0u, write(grey, "grey.tif", false));
    const auto signedCopy = runTool(std::string(KRT_IM_CONVERT) + " " + quoted(path("grey.tif")) +
                                    " -define quantum:format=signed " + quoted(path("signed.tif")));
    ASSERT_EQ(0, signedCopy.exitCode) << signedCopy.out;
    // SampleFormat 2 means signed integers. The check proves that the tool marked its copy so
    // before the reader is expected to refuse it.
    ASSERT_NE(std::string::npos, runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("signed.tif")))
                                     .out.find("SampleFormat (339) SHORT (3) 1<2>"));
    KRT_image_destroy(read(path("signed.tif")));
    EXPECT_EQ(0x10070000u, lastStatus_);

    // Pixels in tiles (libtiff's copy) are refused as such, not as missing strips.
    const uint32_t wide = patterned(KRT_Y8, 40, 20);
    ASSERT_EQ(0u, write(wide, "wide.tif", false));
    const auto tiled = runTool(std::string(KRT_TIFFCP) + " -t -w 16 -l 16 " + quoted(path("wide.tif")) + " " +
                               quoted(path("tiled.tif")));
    ASSERT_EQ(0, tiled.exitCode) << tiled.out;
    ASSERT_NE(
        std::string::npos,
        runTool(std::string(KRT_TIFFDUMP) + " " + quoted(path("tiled.tif"))).out.find("TileWidth (322)"));
    // The message matters here, as the status is the same one the earlier refusals gave.
    reports().clear();
    KRT_image_destroy(read(path("tiled.tif")));
    EXPECT_EQ(0x10070000u, lastStatus_);
    EXPECT_TRUE(reported("KRT_read_TIFF_file", 0x10070000u, "Tiled TIFF is not supported"));
    // Tile sizes make a file tiled: beside whole strips, a stray TileByteCounts (the last entry,
    // ResolutionUnit, made a copy of StripByteCounts) is passed over as libtiff passes it over.
    Bytes stray = readFile(path("wide.tif"));
    const uint32_t entries = KRT_mget_ui16m(&stray[8]);
    // Points into the vector, so stray must not be resized while it is in use.
    uint8_t* last = &stray[10 + 12 * (entries - 1)];
    // Guards the overwrite: the entry given up must be ResolutionUnit, which the pixels do not
    // depend on.
    ASSERT_EQ(296u, KRT_mget_ui16m(last));
    // Tag 279 is StripByteCounts. Copying the whole entry gives the stray one a valid type, count
    // and value, and only its tag is changed afterwards.
    for (uint32_t e = 0; e < entries; ++e)
        if (KRT_mget_ui16m(&stray[10 + 12 * e]) == 279)
            std::memcpy(last, &stray[10 + 12 * e], 12);
    // 325 is above all the other tags in this file, so the ascending order holds.
    KRT_mput_ui16m(last, 325);
    writeFile(path("stray.tif"), stray);
    expectAcceptedByLibtiff(path("stray.tif"));
    // libtiff itself must see no tiles in this file, which makes it the model for what our reader
    // does next.
    EXPECT_EQ(std::string::npos,
              runTool(std::string(KRT_TIFFINFO) + " " + quoted(path("stray.tif"))).out.find("Tile"));
    const uint32_t strays = read(path("stray.tif"));
    ASSERT_EQ(0u, lastStatus_);
    EXPECT_EQ(rows(wide, 40), rows(strays, 40));
}

// Orientation set by libtiff's tiffset: rows and columns turned as ImageMagick's -auto-orient turns them, or
// the orientations that swap rows and columns refused; never read as stored.
TEST_F(Tiff, OrientationIsFollowedOrRefused)
{
    struct Format {
        uint32_t type;
        uint32_t dataWidth;
        const char* magick; // raw format of ImageMagick's decoding
        int depth;
    };
    // Turning a row works on a different unit for each type: one byte, three bytes whose order
    // must stay, two bytes that must stay together, and single bits.
    const Format formats[] = {{KRT_Y8, 0, "gray", 8},
                              {KRT_RGB24, 0, "rgb", 8},
                              {KRT_Y16, 16, "gray", 16},
                              {KRT_BILEVEL, 0, "gray", 8}};
    for (const Format& f : formats) {
        // Seven bilevel pixels leave one spare bit in their byte. A mirrored row must start with
        // pixel 6, not with that spare bit, so reversing the bits of the byte alone would be off
        // by one.
        const uint32_t width = 7, height = 5;
        const uint32_t im = patterned(f.type, width, height, 4, f.dataWidth);
        ASSERT_EQ(0u, write(im, "stored.tif", false));
        KRT_image_destroy(im);
        for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("type " + std::to_string(f.type) + ", orientation " + std::to_string(orientation));
            const std::string file = path("o" + std::to_string(orientation) + ".tif");
            // tiffset edits the file in place, so each orientation starts from its own copy of the
            // stored file.
            writeFile(file, readFile(path("stored.tif")));
            const auto set = runTool(std::string(KRT_TIFFSET) + " -s 274 " + std::to_string(orientation) +
                                     " " + quoted(file));
            ASSERT_EQ(0, set.exitCode) << set.out;
            reports().clear();
            const uint32_t back = read(file);
            // Orientations 5 to 8 swap rows and columns, which would turn the 7 x 5 picture into 5
            // x 7. They are refused, while 1 to 4 keep the size and are followed.
            if (orientation > 4) {
                EXPECT_EQ(0x10070000u, lastStatus_);
                EXPECT_TRUE(reported("KRT_read_TIFF_file", 0x10070000u, "unsupported TIFF orientation"));
                KRT_image_destroy(back);
                continue;
            }
            ASSERT_EQ(0u, lastStatus_);
            Bytes pixels;
            const uint32_t bpl = KRT_get_bytes_per_line(back);
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* line = data(back) + y * bpl;
                // Bits are spread to one byte per pixel to match ImageMagick's grey output. The
                // other types are copied without padding at (depth + 1) / 8 bytes a pixel: 8 gives
                // 1, 16 gives 2 and 24 gives 3.
                if (f.type == KRT_BILEVEL)
                    for (uint32_t x = 0; x < width; ++x)
                        pixels.push_back((line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
                else
                    pixels.insert(pixels.end(), line, line + width * ((KRT_get_depth(back) + 1) / 8));
            }
            // -auto-orient applies the tag before the pixels are put out, so both sides should
            // show the picture upright.
            const auto oriented =
                runTool(std::string(KRT_IM_CONVERT) + " " + quoted(file) + " -auto-orient -depth " +
                        std::to_string(f.depth) + " -endian LSB " + f.magick + ":-");
            ASSERT_EQ(0, oriented.exitCode) << oriented.out;
            EXPECT_EQ(Bytes(oriented.out.begin(), oriented.out.end()), pixels);
            KRT_image_destroy(back);
        }
    }
}

TEST_F(Tiff, WriteFailuresInsideTheLzwCoderAreReportedByIt)
{
    // /dev/full takes the buffered header and then refuses the first bytes the coder flushes.
    const uint32_t im = patterned(KRT_Y8, 512, 256);
    // Scattered byte values compress badly, so the coder has plenty to flush and meets the full
    // device while it is still at work. The product may wrap in 32 bits. Lines of 512 bytes have
    // no padding, which lets a single index run over the whole image.
    for (uint32_t i = 0; i < 512 * 256; ++i)
        data(im)[i] = uint8_t((i * 2654435761u) >> 13);
    // Set directly, because write() would put the test's directory in front of the name.
    KRT_image_set_outfilename(im, "/dev/full");
    KRT_image_set_flags(im, KRT_FLAG_LZW, 1);
    EXPECT_EQ(0x100C0000u, KRT_write_TIFF_file(im, KRT_STRIP_PROCESS));
    // The report names the coder as its source, not KRT_write_TIFF_file, while the status still
    // reaches the caller of the writer.
    EXPECT_TRUE(reported("lzw_encode", 0x100C0000u, "Unexpected EOF found"));
}

TEST_F(Tiff, ReadsFourSamplePixelsWithPredictorFromImageMagick)
{
    // ImageMagick's RGBA with horizontal differencing: libtiff differences all four samples, so all four come
    // back as they were.
    const uint32_t w = 9, h = 5;
    // 9 x 5 pixels of four samples, 180 bytes, with the fourth sample varying like the others.
    Bytes rgba(4 * w * h);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 37 + i / 7);
    writeFile(path("in.rgba"), rgba);
    const std::string file = path("rgba.tif");
    // Strips of 2 rows split the 5 rows into three strips, the last with a single row.
    const auto made =
        runTool(std::string(KRT_IM_CONVERT) + " -size 9x5 -depth 8 rgba:" + quoted(path("in.rgba")) +
                " -compress lzw -define tiff:predictor=2 -define tiff:rows-per-strip=2 " + quoted(file));
    ASSERT_EQ(0, made.exitCode) << made.out;
    const uint32_t im = read(file);
    ASSERT_EQ(0u, lastStatus_);
    // The fourth sample lands in the X byte of KRT_RGBX32. Each sample was stored as its
    // difference from the same sample one pixel earlier, so a reader that summed only three of
    // them would leave differences in that byte.
    EXPECT_EQ(KRT_RGBX32, KRT_image_get_parameter(im, KRT_PARAM_TYPE));
    EXPECT_EQ(rgba, rows(im, 4 * w));
}

} // namespace
