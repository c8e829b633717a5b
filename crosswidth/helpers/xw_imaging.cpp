// Cross-width helper: the imaging library of its own width writes and reads a fixed set of files,
// so that the tests can compare the bytes both widths write and have each read the other's.
//   xw_imaging write <dir>   grey.tif, grey_lzw.tif, rgb_lzw.tif, seq.mraw (time stamps fixed),
//                            mono.avi (uncompressed), grey.raw, grey.bmp, rgb.bmp, grey.eps,
//                            rgb.eps, rgb.jpg and seq.mjpg (time stamps fixed)
//   xw_imaging read <dir>    one line per image read: file, frame, type, size and a hash of its rows
//   xw_imaging template <file> <width> <height>   a one-frame Y8 MRAW sequence (zero pixels)
//   xw_imaging bigavi <file> <frames>  uncompressed 1920 x 1080 BGR24 frames (6 MiB each); prints
//                                     the file's size
//   xw_imaging frame <file> <frame>   reads one frame of an MRAW sequence; prints "frame <number>
//                                     <first 16 bytes in hex>"
//   xw_imaging avitemplate <file> <width> <height>  a one-frame uncompressed Y8 AVI (zero pixels)
//   xw_imaging aviframe <file> <frame>  reads one frame of an AVI file; prints as "frame" does
#include "krt_avi.h"
#include "krt_files.h"
#include "krt_image.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint8_t* data(uint32_t im)
{
    return static_cast<uint8_t*>(KRT_image_get_ptr(im, KRT_PTR_DATA));
}

// A w x h image of the type whose bytes follow a pattern that reaches every byte value.
uint32_t patterned(uint32_t type, uint32_t w, uint32_t h, uint32_t seed)
{
    const uint32_t im = KRT_image_create();
    KRT_image_set_parameter(im, KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(im, KRT_PARAM_WIDTH, w);
    KRT_image_set_parameter(im, KRT_PARAM_HEIGHT, h);
    KRT_image_set_parameter(im, KRT_PARAM_ALIGNMENT, 4);
    KRT_image_set_parameter(im, KRT_PARAM_STRIP_LINES, h);
    if (KRT_image_malloc_a_strip(im) != 0)
        return 0;
    const uint32_t bpl = KRT_get_bytes_per_line(im);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t i = 0; i < bpl; ++i)
            data(im)[y * bpl + i] = uint8_t(i * 37 + y * 11 + (i * i) / 5 + seed);
    return im;
}

bool writeTiff(uint32_t im, const std::string& file, bool lzw)
{
    KRT_image_set_outfilename(im, file.c_str());
    KRT_image_set_flags(im, KRT_FLAG_LZW, lzw ? 1 : 0);
    return KRT_write_TIFF_file(im, KRT_STRIP_PROCESS) == 0;
}

// Writes the image with a file writer of the library under the name in dir.
bool writeWith(uint32_t (*writer)(uint32_t, uint32_t), uint32_t im, const std::string& file)
{
    KRT_image_set_outfilename(im, file.c_str());
    return writer(im, KRT_STRIP_PROCESS) == 0;
}

// The JPEG-compressed form of a patterned colour image (4:2:2), in a new JPEG image.
uint32_t compressed(uint32_t w, uint32_t h, uint32_t seed)
{
    const uint32_t source = patterned(KRT_RGB24, w, h, seed);
    const uint32_t jpeg = KRT_JPEG_image_create();
    const bool ok = source && KRT_JPEG_compress(source, jpeg) == 0;
    KRT_image_destroy(source);
    if (!ok)
        KRT_image_destroy(jpeg);
    return ok ? jpeg : 0;
}

// BMP, EPS, raw data, JPEG and MJPEG files.
bool writeOthers(const std::string& dir, uint32_t grey, uint32_t rgb)
{
    if (!writeWith(KRT_write_raw_data_file, grey, dir + "/grey.raw") ||
        !writeWith(KRT_write_BMP_file, grey, dir + "/grey.bmp") ||
        !writeWith(KRT_write_BMP_file, rgb, dir + "/rgb.bmp") ||
        !writeWith(KRT_write_EPS_file, grey, dir + "/grey.eps") ||
        !writeWith(KRT_write_EPS_file, rgb, dir + "/rgb.eps"))
        return false;
    const uint32_t jpeg = compressed(45, 29, 5);
    KRT_image_set_outfilename(jpeg, (dir + "/rgb.jpg").c_str());
    if (!jpeg || KRT_JPEG_file_write(jpeg) != 0)
        return false;
    KRT_image_destroy(jpeg);
    uint32_t mjpeg = 0;
    if (KRT_MJPEG_Create(&mjpeg, (dir + "/seq.mjpg").c_str(), 1234, 5) != 0)
        return false;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t frame = compressed(40, 24, 16 * k);
        tKRT_MjpegInfo info;
        KRT_MJPEG_GetInfo(mjpeg, &info);
        info.uiOwnTimeStamp = 1;
        info.uiTimeStamp = 0x65000000u + k;
        std::snprintf(info.szText1, sizeof info.szText1, "frame %u", k);
        const bool ok =
            frame && KRT_MJPEG_SetInfo(mjpeg, &info) == 0 && KRT_MJPEG_ImageWrite(mjpeg, frame) == 0;
        KRT_image_destroy(frame);
        if (!ok)
            return false;
    }
    return KRT_MJPEG_Close(mjpeg) == 0;
}

int write(const std::string& dir)
{
    const uint32_t grey = patterned(KRT_Y8, 61, 37, 0);
    const uint32_t rgb = patterned(KRT_RGB24, 45, 29, 5);
    if (!grey || !rgb || !writeTiff(grey, dir + "/grey.tif", false) ||
        !writeTiff(grey, dir + "/grey_lzw.tif", true) || !writeTiff(rgb, dir + "/rgb_lzw.tif", true))
        return 1;
    uint32_t mraw = 0;
    if (KRT_MRAW_Create(&mraw, (dir + "/seq.mraw").c_str()) != 0)
        return 1;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t frame = patterned(KRT_Y8, 33, 21, 16 * k);
        tKRT_MrawInfo info;
        KRT_MRAW_GetInfo(mraw, &info);
        info.uiOwnTimeStamp = 1;
        info.uiTimeStamp = 0x65000000u + k; // the same second in both widths
        std::snprintf(info.szText1, sizeof info.szText1, "frame %u", k);
        if (KRT_MRAW_SetInfo(mraw, &info) != 0 || KRT_MRAW_ImageWrite(mraw, frame) != 0)
            return 1;
        KRT_image_destroy(frame);
    }
    if (KRT_MRAW_Close(mraw) != 0)
        return 1;
    tAVI_File avi{};
    if (AVI_OpenOutputFile(&avi, (dir + "/mono.avi").c_str(), 64, 48, 40000, 0, 0, 0, AVI_CODEC_MONO8) !=
        AVI_OK)
        return 1;
    for (uint32_t k = 0; k < 5; ++k) {
        uint8_t frame[64 * 48];
        for (uint32_t i = 0; i < sizeof frame; ++i)
            frame[i] = uint8_t(i * 7 + k * 31);
        if (AVI_WriteNextFrame(&avi, frame, sizeof frame, nullptr) != AVI_OK)
            return 1;
    }
    uint32_t frames = 0;
    if (AVI_CloseOutputFile(&avi, &frames) != AVI_OK || frames != 5)
        return 1;
    return writeOthers(dir, grey, rgb) ? 0 : 1;
}

// FNV-1a of bytes, continued from `hash`.
uint64_t fnv(uint64_t hash, const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// FNV-1a of the image's rows without their padding.
uint64_t rowHash(uint32_t im)
{
    const uint32_t bpl = KRT_get_bytes_per_line(im);
    const uint32_t rowBytes =
        KRT_image_get_parameter(im, KRT_PARAM_WIDTH) * KRT_image_get_parameter(im, KRT_PARAM_BYTES_PER_PIXEL);
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t y = 0; y < KRT_image_get_parameter(im, KRT_PARAM_HEIGHT); ++y)
        for (uint32_t i = 0; i < rowBytes; ++i)
            hash = (hash ^ data(im)[uint64_t(y) * bpl + i]) * 1099511628211ull;
    return hash;
}

void describe(const char* file, uint32_t frame, uint32_t im)
{
    std::printf("%s %u type %u %ux%u %016llx\n", file, frame, KRT_image_get_parameter(im, KRT_PARAM_TYPE),
                KRT_image_get_parameter(im, KRT_PARAM_WIDTH), KRT_image_get_parameter(im, KRT_PARAM_HEIGHT),
                static_cast<unsigned long long>(rowHash(im)));
}

// Reads the file with a file reader of the library into a new image and describes it.
bool readWith(uint32_t (*reader)(uint32_t, uint32_t), const std::string& dir, const char* name)
{
    const uint32_t im = KRT_image_create();
    KRT_image_set_infilename(im, (dir + "/" + name).c_str());
    const bool ok = reader(im, KRT_STRIP_PROCESS) == 0;
    if (ok)
        describe(name, 0, im);
    KRT_image_destroy(im);
    return ok;
}

// Decodes a JPEG image to BGRX32 and describes the pixels.
bool describeDecoded(const char* name, uint32_t frame, uint32_t jpeg)
{
    const uint32_t out = KRT_image_create();
    KRT_image_set_parameter(out, KRT_PARAM_TYPE, KRT_BGRX32);
    const bool ok = KRT_JPEG_decompress(jpeg, out) == 0;
    if (ok) {
        // The decoder leaves the X byte of BGRX32 pixels as the buffer held it: hash B, G and R only.
        const uint32_t bpl = KRT_get_bytes_per_line(out);
        for (uint32_t y = 0; y < KRT_image_get_parameter(out, KRT_PARAM_HEIGHT); ++y)
            for (uint32_t x = 0; x < KRT_image_get_parameter(out, KRT_PARAM_WIDTH); ++x)
                data(out)[uint64_t(y) * bpl + 4 * x + 3] = 0;
        describe(name, frame, out);
    }
    KRT_image_destroy(out);
    return ok;
}

// BMP, EPS, JPEG and MJPEG files (raw data files have no reader: the test compares their bytes).
bool readOthers(const std::string& dir)
{
    for (const char* name : {"grey.bmp", "rgb.bmp"})
        if (!readWith(KRT_read_BMP_file, dir, name))
            return false;
    for (const char* name : {"grey.eps", "rgb.eps"})
        if (!readWith(KRT_read_EPS_file, dir, name))
            return false;
    const uint32_t jpeg = KRT_JPEG_image_create();
    KRT_image_set_infilename(jpeg, (dir + "/rgb.jpg").c_str());
    const bool jpegRead = KRT_JPEG_file_read(jpeg) == 0 && describeDecoded("rgb.jpg", 0, jpeg);
    KRT_image_destroy(jpeg);
    uint32_t mjpeg = 0;
    if (!jpegRead || KRT_MJPEG_Open(&mjpeg, (dir + "/seq.mjpg").c_str()) != 0)
        return false;
    const uint32_t frame = KRT_JPEG_image_create();
    bool ok = true;
    for (int32_t k = 1; ok && k <= 3; ++k) {
        tKRT_MjpegInfo info;
        ok = KRT_MJPEG_ImageRead(mjpeg, frame, k) <= 1 && KRT_MJPEG_GetInfo(mjpeg, &info) == 0;
        if (ok)
            std::printf("seq.mjpg %d time %08x text %s\n", k, info.uiTimeStamp, info.szText1);
        ok = ok && describeDecoded("seq.mjpg", uint32_t(k), frame);
    }
    KRT_image_destroy(frame);
    return KRT_MJPEG_Close(mjpeg) == 0 && ok;
}

int read(const std::string& dir)
{
    for (const char* name : {"grey.tif", "grey_lzw.tif", "rgb_lzw.tif"}) {
        const uint32_t im = KRT_image_create();
        KRT_image_set_infilename(im, (dir + "/" + name).c_str());
        if (KRT_read_TIFF_file(im, KRT_STRIP_PROCESS) != 0)
            return 1;
        describe(name, 0, im);
        KRT_image_destroy(im);
    }
    uint32_t mraw = 0;
    if (KRT_MRAW_Open(&mraw, (dir + "/seq.mraw").c_str()) != 0)
        return 1;
    const uint32_t im = KRT_image_create();
    for (int32_t k = 1; k <= 3; ++k) {
        if (KRT_MRAW_ImageRead(mraw, im, k) != 0)
            return 1;
        describe("seq.mraw", static_cast<uint32_t>(k), im);
    }
    KRT_image_destroy(im);
    if (KRT_MRAW_Close(mraw) != 0)
        return 1;
    tAVI_File avi{};
    if (AVI_OpenInputFile(&avi, nullptr, nullptr, (dir + "/mono.avi").c_str()) != AVI_OK)
        return 1;
    for (uint32_t k = 0; k < avi.uiFrames; ++k) {
        uint32_t size = 0;
        if (AVI_GetFrame(&avi, k, &size, nullptr) != AVI_OK)
            return 1;
        std::printf("mono.avi %u codec %u %ux%u %016llx\n", k, avi.uiCodec, avi.uiWidth, avi.uiHeight,
                    static_cast<unsigned long long>(fnv(1469598103934665603ull, avi.pucVideoBuffer, size)));
    }
    if (AVI_CloseInputFile(&avi) != AVI_OK)
        return 1;
    return readOthers(dir) ? 0 : 1;
}

int bigAvi(const std::string& file, uint32_t frames)
{
    constexpr uint32_t kWidth = 1920, kHeight = 1080;
    std::string frame(size_t(kWidth) * kHeight * 3, '\0');
    tAVI_File avi{};
    if (AVI_OpenOutputFile(&avi, file.c_str(), kWidth, kHeight, 40000, 0, 0, 0, AVI_CODEC_BGR24) != AVI_OK)
        return 1;
    for (uint32_t k = 0; k < frames; ++k) {
        frame[0] = char(k); // each frame its own
        if (AVI_WriteNextFrame(&avi, reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()),
                               nullptr) != AVI_OK)
            return 1;
    }
    uint32_t written = 0;
    if (AVI_CloseOutputFile(&avi, &written) != AVI_OK || written != frames)
        return 1;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr || fseeko(f, 0, SEEK_END) != 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(ftello(f)));
    std::fclose(f);
    return 0;
}

int mrawTemplate(const std::string& file, uint32_t width, uint32_t height)
{
    const uint32_t im = patterned(KRT_Y8, width, height, 0);
    uint32_t mraw = 0;
    if (!im || KRT_MRAW_Create(&mraw, file.c_str()) != 0)
        return 1;
    std::memset(data(im), 0, KRT_image_get_parameter(im, KRT_PARAM_TOTAL_BYTES));
    const bool ok = KRT_MRAW_ImageWrite(mraw, im) == 0;
    return KRT_MRAW_Close(mraw) == 0 && ok ? 0 : 1;
}

int mrawFrame(const std::string& file, int32_t frame)
{
    uint32_t mraw = 0;
    if (KRT_MRAW_Open(&mraw, file.c_str()) != 0)
        return 1;
    const uint32_t im = KRT_image_create();
    if (KRT_MRAW_ImageRead(mraw, im, frame) != 0)
        return 1;
    tKRT_MrawInfo info;
    KRT_MRAW_GetInfo(mraw, &info);
    std::printf("frame %u ", info.uiFrame);
    for (int i = 0; i < 16; ++i)
        std::printf("%02x", data(im)[i]);
    std::printf("\n");
    return KRT_MRAW_Close(mraw) == 0 ? 0 : 1;
}

int aviTemplate(const std::string& file, uint32_t width, uint32_t height)
{
    const std::vector<uint8_t> frame(size_t(width) * height, 0);
    tAVI_File avi{};
    if (AVI_OpenOutputFile(&avi, file.c_str(), width, height, 40000, 0, 0, 0, AVI_CODEC_MONO8) != AVI_OK)
        return 1;
    const bool ok = AVI_WriteNextFrame(&avi, frame.data(), uint32_t(frame.size()), nullptr) == AVI_OK;
    uint32_t written = 0;
    return AVI_CloseOutputFile(&avi, &written) == AVI_OK && ok && written == 1 ? 0 : 1;
}

int aviFrame(const std::string& file, uint32_t frame)
{
    tAVI_File avi{};
    if (AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()) != AVI_OK)
        return 1;
    uint32_t size = 0;
    const uint32_t status = AVI_GetFrame(&avi, frame, &size, nullptr);
    if (status != AVI_OK || size < 16) {
        std::printf("frame %u status %08x size %u\n", frame, status, size);
        AVI_CloseInputFile(&avi);
        return 1;
    }
    std::printf("frame %u ", frame);
    for (int i = 0; i < 16; ++i)
        std::printf("%02x", avi.pucVideoBuffer[i]);
    std::printf("\n");
    return AVI_CloseInputFile(&avi) == AVI_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    KRT_Init();
    const uint32_t maxFiles = 4;
    AVI_Init_Library(nullptr, &maxFiles);
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "write")
        return write(argv[2]);
    if (argc == 3 && command == "read")
        return read(argv[2]);
    if (argc == 5 && command == "template")
        return mrawTemplate(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)),
                            uint32_t(std::strtoul(argv[4], nullptr, 10)));
    if (argc == 4 && command == "bigavi")
        return bigAvi(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 4 && command == "frame")
        return mrawFrame(argv[2], int32_t(std::strtol(argv[3], nullptr, 10)));
    if (argc == 5 && command == "avitemplate")
        return aviTemplate(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)),
                           uint32_t(std::strtoul(argv[4], nullptr, 10)));
    if (argc == 4 && command == "aviframe")
        return aviFrame(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)));
    std::fprintf(stderr, "usage: xw_imaging write|read <dir> | template|avitemplate <file> <w> <h> | "
                         "frame|aviframe <file> <n> | bigavi <file> <n>\n");
    return 2;
}
