// One entry point for image files: format detection from the first bytes, read and write dispatch by format
// code, and raw data files (the pixel bytes of the lines and nothing else, saved whole).
#include "image_view.h"
#include "krt_files.h"
#include "krt_internal.h"
#include "krt_jpeg.h"
#include "output_guard.h"
#include "vh_file_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/types.h>

namespace {

constexpr uint32_t kUnsupportedFormat = krt::status(KRT_ERR_NOT_SUPPORTED);

bool tiffSignature(FILE* f)
{
    const int first = std::fgetc(f);
    if (first != 'M' && first != 'I')
        return false;
    std::fgetc(f);
    const uint32_t order = uint32_t(first);
    if (TIFF_read_ui16(f, order) != 42)
        return false;
    const uint32_t ifd = TIFF_read_ui32(f, order);
    if (std::feof(f) || fseeko(f, off_t(ifd), SEEK_SET) != 0)
        return false;
    TIFF_read_ui16(f, order); // entry count
    TIFF_read_ui16(f, order); // first entry's tag
    const uint32_t type = TIFF_read_ui16(f, order);
    TIFF_read_ui32(f, order); // its count
    return !std::feof(f) && !std::ferror(f) && type >= 1 && type <= 11;
}

uint32_t formatOf(FILE* f)
{
    if (tiffSignature(f))
        return KRT_FILE_TIFF;
    std::rewind(f);
    uint8_t head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return KRT_FILE_JPEG;
    if (n >= 4 && std::memcmp(head, "%!PS", 4) == 0)
        return KRT_FILE_EPS;
    if (n >= 10 && head[0] == 'B' && head[1] == 'M' && KRT_mget_ui32i(head + 6) == 0)
        return KRT_FILE_BMP;
    return KRT_FILE_UNKNOWN;
}

// ---- Raw data files -----------------------------------------------------------------------------

bool rawType(uint16_t type)
{
    switch (type) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB8:
    case KRT_RGB15:
    case KRT_RGB16:
    case KRT_RGB24:
    case KRT_BGR24:
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_YUV422:
    case KRT_Y16:
    case KRT_XRGB32:
    case KRT_JPEG_STAGE_100:
    case KRT_HSI:
        return true;
    default:
        return false;
    }
}

// The file of the image being written strip by strip (strips append to it until the last line), saved
// as every user's file is: put in place when the image ends, the earlier file kept until then.
krt::StripState g_raw;
std::unique_ptr<vhfile::FileSave> g_rawFile;

// "<what failed>: <the system's reason>".
std::string withReason(const char* message, int error)
{
    return std::string(message) + ": " + std::strerror(error != 0 ? error : EIO);
}

// Ends the file being written: the lines written so far are put in place (`keep`), or the save is given
// up after a failure and the earlier file of that name stays as it was.
uint32_t closeRaw(const char* routine, bool keep = true)
{
    g_raw.state = krt::kIdle;
    const std::unique_ptr<vhfile::FileSave> save = std::move(g_rawFile);
    if (save && keep && !save->Commit())
        return krt::fail(routine, krt::status(KRT_ERR_CLOSE_FAILED),
                         withReason("Failed to close file", save->Error()).c_str());
    return 0;
}

// Each line's pixel bytes as stored; 16-bit samples are stored low byte first, as the file wants them.
// Lines without padding lie one after another and are written as they are; padded lines are gathered
// into pieces of a few megabytes, so that a strip of any size needs no second copy of its size in memory.
uint32_t writeRawLines(const tKRT_Image& im, uint32_t lines)
{
    constexpr size_t kPiece = size_t{1} << 22;
    const auto failed = [](int error) {
        return krt::fail("KRT_write_raw_data_1_strip", krt::status(KRT_ERR_SYSTEM_CALL),
                         withReason("Failed to write file", error).c_str());
    };
    const size_t bytes = size_t(im.uiBytesPerLine) - im.uiPadding;
    const auto* data = reinterpret_cast<const char*>(im.pData);
    if (im.uiPadding == 0)
        return g_rawFile->Write(data, uint64_t(bytes) * lines) ? 0 : failed(g_rawFile->Error());
    std::string piece;
    try {
        piece.reserve(std::min<uint64_t>(std::max(kPiece, bytes), uint64_t(bytes) * lines));
    } catch (const std::exception&) {
        return failed(ENOMEM);
    }
    for (uint32_t y = 0; y < lines; ++y) {
        if (!piece.empty() && piece.size() + bytes > piece.capacity()) {
            if (!g_rawFile->Write(piece.data(), piece.size()))
                return failed(g_rawFile->Error());
            piece.clear();
        }
        piece.append(data + size_t(y) * im.uiBytesPerLine, bytes);
    }
    if (!piece.empty() && !g_rawFile->Write(piece.data(), piece.size()))
        return failed(g_rawFile->Error());
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_image_find_file_format(const char* pszPath)
{
    static const char* const kName = "KRT_image_find_file_format";
    FILE* f = pszPath ? std::fopen(pszPath, "rb") : nullptr;
    if (!f)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED), "Failed to open file");
    const uint32_t format = formatOf(f);
    if (std::fclose(f) != 0)
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    return format;
}

KRT_API uint32_t KRT_image_read(uint32_t hImage, uint32_t uiFormat, uint32_t uiMode)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        static const char* const kName = "KRT_image_read";
        if (uiFormat != 0)
            return krt::fail(kName, kUnsupportedFormat, "Unsupported/unrecognized image format");
        const tKRT_Image* image = krt::record(hImage);
        if (!image)
            return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Image handle not valid");
        const uint32_t format = KRT_image_find_file_format(image->szInFileName);
        if (format > 0xFFFF)
            return krt::fail(kName, format, "Failed to recognise file format");
        switch (format) {
        case KRT_FILE_TIFF:
            return KRT_read_TIFF_file(hImage, uiMode);
        case KRT_FILE_JPEG:
            return KRT_JPEG_file_read(hImage);
        case KRT_FILE_EPS:
            return KRT_read_EPS_file(hImage, uiMode);
        case KRT_FILE_BMP:
            return KRT_read_BMP_file(hImage, uiMode);
        default:
            return krt::fail(kName, kUnsupportedFormat, "Unsupported/unrecognized image format");
        }
    });
}

KRT_API uint32_t KRT_image_write(uint32_t hImage, uint32_t, uint32_t uiFormat, uint32_t uiMode)
{
    switch (uint16_t(uiFormat)) {
    case KRT_FILE_TIFF:
        return KRT_write_TIFF_file(hImage, uiMode);
    case KRT_FILE_JPEG:
        return KRT_JPEG_file_write(hImage);
    case KRT_FILE_EPS:
        return KRT_write_EPS_file(hImage, uiMode);
    case KRT_FILE_BMP:
        return KRT_write_BMP_file(hImage, uiMode);
    case KRT_FILE_RAW:
        return KRT_write_raw_data_file(hImage, uiMode);
    default:
        return krt::fail("KRT_image_write", kUnsupportedFormat, "Unsupported/unrecognized image format");
    }
}

KRT_API uint32_t KRT_write_raw_data_file(uint32_t hImage, uint32_t uiMode)
{
    static const char* const kName = "KRT_write_raw_data";
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Corrupt image");
    const tKRT_Image& im = *krt::record(hImage);
    if (im.uiStripLines == 0)
        return 0;
    if (!rawType(im.uiType))
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unsupported image format");
    const uint16_t mode = uint16_t(uiMode);
    if (mode != KRT_STRIP_PROCESS && mode != KRT_STRIP_RESET)
        return 0;
    krt::LibraryLock lock;
    // A reset ends the image being written; with none open it leaves an empty file, as a reset always did.
    if (mode == KRT_STRIP_RESET && g_raw.state == krt::kBusy)
        return closeRaw(kName);
    // A file begun for another image (or one described anew) ends where it stopped; this image starts its
    // own.
    if (g_raw.state == krt::kBusy && !g_raw.boundTo({hImage}))
        closeRaw(kName);
    if (g_raw.state != krt::kBusy) {
        if (g_rawFile) // the image it was begun for went
            closeRaw(kName);
        auto save = std::make_unique<vhfile::FileSave>(im.szOutFileName);
        if (!save->Open())
            return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                             withReason("Failed to create file", save->Error()).c_str());
        g_rawFile = std::move(save);
        g_raw.state = krt::kBusy;
        g_raw.count = 0;
        g_raw.bind({hImage});
        if (mode == KRT_STRIP_RESET)
            return closeRaw(kName);
    }
    if (uint32_t st = krt::checkView(kName, im)) {
        closeRaw(kName, false);
        return st;
    }
    const uint32_t done = uint32_t(g_raw.count);
    const uint32_t left = done < im.uiHeight ? im.uiHeight - done : 0;
    const uint32_t lines = im.uiStripLines < left ? im.uiStripLines : left;
    if (uint32_t st = writeRawLines(im, lines)) {
        closeRaw(kName, false);
        return st;
    }
    g_raw.count += int32_t(lines);
    if (uint32_t(g_raw.count) >= im.uiHeight)
        return closeRaw(kName);
    return 0;
}

} // extern "C"
