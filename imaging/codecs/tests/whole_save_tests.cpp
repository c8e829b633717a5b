// Image and table files saved whole: a save past the file-size limit, in a process that keeps SIGXFSZ at
// its default as every program does, fails, the process lives and the earlier file keeps every byte; a
// save without a limit replaces the earlier file with one the outside tools read.
#include "krt_convert.h"
#include "krt_files.h"
#include "krt_jpeg.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_file_size_limit.h"
#include "vh_testing.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using krttest::Bytes;
using krttest::describedImage;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::reported;
using krttest::reports;
using krttest::runTool;
using krttest::writeFile;

namespace {

struct Writer {
    const char* name;  // the routine, as its failures are reported
    const char* file;  // the file's name in the test folder
    std::string judge; // the outside tool's command before the file's name; empty: read back by us
    std::function<uint32_t(uint32_t image, const std::string& path)> write;
};

// Every writer of an image or table file, each as its user calls it, with the outside tool that judges
// its file.
std::vector<Writer> Writers()
{
    const std::string gs = std::string(KRT_GS) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage ";
    const auto imageFile = [](uint32_t (*write)(uint32_t, uint32_t)) {
        return [write](uint32_t image, const std::string& file) {
            KRT_image_set_outfilename(image, file.c_str());
            return write(image, KRT_STRIP_PROCESS);
        };
    };
    const std::vector<Writer> writers{
        {"KRT_write_BMP_file", "picture.bmp", std::string(KRT_IM_CONVERT) + " ",
         imageFile(KRT_write_BMP_file)},
        {"KRT_write_TIFF_file", "picture.tif", std::string(KRT_TIFFINFO) + " -D ",
         imageFile(KRT_write_TIFF_file)},
        {"KRT_write_EPS_file", "picture.eps", gs, imageFile(KRT_write_EPS_file)},
        {"KRT_JPEG_file_write", "picture.jpg", std::string(KRT_DJPEG) + " -outfile /dev/null ",
         [](uint32_t image, const std::string& file) {
             const uint32_t jpeg = KRT_JPEG_image_create();
             uint32_t status = KRT_JPEG_compress(image, jpeg);
             KRT_image_set_outfilename(jpeg, file.c_str());
             if (status == 0)
                 status = KRT_JPEG_file_write(jpeg);
             KRT_image_destroy(jpeg);
             return status;
         }},
        {"KRT_image_conv_LUT_save", "grey.lut", "",
         [](uint32_t, const std::string& file) {
             const uint32_t paletted = describedImage(KRT_PALETTED, 2, 1);
             uint32_t status = KRT_image_conv_LUT_generate(paletted, KRT_LUT_Y8_TO_PALETTED);
             if (status == 0)
                 status = KRT_image_conv_LUT_save(paletted, KRT_LUT_Y8_TO_PALETTED, file.c_str());
             KRT_image_destroy(paletted);
             return status;
         }},
    };
    return writers;
}

class WholeSave : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-whole-save"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // A grey picture with enough detail that none of the formats makes it small.
    uint32_t picture()
    {
        const uint32_t im = makeImage(KRT_Y8, 96, 64);
        const uint32_t bpl = KRT_get_bytes_per_line(im);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < bpl; ++x)
                data(im)[y * bpl + x] = uint8_t((x * 37) ^ (y * 101) ^ (x * y));
        return im;
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.str()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(WholeSave, EachWriterKeepsTheEarlierFileWhenTheLimitCutsItsSave)
{
    const std::vector<Writer> writers = Writers();
    const Bytes earlier{'t', 'h', 'e', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e', '\n'};
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string file = path(writer.file);
        writeFile(file, earlier);
        ::chmod(file.c_str(), 0640);
        const uint32_t image = picture();
        // Nothing the writers make fits in 64 bytes; the earlier file does.
        const int child = vhtest::inLimitedChild(64, [&] {
            reports().clear();
            if (writer.write(image, file) == 0)
                return 1;
            for (const auto& report : reports())
                if (report.routine == writer.name &&
                    report.message == "Failed to save " + file + ": File too large")
                    return 0;
            return 2;
        });
        EXPECT_EQ(child, 0)
            << "0: failed and said why; 1: saved; 2: failed without the reason; below 0: killed";
        EXPECT_EQ(readFile(file), earlier);
        EXPECT_EQ(entries(), std::vector<std::string>{writer.file}) << "no scrap left beside it";

        ASSERT_EQ(writer.write(image, file), 0u);
        EXPECT_NE(readFile(file), earlier);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "the saved file keeps the earlier one's permissions";
        if (!writer.judge.empty()) {
            const auto judged = runTool(writer.judge + quoted(file));
            EXPECT_EQ(judged.exitCode, 0) << judged.out;
        } else {
            EXPECT_EQ(readFile(file).size(), 256u);
        }
        std::filesystem::remove(file);
        KRT_image_destroy(image);
    }
}

// A file that cannot be made fails at the open, as before, says the system's reason and leaves nothing
// behind.
TEST_F(WholeSave, AWriterIntoAMissingFolderFailsAtItsOpen)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const uint32_t image = picture();
        reports().clear();
        EXPECT_NE(writer.write(image, path(std::string("missing/") + writer.file)), 0u);
        EXPECT_TRUE(reported(writer.name, 0x10090000u, "Failed to create file: No such file or directory"));
        EXPECT_TRUE(entries().empty());
        KRT_image_destroy(image);
    }
}

} // namespace

TEST_F(WholeSave, RecordingsThatMeetTheLimitFailTheirFrameAndLiveOn)
{
    const uint32_t image = picture(); // 96x64 grey: 6,144 bytes a frame
    const std::string mraw = path("frames.mraw");
    const rlim_t twoFrames = KRT_MRAW_FILE_HEADER_LENGTH + 2 * (KRT_MRAW_FRAME_HEADER_LENGTH + 6144) + 100;
    const int recorded = vhtest::inLimitedChild(twoFrames, [&] {
        uint32_t handle = 0;
        if (KRT_MRAW_Create(&handle, mraw.c_str()) != 0)
            return 1;
        int whole = 0;
        for (int frame = 0; frame < 4; ++frame) {
            if (KRT_MRAW_ImageWrite(handle, image) != 0) {
                KRT_MRAW_Close(handle);
                return 20 + whole;
            }
            ++whole;
        }
        KRT_MRAW_Close(handle);
        return 2;
    });
    EXPECT_EQ(recorded, 22)
        << "20 + the frames written: the third frame fails; 2: none failed; below 0: killed";
    uint32_t handle = 0;
    ASSERT_EQ(KRT_MRAW_Open(&handle, mraw.c_str()), 0u);
    tKRT_MrawInfo info{};
    KRT_MRAW_GetInfo(handle, &info);
    EXPECT_EQ(info.uiFrames, 2u);
    KRT_MRAW_Close(handle);

    const std::string raw = path("picture.raw");
    KRT_image_set_outfilename(image, raw.c_str());
    const int rawWrite = vhtest::inLimitedChild(
        64, [&] { return KRT_write_raw_data_file(image, KRT_STRIP_PROCESS) != 0 ? 0 : 1; });
    EXPECT_EQ(rawWrite, 0) << "0: failed; 1: written whole; below 0: killed";
    KRT_image_destroy(image);
}

namespace {

// A picture of more than a gigabyte is saved as TIFF, BMP and raw data: the file is built and written in
// pieces, so that no block of its whole size is asked for (a 32-bit program's address space seldom has one
// free). The files are judged by their sizes, their headers (libtiff's tiffinfo reads the TIFF's
// directory) and their last bytes.
TEST_F(WholeSave, PicturesOfMoreThanAGigabyteAreSaved)
{
    constexpr uint32_t kWidth = 32768, kHeight = 32784; // 1 GiB and 512 KiB of grey pixels
    constexpr uint64_t kPixels = uint64_t(kWidth) * kHeight;
    const uint32_t image = makeImage(KRT_Y8, kWidth, kHeight);
    uint8_t* pixels = data(image);
    ASSERT_NE(pixels, nullptr);
    for (uint64_t i = 0; i < kPixels; i += 4096)
        pixels[i] = uint8_t(i >> 12);
    pixels[kPixels - 1] = 0x5A;
    const auto size = [](const std::string& file) {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    };
    const auto lastByte = [](const std::string& file) {
        FILE* f = std::fopen(file.c_str(), "rb");
        int byte = -1;
        if (f && std::fseek(f, -1, SEEK_END) == 0)
            byte = std::fgetc(f);
        if (f)
            std::fclose(f);
        return byte;
    };

    const std::string raw = path("big.raw");
    KRT_image_set_outfilename(image, raw.c_str());
    ASSERT_EQ(KRT_write_raw_data_file(image, KRT_STRIP_PROCESS), 0u);
    EXPECT_EQ(size(raw), kPixels);
    EXPECT_EQ(lastByte(raw), 0x5A);
    std::filesystem::remove(raw);

    // Bottom-up lines: the file ends with the picture's first line.
    const std::string bmp = path("big.bmp");
    KRT_image_set_outfilename(image, bmp.c_str());
    ASSERT_EQ(KRT_write_BMP_file(image, KRT_STRIP_PROCESS), 0u);
    const uint64_t bmpSize = size(bmp);
    EXPECT_GT(bmpSize, kPixels);
    Bytes head(54);
    FILE* f = std::fopen(bmp.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    std::fclose(f);
    const auto le32 = [&](size_t at) {
        return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 |
               uint32_t(head[at + 3]) << 24;
    };
    EXPECT_EQ(le32(18), kWidth);
    EXPECT_EQ(le32(22), kHeight);
    EXPECT_EQ(uint64_t(le32(10)) + kPixels, bmpSize);
    std::filesystem::remove(bmp);

    const std::string tiff = path("big.tif");
    KRT_image_set_outfilename(image, tiff.c_str());
    ASSERT_EQ(KRT_write_TIFF_file(image, KRT_STRIP_PROCESS), 0u);
    EXPECT_GT(size(tiff), kPixels);
    const auto judged = runTool(std::string(KRT_TIFFINFO) + " " + quoted(tiff));
    EXPECT_EQ(judged.exitCode, 0) << judged.out;
    EXPECT_NE(judged.out.find("Image Width: 32768 Image Length: 32784"), std::string::npos) << judged.out;
    std::filesystem::remove(tiff);
    KRT_image_destroy(image);
}

} // namespace
