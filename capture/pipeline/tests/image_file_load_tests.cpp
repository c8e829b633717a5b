// Reading image files: files made by ImageMagick (grey, palette and 5-6-5 BMP, RGBA TIFF, JPEG), files Qt
// cannot decode, BMP and JPEG files cut short, RAW files of every length, and the RAW load's refusals.
#include "ImagePersistence.h"
#include "image_files_test_support.h"

#include "reported_errors.h"

#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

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
