// BMP files and the DIB conversion: our files judged by ImageMagick, ImageMagick's and Python-made files
// read by ours, refused files; raw data files byte by byte and format detection from first bytes.
#include "krt_convert.h"
#include "krt_files.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <functional>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::reported;
using krttest::runTool;
using krttest::writeFile;

namespace {

// Fixture that writes known pixel patterns to files, reads them back and reduces both sides to
// plain RGB bytes for comparison. The test framework builds a new fixture object for each test, so
// each test has its own directory and equal file names in two tests do not meet.
class FilesTest : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-bmp"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    uint32_t patterned(uint32_t type, uint32_t w, uint32_t h, uint32_t alignment = 4)
    {
        const uint32_t im = makeImage(type, w, h, alignment);
        const uint32_t bpl = KRT_get_bytes_per_line(im);
        // The inner loop runs over the full line length, padding included. The padding therefore
        // holds non-zero bytes, and a writer that copied it instead of writing zeros would be
        // noticed.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < bpl; ++i)
                data(im)[y * bpl + i] = uint8_t(i * 37 + y * 11 + (i * i) / 5);
        // Both 7 and 13 are odd, so in each channel the 256 entries have 256 different values and
        // a wrong index cannot give the right colour. Entry 1, for example, is 7, 18, 254.
        if (type == KRT_PALETTED)
            for (uint32_t c = 0; c < 256; ++c)
                KRT_cmap_set_RGB_colour(im, c, (c * 7) & 255, (c * 13 + 5) & 255, 255 - c);
        return im;
    }

    // Red, green, blue triplets of an image, top line first (through the library's own conversion).
    static Bytes rgbOf(uint32_t im)
    {
        // Created before the type is known, so both return paths have to destroy it.
        const uint32_t out = KRT_image_create();
        uint32_t source = im;
        const tKRT_Image& r = *rec(im);
        // Paletted pixels are looked up here by hand, without the library's conversion. A colour
        // map entry takes 4 bytes, of which the first three are red, green and blue; the fourth is
        // left out.
        if (r.uiType == KRT_PALETTED) {
            Bytes rgb;
            for (uint32_t y = 0; y < r.uiHeight; ++y)
                for (uint32_t x = 0; x < r.uiWidth; ++x) {
                    const uint8_t* e = r.pCmap + 4 * r.pData[size_t(y) * r.uiBytesPerLine + x];
                    rgb.insert(rgb.end(), e, e + 3);
                }
            KRT_image_destroy(out);
            return rgb;
        }
        if (r.uiType != KRT_RGB24) {
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does
            // not compile in a function that returns Bytes.
            EXPECT_EQ(0u, KRT_image_convert(im, out, KRT_RGB24, 0, KRT_STRIP_PROCESS));
            source = out;
        }
        Bytes rgb;
        const uint32_t w = KRT_get_width(source), h = KRT_get_height(source);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* line = data(source) + size_t(y) * KRT_get_bytes_per_line(source);
            // Copies 3 * w bytes of each line and so drops the padding; otherwise the result could
            // not match tools that deliver packed triplets. The copy must be finished before out
            // is destroyed, since source may be the same image.
            rgb.insert(rgb.end(), line, line + 3 * w);
        }
        KRT_image_destroy(out);
        return rgb;
    }

    // Has ImageMagick send raw red, green, blue samples to standard output, top line first. The
    // option -depth 8 fixes one byte per sample, whatever depth the program works with internally,
    // so the result compares directly with rgbOf.
    static Bytes decodedByImageMagick(const std::string& file)
    {
        const auto result = runTool(std::string(KRT_IM_CONVERT) + " " + quoted(file) + " -depth 8 rgb:-");
        EXPECT_EQ(0, result.exitCode) << result.out;
        return Bytes(result.out.begin(), result.out.end());
    }

    // Returns the new image even when reading fails; callers must look at status before they use
    // its pixels or size.
    uint32_t readBmp(const std::string& file, uint32_t& status, uint32_t mode = KRT_STRIP_PROCESS)
    {
        const uint32_t im = KRT_image_create();
        KRT_image_set_infilename(im, file.c_str());
        status = KRT_read_BMP_file(im, mode);
        return im;
    }
};

// ---- Writing ----------------------------------------------------------------------------------------

TEST_F(FilesTest, SmallFilesHaveTheDocumentedLayout)
{
    // The file takes 14 + 40 bytes of headers, 256 palette entries of 4 bytes and two rows of 3
    // bytes padded to 4: 54 + 1024 + 8 = 1086. The pixels therefore start at 1078.
    const uint32_t grey = patterned(KRT_Y8, 3, 2);
    KRT_image_set_outfilename(grey, path("grey.bmp").c_str());
    ASSERT_EQ(0u, KRT_write_BMP_file(grey, KRT_STRIP_PROCESS));
    const Bytes g = readFile(path("grey.bmp"));
    ASSERT_EQ(1086u, g.size());
    EXPECT_EQ(1086u, KRT_mget_ui32i(&g[2]));
    EXPECT_EQ(0u, KRT_mget_ui32i(&g[6]));
    EXPECT_EQ(1078u, KRT_mget_ui32i(&g[10]));
    EXPECT_EQ(40u, KRT_mget_ui32i(&g[14]));
    EXPECT_EQ(8u, KRT_mget_ui16i(&g[28]));
    EXPECT_EQ(8u, KRT_mget_ui32i(&g[34]));
    // Palette entry 5 read as one little-endian word: blue, green and red are all 5 and the fourth
    // byte is 0.
    EXPECT_EQ(0x00050505u, KRT_mget_ui32i(&g[54 + 4 * 5]));
    // Bottom row first, padded with zeros to 4 bytes.
    const uint32_t bpl = KRT_get_bytes_per_line(grey);
    EXPECT_EQ(Bytes(data(grey) + bpl, data(grey) + bpl + 3), Bytes(g.begin() + 1078, g.begin() + 1081));
    // The source has 123 at this place (111 + 11 + 1 from the pattern), so a zero proves that the
    // writer makes its own padding.
    EXPECT_EQ(0, g[1081]);
    // Writing a grey image gives it the grey ramp.
    EXPECT_EQ(1u, KRT_cmap_is_grayscale(grey));
    // The writer changes the image it is given, not just the file: the caller's grey image has a
    // 256-entry colour map afterwards.
    EXPECT_EQ(256u, KRT_image_get_parameter(grey, KRT_PARAM_CMAP_SIZE));

    const uint32_t rgb = patterned(KRT_RGB24, 3, 2);
    KRT_image_set_outfilename(rgb, path("rgb.bmp").c_str());
    ASSERT_EQ(0u, KRT_write_BMP_file(rgb, KRT_STRIP_PROCESS));
    const Bytes c = readFile(path("rgb.bmp"));
    // There is no palette at 24 bits: 54 bytes of headers and two rows of 9 bytes padded to 12
    // give 78.
    ASSERT_EQ(78u, c.size());
    EXPECT_EQ(54u, KRT_mget_ui32i(&c[10]));
    EXPECT_EQ(24u, KRT_mget_ui16i(&c[28]));
    const uint8_t* top = data(rgb);
    // The top line is the second row in the file, at 54 + 12. The file stores blue first, so the
    // source's third byte comes first and its first byte comes third.
    EXPECT_EQ(top[2], c[54 + 12]);
    EXPECT_EQ(top[0], c[54 + 12 + 2]);
    EXPECT_EQ(Bytes(3, 0), Bytes(c.begin() + 54 + 9, c.begin() + 54 + 12));

    // With alignment 1 a source line is 15 bytes long, yet a file row must be 16. The writer has
    // to pad by the file's rule and not take over the image's own line length.
    const uint32_t odd = patterned(KRT_BGR24, 5, 3, 1);
    KRT_image_set_outfilename(odd, path("odd.bmp").c_str());
    ASSERT_EQ(0u, KRT_write_BMP_file(odd, KRT_STRIP_PROCESS));
    EXPECT_EQ(54u + 16 * 3, readFile(path("odd.bmp")).size());
}

TEST_F(FilesTest, ImageMagickReadsEveryWriterTypePixelExact)
{
    for (uint32_t type : {KRT_Y8, KRT_PALETTED, KRT_RGB24, KRT_BGR24, KRT_BGRX32, KRT_YUV422}) {
        SCOPED_TRACE(type);
        const uint32_t im = patterned(type, 10, 7, 4);
        const std::string file = path("type" + std::to_string(type) + ".bmp");
        KRT_image_set_outfilename(im, file.c_str());
        ASSERT_EQ(0u, KRT_write_BMP_file(im, KRT_STRIP_PROCESS));
        // For types other than paletted and RGB24 the expected pixels come from KRT_image_convert,
        // so this also demands that the writer's colours agree with that conversion, YUV included.
        EXPECT_EQ(rgbOf(im), decodedByImageMagick(file));
        // The buffer image is the file, byte for byte.
        if (type == KRT_Y8 || type == KRT_PALETTED || type == KRT_RGB24) {
            // Large enough for each type tried here: an 8-bit file needs 1078 + 12 * 7 = 1162
            // bytes and the RGB24 one 54 + 32 * 7 = 278, against 1318 provided. After the cut to
            // the returned length, a wrong length fails the comparison as well as a wrong byte.
            Bytes buffer(1078 + 32 * 7 + 16, 0xEE);
            uint32_t length = 0;
            ASSERT_EQ(0u, KRT_image_write_BMP_buffer(im, buffer.data(), &length));
            buffer.resize(length);
            EXPECT_EQ(readFile(file), buffer);
        }
    }
}

TEST_F(FilesTest, WriterRefusesOtherTypes)
{
    for (uint32_t type : {KRT_BILEVEL, KRT_Y16, KRT_RGB16}) {
        const uint32_t im = makeImage(type, 4, 2, 4, 0, type == KRT_Y16 ? 12 : 0);
        KRT_image_set_outfilename(im, path("no.bmp").c_str());
        // The refused type is added to the status, so the low digits tell which type was passed.
        EXPECT_EQ(0x10070000u + type, KRT_write_BMP_file(im, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported("KRT_write_BMP_file", 0x10070000u + type, "Unsupported image format"));
        uint32_t length = 0;
        Bytes buffer(2000);
        EXPECT_EQ(0x10070000u + type, KRT_image_write_BMP_buffer(im, buffer.data(), &length));
    }
    // The two writers accept different types: BGR24 can go to a file, as tested above, but not to
    // a buffer. The 2000 bytes are plenty for a 4 by 2 image, so the refusal comes from the type
    // and not from lack of room.
    const uint32_t bgr = makeImage(KRT_BGR24, 4, 2, 4);
    uint32_t length = 0;
    Bytes buffer(2000);
    EXPECT_EQ(0x10070000u + KRT_BGR24, KRT_image_write_BMP_buffer(bgr, buffer.data(), &length));
}

// ---- Reading ----------------------------------------------------------------------------------------

TEST_F(FilesTest, ReadsImageMagicksFilesPixelExact)
{
    const std::string convert = KRT_IM_CONVERT;
    const struct {
        const char* name;
        const char* options;
        uint16_t type;
    } cases[] = {
        {"im24.bmp", "rose: -type TrueColor", KRT_RGB24},
        {"im24v3.bmp", "rose: -type TrueColor BMP3:", KRT_RGB24},
        // ImageMagick compresses 8-bit files by default (RLE, refused below): this one is asked not to.
        {"im8.bmp", "rose: -colors 100 -type Palette -compress None", KRT_PALETTED},
        {"im8v3.bmp", "rose: -colors 100 -type Palette -compress None BMP3:", KRT_PALETTED},
        {"imgrey.bmp", "rose: -colorspace Gray -type Palette -compress None BMP3:", KRT_PALETTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = c.options;
        std::string prefix;
        // The table keeps BMP3: at the end of the options, but ImageMagick takes it as a format
        // prefix only when it is joined to the output name. It is cut off here and put back
        // directly before the quoted file; entries without it get their format from the .bmp
        // ending.
        const auto colon = options.find("BMP3:");
        if (colon != std::string::npos) {
            prefix = "BMP3:";
            options.erase(colon);
        }
        const std::string file = path(c.name);
        const auto made = runTool(convert + " " + options + " " + prefix + quoted(file));
        ASSERT_EQ(0, made.exitCode) << made.out;
        uint32_t status = 0;
        const uint32_t im = readBmp(file, status);
        ASSERT_EQ(0u, status);
        EXPECT_EQ(c.type, KRT_image_get_parameter(im, KRT_PARAM_TYPE));
        // ImageMagick's built-in rose: image is 70 by 46 pixels.
        EXPECT_EQ(70u, KRT_get_width(im));
        EXPECT_EQ(46u, KRT_get_height(im));
        EXPECT_EQ(decodedByImageMagick(file), rgbOf(im));
        if (c.type == KRT_PALETTED) {
            // The colour map is reported with its full 256 entries even when the file was made
            // with at most 100 colours.
            EXPECT_EQ(256u, KRT_image_get_parameter(im, KRT_PARAM_CMAP_SIZE));
        }
    }
}

TEST_F(FilesTest, ReadsPythonMadeVariantsPixelExact)
{
    // The script fills the test's directory with pairs: a .bmp to read and a .rgb with the
    // expected triplets. The expected pixels thus come neither from this library nor from
    // ImageMagick. A width of 7 makes padding necessary at both 8 and 24 bits.
    const auto made = runTool("/usr/bin/python3 " + quoted(KRT_BMP_VARIANTS) + " " + quoted(dir_.str()));
    ASSERT_EQ(0, made.exitCode) << made.out;
    for (const char* name : {"pil24", "pil8", "topdown", "gap", "v4", "short"}) {
        SCOPED_TRACE(name);
        uint32_t status = 0;
        const uint32_t im = readBmp(path(std::string(name) + ".bmp"), status);
        ASSERT_EQ(0u, status);
        EXPECT_EQ(7u, KRT_get_width(im));
        EXPECT_EQ(5u, KRT_get_height(im));
        EXPECT_EQ(readFile(path(std::string(name) + ".rgb")), rgbOf(im));
    }
}

TEST_F(FilesTest, HeaderOnlyModesAndTheWriterRoundTrip)
{
    const uint32_t im = patterned(KRT_PALETTED, 9, 4);
    KRT_image_set_outfilename(im, path("p.bmp").c_str());
    ASSERT_EQ(0u, KRT_write_BMP_file(im, KRT_STRIP_PROCESS));
    // Starts at 1, so the zero expected below must have been set by the reader.
    uint32_t status = 1;
    // In this mode the reader fills in the description, such as the width, but leaves the pixel
    // pointer null.
    const uint32_t head = readBmp(path("p.bmp"), status, KRT_STRIP_RESET);
    EXPECT_EQ(0u, status);
    EXPECT_EQ(9u, KRT_get_width(head));
    EXPECT_EQ(nullptr, data(head));
    const uint32_t back = readBmp(path("p.bmp"), status);
    ASSERT_EQ(0u, status);
    EXPECT_EQ(rgbOf(im), rgbOf(back));
    // Compares all 256 entries of 4 bytes. The 36 pixels of a 9 by 4 image can use only some of
    // them, so the pixel comparison alone would not notice a wrong unused entry.
    EXPECT_EQ(0, std::memcmp(rec(im)->pCmap, rec(back)->pCmap, 1024));
}

TEST_F(FilesTest, RefusesDamagedAndUnsupportedFiles)
{
    // The undamaged file has 4 rows of 18 bytes padded to 20, thus 54 + 80 = 134 bytes. The cases
    // below patch its header in place: data offset at 10, header size at 14, width at 18, height
    // at 22, depth at 28, compression at 30 and colour count at 46.
    const uint32_t im = patterned(KRT_RGB24, 6, 4);
    KRT_image_set_outfilename(im, path("good.bmp").c_str());
    ASSERT_EQ(0u, KRT_write_BMP_file(im, KRT_STRIP_PROCESS));
    const Bytes good = readFile(path("good.bmp"));
    // Two classes of refusal: values that make no sense or do not fit the file, and legal BMP
    // kinds that the reader does not handle.
    const uint32_t kUnexpected = 0x100C0000u, kUnsupported = 0x10070000u;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"width 0", [](Bytes& b) { KRT_mput_ui32i(&b[18], 0); }, kUnexpected, "Width must be 1 to 65535"},
        {"width 70000", [](Bytes& b) { KRT_mput_ui32i(&b[18], 70000); }, kUnexpected,
         "Width must be 1 to 65535"},
        {"height 0", [](Bytes& b) { KRT_mput_ui32i(&b[22], 0); }, kUnexpected, "Height must be 1 to 65535"},
        {"height -70000", [](Bytes& b) { KRT_mput_ui32i(&b[22], uint32_t(-70000)); }, kUnexpected,
         "Height must be 1 to 65535"},
        {"OS/2 header", [](Bytes& b) { KRT_mput_ui32i(&b[14], 12); }, kUnexpected, "Unsupported header size"},
        {"offset past the end", [](Bytes& b) { KRT_mput_ui32i(&b[10], 5000); }, kUnexpected,
         "Data offset outside the file"},
        {"rows cut off", [](Bytes& b) { b.resize(b.size() - 20); }, kUnexpected, "Rows outside the file"},
        {"16 bits", [](Bytes& b) { KRT_mput_ui16i(&b[28], 16); }, kUnsupported, "Unsupported image depth"},
        {"RLE8", [](Bytes& b) { KRT_mput_ui32i(&b[30], 1); }, kUnsupported,
         "Compressed images not supported"},
        {"bit fields", [](Bytes& b) { KRT_mput_ui32i(&b[30], 3); }, kUnsupported,
         "Unrecognized compression type"},
        {"300 colours",
         [](Bytes& b) {
             // The depth has to become 8 too, so that the file is a paletted one and the colour
             // count matters. A palette of 300 entries would take 1200 bytes and could not fit in
             // this file, yet the message expected is the one about the count, so that check must
             // come first.
             KRT_mput_ui16i(&b[28], 8);
             KRT_mput_ui32i(&b[46], 300);
         },
         kUnexpected, "Colour count above 256"},
        {"headers cut off", [](Bytes& b) { b.resize(30); }, kUnexpected, "File shorter than its headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a new copy, so the changes do not add up and the message belongs to
        // the one named defect.
        Bytes bad = good;
        c.damage(bad);
        writeFile(path("bad.bmp"), bad);
        uint32_t status = 0;
        readBmp(path("bad.bmp"), status);
        EXPECT_EQ(c.status, status);
        EXPECT_TRUE(reported("KRT_read_BMP_file", c.status, c.message));
    }
    // ImageMagick's run-length files are refused.
    const auto made =
        runTool(std::string(KRT_IM_CONVERT) +
                " rose: -colors 16 -type Palette -compress RLE BMP3:" + quoted(path("rle.bmp")));
    ASSERT_EQ(0, made.exitCode) << made.out;
    uint32_t status = 0;
    // The RLE8 case above only changes the compression field of an uncompressed file; here the
    // rows are really compressed.
    readBmp(path("rle.bmp"), status);
    EXPECT_EQ(kUnsupported, status);
    EXPECT_TRUE(reported("KRT_read_BMP_file", kUnsupported, "Compressed images not supported"));
}

// ---- DIB conversion ---------------------------------------------------------------------------------

// A DIB as a BMP file: the 14-byte file header in front of the DIB's bytes.
Bytes dibAsFile(uint32_t dib)
{
    // The DIB image keeps its 40-byte header at the start of its pixel data, with the rows
    // directly behind it. The row length does not count the header, so it is added here. For 10 by
    // 5 pixels this gives 40 + 32 * 5 = 200 bytes and a file of 214; the pixels start at 14 + 40 =
    // 54.
    const tKRT_Image* r = static_cast<tKRT_Image*>(KRT_image_get_ptr(dib, KRT_PTR_RECORD));
    const size_t bytes = 40 + size_t(r->uiBytesPerLine) * r->uiHeight;
    Bytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    KRT_mput_ui32i(&file[2], uint32_t(14 + bytes));
    KRT_mput_ui32i(&file[10], 54);
    file.insert(file.end(), r->pData, r->pData + bytes);
    return file;
}

TEST_F(FilesTest, DibConversionOfEveryTypeIsReadByImageMagick)
{
    for (uint32_t type : {KRT_Y8, KRT_PALETTED, KRT_RGB15, KRT_RGB16, KRT_RGB24, KRT_BGR24, KRT_RGBX32,
                          KRT_BGRX32, KRT_XBGR32, KRT_YUV422}) {
        SCOPED_TRACE(type);
        // Alignment 1 leaves the source lines unpadded where their bytes allow it, while the DIB
        // must still come out with rows of 32 bytes for 30 bytes of pixels.
        const uint32_t im = patterned(type, 10, 5, 1);
        const uint32_t dib = KRT_image_create();
        ASSERT_EQ(0u, KRT_convert_to_DIB_w31(im, dib, 0, KRT_STRIP_PROCESS));
        EXPECT_EQ(KRT_BGR24, KRT_image_get_parameter(dib, KRT_PARAM_TYPE));
        EXPECT_EQ(1u, KRT_image_get_flags(dib, KRT_FLAG_DIB));
        EXPECT_EQ(4u, KRT_image_get_parameter(dib, KRT_PARAM_ALIGNMENT));
        // The data pointer of a DIB leads to its header, not to the first pixel. The positive
        // height at offset 8 says that the rows run from bottom to top.
        const uint8_t* header = data(dib);
        EXPECT_EQ(40u, KRT_mget_ui32i(header));
        EXPECT_EQ(10u, KRT_mget_ui32i(header + 4));
        EXPECT_EQ(5u, KRT_mget_ui32i(header + 8));
        EXPECT_EQ(24u, KRT_mget_ui16i(header + 14));
        writeFile(path("dib.bmp"), dibAsFile(dib));
        EXPECT_EQ(rgbOf(im), decodedByImageMagick(path("dib.bmp")));
        // The dispatcher reaches the conversion for outputs marked as DIBs.
        const uint32_t viaDispatch = KRT_image_create();
        // The mark must be on the output image before the call. The type asked for is RGB24, yet
        // the result has to equal the direct conversion in all 200 bytes, header and row padding
        // included.
        KRT_image_set_flags(viaDispatch, KRT_FLAG_DIB, 1);
        ASSERT_EQ(0u, KRT_image_convert(im, viaDispatch, KRT_RGB24, KRT_FLAG_DIB, KRT_STRIP_PROCESS));
        EXPECT_EQ(0, std::memcmp(data(dib), data(viaDispatch), 40 + 32 * 5));
    }
}

TEST_F(FilesTest, DibConversionRulesAndRefusals)
{
    // YUV through the RGB16 table: blue = e << 3, green = e >> 3, red = e >> 8 of the table's word.
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 1, 4);
    const uint8_t pair[4] = {200, 90, 100, 170};
    std::memcpy(data(yuv), pair, 4);
    const uint32_t dib = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_DIB_w31(yuv, dib, KRT_FLAG_USE_LUT, KRT_STRIP_PROCESS));
    const uint32_t rgb16 = KRT_image_create();
    // The same pixels converted with the same table flag expose the 16-bit words, from which the
    // expected DIB bytes are worked out.
    ASSERT_EQ(0u, KRT_image_convert(yuv, rgb16, KRT_RGB16, KRT_FLAG_USE_LUT, KRT_STRIP_PROCESS));
    for (int p = 0; p < 2; ++p) {
        const uint32_t e = KRT_mget_ui16i(data(rgb16) + 2 * p);
        // The casts keep the low 8 bits and nothing is masked, so bits of the neighbouring channel
        // stay in the low places. A word of 0x1234 would give blue 0xA0, green 0x46 and red 0x12.
        EXPECT_EQ(uint8_t(e << 3), data(dib)[40 + 3 * p]);
        EXPECT_EQ(uint8_t(e >> 3), data(dib)[40 + 3 * p + 1]);
        EXPECT_EQ(uint8_t(e >> 8), data(dib)[40 + 3 * p + 2]);
    }

    // Two fields one after the other interleave (field order 4: the even lines' field first; 5: second),
    // 8- and 16-bit grey alike.
    for (uint32_t type : {KRT_Y8, KRT_Y16})
        for (uint16_t order : {4, 5}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(order));
            // Five lines make the fields unequal, 3 even lines and 2 odd ones, so a conversion
            // that split the image at the wrong line would be caught. The 16-bit samples are
            // stored four times as large and must lose their two low bits to come out as the same
            // grey.
            const uint32_t f = makeImage(type, 1, 5, 1, 0, type == KRT_Y16 ? 10 : 0);
            for (uint32_t y = 0; y < 5; ++y) {
                if (type == KRT_Y8)
                    data(f)[y] = uint8_t(10 * y);
                else
                    KRT_mput_ui16i(data(f) + 2 * y, (10 * y) << 2);
            }
            KRT_image_set_parameter(f, KRT_PARAM_FIELD_ORDER, order);
            const uint32_t out = KRT_image_create();
            ASSERT_EQ(0u, KRT_convert_to_DIB_w31(f, out, 0, KRT_STRIP_PROCESS));
            // Stored lines 0..4; order 4 shows 0, 3, 1, 4, 2 and order 5 shows 2, 0, 3, 1, 4 from the top.
            const uint32_t shown4[5] = {0, 3, 1, 4, 2}, shown5[5] = {2, 0, 3, 1, 4};
            for (uint32_t y = 0; y < 5; ++y)
                EXPECT_EQ(10 * (order == 4 ? shown4[y] : shown5[y]), data(out)[40 + (4 - y) * 4]) << y;
            // The lines are interleaved now, so the output must not carry the field order on; a
            // later conversion would otherwise shuffle them again.
            EXPECT_EQ(0u, KRT_image_get_parameter(out, KRT_PARAM_FIELD_ORDER));
        }

    // A DIB is copied; strips, other types and missing data are refused; mode 4 only describes.
    const uint32_t again = KRT_image_create();
    ASSERT_EQ(0u, KRT_convert_to_DIB_w31(dib, again, 0, KRT_STRIP_PROCESS));
    // The 40-byte header and one row: two pixels take 6 bytes, padded to 8.
    EXPECT_EQ(0, std::memcmp(data(dib), data(again), 40 + 8));
    // Same height as a full image would have, but with strips of 4 lines. The status for strips
    // has no type added to it, unlike the bilevel refusal that follows.
    const uint32_t strip = makeImage(KRT_Y8, 4, 8, 4, 4);
    EXPECT_EQ(0x10070000u, KRT_convert_to_DIB_w31(strip, again, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_DIB_w31", 0x10070000u, "Can only process full image - not strips"));
    const uint32_t bilevel = makeImage(KRT_BILEVEL, 8, 2);
    EXPECT_EQ(0x10070001u, KRT_convert_to_DIB_w31(bilevel, again, 0, KRT_STRIP_PROCESS));
    const uint32_t described = makeImage(KRT_RGB24, 4, 2);
    const uint32_t prepared = KRT_image_create();
    // Describing sets type and line length, 4 * 3 = 12 bytes, without allocating pixels.
    ASSERT_EQ(0u, KRT_convert_to_DIB_w31(described, prepared, 0, KRT_STRIP_RESET));
    EXPECT_EQ(nullptr, data(prepared));
    EXPECT_EQ(KRT_BGR24, KRT_image_get_parameter(prepared, KRT_PARAM_TYPE));
    EXPECT_EQ(12u, KRT_get_bytes_per_line(prepared));
    // Only the pixels go; size and type stay valid, so the refusal below is about the missing data
    // alone.
    KRT_image_free_data(described);
    EXPECT_EQ(0x10050000u, KRT_convert_to_DIB_w31(described, prepared, 0, KRT_STRIP_PROCESS));
}

// ---- Raw data files and detection -------------------------------------------------------------------

TEST_F(FilesTest, RawDataFilesHoldThePixelBytesOnly)
{
    const uint32_t grey = patterned(KRT_Y8, 3, 2, 4);
    KRT_image_set_outfilename(grey, path("grey.raw").c_str());
    ASSERT_EQ(0u, KRT_image_write(grey, 0, KRT_FILE_RAW, KRT_STRIP_PROCESS));
    const Bytes g = readFile(path("grey.raw"));
    // Two lines of 3 bytes without the padding byte that each has in memory; the second line is
    // therefore taken from offset 4 of the image but from offset 3 of the file.
    ASSERT_EQ(6u, g.size());
    EXPECT_EQ(Bytes(data(grey), data(grey) + 3), Bytes(g.begin(), g.begin() + 3));
    EXPECT_EQ(Bytes(data(grey) + 4, data(grey) + 7), Bytes(g.begin() + 3, g.end()));

    // Both bytes of a sample change with its position, from 0x1234 to 0x1739, so exchanged bytes
    // or samples are noticed. The samples are expected in little-endian order, 6 bytes a line
    // without the padding.
    const uint32_t deep = makeImage(KRT_Y16, 3, 2, 4, 0, 16);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            KRT_mput_ui16i(data(deep) + y * KRT_get_bytes_per_line(deep) + 2 * x,
                           0x1234 + 0x101 * (3 * y + x));
    KRT_image_set_outfilename(deep, path("deep.raw").c_str());
    ASSERT_EQ(0u, KRT_write_raw_data_file(deep, KRT_STRIP_PROCESS));
    const Bytes d = readFile(path("deep.raw"));
    ASSERT_EQ(12u, d.size());
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(0x1234u + 0x101 * i, KRT_mget_ui16i(&d[2 * i]));

    // Strips of one image append to one file.
    const uint32_t tall = patterned(KRT_Y8, 5, 6, 1);
    // This copy must be taken first, because the loop below overwrites the image's data.
    const Bytes whole(data(tall), data(tall) + 30);
    KRT_image_set_outfilename(tall, path("strips.raw").c_str());
    KRT_image_set_parameter(tall, KRT_PARAM_STRIP_LINES, 2);
    // Each call writes the 2 lines, 10 bytes, at the start of the buffer. The lines not yet
    // written are then moved to the front for the next call; source and target overlap, hence
    // memmove. The file is complete only if the second and third call append instead of starting
    // it anew.
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(0u, KRT_write_raw_data_file(tall, KRT_STRIP_PROCESS));
        std::memmove(data(tall), data(tall) + 10, 20);
    }
    EXPECT_EQ(whole, readFile(path("strips.raw")));

    for (uint32_t type : {KRT_BILEVEL, KRT_CMYK32, KRT_RGGB32}) {
        const uint32_t im = makeImage(type, 4, 2);
        KRT_image_set_outfilename(im, path("no.raw").c_str());
        EXPECT_EQ(0x10070000u, KRT_write_raw_data_file(im, KRT_STRIP_PROCESS));
        // The error is reported under KRT_write_raw_data, without the _file ending of the function
        // called.
        EXPECT_TRUE(reported("KRT_write_raw_data", 0x10070000u, "Unsupported image format"));
    }
    EXPECT_EQ(0x10070000u, KRT_image_write(grey, 0, 0x10005, KRT_STRIP_PROCESS));

    // A file that cannot be made says the system's reason.
    KRT_image_set_outfilename(grey, path("missing/grey.raw").c_str());
    // The directory in this path does not exist, so creating the file fails. The expected message
    // ends with the operating system's own text for that error.
    EXPECT_EQ(0x10090000u, KRT_write_raw_data_file(grey, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_write_raw_data", 0x10090000u, "Failed to create file: No such file or directory"));
}

TEST_F(FilesTest, FormatDetectionFromFirstBytes)
{
    // Builds the smallest TIFF beginning the detection needs: byte order marks, the number 42, the
    // directory's offset 8, then one entry with tag 256 and the given field type. The 24 bytes
    // cover the 8-byte header, the 2-byte count and the 12-byte entry. The order character also
    // selects how the numbers are stored.
    auto tiff = [](char order, uint16_t fieldType) {
        Bytes b(24, 0);
        b[0] = b[1] = uint8_t(order);
        auto put16 = [&](size_t at, uint32_t v) {
            order == 'I' ? KRT_mput_ui16i(&b[at], v) : KRT_mput_ui16m(&b[at], v);
        };
        put16(2, 42);
        order == 'I' ? KRT_mput_ui32i(&b[4], 8) : KRT_mput_ui32m(&b[4], 8);
        put16(8, 1);
        put16(10, 256);
        put16(12, fieldType);
        return b;
    };
    // The size field holds 1, 2, 3, 4, which is not the length of these 11 bytes, so detection
    // must not depend on it. It does depend on the reserved bytes 6 to 9 being zero, which the
    // second sample breaks.
    Bytes bmp = {'B', 'M', 1, 2, 3, 4, 0, 0, 0, 0, 9};
    Bytes reserved = bmp;
    reserved[8] = 1;
    // A result of 0 means not recognised. The TIFF cases show that the first entry is looked at
    // too: field types 3 and 11 are accepted, 0 and 12 are not, and a directory offset of 200 in
    // an 8-byte file is turned down.
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t format;
    } cases[] = {
        {"little-endian TIFF", tiff('I', 3), 3},
        {"big-endian TIFF", tiff('M', 11), 3},
        {"TIFF entry of type 12", tiff('I', 12), 0},
        {"TIFF entry of type 0", tiff('M', 0), 0},
        {"IFD past the end", Bytes{'I', 'I', 42, 0, 200, 0, 0, 0}, 0},
        {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, 8},
        {"EPS", Bytes{'%', '!', 'P', 'S', '-'}, 9},
        {"BMP", bmp, 10},
        {"BMP with reserved words set", reserved, 0},
        {"short BMP", Bytes{'B', 'M', 1, 2}, 0},
        {"one byte", Bytes{0xFF}, 0},
        {"empty", Bytes{}, 0},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name has no ending, so only the content can decide.
        writeFile(path("probe"), c.bytes);
        EXPECT_EQ(c.format, KRT_image_find_file_format(path("probe").c_str()));
    }
    // The return value carries either a format number or an error status. A file that cannot be
    // opened gives the status, while an empty one gives 0, so callers have to tell the two apart.
    EXPECT_EQ(0x10090000u, KRT_image_find_file_format(path("missing").c_str()));

    const uint32_t im = KRT_image_create();
    KRT_image_set_infilename(im, path("missing").c_str());
    // The file does not exist, yet the unsupported format number is what gets reported: the number
    // is judged before the file matters. Format 0 in the next call asks for detection, which has
    // to open the file and so fails differently.
    EXPECT_EQ(0x10070000u, KRT_image_read(im, 5, KRT_STRIP_PROCESS));
    EXPECT_EQ(0x10090000u, KRT_image_read(im, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_image_read", 0x10090000u, "Failed to recognise file format"));
    writeFile(path("probe"), Bytes{'h', 'i'});
    KRT_image_set_infilename(im, path("probe").c_str());
    EXPECT_EQ(0x10070000u, KRT_image_read(im, 0, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_image_read", 0x10070000u, "Unsupported/unrecognized image format"));
}

TEST_F(FilesTest, ReadDispatchReachesEveryReader)
{
    const uint32_t rgb = patterned(KRT_RGB24, 8, 6);
    // The file names have no ending and are read with format 0, so each reader is reached through
    // detection by content. What the writer makes must therefore also be recognised, and rgbOf
    // evens out the pixel types the readers may choose.
    for (uint32_t format : {KRT_FILE_TIFF, KRT_FILE_EPS, KRT_FILE_BMP}) {
        SCOPED_TRACE(format);
        const std::string file = path("any" + std::to_string(format));
        KRT_image_set_outfilename(rgb, file.c_str());
        ASSERT_EQ(0u, KRT_image_write(rgb, 0, format, KRT_STRIP_PROCESS));
        const uint32_t back = KRT_image_create();
        KRT_image_set_infilename(back, file.c_str());
        ASSERT_EQ(0u, KRT_image_read(back, 0, KRT_STRIP_PROCESS));
        EXPECT_EQ(rgbOf(rgb), rgbOf(back));
    }
}

} // namespace
