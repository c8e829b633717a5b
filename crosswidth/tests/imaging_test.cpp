// The imaging library in both widths: the same images give byte-identical TIFF (plain and LZW),
// MRAW, AVI, raw data, BMP, EPS, JPEG and MJPEG files, and each width reads the files of the other; the
// 32-bit MRAW and AVI readers read frames that lie beyond 4 GiB in sparse files.
#include "vh_testing.h"
#include "xw_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// What the helper prints for a frame the Python helper marked: (frame + i) mod 256.
std::string markedFrame(int frame)
{
    char hex[40] = {};
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", (frame + i) % 256);
    return "frame " + std::to_string(frame) + " " + hex + "\n";
}

TEST(CrossWidthImaging, BothWidthsWriteTheSameBytesAndReadEachOthersFiles)
{
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_imaging", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_imaging", x64));
    vhtest::ScopedTempDir dir{"xwimaging"};
    const std::string dir32 = dir.str() + "/w32", dir64 = dir.str() + "/x64";
    std::filesystem::create_directories(dir32);
    std::filesystem::create_directories(dir64);
    const xwtest::Result wrote32 = xwtest::run({w32, "write", dir32});
    const xwtest::Result wrote64 = xwtest::run({x64, "write", dir64});
    ASSERT_EQ(wrote32.exitCode, 0) << wrote32.out;
    ASSERT_EQ(wrote64.exitCode, 0) << wrote64.out;
    for (const char* name : {"grey.tif", "grey_lzw.tif", "rgb_lzw.tif", "seq.mraw", "mono.avi", "grey.raw",
                             "grey.bmp", "rgb.bmp", "grey.eps", "rgb.eps", "rgb.jpg", "seq.mjpg"}) {
        SCOPED_TRACE(name);
        const std::string a = vhtest::readFile(dir32 + "/" + name), b = vhtest::readFile(dir64 + "/" + name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the 32-bit and 64-bit files differ";
    }
    // Each width reads its own files and the other's alike.
    const xwtest::Result own64 = xwtest::run({x64, "read", dir64});
    const xwtest::Result own32 = xwtest::run({w32, "read", dir32});
    const xwtest::Result other32 = xwtest::run({w32, "read", dir64});
    const xwtest::Result other64 = xwtest::run({x64, "read", dir32});
    ASSERT_EQ(own64.exitCode, 0) << own64.out;
    EXPECT_EQ(std::count(own64.out.begin(), own64.out.end(), '\n'), 22) << own64.out;
    EXPECT_EQ(own32.out, own64.out);
    EXPECT_EQ(other32.out, own64.out);
    EXPECT_EQ(other64.out, own64.out);
}

// Frames of 1 MiB and their headers: frame 4095 spans the 4 GiB mark and frame 4096 is the first
// to start past it; the pixels are holes except in the frames past it, which the Python helper
// marks with their number.
TEST(CrossWidthImaging, The32BitMrawReaderReadsFramesBeyond4GiB)
{
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_imaging", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_imaging", x64));
    vhtest::ScopedTempDir dir{"xwsparse"};
    const std::string templ = dir.str() + "/template.mraw", big = dir.str() + "/big.mraw";
    ASSERT_EQ(xwtest::run({x64, "template", templ, "1024", "1024"}).exitCode, 0);
    constexpr int kFrames = 4100;
    const xwtest::Result made =
        xwtest::run({tracetest::Python(), VH_SPARSE_HELPER, "mraw", templ, big, std::to_string(kFrames)});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    EXPECT_EQ(made.out, "4096\n");
    ASSERT_GT(std::filesystem::file_size(big), 4ull << 30);
    for (int frame : {4096, kFrames}) {
        const xwtest::Result r = xwtest::run({w32, "frame", big, std::to_string(frame)});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, markedFrame(frame));
    }
    // The frame across the mark is a hole: zero pixels.
    EXPECT_EQ(xwtest::run({w32, "frame", big, "4095"}).out, "frame 4095 00000000000000000000000000000000\n");
}

// An OpenDML file of 1 MiB frames in five segments: frame 4095 is the first whose pixels start past
// 4 GiB, and the last segment's standard index lies there too (64-bit super index entry and base
// offset). Pixels are holes except in the frames past the mark, which the Python helper marks with
// their number; FFmpeg counts every frame, so the helper's layout is a sound AVI file.
TEST(CrossWidthImaging, The32BitAviReaderReadsFramesBeyond4GiB)
{
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_imaging", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_imaging", x64));
    vhtest::ScopedTempDir dir{"xwsparseavi"};
    const std::string templ = dir.str() + "/template.avi", big = dir.str() + "/big.avi";
    ASSERT_EQ(xwtest::run({x64, "avitemplate", templ, "1024", "1024"}).exitCode, 0);
    constexpr int kFrames = 4100;
    const xwtest::Result made =
        xwtest::run({tracetest::Python(), VH_SPARSE_HELPER, "avi", templ, big, std::to_string(kFrames)});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    EXPECT_EQ(made.out, "4095\n");
    ASSERT_GT(std::filesystem::file_size(big), 4ull << 30);
    const xwtest::Result probe =
        xwtest::run({KRT_FFPROBE, "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height,nb_read_packets", "-of", "csv=p=0", big});
    EXPECT_EQ(probe.out, "1024,1024," + std::to_string(kFrames) + "\n");
    for (int frame : {4095, kFrames - 1}) {
        const xwtest::Result r = xwtest::run({w32, "aviframe", big, std::to_string(frame)});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, markedFrame(frame));
    }
    // The frame across the mark is a hole: zero pixels; past the last frame is the end.
    EXPECT_EQ(xwtest::run({w32, "aviframe", big, "4094"}).out,
              "frame 4094 00000000000000000000000000000000\n");
    const xwtest::Result beyond = xwtest::run({w32, "aviframe", big, std::to_string(kFrames)});
    EXPECT_NE(beyond.exitCode, 0);
    EXPECT_EQ(beyond.out, "frame 4100 status 00000014 size 0\n");
}

// The 32-bit AVI writer passes 2 GiB (OpenDML extension chunks) and FFmpeg reads every frame.
// The file is written for real (uncompressed frames) and removed at once.
TEST(CrossWidthImaging, The32BitAviWriterWritesPast2GiBAndFfprobeReadsItWhole)
{
    std::string w32;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_imaging", w32));
    vhtest::ScopedTempDir dir{"xwbigavi"};
    const std::string file = dir.str() + "/big.avi";
    constexpr int kFrames = 360; // 6 MiB each
    const xwtest::Result wrote = xwtest::run({w32, "bigavi", file, std::to_string(kFrames)}, 600000);
    ASSERT_EQ(wrote.exitCode, 0) << wrote.out;
    EXPECT_GT(std::stoll(wrote.out), 2ll << 30);
    const xwtest::Result probe =
        xwtest::run({KRT_FFPROBE, "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height,nb_read_packets", "-of", "csv=p=0", file},
                    600000);
    std::filesystem::remove(file);
    EXPECT_EQ(probe.exitCode, 0) << probe.out;
    EXPECT_EQ(probe.out, "1920,1080," + std::to_string(kFrames) + "\n");
}

} // namespace
