// Writing image files: every pixel format of the table in every file format judged by ImageMagick,
// tiffinfo, djpeg and numpy/OpenCV references; the names written; packed RAW lines; and writes that fail
// midway (a child whose file-size limit stops the write) leaving an earlier file of the name intact; and
// forked children saving into one folder at once.
#include "ImagePersistence.h"
#include "image_files_test_support.h"

#include "VHLExceptions.h"

#include <SyncRecorder.h>
#include <vh_replacing_file.h>

#include <KivoApi/KivoPixelFormat.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Varnholt::KivoApi;
using filestest::BytesOf;
using filestest::ExpectThrows;
using filestest::ImageOf;
using filestest::Listing;
using namespace ImagePersistence;

namespace {

class ImageFileSave : public filestest::ScratchTest {};

struct Source {
    const char* name;
    PixelFormat code;
};

} // namespace

TEST_F(ImageFileSave, EveryPixelFormatInEveryFileFormatReadsRightWithTheOutsideTools)
{
    const Source sources[] = {
        {"Mono8", Mono8},       {"Mono12", Mono12}, {"Mono10p", Mono10p}, {"BayerRG12p", BayerRG12p},
        {"RGB8", RGB8},         {"BGR8", BGR8},     {"RGBa8", RGBa8},     {"RGBa12", RGBa12},
        {"YUV422_8", YUV422_8}, {"xRGB8", xRGB8},
    };
    constexpr uint32_t kWidth = 64, kHeight = 48;
    std::ofstream manifest(File("manifest.txt"));
    for (const Source& s : sources) {
        auto image = Pattern(s.name, s.code, kWidth, kHeight);
        const std::string base = std::string("out_") + s.name;
        for (const char* extension : {"bmp", "tif", "jpg", "raw"}) {
            ASSERT_NO_THROW(Save(Name(base + "." + extension), *image)) << s.name << " as " << extension;
            std::string written = base + "." + extension;
            if (std::string(extension) == "raw")
                written = base + "-w_64-h_48-f_" + s.name + ".raw";
            manifest << s.name << " " << kWidth << " " << kHeight << " src_" << s.name << ".bin " << written
                     << "\n";
        }
        // RAW keeps the four channels in one file: alpha files only beside BMP, TIFF and JPEG.
        const bool alpha = HasAlphaChannel(s.code);
        for (const char* extension : {"bmp", "tif", "jpg"})
            EXPECT_EQ(std::filesystem::exists(File(base + "_alpha." + extension)), alpha) << s.name;
        EXPECT_FALSE(std::filesystem::exists(File(base + "_alpha-w_64-h_48-f_" + s.name + ".raw")));
    }
    manifest.close();
    EXPECT_EQ(Checker("check '" + File("manifest.txt").string() + "'"), 0);
}

// A YUV 4:2:2 line of odd width ends in half a pair: the image is saved all the same, the last pair
// completed with the last luminance and the V of the pair before it (neutral in a line of one pixel).
TEST_F(ImageFileSave, OddWidthYuvImagesAreSavedWithTheirLastPairCompleted)
{
    std::ofstream manifest(File("manifest.txt"));
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{63, 47}, {1, 5}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        auto image = Pattern("YUV422_8", YUV422_8, width, height);
        std::filesystem::rename(File("src_YUV422_8.bin"), File("src_" + size + ".bin"));
        for (const char* extension : {"bmp", "tif", "jpg"}) {
            const std::string name = "odd_" + size + "." + extension;
            ASSERT_NO_THROW(Save(Name(name), *image)) << name;
            manifest << "YUV422_8 " << width << " " << height << " src_" << size << ".bin " << name << "\n";
        }
    }
    manifest.close();
    EXPECT_EQ(Checker("check '" + File("manifest.txt").string() + "'"), 0);
}

// A bitmap's lines are padded to four bytes: the padding is zeros, never what the memory held before.
TEST_F(ImageFileSave, BitmapLinePaddingIsZeros)
{
    const std::tuple<const char*, PixelFormat, uint32_t> cases[] = {{"Mono8", Mono8, 8}, {"RGB8", RGB8, 24}};
    for (const auto& [label, format, bits] : cases) {
        const std::string name = std::string("padded_") + label + ".bmp";
        ASSERT_NO_THROW(Save(Name(name), *Pattern(label, format, 161, 120))) << name;
        const std::string file = vhtest::readFile(File(name));
        ASSERT_GE(file.size(), 14u);
        uint32_t offset = 0;
        std::memcpy(&offset, file.data() + 10, 4);
        const size_t packed = 161 * bits / 8, line = (161 * bits + 31) / 32 * 4;
        ASSERT_EQ(file.size(), offset + line * 120) << name;
        size_t nonZero = 0;
        for (size_t y = 0; y < 120; ++y)
            for (size_t x = packed; x < line; ++x)
                nonZero += file[offset + y * line + x] != 0;
        EXPECT_EQ(nonZero, 0u) << name;
    }
}

TEST_F(ImageFileSave, SuffixesAreReplacedByTheFormatsExtension)
{
    auto image = ImageOf(Mono8, 8, 4, std::string(32, '\x40'));
    const std::tuple<FileFormat, const char*, const char*> cases[] = {
        {Bitmap, "shot.BMP", "shot.bmp"},       {Jpeg, "shot.jpeg", "shot.jpg"},
        {Bitmap, "shot", "shot.bmp"},           {Tiff, "shot.tiff", "shot.tif"},
        {Tiff, "run.day2.png", "run.day2.tif"},
    };
    for (const auto& [format, given, written] : cases) {
        const std::set<std::string> before = Listing(dir.path());
        Save(format, Name(given), *image);
        std::set<std::string> after = Listing(dir.path());
        for (const std::string& name : before)
            after.erase(name);
        EXPECT_EQ(after, std::set<std::string>{written}) << given;
        std::filesystem::remove(File(written));
    }
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Save(Name("shot.png"), *image); },
                                                      "Unknown file format: " + File("shot.png").string(),
                                                      "ImagePersistence::Save");
}

TEST_F(ImageFileSave, RawFilesCarryTheirAttributesAndPackedLines)
{
    std::string bytes(640 * 480, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 640);
    Save(Name("x.raw"), *ImageOf(Mono8, 640, 480, bytes));
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"x-w_640-h_480-f_Mono8.raw"});
    EXPECT_EQ(vhtest::readFile(File("x-w_640-h_480-f_Mono8.raw")), bytes);

    // Lines of 15 bytes 5 bytes apart (a view into a larger buffer): the file holds the 15-byte lines.
    std::string padded(20 * 3, '\x55');
    std::string packed;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x) {
            padded[static_cast<size_t>(y * 20 + x)] = static_cast<char>(y * 16 + x);
            packed += static_cast<char>(y * 16 + x);
        }
    CImage view(5, 3, RGB8, 5, padded.data());
    ASSERT_EQ(view.GetStride(), 20u);
    Save(Raw, Name("padded.raw"), view);
    EXPECT_EQ(vhtest::readFile(File("padded-w_5-h_3-f_RGB8.raw")), packed);
    // Through Qt as well: the colours of each line, not its padding; and lines of 15 bytes without
    // padding (not four-byte aligned).
    filestest::WritePnm(File("padded.ppm"), 5, 3, 3, packed);
    CImage odd(5, 3, RGB8, packed.data());
    for (const char* name : {"padded.bmp", "padded.tif"}) {
        Save(Name(name), view);
        EXPECT_EQ(filestest::DifferingPixels(File(name), File("padded.ppm")), 0) << name;
    }
    for (const char* name : {"odd.bmp", "odd.tif"}) {
        Save(Name(name), odd);
        EXPECT_EQ(filestest::DifferingPixels(File(name), File("padded.ppm")), 0) << name;
    }
}

// A BMP line is padded to four bytes. The padding of a grey image's lines is zero in the file, whatever
// lies beside the pixels in memory: a view whose lines are 3 bytes apart from bytes 0xAA, and tight lines
// not four-byte aligned. The pixels are judged by ImageMagick; the padding by its bytes.
TEST_F(ImageFileSave, GreyBitmapLinesArePaddedWithZeros)
{
    for (uint32_t width : {1u, 5u, 6u, 7u, 13u}) {
        const uint32_t height = 4, gap = 3;
        std::string pixels, view((width + gap) * height, '\xAA');
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const char value = static_cast<char>(y * 40 + x * 3 + 1);
                pixels += value;
                view[y * (width + gap) + x] = value;
            }
        std::string tight = pixels;
        filestest::WritePnm(File("grey.pgm"), width, height, 1, pixels);
        const CImage padded(width, height, Mono8, gap, view.data());
        const CImage packed(width, height, Mono8, tight.data());
        for (const CImage* image : {&padded, &packed}) {
            const std::string which = (image == &padded ? "view " : "tight ") + std::to_string(width);
            Save(Name("grey.bmp"), *image);
            EXPECT_EQ(filestest::DifferingPixels(File("grey.bmp"), File("grey.pgm")), 0) << which;
            const std::string file = vhtest::readFile(File("grey.bmp"));
            ASSERT_GE(file.size(), 14u) << which;
            uint32_t offset = 0;
            std::memcpy(&offset, file.data() + 10, 4);
            const uint32_t line = (width + 3) & ~3u;
            ASSERT_EQ(file.size(), size_t(offset) + line * height) << which;
            for (uint32_t y = 0; y < height; ++y) {
                const std::string row = file.substr(offset + y * line, line);
                EXPECT_EQ(row.substr(0, width), pixels.substr((height - 1 - y) * width, width)) << which;
                EXPECT_EQ(row.substr(width), std::string(line - width, '\0')) << which << " line " << y;
            }
        }
    }
}

TEST_F(ImageFileSave, FormatsNoFileTakesAndFoldersThatCannotBeWrittenFail)
{
    CImage image(4, 4, BayerRG8);
    CImage mono(4, 4, Mono8);
    ExpectThrows<Varnholt::InvalidParameterException>([&] { Save(Unknown, Name("a.bmp"), mono); },
                                                      "Unknown file format: " + File("a.bmp").string(),
                                                      "ImagePersistence::Save");
    ExpectThrows<Varnholt::NotSupportedException>(
        [&] { SaveImpl(static_cast<FileFormat>(9), Name("a.x"), mono, nullptr); },
        "Image file format not supported", "ImagePersistence::SaveImpl");
    ExpectThrows<Varnholt::NotSupportedException>([&] { SplitToRgbAndAlpha(image, mono, mono); },
                                                  "The input image's format does not contain four channel",
                                                  "ImagePersistence::SplitToRgbAndAlpha");
    // Each failure says the system's reason after the message.
    ExpectThrows<Varnholt::RuntimeException>([&] { Save(Name("missing/a.bmp"), mono); },
                                             "Unable to save image to file: No such file or directory",
                                             "ImagePersistence::SaveWithQt");
    ExpectThrows<Varnholt::RuntimeException>([&] { Save(Name("missing/a.raw"), mono); },
                                             "Unable to create file " +
                                                 File("missing/a-w_4-h_4-f_Mono8.raw").string() +
                                                 ": No such file or directory",
                                             "ImagePersistence::SaveRawFile");
    // A folder of the target's name is no file to save over: refused before anything is written.
    std::filesystem::create_directory(File("taken-w_4-h_4-f_Mono8.raw"));
    ExpectThrows<Varnholt::RuntimeException>(
        [&] { Save(Name("taken.raw"), mono); },
        "Unable to create file " + File("taken-w_4-h_4-f_Mono8.raw").string() + ": Is a directory",
        "ImagePersistence::SaveRawFile");
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"taken-w_4-h_4-f_Mono8.raw"});
    EXPECT_TRUE(std::filesystem::is_directory(File("taken-w_4-h_4-f_Mono8.raw")));
}

namespace {

// In a child whose files may not grow past `limit` bytes (SIGXFSZ ignored, so the write fails with
// EFBIG): saves the image and exits 0 when the expected exception came with the message.
int SaveInLimitedChild(const QString& name, const IImage& image, rlim_t limit, const std::string& message)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        int status = 3;
        try {
            Save(name, image);
            status = 1;
        } catch (const Varnholt::RuntimeException& e) {
            status = message == e.what() ? 0 : 2;
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

TEST_F(ImageFileSave, AWriteThatFailsMidwayLeavesTheEarlierFileAsItWas)
{
    const std::string earlier = "an earlier file of this name";
    auto image = Pattern("RGB8", RGB8, 256, 256);
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"a.raw", "a-w_256-h_256-f_RGB8.raw",
         "Failed to save " + File("a-w_256-h_256-f_RGB8.raw").string() + " in RAW format: File too large"},
        {"a.bmp", "a.bmp", "Unable to save image to file: File too large"},
        {"a.tif", "a.tif", "Unable to save image to file: File too large"},
        {"a.jpg", "a.jpg", "Unable to save image to file: File too large"},
    };
    for (const auto& [given, written, message] : cases) {
        filestest::WriteFile(File(written), earlier);
        EXPECT_EQ(SaveInLimitedChild(Name(given), *image, 4096, message), 0) << given;
        EXPECT_EQ(vhtest::readFile(File(written)), earlier) << given;
    }
    // No temporary file stays behind.
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"a-w_256-h_256-f_RGB8.raw", "a.bmp", "a.jpg", "a.tif", "src_RGB8.bin"}));
    // Without the limit the same saves replace the earlier files, synced before the rename and the
    // folder after it: a power loss cannot leave an empty file in their place.
    for (const auto& [given, written, message] : cases) {
        vhtest::SyncRecorder syncs;
        Save(Name(given), *image);
        EXPECT_NE(vhtest::readFile(File(written)), earlier) << given;
        EXPECT_TRUE(syncs.SyncedInPlace(File(written).string())) << given << "\n" << syncs.Describe();
    }
}

// Forked children save into one folder at once, beside the temporaries of a saver killed before: no save
// fails for a temporary name that another process drew or left behind.
TEST_F(ImageFileSave, ForkedSaversBesideLeftoversOfKilledOnesAllSucceed)
{
    auto image = Pattern("Mono8", Mono8, 64, 48);
    Save(Name("parent.bmp"), *image); // whatever the parent keeps to draw names from, its children inherit
    constexpr int kLeftovers = 20;
    const pid_t killed = ::fork();
    if (killed == 0) {
        std::vector<std::unique_ptr<vhfile::ReplacingFile>> files;
        for (int i = 0; i < kLeftovers; ++i) {
            files.push_back(std::make_unique<vhfile::ReplacingFile>(File("killed.bmp").string()));
            if (!files.back()->Open())
                ::_exit(1);
        }
        ::raise(SIGKILL);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the killed saver could not open its files";
    EXPECT_NO_THROW(Save(Name("parent.bmp"), *image));

    constexpr int kChildren = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            int result = 0;
            try {
                Save(Name("child" + std::to_string(i) + ".bmp"), *image);
            } catch (...) {
                result = 1;
            }
            ::_exit(result);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    int failed = 0;
    for (pid_t child : children)
        failed += ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    EXPECT_EQ(failed, 0) << "saves that failed in forked children";
    // Each the same file as the parent's of the same image.
    const std::string written = vhtest::readFile(File("parent.bmp"));
    ASSERT_FALSE(written.empty());
    for (int i = 0; i < kChildren; ++i)
        EXPECT_EQ(vhtest::readFile(File("child" + std::to_string(i) + ".bmp")), written) << "child " << i;
    // The killed saver's temporaries had no name yet, and the savers' own are all in place: none stays.
    size_t leftovers = 0;
    for (const std::string& name : Listing(dir.path()))
        leftovers += name.compare(0, 4, ".kc-") == 0;
    EXPECT_EQ(leftovers, 0u);
}
