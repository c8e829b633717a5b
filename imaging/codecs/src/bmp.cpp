// BMP files: an uncompressed 8-bit (paletted) or 24-bit writer, the same file image in a caller's buffer, and
// a reader of uncompressed 8- and 24-bit files (bottom-up or top-down, any data offset, short palettes).
#include "file_closer.h"
#include "image_view.h"
#include "krt_files.h"
#include "krt_internal.h"
#include "output_guard.h"
#include "staged_pixels.h"
#include "whole_file.h"
#include "yuv_rules.h"

#include <cstring>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace {

constexpr uint32_t kUnexpected = krt::status(KRT_ERR_UNEXPECTED);
// The image type is added to this code when a writer refuses it, so the status also tells which
// type it was.
constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
// 256 entries of 4 bytes each. The writer stores the full table, however few colours the image
// uses.
constexpr uint32_t kPaletteBytes = 1024;

using krt::File;

// Types stored as one byte per pixel. They share the palette path: headerOf writes a colour table
// for both.
bool eightBit(uint16_t type)
{
    return type == KRT_Y8 || type == KRT_PALETTED;
}

// Bytes of one file row, rounded up to a multiple of 4 as BMP requires. A 24-bit row 5 pixels wide
// has 15 bytes, and (15 + 3) & ~3 gives 16.
uint32_t stride(const tKRT_Image& im)
{
    const uint32_t bytes = eightBit(im.uiType) ? im.uiWidth : 3 * im.uiWidth;
    return (bytes + 3) & ~3u;
}

// Gives 54 for 24-bit files and 54 + 1024 = 1078 for 8-bit ones.
uint32_t dataOffset(const tKRT_Image& im)
{
    return kFileHeader + kInfoHeader + (eightBit(im.uiType) ? kPaletteBytes : 0);
}

// The checks every writer makes: a whole image of a type it writes, held in one strip.
uint32_t checkWritable(const char* routine, uint32_t handle, bool (*accepted)(uint16_t))
{
    // Has to come first: the record is dereferenced right after it without a null test of its own.
    if (uint32_t st = KRT_image_check(handle))
        return krt::fail(routine, st, "Corrupt image");
    const tKRT_Image& im = *krt::record(handle);
    if (!accepted(im.uiType))
        return krt::fail(routine, kUnsupported + im.uiType, "Unsupported image format");
    if (im.uiWidth == 0 || im.uiHeight == 0)
        return krt::fail(routine, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image without width or height");
    if (!im.pData)
        return krt::fail(routine, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    // The writers address rows straight from pData up to row uiHeight - 1, so a strip shorter than
    // the image would send them past its end.
    if (im.uiStripLines < im.uiHeight)
        return krt::fail(routine, kUnsupported, "Image must be held in one strip");
    if (uint32_t viewSt = krt::checkView(routine, im, krt::Extent::Height))
        return viewSt;
    return 0;
}

// File header, information header and (8-bit types) palette, as the file starts. A grey image gets the grey
// ramp as its colour map first.
std::vector<uint8_t> headerOf(uint32_t handle)
{
    tKRT_Image& im = *krt::record(handle);
    // This sets the map of the caller's image, not of a copy. The palette loop below then reads it
    // through pCmap, so the call has to stay ahead of that loop.
    if (im.uiType == KRT_Y8)
        KRT_cmap_set_type(handle, 2);
    const uint32_t offset = dataOffset(im);
    const uint32_t imageBytes = stride(im) * im.uiHeight;
    // The zero fill supplies the fields not set below: compression 0 means uncompressed, and a
    // colour count of 0 means the full 256 entries, which is how readBmp takes it too.
    std::vector<uint8_t> h(offset, 0);
    h[0] = 'B';
    h[1] = 'M';
    // Whole file size. A 2 x 2 RGB24 image has a stride of 8, so 16 image bytes, and 16 + 54 = 70.
    KRT_mput_ui32i(&h[2], imageBytes + offset);
    KRT_mput_ui32i(&h[10], offset);
    KRT_mput_ui32i(&h[14], kInfoHeader);
    KRT_mput_ui32i(&h[18], im.uiWidth);
    // A positive height announces rows stored from the bottom up, the order in which both writers
    // place them.
    KRT_mput_ui32i(&h[22], im.uiHeight);
    KRT_mput_ui16i(&h[26], 1);
    KRT_mput_ui16i(&h[28], eightBit(im.uiType) ? 8 : 24);
    KRT_mput_ui32i(&h[34], imageBytes);
    if (eightBit(im.uiType))
        for (uint32_t i = 0; i < 256; ++i) {
            // Palette entries are blue, green, red and a spare byte left at 0, whereas the colour
            // map holds red first.
            uint8_t* e = &h[kFileHeader + kInfoHeader + 4 * i];
            e[0] = im.pCmap[4 * i + 2];
            e[1] = im.pCmap[4 * i + 1];
            e[2] = im.pCmap[4 * i];
        }
    return h;
}

// One image line as its file row (padding zeros included; row holds stride bytes).
void fileRow(const tKRT_Image& im, const uint8_t* line, uint8_t* row)
{
    const uint32_t w = im.uiWidth;
    // Besides the padding, this clears the odd last YUV422 pixel, which the loop below leaves
    // untouched.
    std::memset(row, 0, stride(im));
    switch (im.uiType) {
    case KRT_Y8:
    case KRT_PALETTED:
        std::memcpy(row, line, w);
        break;
    case KRT_RGB24:
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = line[3 * x + 2];
            row[3 * x + 1] = line[3 * x + 1];
            row[3 * x + 2] = line[3 * x];
        }
        break;
    case KRT_BGR24:
        std::memcpy(row, line, size_t(3) * w);
        break;
    case KRT_BGRX32:
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(row + 3 * x, line + 4 * x, 3);
        break;
    case KRT_YUV422:
        // Pairs of pixels share their chroma; an odd last pixel is not converted (left black).
        for (uint32_t x = 0; x + 1 < w; x += 2) {
            // Four bytes describe two pixels: p[0] and p[2] are their luma, p[1] and p[3] the
            // chroma they share.
            const uint8_t* p = line + 2 * x;
            const krt::Chroma c(p[1], p[3]);
            for (uint32_t i = 0; i < 2; ++i) {
                uint8_t r, g, b;
                krt::yuvToRgb(p[2 * i], c, r, g, b);
                row[3 * (x + i)] = b;
                row[3 * (x + i) + 1] = g;
                row[3 * (x + i) + 2] = r;
            }
        }
        break;
    default:
        break;
    }
}

// Has to agree with the cases in fileRow. A type accepted here without a case there would pass the
// checks and come out as rows of zeros.
bool fileType(uint16_t type)
{
    switch (type) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB24:
    case KRT_BGR24:
    case KRT_BGRX32:
    case KRT_YUV422:
        return true;
    default:
        return false;
    }
}

bool bufferType(uint16_t type)
{
    return type == KRT_Y8 || type == KRT_PALETTED || type == KRT_RGB24;
}

// Returns 0 on failure, which makes the range checks in readBmp refuse the file. The rewind
// matters because the headers are read from the current position straight afterwards.
uint64_t sizeOf(FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ftello(f);
    std::rewind(f);
    return size < 0 ? 0 : uint64_t(size);
}

// Checks the header fields against the file size before it touches the image record, then sets
// type, size and palette, and finally reads the rows into staged pixels that are committed once
// the file has closed without error.
uint32_t readBmp(uint32_t handle, uint32_t mode)
{
    static const char* const kName = "KRT_read_BMP_file";
    tKRT_Image* image = krt::record(handle);
    if (!image)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "");
    File file(std::fopen(image->szInFileName, "rb"));
    if (!file)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED), "Failed to open file");
    FILE* f = file.get();
    auto refuse = [&](uint32_t code, const char* message) {
        file.reset();
        return krt::fail(kName, code, message);
    };
    const uint64_t size = sizeOf(f);
    // 54 bytes are enough for each accepted header size, since the longer headers begin with the
    // same 40-byte fields.
    uint8_t h[kFileHeader + kInfoHeader];
    if (std::fread(h, 1, sizeof h, f) != sizeof h)
        return refuse(kUnexpected, "File shorter than its headers");
    if (h[0] != 'B' || h[1] != 'M')
        return refuse(kUnexpected, "Signature not BM");
    const uint32_t offset = KRT_mget_ui32i(h + 10);
    const uint32_t headerSize = KRT_mget_ui32i(h + 14);
    const int32_t width = int32_t(KRT_mget_ui32i(h + 18));
    const int32_t height = int32_t(KRT_mget_ui32i(h + 22));
    const uint32_t bits = KRT_mget_ui16i(h + 28);
    const uint32_t compression = KRT_mget_ui32i(h + 30);
    const uint32_t colours = KRT_mget_ui32i(h + 46);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return refuse(kUnexpected, "Unsupported header size");
    if (width <= 0 || width > 65535)
        return refuse(kUnexpected, "Width must be 1 to 65535");
    // A negative height says the rows are stored from the top down.
    const bool topDown = height < 0;
    // Negating in 64 bits keeps the lowest 32-bit value, -2147483648, from overflowing; it becomes
    // 2147483648 and is refused by the next check.
    const uint32_t lines = topDown ? uint32_t(-int64_t(height)) : uint32_t(height);
    if (lines == 0 || lines > 65535)
        return refuse(kUnexpected, "Height must be 1 to 65535");
    if (bits != 8 && bits != 24)
        return refuse(kUnsupported, "Unsupported image depth");
    if ((compression & 0xFFFF) == 1 || (compression & 0xFFFF) == 2)
        return refuse(kUnsupported, "Compressed images not supported");
    if (compression != 0)
        return refuse(kUnsupported, "Unrecognized compression type");
    // A count of 0 stands for all 256 colours. 24-bit files get 0 entries, so a palette they may
    // carry is ignored.
    const uint32_t entries = bits == 8 ? (colours == 0 ? 256 : colours) : 0;
    if (entries > 256)
        return refuse(kUnexpected, "Colour count above 256");
    // The palette follows the information header whatever its size: at 54 after a 40-byte header,
    // at 138 after a 124-byte one. The 64-bit sum cannot wrap.
    const uint64_t paletteAt = kFileHeader + uint64_t(headerSize);
    if (paletteAt + 4ull * entries > size)
        return refuse(kUnexpected, "Palette outside the file");
    const uint32_t rowBytes = bits == 8 ? uint32_t(width) : 3 * uint32_t(width);
    const uint64_t fileStride = (uint64_t(rowBytes) + 3) & ~3ull;
    if (offset < kFileHeader + kInfoHeader || offset > size)
        return refuse(kUnexpected, "Data offset outside the file");
    // The last row needs its pixel bytes only (some writers leave off the final padding).
    if (offset + fileStride * (lines - 1) + rowBytes > size)
        return refuse(kUnexpected, "Rows outside the file");

    // Built before the type and size of the record change and queried after KRT_image_check, so
    // this order has to stay.
    krt::FixedBufferCheck buffer(*image);
    KRT_image_set_parameter(handle, KRT_PARAM_TYPE, bits == 8 ? KRT_PALETTED : KRT_RGB24);
    image->uiWidth = uint32_t(width);
    image->uiHeight = lines;
    image->uiStripLines = lines;
    if (bits == 8) {
        std::vector<uint8_t> palette(size_t(4) * entries);
        if (fseeko(f, off_t(paletteAt), SEEK_SET) != 0 ||
            std::fread(palette.data(), 1, palette.size(), f) != palette.size())
            return refuse(kUnexpected, "Palette outside the file");
        image->uiCmapSize = 256;
        // Fills all 256 entries, with black beyond the file's own. A pixel value above a short
        // palette then does not pick up a colour left from an earlier image.
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* e = image->pCmap + 4 * i;
            const uint8_t* p = i < entries ? &palette[4 * i] : nullptr;
            e[0] = p ? p[2] : 0;
            e[1] = p ? p[1] : 0;
            e[2] = p ? p[0] : 0;
        }
    }
    if (uint32_t st = KRT_image_check(handle))
        return refuse(st, "KRT_image_check failed");
    // The low 16 bits of the mode decide; the upper half is ignored.
    if (uint16_t(mode) != KRT_STRIP_PROCESS) {
        buffer.keep(); // the description alone was asked for
        return 0;
    }

    if (buffer.outgrown())
        return refuse(kUnsupported, "Image larger than its fixed buffer");
    // Rows are collected here and handed over by commit() at the end. A return before that leaves
    // them uncommitted.
    krt::StagedPixels pixels;
    if (uint32_t st = pixels.begin(handle))
        return refuse(st, "");
    if (fseeko(f, off_t(offset), SEEK_SET) != 0)
        return refuse(krt::status(KRT_ERR_INTERNAL), "fseek failed");
    std::vector<uint8_t> row(fileStride);
    for (uint32_t r = 0; r < lines; ++r) {
        // The last row is read without its padding, in step with the size check above. With 24-bit
        // rows 5 pixels wide, the others take 16 bytes and the last 15.
        const size_t want = r + 1 < lines ? fileStride : rowBytes;
        if (std::fread(row.data(), 1, want, f) != want)
            return krt::fail("KRT_read_BMP_file_1_strip", kUnexpected, "Rows outside the file");
        uint8_t* line = pixels.data() + size_t(topDown ? r : lines - 1 - r) * image->uiBytesPerLine;
        if (bits == 8) {
            std::memcpy(line, row.data(), rowBytes);
        } else {
            for (uint32_t x = 0; x < uint32_t(width); ++x) {
                line[3 * x] = row[3 * x + 2];
                line[3 * x + 1] = row[3 * x + 1];
                line[3 * x + 2] = row[3 * x];
            }
        }
    }
    // release() gives up ownership first, so the file is not closed a second time on return.
    if (std::fclose(file.release()) != 0)
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    pixels.commit();
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_write_BMP_file(uint32_t hImage, uint32_t)
{
    static const char* const kName = "KRT_write_BMP_file";
    if (uint32_t st = checkWritable(kName, hImage, fileType))
        return st;
    const tKRT_Image& im = *krt::record(hImage);
    // Opened after the image checks, so a refused image does not get as far as the output file.
    krt::WholeFile file(im.szOutFileName);
    if (!file)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                         ("Failed to create file: " + file.reason()).c_str());
    FILE* f = file.get();
    // The buffer has to be set before the first read or write on the stream.
    std::setvbuf(f, nullptr, _IOFBF, 16384);
    const std::vector<uint8_t> header = headerOf(hImage);
    bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<uint8_t> row(stride(im));
    // The unsigned counter is tested before it is decremented, so for height 3 it runs 2, 1, 0 and
    // stops without wrapping. A failed write ends the loop.
    for (uint32_t y = im.uiHeight; y-- > 0 && written;) {
        fileRow(im, im.pData + size_t(y) * im.uiBytesPerLine, row.data());
        written = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!written || std::ferror(f)) {
        file.reset();
        return krt::fail("KRT_write_BMP_file_1_strip", krt::status(KRT_ERR_SYSTEM_CALL),
                         "Failed to write file");
    }
    // Rows may still sit in the stream buffer, so a write error can first show up here; the result
    // has to be checked.
    if (!file.save())
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), file.failure().c_str());
    return 0;
}

KRT_API uint32_t KRT_read_BMP_file(uint32_t hImage, uint32_t uiMode)
{
    // readBmp changes the record's type, size and palette before it has all the pixels, so a late
    // refusal finds them already altered. That is why it runs inside keepOnRefusal.
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t { return readBmp(hImage, uiMode); });
}

// No capacity is passed, so the buffer must hold the whole file image: 54 bytes, or 1078 for 8-bit
// types, plus stride times height. A 100 x 50 RGB24 image needs 54 + 300 * 50 = 15054. puiLength
// is output, its value on entry is not read.
KRT_API uint32_t KRT_image_write_BMP_buffer(uint32_t hImage, uint8_t* pucBuffer, uint32_t* puiLength)
{
    static const char* const kName = "KRT_image_write_BMP_buffer";
    if (!pucBuffer || !puiLength)
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "No buffer");
    if (uint32_t st = checkWritable(kName, hImage, bufferType))
        return st;
    const tKRT_Image& im = *krt::record(hImage);
    const std::vector<uint8_t> header = headerOf(hImage);
    std::memcpy(pucBuffer, header.data(), header.size());
    const uint32_t s = stride(im);
    uint8_t* rows = pucBuffer + header.size();
    // Image lines are read from the top and placed from the end of the buffer, which gives the
    // same bottom-up order as the file writer.
    for (uint32_t y = 0; y < im.uiHeight; ++y)
        fileRow(im, im.pData + size_t(y) * im.uiBytesPerLine, rows + size_t(im.uiHeight - 1 - y) * s);
    *puiLength = uint32_t(header.size()) + s * im.uiHeight;
    return 0;
}

} // extern "C"
