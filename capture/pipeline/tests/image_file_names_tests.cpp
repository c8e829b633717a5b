// Image-file names: formats and extensions, the split of a name, and the attributes of RAW file names,
// each as a table of cases.
#include "ImagePersistence.h"
#include "image_files_test_support.h"

#include "PixelFormat.h"

#include <KivoApi/KivoPixelFormat.h>

using namespace Varnholt::KivoApi;
using filestest::ExpectThrows;
using namespace ImagePersistence;

// The match is case-sensitive, so "a.Raw" and "shot.BMP" give Unknown. Folders are not set apart:
// for "my.dir/file" the text after the last dot is "dir/file", which is no known extension.
TEST(ImageFileNames, FormatFromTheTextAfterTheLastDotOfTheWholeName)
{
    const std::pair<const char*, FileFormat> cases[] = {
        {"shot.bmp", Bitmap},
        {"shot.tif", Tiff},
        {"shot.tiff", Tiff},
        {"shot.jpg", Jpeg},
        {"shot.jpeg", Jpeg},
        {"shot.raw", Raw},
        {"a.Raw", Unknown},
        {"shot.BMP", Unknown},
        {"my.dir/file", Unknown},
        {"shot", Unknown},
        {"shot.png", Unknown},
        {"/d/x.y.bmp", Bitmap},
        {"f-w_1-h_2-f_Mono8.raw", Raw},
        {"shot.", Unknown},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(GetFileFormat(name), format) << name;
}

// Tiff and Jpeg are recognised from two spellings each, but only one is given back for writing:
// "tif" and "jpg".
TEST(ImageFileNames, ExtensionsDescriptionsAndTheFormatsOfferedForSaving)
{
    const std::tuple<FileFormat, const char*, const char*> cases[] = {
        {Bitmap, "bmp", "Bitmap"}, {Tiff, "tif", "TIFF"}, {Jpeg, "jpg", "JPEG"}, {Raw, "raw", "RAW"}};
    for (const auto& [format, extension, description] : cases) {
        EXPECT_EQ(GetFileExtension(format), extension);
        EXPECT_EQ(GetFileExtensionDescription(format), description);
    }
    // Besides Unknown, the enum can carry any number cast into it, so values past both ends must
    // be refused as well.
    for (FileFormat bad : {Unknown, static_cast<FileFormat>(5), static_cast<FileFormat>(-1)}) {
        // ExpectThrows also compares the function name stored in the exception, so moving the
        // throw into a shared helper that reports its own name would fail here.
        ExpectThrows<Varnholt::InvalidParameterException>(
            [&] { GetFileExtension(bad); }, "Unknown file format", "ImagePersistence::GetFileExtension");
        ExpectThrows<Varnholt::InvalidParameterException>([&] { GetFileExtensionDescription(bad); },
                                                          "Unknown file format",
                                                          "ImagePersistence::GetFileExtensionDescription");
    }
    // Comparing vectors makes the order count, and Unknown must not be among the formats offered.
    EXPECT_EQ(GetSupportedFileFormats(), (std::vector<FileFormat>{Bitmap, Jpeg, Raw, Tiff}));
}

// Unlike GetFileFormat, the split ignores a dot that belongs to a folder. The suffix comes without
// its dot and in its own case, and only the last one is cut: "run.day2.bmp" leaves "run.day2".
TEST(ImageFileNames, SplitKeepsFoldersWithDotsWhole)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/data/shot.BMP", "/data/shot", "BMP"},
        {"/data/run.day2.bmp", "/data/run.day2", "bmp"},
        {"/my.dir/file", "/my.dir/file", ""},
        {"shot", "shot", ""},
    };
    for (const auto& [name, base, suffix] : cases) {
        // Fresh strings for each row, so a result left from the row before cannot pass for this
        // one's.
        QString b, s;
        SplitFileName(name, b, s);
        EXPECT_EQ(b, base) << name;
        EXPECT_EQ(s, suffix) << name;
    }
}

namespace {

// An image of a pixel format only, also of one the pixel-format table does not hold.
class FormatOnly : public IImage {
public:
    explicit FormatOnly(PixelFormat format) : format_(format) {}
    bool IsValid() const override { return true; }
    uint32_t GetWidth() const override { return 4; }
    uint32_t GetHeight() const override { return 2; }
    // The cast hands the number on unchanged, so a code without an enumerator reaches the function
    // under test.
    KivoPixelFormat GetPixelFormat() const override { return static_cast<KivoPixelFormat>(format_); }
    // No pixels stand behind the 4 x 2 size: data is null, stride and byte count are 0. Use this
    // class only with functions that ask for the format.
    void* GetData() override { return nullptr; }
    const void* GetData() const override { return nullptr; }
    uint64_t GetStride() const override { return 0; }
    uint64_t GetByteCount() const override { return 0; }
    void* GetContext() const override { return nullptr; }

private:
    PixelFormat format_;
};

struct ParseCase {
    const char* name;
    // Empty when the name parses.
    std::string message;
    // Width, height and format are the values expected after the call even when it throws, so a
    // failing row also pins what was written before the failure.
    uint32_t width;
    uint32_t height;
    PixelFormat format;
    // Compared only when the name parses; failing rows leave it empty.
    const char* base;
};

} // namespace

// Outputs start at 7, 7 and RGB8: each field the parse reaches is written, the rest stay.
TEST(ImageFileNames, RawNameParsing)
{
    const std::string unable = "Unable to parse filename '";
    // All three markers are looked for before any output is written: "frame-w_640.raw" leaves the
    // width at 7. Then width, height and format are converted in that order, and a number that
    // does not convert leaves 0: "-w_640-h_4x0" ends with 640, 0 and the untouched RGB8. When
    // markers repeat, the last set counts and the earlier one stays in the base.
    const ParseCase cases[] = {
        {"C:/data/cam1-w_2048-h_1024-f_BayerRG12p.raw", "", 2048, 1024, BayerRG12p, "cam1"},
        {"/d/frame-w_640-h_480-f_Mono8.raw", "", 640, 480, Mono8, "frame"},
        {"/d/a.b-w_01-h_2-f_xRGB8.raw", "", 1, 2, xRGB8, "a.b"},
        {"/d/x-w_1-h_1-f_Mono8-w_3-h_4-f_RGB8.raw", "", 3, 4, RGB8, "x-w_1-h_1-f_Mono8"},
        // No dot: the format runs to the end of the name; a dot before "-f_" likewise.
        {"/d/x-w_5-h_6-f_Mono16", "", 5, 6, Mono16, "x"},
        {"/my.dir/x-w_5-h_6-f_Mono16", "", 5, 6, Mono16, "x"},
        {"/d/frame.raw", unable + "/d/frame.raw' for image width", 7, 7, RGB8, ""},
        {"/d/frame-w_640.raw", unable + "/d/frame-w_640.raw' for image height", 7, 7, RGB8, ""},
        {"/d/frame-w_640-h_480.raw", unable + "/d/frame-w_640-h_480.raw' for image format", 7, 7, RGB8, ""},
        {"/d/frame-w_640-h_4x0-f_Mono12.raw",
         "Failed parsing file name for image height: /d/frame-w_640-h_4x0-f_Mono12.raw", 640, 0, RGB8, ""},
        {"/d/frame-w_-h_4-f_Mono12.raw",
         "Failed parsing file name for image width: /d/frame-w_-h_4-f_Mono12.raw", 0, 7, RGB8, ""},
        {"/d/frame-w_99999999999-h_4-f_Mono8.raw",
         "Failed parsing file name for image width: /d/frame-w_99999999999-h_4-f_Mono8.raw", 0, 7, RGB8, ""},
        // "-h_" before "-w_": no width text between them.
        {"/d/frame-h_480-w_640-f_Mono8.raw",
         "Failed parsing file name for image width: /d/frame-h_480-w_640-f_Mono8.raw", 0, 7, RGB8, ""},
        // The folder's "-w_" is the last one; the number after it does not end at "-h_".
        {"/cam-w_x/frame-h_480-f_Mono8.raw",
         "Failed parsing file name for image width: /cam-w_x/frame-h_480-f_Mono8.raw", 0, 7, RGB8, ""},
        {"/d/frame-w_640-h_480-f_Mono9.raw", "Unknown or unsupported PFNC PixelFormat: Mono9", 640, 480, RGB8,
         ""},
    };
    for (const ParseCase& c : cases) {
        uint32_t width = 7, height = 7;
        PixelFormat format = RGB8;
        QString base;
        if (c.message.empty()) {
            ASSERT_NO_THROW(ParseRawFileName(c.name, width, height, format, base)) << c.name;
            EXPECT_EQ(base, c.base) << c.name;
            EXPECT_TRUE(IsRawFileName(c.name));
        } else {
            // An unknown format name such as Mono9 must also surface as this exception type and
            // under this function's name, like the failures of the numbers.
            ExpectThrows<Varnholt::InvalidOperationException>(
                [&] { ParseRawFileName(c.name, width, height, format, base); }, c.message,
                "ImagePersistence::ParseRawFileName");
            EXPECT_FALSE(IsRawFileName(c.name));
        }
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
        // The variant that does not throw starts from the same values and must leave the same
        // partial results, so callers cannot rely on untouched outputs when it returns false.
        uint32_t w2 = 7, h2 = 7;
        PixelFormat f2 = RGB8;
        EXPECT_EQ(TryParseRawFileName(c.name, w2, h2, f2, base), c.message.empty()) << c.name;
        EXPECT_EQ(std::make_tuple(w2, h2, f2), std::make_tuple(c.width, c.height, c.format)) << c.name;
    }
}

TEST(ImageFileNames, RawSuffixAndWhatWillBeConverted)
{
    CImage image;
    image.Reset(BayerRG12p, 2048, 1024, 0);
    // The suffix has the layout ParseRawFileName reads: "cam1" plus this text plus ".raw" is the
    // first name of the parsing table.
    EXPECT_EQ(MakeRawFileNameSuffix(image), "-w_2048-h_1024-f_BayerRG12p");

    // Each step of the chains to a format BMP, TIFF and JPEG files take; RAW keeps every format.
    const std::tuple<PixelFormat, PixelFormat> steps[] = {
        {Mono8, Mono8},
        {Mono12, Mono8},
        {Mono16, Mono8},
        {Mono10p, BGR8},
        {BayerGB8, BGR8},
        {BayerBG16, BGR8},
        {BayerRG12p, BayerRG12},
        {BayerGR10p, BayerGR10},
        {BayerBG14p, BayerBG14},
        {YUV422_8, RGB8},
        {BGR8, RGB8},
        {RGB16, RGB8},
        {RGB8, RGB8},
        {xRGB8, RGB8},
        {RGBa12, RGBa8},
        {BGRa8, RGBa8},
        {0x02400051u, RGBa8},
    };
    // WillConvertTo names one step, not the end of the chain: Mono10p gives BGR8, BGR8 gives RGB8,
    // and RGB8 gives itself, which ends it.
    for (const auto& [from, to] : steps) {
        const FormatOnly source(from);
        for (FileFormat format : {Bitmap, Tiff, Jpeg}) {
            EXPECT_EQ(WillConvertTo(format, source), to) << std::hex << from;
            // A format needs no conversion exactly when its step leads back to itself, as for
            // Mono8 and RGB8.
            EXPECT_EQ(IsSavedWithoutConversion(format, source), from == to);
        }
        EXPECT_EQ(WillConvertTo(Raw, source), from);
        EXPECT_TRUE(IsSavedWithoutConversion(Raw, source));
        // In this table the formats with alpha are those that step to RGBa8; xRGB8 has a fourth
        // channel in name only and goes to RGB8.
        EXPECT_EQ(HasAlphaChannel(from), to == RGBa8);
    }
    // A code without an entry in the table must throw for a bitmap instead of passing through as
    // its own target.
    const FormatOnly unknown(0x01100099);
    ExpectThrows<Varnholt::NotSupportedException>([&] { WillConvertTo(Bitmap, unknown); },
                                                  "Pixel format not supported",
                                                  "ImagePersistence::WillConvertTo");
}
