// Reading image files: files made by ImageMagick (grey, palette and 5-6-5 BMP, RGBA TIFF, JPEG), files Qt
// cannot decode, BMP and JPEG files cut short, RAW files of every length, and the RAW load's refusals.
#include "ImagePersistence.h"
#include "image_files_test_support.h"

#include "reported_errors.h"

#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

#include <malloc.h>

#include <vector>

using namespace Varnholt::KivoApi;
using filestest::BytesOf;
using filestest::ExpectThrows;
using namespace ImagePersistence;

namespace {

class ImageFileLoad : public filestest::ScratchTest {
protected:
    // ImageMagick's convert with the arguments; its exit status.
    static int Convert(const std::string& arguments) { return std::system(("convert " + arguments).c_str()); }
    // What ImageMagick decodes from a file, as packed 8-bit samples ("gray" or "rgb").
    std::string DecodedByImageMagick(const std::string& file, const std::string& samples = "rgb")
    {
        return vhtest::commandOutput("convert '" + File(file).string() + "' -depth 8 " + samples + ":-");
    }
};

// Largest difference of two byte strings of the same length, each byte masked with the mask of its
// place in a pixel of the masks' size; 256 when the lengths differ.
int MaxDifference(const std::string& a, const std::string& b, const std::vector<uint8_t>& masks = {0xFF})
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t mask = masks[i % masks.size()];
        most = std::max(most, std::abs(int(uint8_t(a[i]) & mask) - int(uint8_t(b[i]) & mask)));
    }
    return most;
}

} // namespace

TEST_F(ImageFileLoad, FilesMadeByImageMagickLoadAsGreyOrRgb)
{
    auto colour = Pattern("RGB8", RGB8, 40, 30);
    filestest::WritePnm(File("colour.ppm"), 40, 30, 3, BytesOf(*colour));
    auto grey = Pattern("Mono8", Mono8, 40, 30);
    filestest::WritePnm(File("grey.pgm"), 40, 30, 1, BytesOf(*grey));
    ASSERT_EQ(
        Convert("'" + File("grey.pgm").string() + "' -type Palette BMP3:'" + File("grey.bmp").string() + "'"),
        0);
    // Few colours: a palette of colours.
    ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' -colors 16 -type Palette BMP3:'" +
                      File("palette.bmp").string() + "'"),
              0);
    ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' -define bmp:subtype=RGB565 '" +
                      File("rgb565.bmp").string() + "'"),
              0);
    // An alpha channel that Qt drops (un-premultiplying rounds by at most one level at these alphas).
    ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' \\( +clone -fx '0.5+0.5*i/w' \\) -alpha off " +
                      "-compose CopyOpacity -composite -type TrueColorAlpha '" + File("rgba.tif").string() +
                      "'"),
              0);
    ASSERT_EQ(
        Convert("'" + File("colour.ppm").string() + "' -quality 95 '" + File("colour.jpg").string() + "'"),
        0);
    ASSERT_EQ(Convert("'" + File("grey.pgm").string() + "' -quality 95 '" + File("grey.jpg").string() + "'"),
              0);

    const std::vector<uint8_t> all = {0xFF};
    // Qt and ImageMagick widen 5 and 6 bits differently: the bits the file holds agree.
    const std::vector<uint8_t> rgb565 = {0xF8, 0xFC, 0xF8};
    const std::tuple<const char*, PixelFormat, std::string, int, std::vector<uint8_t>> cases[] = {
        {"grey.bmp", Mono8, DecodedByImageMagick("grey.bmp", "gray"), 0, all},
        {"palette.bmp", RGB8, DecodedByImageMagick("palette.bmp"), 0, all},
        {"rgb565.bmp", RGB8, DecodedByImageMagick("rgb565.bmp"), 0, rgb565},
        {"rgba.tif", RGB8, BytesOf(*colour), 1, all},
        // Both decoders are libjpeg's: the same pixels within a level of rounding.
        {"colour.jpg", RGB8, DecodedByImageMagick("colour.jpg"), 1, all},
        {"grey.jpg", Mono8, DecodedByImageMagick("grey.jpg", "gray"), 1, all},
    };
    for (const auto& [file, format, expected, tolerance, masks] : cases) {
        CImage image;
        ASSERT_NO_THROW(Load(Name(file), &image)) << file;
        EXPECT_EQ(image.GetPixelFormat(), format) << file;
        EXPECT_EQ(image.GetWidth(), 40u) << file;
        EXPECT_EQ(image.GetHeight(), 30u) << file;
        EXPECT_LE(MaxDifference(BytesOf(image), expected, masks), tolerance) << file;
    }
}

TEST_F(ImageFileLoad, FilesQtCannotDecodeAreSaidDamagedOrTriedAsRaw)
{
    // Damaged: Qt's reason with the name, not a complaint about the name. The TIFF is the application's
    // own, cut in half.
    CImage image;
    filestest::WriteFile(File("broken.bmp"), "BM this is no bitmap");
    Save(Name("whole.tif"), *Pattern("RGB8", RGB8, 40, 30));
    const std::string tiff = vhtest::readFile(File("whole.tif"));
    filestest::WriteFile(File("broken.tif"), tiff.substr(0, tiff.size() / 2));
    for (const char* file : {"broken.bmp", "broken.tif"}) {
        try {
            Load(Name(file), &image);
            ADD_FAILURE() << file << " loaded";
        } catch (const Varnholt::IoException& e) {
            const std::string lead = "Failed reading image file: " + File(file).string() + " (";
            EXPECT_EQ(std::string(e.what()).rfind(lead, 0), 0u) << e.what();
            EXPECT_GT(std::string(e.what()).size(), lead.size() + 1) << "Qt's reason follows";
            EXPECT_STREQ(e.GetFunction(), "ImagePersistence::Load");
        }
    }
    // A RAW file named as a bitmap loads as RAW.
    filestest::WriteFile(File("plain-w_2-h_2-f_Mono8.bmp"), "abcd");
    Load(Name("plain-w_2-h_2-f_Mono8.bmp"), &image);
    EXPECT_EQ(BytesOf(image), "abcd");
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Load(Name("a.png"), &image); },
                                                      "Unknown file format: " + File("a.png").string(),
                                                      "ImagePersistence::Load");
}

// The application's own BMP and JPEG files and ImageMagick's run-length BMP and progressive JPEG load
// whole; cut anywhere past their headers, or a JPEG missing coded data, they are refused, never shown
// with lines the file lacks.
TEST_F(ImageFileLoad, BitmapAndJpegFilesCutShortAreRefused)
{
    // An odd width: bitmap lines padded to four bytes. Large enough that half of a JPEG is past its
    // tables (cut within them, Qt refuses it itself).
    auto colour = Pattern("RGB8", RGB8, 161, 120);
    auto grey = Pattern("Mono8", Mono8, 161, 120);
    Save(Name("colour.bmp"), *colour);
    Save(Name("grey.bmp"), *grey);
    Save(Name("colour.jpg"), *colour);
    filestest::WritePnm(File("grey.pgm"), 161, 120, 1, BytesOf(*grey));
    filestest::WritePnm(File("colour.ppm"), 161, 120, 3, BytesOf(*colour));
    ASSERT_EQ(Convert("'" + File("grey.pgm").string() + "' -type Palette -compress RLE BMP3:'" +
                      File("rle.bmp").string() + "'"),
              0);
    ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' -interlace Plane '" +
                      File("progressive.jpg").string() + "'"),
              0);
    ASSERT_EQ(vhtest::commandOutput("identify -format %C '" + File("rle.bmp").string() + "'"), "RLE");

    for (const char* file : {"colour.bmp", "grey.bmp", "colour.jpg", "rle.bmp", "progressive.jpg"}) {
        CImage image;
        ASSERT_NO_THROW(Load(Name(file), &image)) << file;
        EXPECT_EQ(image.GetWidth(), 161u) << file;
        EXPECT_EQ(image.GetHeight(), 120u) << file;
        if (std::string(file) == "rle.bmp") {
            EXPECT_EQ(BytesOf(image), DecodedByImageMagick(file, "gray"));
        }

        const std::string whole = vhtest::readFile(File(file));
        // Refused before anything is decoded: the decoder has nothing to say on standard error.
        ::testing::internal::CaptureStderr();
        for (const double kept : {0.5, 0.75, 0.9, 0.99}) {
            const std::string cut = "cut_" + std::to_string(int(kept * 100)) + "_" + file;
            filestest::WriteFile(File(cut), whole.substr(0, size_t(double(whole.size()) * kept)));
            ExpectThrows<Varnholt::IoException>([&] { Load(Name(cut), &image); },
                                                "Image file is incomplete: " + File(cut).string(),
                                                "ImagePersistence::Load");
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << file;
        // A JPEG that lost a stretch of coded data but still reaches its end marker: refused with the
        // decoder's word, which reaches the caller rather than standard error.
        if (std::string(file).find(".jpg") != std::string::npos) {
            const std::string hole = std::string("hole_") + file;
            filestest::WriteFile(File(hole),
                                 whole.substr(0, whole.size() * 3 / 4) + whole.substr(whole.size() * 7 / 8));
            ::testing::internal::CaptureStderr();
            try {
                Load(Name(hole), &image);
                ADD_FAILURE() << hole << " loaded";
            } catch (const Varnholt::IoException& e) {
                EXPECT_EQ(std::string(e.what()).rfind(
                              "Image file is damaged: " + File(hole).string() + " (Corrupt JPEG data: ", 0),
                          0u)
                    << e.what();
            }
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << hole;
        }
    }
    // One byte short of its last line, or of its end marker.
    for (const char* file : {"colour.bmp", "colour.jpg"}) {
        const std::string whole = vhtest::readFile(File(file));
        filestest::WriteFile(File(std::string("short_") + file), whole.substr(0, whole.size() - 1));
        CImage image;
        EXPECT_THROW(Load(Name(std::string("short_") + file), &image), Varnholt::IoException) << file;
    }
}

namespace {

// A 32-bit uncompressed bitmap whose header declares the given size (a negative height: top-down
// lines) over the given pixel bytes.
std::string Bitmap32(int32_t width, int32_t height, const std::string& pixels)
{
    std::string bytes(54, '\0');
    auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + size_t(i)] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<uint32_t>(54 + pixels.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 32, 2);
    return bytes + pixels;
}

} // namespace

TEST_F(ImageFileLoad, APictureLargerThanTheApplicationShowsIsRefusedBeforeItIsDecoded)
{
    // 136 bytes declaring 33554429 top-down lines of two pixels: 268 MB once decoded.
    const std::string huge = Bitmap32(2, -33554429, std::string(82, '\x7F'));
    ASSERT_EQ(huge.size(), 136u);
    filestest::WriteFile(File("huge.bmp"), huge);
    CImage image;
    ExpectThrows<Varnholt::AccessDeniedException>([&] { Load(Name("huge.bmp"), &image); },
                                                  "Failed opening image file: " + File("huge.bmp").string(),
                                                  "ImagePersistence::Load");
    EXPECT_EQ(image.GetByteCount(), 0u);
    // Wider than a side may be, and bottom-up: the same.
    filestest::WriteFile(File("wide.bmp"), Bitmap32(70000, 1, std::string(16, '\0')));
    ExpectThrows<Varnholt::AccessDeniedException>([&] { Load(Name("wide.bmp"), &image); },
                                                  "Failed opening image file: " + File("wide.bmp").string(),
                                                  "ImagePersistence::Load");

    // A top-down bitmap of a size the application shows opens, first line first (judged by ImageMagick).
    const std::string pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    filestest::WriteFile(File("small.bmp"), Bitmap32(2, -2, pixels));
    Load(Name("small.bmp"), &image);
    EXPECT_EQ(image.GetPixelFormat(), RGB8);
    EXPECT_EQ(image.GetWidth(), 2u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(BytesOf(image), DecodedByImageMagick("small.bmp"));
    EXPECT_EQ(BytesOf(image), std::string({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST_F(ImageFileLoad, RawFilesOfEveryLength)
{
    capturetest::ReportedErrors reports;
    std::string bytes(64 * 48, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(1 + i % 250);
    const std::string name = "f-w_64-h_48-f_Mono8.raw";

    // An image of the same size beforehand: its memory is kept, and must not show through.
    CImage image;
    image.Reset(Mono8, 64, 48, 0);
    std::memset(image.GetData(), 0xFF, image.GetByteCount());
    filestest::WriteFile(File(name), bytes.substr(0, bytes.size() - 10));
    Load(Name(name), &image);
    EXPECT_EQ(image.GetPixelFormat(), Mono8);
    EXPECT_EQ(BytesOf(image), bytes.substr(0, bytes.size() - 10) + std::string(10, '\0'));
    ASSERT_EQ(reports.records().size(), 1u);
    EXPECT_EQ(reports.records()[0].GetMessage(), "RAW image file size is 3062, but expected 3072.");
    EXPECT_EQ(reports.records()[0].GetSeverity(), ErrorSeverity::Information);

    // Longer: the first bytes are read and reported likewise; exact: nothing reported.
    reports.clear();
    filestest::WriteFile(File(name), bytes + "tail");
    Load(Name(name), &image);
    EXPECT_EQ(BytesOf(image), bytes);
    ASSERT_EQ(reports.records().size(), 1u);
    EXPECT_EQ(reports.records()[0].GetMessage(), "RAW image file size is 3076, but expected 3072.");
    reports.clear();
    filestest::WriteFile(File(name), bytes);
    Load(Name(name), &image);
    EXPECT_EQ(BytesOf(image), bytes);
    EXPECT_TRUE(reports.records().empty());

    // With attributes given (after the RAW-file dialog), whatever the name says.
    filestest::WriteFile(File("frame.dat"), bytes);
    Load(Name("frame.dat"), 32, 48, Mono16, &image);
    EXPECT_EQ(image.GetPixelFormat(), Mono16);
    EXPECT_EQ(image.GetWidth(), 32u);
    EXPECT_EQ(BytesOf(image), bytes);
}

TEST_F(ImageFileLoad, RawLoadRefusals)
{
    filestest::WriteFile(File("frame.raw"), "x");
    std::filesystem::create_directory(File("folder.raw"));
    CImage image;
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Load(Name("frame.raw"), 8, 8, Mono8, nullptr); },
                                                      "Null pointer for image", "ImagePersistence::Load");
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Load(Name("frame.raw"), 0, 0, Mono8, &image); },
                                                      "Image width and height cannot be null.",
                                                      "ImagePersistence::Load");
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Load(Name("frame.raw"), 640, 0, Mono8, &image); },
                                                      "Image width and height cannot be null.",
                                                      "ImagePersistence::Load");
    ExpectThrows<Varnholt::AccessDeniedException>([&] { Load(Name("gone.raw"), 8, 8, Mono8, &image); },
                                                  "Failed opening image file: " + File("gone.raw").string(),
                                                  "ImagePersistence::Load");
    ExpectThrows<Varnholt::AccessDeniedException>([&] { Load(Name("folder.raw"), 8, 8, Mono8, &image); },
                                                  "Failed opening image file: " + File("folder.raw").string(),
                                                  "ImagePersistence::Load");
    ExpectThrows<Varnholt::OutOfMemoryException>(
        [&] { Load(Name("frame.raw"), 999999999, 999999999, RGBa16, &image); },
        "Unable to allocate an image of 999999999 x 999999999 pixels in RGBa16", "ImagePersistence::Load");
    // Still usable.
    Load(Name("frame.raw"), 1, 1, Mono8, &image);
    EXPECT_EQ(BytesOf(image), "x");
}

namespace {

// The grey of colour index i in the test bitmaps' palettes: index 0, the background, is not black.
uint8_t PaletteGrey(int index)
{
    return static_cast<uint8_t>(40 + index * 7);
}

// A run-length bitmap (8 or 4 bits a pixel) of the given size over the given run-length data, with a
// grey palette of PaletteGrey.
std::string RunLengthBitmap(int32_t width, int32_t height, int bits, const std::vector<uint8_t>& data)
{
    const int colours = 1 << bits;
    std::string bytes(54, '\0');
    auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + size_t(i)] = static_cast<char>(value >> (8 * i));
    };
    const uint32_t offset = 54 + 4 * colours;
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<uint32_t>(offset + data.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<uint32_t>(bits), 2);
    put(30, bits == 8 ? 1 : 2, 4);
    put(34, static_cast<uint32_t>(data.size()), 4);
    put(46, static_cast<uint32_t>(colours), 4);
    for (int i = 0; i < colours; ++i) {
        const char grey = static_cast<char>(PaletteGrey(i));
        bytes += std::string(3, grey) + '\0';
    }
    return bytes + std::string(data.begin(), data.end());
}

} // namespace

// Run-length bitmaps may end the picture early, end lines early or jump over pixels: the pixels they skip
// are the background, colour index 0, as the format says (and as ImageMagick decodes them where it
// decodes the file), never what the allocator left in memory.
TEST_F(ImageFileLoad, RunLengthBitmapsThatSkipPixelsShowTheBackground)
{
    const std::string background(1, static_cast<char>(PaletteGrey(0)));
    // The expected picture, top line first: the background with the given lines (from the bottom, as the
    // file stores them) starting with the given pixels.
    const auto picture = [&](int width, int height, const std::vector<std::pair<int, std::string>>& lines) {
        std::string out(size_t(width * height), background[0]);
        for (const auto& [fromBottom, pixels] : lines)
            out.replace(size_t((height - 1 - fromBottom) * width), pixels.size(), pixels);
        return out;
    };
    const auto greys = [](std::initializer_list<int> indexes, int repeat) {
        std::string out;
        for (int r = 0; r < repeat; ++r)
            for (int index : indexes)
                out += static_cast<char>(PaletteGrey(index));
        return out;
    };
    std::vector<uint8_t> shortLines;
    for (int line = 0; line < 64; ++line)
        shortLines.insert(shortLines.end(), {5, 3, 0, 0});
    shortLines.insert(shortLines.end(), {0, 1});
    std::vector<std::pair<int, std::string>> shortLinePixels;
    for (int line = 0; line < 64; ++line)
        shortLinePixels.emplace_back(line, greys({3}, 5));
    struct Case {
        const char* name;
        int bits;
        std::vector<uint8_t> data;
        std::string expected;
    };
    const Case cases[] = {
        {"RLE8: one run, then the end of the picture",
         8,
         {10, 5, 0, 1},
         picture(64, 64, {{0, greys({5}, 10)}})},
        {"RLE8: a delta over 62 lines",
         8,
         {64, 7, 0, 0, 0, 2, 0, 62, 64, 9, 0, 1},
         picture(64, 64, {{0, greys({7}, 64)}, {63, greys({9}, 64)}})},
        {"RLE8: every line ended after 5 pixels", 8, shortLines, picture(64, 64, shortLinePixels)},
        {"RLE8: a delta across a line, then the end of the picture",
         8,
         {4, 2, 0, 2, 10, 1, 3, 6, 0, 1},
         picture(64, 64, {{0, greys({2}, 4)}, {1, greys({0}, 14) + greys({6}, 3)}})},
        {"RLE4: one run, then the end of the picture",
         4,
         {10, 0x53, 0, 1},
         picture(64, 64, {{0, greys({5, 3}, 5)}})},
        {"RLE4: a delta over 62 lines",
         4,
         {64, 0x77, 0, 0, 0, 2, 0, 62, 64, 0x9A, 0, 1},
         picture(64, 64, {{0, greys({7}, 64)}, {63, greys({9, 10}, 32)}})},
        {"RLE4: literal pixels, then the end of the picture",
         4,
         {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         picture(64, 64, {{0, greys({1, 2, 3, 4, 5}, 1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filestest::WriteFile(File("skips.bmp"), RunLengthBitmap(64, 64, c.bits, c.data));
        // Memory handed out afresh holds other bytes on each round.
        for (const int perturb : {0x11, 0xA5, 0xEE}) {
            ::mallopt(M_PERTURB, perturb);
            CImage image;
            ASSERT_NO_THROW(Load(Name("skips.bmp"), &image));
            ::mallopt(M_PERTURB, 0);
            ASSERT_EQ(image.GetPixelFormat(), Mono8);
            EXPECT_EQ(BytesOf(image), c.expected) << "perturbed with " << perturb;
        }
        const std::string judged = DecodedByImageMagick("skips.bmp", "gray");
        if (judged.size() == c.expected.size()) {
            EXPECT_EQ(judged, c.expected) << "ImageMagick decodes it otherwise";
        }
    }

    // A top-down run-length bitmap (a negative height) that ends after one run: its first line is the top.
    filestest::WriteFile(File("top-down.bmp"), RunLengthBitmap(64, -64, 8, {10, 5, 0, 1}));
    for (const int perturb : {0x11, 0xA5, 0xEE}) {
        ::mallopt(M_PERTURB, perturb);
        CImage image;
        ASSERT_NO_THROW(Load(Name("top-down.bmp"), &image));
        ::mallopt(M_PERTURB, 0);
        EXPECT_EQ(BytesOf(image), picture(64, 64, {{63, greys({5}, 10)}})) << "perturbed with " << perturb;
    }

    // ImageMagick's own run-length file with its header's height tripled: the lines above the picture are
    // the background; ImageMagick agrees where it decodes the file.
    auto grey = Pattern("Mono8", Mono8, 64, 64);
    filestest::WritePnm(File("grey.pgm"), 64, 64, 1, BytesOf(*grey));
    ASSERT_EQ(Convert("'" + File("grey.pgm").string() + "' -type Palette -compress RLE BMP3:'" +
                      File("im.bmp").string() + "'"),
              0);
    std::string bytes = vhtest::readFile(File("im.bmp"));
    const uint32_t offset = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
    ASSERT_GT(offset, 58u);
    const char indexZero = bytes[54 + 2]; // the red of colour 0 (the palette is grey)
    bytes[22] = static_cast<char>(192);
    filestest::WriteFile(File("tall.bmp"), bytes);
    // The picture as ImageMagick decodes its own file (its palette is not quite the picture's greys).
    const std::string tall = std::string(128 * 64, indexZero) + DecodedByImageMagick("im.bmp", "gray");
    for (const int perturb : {0x11, 0xA5}) {
        ::mallopt(M_PERTURB, perturb);
        CImage image;
        ASSERT_NO_THROW(Load(Name("tall.bmp"), &image));
        ::mallopt(M_PERTURB, 0);
        ASSERT_EQ(image.GetHeight(), 192u);
        EXPECT_EQ(BytesOf(image), tall);
    }
    const std::string judged = DecodedByImageMagick("tall.bmp", "gray");
    if (judged.size() == 192u * 64) {
        EXPECT_EQ(judged, tall);
    }
}

// Progressive and restart-interval JPEGs that lost a stretch of coded data but still reach their end
// marker: libjpeg warns of corrupt data (extraneous bytes before a restart marker, the tables or the
// next scan) and decodes the rest shifted or grey. Every one that libjpeg's djpeg does not decode
// silently is refused, with the decoder's words where it gave them.
TEST_F(ImageFileLoad, JpegsWithAHoleInTheirScansAreRefused)
{
    auto colour = Pattern("RGB8", RGB8, 161, 120);
    filestest::WritePnm(File("colour.ppm"), 161, 120, 3, BytesOf(*colour));
    ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' -quality 92 -interlace Plane '" +
                      File("progressive.jpg").string() + "'"),
              0);
    ASSERT_EQ(std::system(("cjpeg -quality 92 -restart 1 -outfile '" + File("restart.jpg").string() + "' '" +
                           File("colour.ppm").string() + "'")
                              .c_str()),
              0);
    for (const char* file : {"progressive.jpg", "restart.jpg"}) {
        SCOPED_TRACE(file);
        const std::string whole = vhtest::readFile(File(file));
        CImage image;
        ASSERT_NO_THROW(Load(Name(file), &image));
        // The first scan's coded data starts after its SOS segment.
        const size_t scan = whole.find("\xFF\xDA");
        ASSERT_NE(scan, std::string::npos);
        const size_t from = scan + 2 + (uint8_t(whole[scan + 2]) << 8 | uint8_t(whole[scan + 3]));
        int damaged = 0;
        for (int step = 0; step < 40; ++step) {
            const size_t at = from + (whole.size() - 2 - from) * size_t(step) / 40;
            const size_t length = std::min<size_t>(37 + size_t(step) * 11, whole.size() - 2 - at);
            const std::string hole = whole.substr(0, at) + whole.substr(at + length);
            filestest::WriteFile(File("hole.jpg"), hole);
            ::testing::internal::CaptureStderr();
            bool said = false;
            try {
                Load(Name("hole.jpg"), &image);
                // A hole that libjpeg's own program decodes without a word cannot be told from a picture.
                const std::string judged = vhtest::commandOutput("djpeg -outfile /dev/null '" +
                                                                 File("hole.jpg").string() + "' 2>&1");
                EXPECT_EQ(judged, "") << "a hole of " << length << " bytes at " << at << " loaded";
            } catch (const Varnholt::IoException& e) {
                const std::string what = e.what();
                const std::string lead = "Image file is damaged: " + File("hole.jpg").string() + " (";
                said = what.rfind(lead, 0) == 0;
                damaged += said ? 1 : 0;
            }
            const std::string printed = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(printed.empty() || !said) << "the decoder's words reach the caller: " << printed;
        }
        EXPECT_GT(damaged, 0);
    }
}

// TIFF files whose strips lost bytes (cut short, or a stretch of an LZW strip overwritten): Qt's reader,
// through libtiff, either refuses them or shows the whole picture, never one with lines the file lacks.
TEST_F(ImageFileLoad, TiffFilesWithDamagedStripsAreRefusedOrWhole)
{
    auto colour = Pattern("RGB8", RGB8, 161, 120);
    filestest::WritePnm(File("colour.ppm"), 161, 120, 3, BytesOf(*colour));
    for (const char* compression : {"None", "LZW"}) {
        SCOPED_TRACE(compression);
        const std::string file = std::string("picture-") + compression + ".tif";
        ASSERT_EQ(Convert("'" + File("colour.ppm").string() + "' -compress " + compression +
                          " -define tiff:rows-per-strip=8 '" + File(file).string() + "'"),
                  0);
        const std::string whole = vhtest::readFile(File(file));
        CImage image;
        ASSERT_NO_THROW(Load(Name(file), &image));
        const std::string picture = BytesOf(image);
        int refused = 0, shown = 0;
        for (int step = 1; step < 20; ++step) {
            const size_t at = whole.size() * size_t(step) / 24;
            std::string damaged = whole;
            for (size_t i = at; i < at + 64 && i < damaged.size(); ++i)
                damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
            for (const std::string& bytes : {damaged, whole.substr(0, at)}) {
                filestest::WriteFile(File("damaged.tif"), bytes);
                ::testing::internal::CaptureStderr();
                try {
                    Load(Name("damaged.tif"), &image);
                    ++shown;
                    const bool same = BytesOf(image) == picture;
                    // Uncompressed bytes changed in place are a picture like any other.
                    EXPECT_TRUE(same || (std::string(compression) == "None" && bytes.size() == whole.size()))
                        << "damage at " << at << " of " << whole.size() << ", " << bytes.size() << " bytes";
                } catch (const std::exception&) {
                    ++refused;
                }
                ::testing::internal::GetCapturedStderr();
            }
        }
        EXPECT_GT(refused, 0);
    }
}

// libjpeg says only the first warning of a picture: one that leaves the picture whole (an unknown JFIF
// revision) would hide the damage after it. Such a picture is refused, holed or not; djpeg fails both.
TEST_F(ImageFileLoad, JpegsWhoseFirstWarningHidesTheRestAreRefused)
{
    auto colour = Pattern("RGB8", RGB8, 161, 120);
    filestest::WritePnm(File("colour.ppm"), 161, 120, 3, BytesOf(*colour));
    ASSERT_EQ(
        Convert("'" + File("colour.ppm").string() + "' -quality 92 '" + File("base.jpg").string() + "'"), 0);
    std::string whole = vhtest::readFile(File("base.jpg"));
    const size_t jfif = whole.find(std::string("JFIF\0", 5));
    ASSERT_NE(jfif, std::string::npos);
    whole[jfif + 5] = 2; // revision 2.x
    const size_t scan = whole.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const size_t from = scan + 2 + (uint8_t(whole[scan + 2]) << 8 | uint8_t(whole[scan + 3]));
    ASSERT_GT(whole.size(), from + 700);
    for (const std::string& bytes : {whole.substr(0, from + 300) + whole.substr(from + 600), whole}) {
        filestest::WriteFile(File("revision.jpg"), bytes);
        EXPECT_NE(
            std::system(
                ("djpeg -outfile /dev/null '" + File("revision.jpg").string() + "' 2>/dev/null").c_str()),
            0);
        CImage image;
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(Load(Name("revision.jpg"), &image), Varnholt::IoException) << bytes.size();
        ::testing::internal::GetCapturedStderr();
    }
}
