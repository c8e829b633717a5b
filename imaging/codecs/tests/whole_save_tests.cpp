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
