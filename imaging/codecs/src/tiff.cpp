// TIFF files: a single-strip big-endian writer (uncompressed or LZW with the horizontal predictor) and a
// reader of the baseline subset in either byte order, with several strips and 4-bit palettes.
#include "file_closer.h"
#include "image_view.h"
#include "krt_files.h"
#include "krt_internal.h"
#include "lzw.h"
#include "output_guard.h"
#include "staged_pixels.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

constexpr uint32_t kUnexpected = krt::status(KRT_ERR_UNEXPECTED);
constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kMaxStrips = 2048;

using krt::File;

enum FieldType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// ---- Rows as the file holds them ---------------------------------------------------------------

// Samples of one file row that the predictor steps over (0: no differencing).
uint32_t predictorStride(uint16_t type)
{
    switch (type) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_Y16:
        return 1;
    case KRT_RGB24:
    case KRT_BGR24:
    case KRT_BGRX32:
    case KRT_YUV422:
        return 3;
    default:
        return 0;
    }
}

inline uint8_t clampByte(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void yuvToRgb(uint8_t y, uint8_t uu, uint8_t vv, uint8_t* rgb)
{
    const int32_t u = int32_t(uu) - 128, v = int32_t(vv) - 128, luma = 1024 * int32_t(y);
    rgb[0] = clampByte((luma + 1436 * v) >> 10);
    rgb[1] = clampByte((luma - 731 * v - 352 * u) >> 10);
    rgb[2] = clampByte((luma + 1815 * u) >> 10);
}

// Bytes of one row in the written file.
uint32_t fileRowBytes(const tKRT_Image& im)
{
    switch (im.uiType) {
    case KRT_BILEVEL:
        return (im.uiWidth + 7) / 8;
    case KRT_Y8:
    case KRT_PALETTED:
        return im.uiWidth;
    case KRT_Y16:
        return 2 * im.uiWidth;
    case KRT_CMYK32:
        return 4 * im.uiWidth;
    default:
        return 3 * im.uiWidth;
    }
}

// One record line as the file row: RGB for the colour types, 16-bit samples most significant byte first.
// With the predictor each sample becomes its difference to the sample one pixel to the left.
void makeFileRow(const tKRT_Image& im, const uint8_t* line, uint8_t* row, bool predictor)
{
    const uint32_t w = im.uiWidth;
    switch (im.uiType) {
    case KRT_BGR24:
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = line[3 * x + 2];
            row[3 * x + 1] = line[3 * x + 1];
            row[3 * x + 2] = line[3 * x];
        }
        break;
    case KRT_BGRX32:
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = line[4 * x + 2];
            row[3 * x + 1] = line[4 * x + 1];
            row[3 * x + 2] = line[4 * x];
        }
        break;
    case KRT_YUV422:
        for (uint32_t x = 0; x < w; x += 2) {
            const uint8_t* p = line + 2 * x;
            const uint8_t v = x + 1 < w ? p[3] : 128;
            yuvToRgb(p[0], p[1], v, row + 3 * x);
            if (x + 1 < w)
                yuvToRgb(p[2], p[1], v, row + 3 * x + 3);
        }
        break;
    case KRT_Y16: {
        uint32_t left = 0;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(line[2 * x]) | (uint32_t(line[2 * x + 1]) << 8);
            const uint32_t out = predictor ? (v - left) & 0xFFFF : v;
            left = v;
            row[2 * x] = uint8_t(out >> 8);
            row[2 * x + 1] = uint8_t(out);
        }
        return;
    }
    default:
        std::memcpy(row, line, fileRowBytes(im));
        break;
    }
    const uint32_t stride = predictorStride(im.uiType);
    if (predictor && stride)
        for (uint32_t i = fileRowBytes(im); i-- > stride;)
            row[i] = uint8_t(row[i] - row[i - stride]);
}

// ---- IFD of the written file -------------------------------------------------------------------

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

void putEntry(FILE* f, const Entry& e)
{
    KRT_fput_ui16m(f, e.tag);
    KRT_fput_ui16m(f, e.type);
    KRT_fput_ui32m(f, e.count);
    if (e.type == kShort && e.count == 1) {
        KRT_fput_ui16m(f, e.value);
        KRT_fput_ui16m(f, 0);
    } else {
        KRT_fput_ui32m(f, e.value);
    }
}

uint32_t writeTiff(uint32_t handle)
{
    static const char* const kName = "KRT_write_TIFF_file";
    if (uint32_t st = KRT_image_check(handle))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image& im = *krt::record(handle);
    const uint16_t type = im.uiType;
    if (type == KRT_PALETTED && im.uiCmapSize != 256)
        return krt::fail(kName, kUnsupported + im.uiCmapSize, "Unsupported palette/colourmap size");
    switch (type) {
    case KRT_BILEVEL:
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB24:
    case KRT_BGR24:
    case KRT_BGRX32:
    case KRT_YUV422:
    case KRT_CMYK32:
    case KRT_Y16:
        break;
    default:
        return krt::fail(kName, kUnsupported + type, "Unsupported image format");
    }
    // The rows below are read from the record's buffer: it must hold every line of the image.
    if (!im.pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (im.uiStripLines < im.uiHeight)
        return krt::fail(kName, kUnsupported, "Image must be held in one strip");
    if (uint32_t viewSt = krt::checkView(kName, im, krt::Extent::Height))
        return viewSt;

    const bool lzw = (im.uiFlags & KRT_FLAG_LZW) != 0;
    const bool rgb = type == KRT_RGB24 || type == KRT_BGR24 || type == KRT_BGRX32 || type == KRT_YUV422;
    const bool cmyk = type == KRT_CMYK32;
    const bool predictor = lzw && type != KRT_BILEVEL && !cmyk;
    const uint32_t rowBytes = fileRowBytes(im);

    std::vector<Entry> entries;
    entries.push_back({254, kLong, 1, 0});
    entries.push_back({256, kShort, 1, im.uiWidth});
    entries.push_back({257, kShort, 1, im.uiHeight});
    const uint32_t bits = type == KRT_BILEVEL ? 1 : (type == KRT_Y16 ? 16 : 8);
    entries.push_back({258, kShort, rgb ? 3u : (cmyk ? 4u : 1u), bits}); // RGB and CMYK: offset below
    entries.push_back({259, kShort, 1, lzw ? 5u : 1u});
    entries.push_back({262, kShort, 1, rgb ? 2u : (cmyk ? 5u : (type == KRT_PALETTED ? 3u : 1u))});
    entries.push_back({273, kLong, 1, 0});
    entries.push_back({277, kShort, 1, rgb ? 3u : (cmyk ? 4u : 1u)});
    entries.push_back({278, kLong, 1, im.uiHeight});
    entries.push_back({279, kLong, 1, rowBytes * im.uiHeight});
    // Grey samples of fewer significant bits than the 16 they are stored in: the largest value says how many.
    if (type == KRT_Y16 && im.uiDataWidth >= 9 && im.uiDataWidth < 16)
        entries.push_back({281, kShort, 1, (1u << im.uiDataWidth) - 1}); // MaxSampleValue
    entries.push_back({282, kRational, 1, 0});
    entries.push_back({283, kRational, 1, 0});
    if (rgb || cmyk)
        entries.push_back({284, kShort, 1, 1});
    entries.push_back({296, kShort, 1, 1});
    if (predictor)
        entries.push_back({317, kShort, 1, 2});
    if (type == KRT_PALETTED)
        entries.push_back({320, kShort, 768, 0});

    // Out-of-line values follow the IFD: colour map or bits per sample, then the two resolutions.
    uint32_t offset = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    auto find = [&](uint16_t tag) -> Entry& {
        return *std::find_if(entries.begin(), entries.end(), [tag](const Entry& e) { return e.tag == tag; });
    };
    if (type == KRT_PALETTED) {
        find(320).value = offset;
        offset += 768 * 2;
    } else if (rgb || cmyk) {
        find(258).value = offset;
        offset += (rgb ? 3 : 4) * 2;
    }
    find(282).value = offset;
    find(283).value = offset + 8;
    offset += 16;
    find(273).value = offset;

    krt::WholeFile file(im.szOutFileName);
    if (!file)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                         ("Failed to create file: " + file.reason()).c_str());
    FILE* f = file.get();
    std::setvbuf(f, nullptr, _IOFBF, 16384);
    KRT_fput_ui16m(f, 0x4D4D);
    KRT_fput_ui16m(f, 42);
    KRT_fput_ui32m(f, 8);
    KRT_fput_ui16m(f, uint32_t(entries.size()));
    for (const Entry& e : entries)
        putEntry(f, e);
    KRT_fput_ui32m(f, 0);
    if (type == KRT_PALETTED) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                KRT_fput_ui16m(f, im.pCmap[4 * i + c] * 257u);
    } else if (rgb || cmyk) {
        for (int s = 0; s < (rgb ? 3 : 4); ++s)
            KRT_fput_ui16m(f, 8);
    }
    for (int r = 0; r < 2; ++r) {
        KRT_fput_ui32m(f, 300);
        KRT_fput_ui32m(f, 1);
    }

    // Rows go through a scratch line: the caller's image is never changed.
    std::vector<uint8_t> row(size_t(rowBytes) + 8);
    bool written = true;
    if (!lzw) {
        for (uint32_t y = 0; y < im.uiHeight && written; ++y) {
            makeFileRow(im, im.pData + size_t(y) * im.uiBytesPerLine, row.data(), false);
            written = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
        }
    } else {
        krt::LzwEncoder encoder(f);
        bool encoded = true;
        for (uint32_t y = 0; y < im.uiHeight && encoded; ++y) {
            makeFileRow(im, im.pData + size_t(y) * im.uiBytesPerLine, row.data(), predictor);
            encoded = encoder.encode(row.data(), rowBytes);
        }
        if (!(encoded && encoder.close())) {
            file.reset();
            return krt::fail("lzw_encode", kUnexpected, "Unexpected EOF found");
        }
        {
            // Patch StripByteCounts with the compressed length.
            const long at = long(8 + 2 +
                                 12 * (std::find_if(entries.begin(), entries.end(),
                                                    [](const Entry& e) { return e.tag == 279; }) -
                                       entries.begin()) +
                                 8);
            written = std::fseek(f, at, SEEK_SET) == 0 && KRT_fput_ui32m(f, encoder.bytesWritten()) != EOF;
        }
    }
    if (!written || std::ferror(f)) {
        file.reset();
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to write file");
    }
    if (!file.save())
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), file.failure().c_str());
    return 0;
}

// ---- Reader ---------------------------------------------------------------------------------------

class TiffReader {
public:
    TiffReader(FILE* f, uint16_t order, uint64_t size) : f_(f), order_(order), size_(size) {}

    uint32_t u16() { return TIFF_read_ui16(f_, order_); }
    uint32_t u32() { return TIFF_read_ui32(f_, order_); }
    bool seek(uint64_t at) { return at <= size_ && fseeko(f_, off_t(at), SEEK_SET) == 0; }
    bool fits(uint64_t at, uint64_t bytes) const { return at <= size_ && bytes <= size_ - at; }

    // The values of an entry: inline when they fit the 4-byte value field, else at its offset.
    bool values(uint16_t type, uint32_t count, const uint8_t field[4], std::vector<uint32_t>& out)
    {
        const uint32_t size = type == kShort ? 2 : (type == kLong ? 4 : (type == kByte ? 1 : 0));
        if (size == 0)
            return false;
        const uint64_t bytes = uint64_t(size) * count;
        std::vector<uint8_t> raw;
        if (bytes <= 4) {
            raw.assign(field, field + bytes);
        } else {
            const uint32_t at = order_ == 'M' ? KRT_mget_ui32m(field) : KRT_mget_ui32i(field);
            if (!fits(at, bytes))
                return false;
            raw.resize(size_t(bytes));
            const off_t here = ftello(f_);
            if (!seek(at) || std::fread(raw.data(), 1, raw.size(), f_) != raw.size())
                return false;
            fseeko(f_, here, SEEK_SET);
        }
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = raw.data() + size_t(i) * size;
            if (size == 1)
                out[i] = p[0];
            else if (size == 2)
                out[i] = order_ == 'M' ? KRT_mget_ui16m(p) : KRT_mget_ui16i(p);
            else
                out[i] = order_ == 'M' ? KRT_mget_ui32m(p) : KRT_mget_ui32i(p);
        }
        return true;
    }

    FILE* file() const { return f_; }
    uint16_t order() const { return order_; }

private:
    FILE* f_;
    uint16_t order_;
    uint64_t size_;
};

struct Description {
    // Without BitsPerSample a sample has one bit (the TIFF default).
    uint32_t width = 0, height = 0, bits = 1, samples = 1, photometric = 99, rowsPerStrip = 0, planar = 1;
    uint32_t maxSampleValue = 0;
    uint32_t orientation = 1; // 1 rows top to bottom, columns left to right
    bool lzw = false, predictor = false;
    bool tiled = false; // pixels in tiles, not in strips of whole rows
    std::vector<uint32_t> offsets, counts, colourMap;
};

// The most bytes an LZW strip of this many code bytes can decode to. Every code takes at least 9 bits, and
// the k-th code of a stream names a string of at most k bytes (each new string is an earlier one plus one
// byte) and never more than the table's 4096. No valid strip exceeds it; a header that claims more lines
// than its strips can hold is refused before the image is allocated.
uint64_t lzwMostDecodedBytes(uint64_t codeBytes)
{
    constexpr uint64_t kLongestString = 4096;
    const uint64_t codes = codeBytes * 8 / 9;
    if (codes <= kLongestString)
        return codes * (codes + 1) / 2;
    return kLongestString * (kLongestString + 1) / 2 + (codes - kLongestString) * kLongestString;
}

uint32_t fieldValue(uint16_t type, uint16_t order, const uint8_t field[4])
{
    if (type == kShort)
        return order == 'M' ? KRT_mget_ui16m(field) : KRT_mget_ui16i(field);
    return order == 'M' ? KRT_mget_ui32m(field) : KRT_mget_ui32i(field);
}

// Turns the rows of a whole image read as stored into the top-left first order of the record: orientation 2
// mirrors every row, 4 puts the last row first, 3 does both.
void orient(tKRT_Image& image, uint32_t orientation)
{
    const uint32_t width = image.uiWidth, height = image.uiHeight, bpl = image.uiBytesPerLine;
    if (orientation == 3 || orientation == 4)
        for (uint32_t y = 0; y < height / 2; ++y)
            std::swap_ranges(image.pData + size_t(y) * bpl, image.pData + size_t(y + 1) * bpl,
                             image.pData + size_t(height - 1 - y) * bpl);
    if (orientation != 2 && orientation != 3)
        return;
    const uint32_t pixel = image.uiType == KRT_BILEVEL ? 0 : (image.uiDepth + 1) / 8;
    std::vector<uint8_t> bits(width);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* line = image.pData + size_t(y) * bpl;
        if (pixel == 0) {
            // One bit a pixel, the first in the most significant bit of its byte.
            for (uint32_t x = 0; x < width; ++x)
                bits[x] = (line[x / 8] >> (7 - x % 8)) & 1;
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t bit = uint8_t(0x80u >> (x % 8));
                line[x / 8] = bits[width - 1 - x] ? uint8_t(line[x / 8] | bit) : uint8_t(line[x / 8] & ~bit);
            }
            continue;
        }
        for (uint32_t x = 0; x < width / 2; ++x)
            std::swap_ranges(line + size_t(x) * pixel, line + size_t(x + 1) * pixel,
                             line + size_t(width - 1 - x) * pixel);
    }
}

uint32_t readTiff(uint32_t handle, uint32_t mode)
{
    static const char* const kName = "KRT_read_TIFF_file";
    auto refuse = [](uint32_t code, const char* message) { return krt::fail(kName, code, message); };
    tKRT_Image* image = krt::record(handle);
    if (!image)
        return refuse(krt::status(KRT_ERR_INVALID_HANDLE), "");
    File file(std::fopen(image->szInFileName, "rb"));
    if (!file)
        return refuse(krt::status(KRT_ERR_OPEN_FAILED), "Failed to open file");
    FILE* f = file.get();
    fseeko(f, 0, SEEK_END);
    const uint64_t size = uint64_t(std::max<off_t>(ftello(f), 0));
    std::rewind(f);
    const int first = std::fgetc(f);
    std::fgetc(f);
    if (first != 'M' && first != 'I')
        return refuse(kUnexpected, "Expecting 'MM' or 'II'");
    TiffReader in(f, uint16_t(first), size);
    if (in.u16() != 42)
        return refuse(kUnexpected, "Expecting 42");
    const uint32_t ifd = in.u32();
    if (!in.fits(ifd, 2) || !in.seek(ifd))
        return refuse(kUnexpected, "IFD offset outside the file");
    const uint32_t entries = in.u16();
    if (!in.fits(uint64_t(ifd) + 2, uint64_t(entries) * 12))
        return refuse(kUnexpected, "IFD runs past the end of the file");

    Description d;
    bool haveColourMap = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t tag = in.u16();
        const uint16_t type = uint16_t(in.u16());
        const uint32_t count = in.u32();
        uint8_t field[4];
        if (std::fread(field, 1, 4, f) != 4)
            return refuse(kUnexpected, "IFD entry truncated");
        const uint32_t value = fieldValue(type, in.order(), field);
        switch (tag) {
        case 254:
            if (count != 1)
                return refuse(kUnexpected, "Expecting 1 entry in NewSubFileType");
            if (value != 0 && value != 2)
                return refuse(kUnexpected, "Expecting single full resolution image");
            break;
        case 256:
            if (count != 1)
                return refuse(kUnexpected, "Expecting 1 entry in ImageWidth");
            d.width = value;
            break;
        case 257:
            if (count != 1)
                return refuse(kUnexpected, "expecting 1 entry in ImageLength");
            d.height = value;
            break;
        case 258:
            if (count < 3) {
                d.bits = value & 0xFFFF;
            } else {
                std::vector<uint32_t> bits;
                if (count > 4 || !in.values(type, count, field, bits))
                    return refuse(kUnsupported, "unsupported image");
                d.bits = 0;
                for (uint32_t b : bits)
                    d.bits += b;
                if (d.bits != 24 && d.bits != 32)
                    return refuse(kUnsupported, "unsupported image");
            }
            break;
        case 259:
            if (count != 1)
                return refuse(kUnexpected, "expecting 1 entry in Compression");
            if (value == 1)
                d.lzw = false;
            else if (value == 5)
                d.lzw = true;
            else
                return refuse(kUnsupported, "only LZW compression supported");
            break;
        case 262:
            if (count != 1)
                return refuse(kUnsupported, "expecting 1 entry in PhotometricInterp");
            if (value > 3)
                return refuse(kUnsupported, "unsupported image type");
            d.photometric = value;
            break;
        case 273:
            if (count == 0 || count > kMaxStrips)
                return refuse(kUnexpected, "Number of strips out of range");
            if (!in.values(type, count, field, d.offsets))
                return refuse(kUnexpected, "StripOffsets outside the file");
            break;
        case 277:
            if (count != 1)
                return refuse(kUnsupported, "expecting 1 entry in SamplesPerPixeltr");
            d.samples = value;
            break;
        case 278:
            if (count != 1)
                return refuse(kUnsupported, "expecting 1 entry in RowsPerStrip");
            d.rowsPerStrip = value;
            break;
        case 279:
            if (count == 0 || count > kMaxStrips)
                return refuse(kUnexpected, "Number of strips out of range");
            if (!in.values(type, count, field, d.counts))
                return refuse(kUnexpected, "StripByteCounts outside the file");
            break;
        case 266:
            // FillOrder 2 puts the first pixel of a byte in its lowest bit; rows are read as they lie.
            if (value != 1)
                return refuse(kUnsupported, "unsupported TIFF format");
            break;
        case 274:
            // Rows bottom to top (4), columns right to left (2), or both (3) are turned as they are read;
            // rows and columns swapped (5 to 8) are not.
            if (count != 1)
                return refuse(kUnexpected, "expecting 1 entry in Orientation");
            if (value < 1 || value > 4)
                return refuse(kUnsupported, "unsupported TIFF orientation");
            d.orientation = value;
            break;
        case 281: // MaxSampleValue
            if (count == 1)
                d.maxSampleValue = value;
            break;
        case 284:
            d.planar = value;
            break;
        case 339: {
            // Signed or floating-point samples would be read as unsigned integers.
            std::vector<uint32_t> formats;
            if (!in.values(type, count, field, formats))
                return refuse(kUnexpected, "SampleFormat outside the file");
            for (uint32_t f : formats)
                if (f != 1)
                    return refuse(kUnsupported, "unsupported TIFF format");
            break;
        }
        case 317:
            if (count != 1)
                return refuse(kUnexpected, "expecting 1 entry in Predictor");
            if (value == 1)
                d.predictor = false;
            else if (value == 2 && d.lzw)
                d.predictor = true;
            else if (value == 2)
                return refuse(kUnsupported, "Predictor only supported for LZW compressed files");
            else
                return refuse(kUnsupported, "incorrect value for Predictor");
            break;
        case 322: // TileWidth, TileLength: what makes a file tiled (tile offsets beside strips are ignored)
        case 323:
            d.tiled = true;
            break;
        case 320:
            if (count % 3 != 0 || count / 3 > 256 || !in.values(type, count, field, d.colourMap))
                return refuse(kUnexpected, "ColorMap does not fit the file");
            haveColourMap = true;
            break;
        default:
            break;
        }
    }

    // The reader takes rows from strips; tiles would be found wanting as strips, not as what they are.
    if (d.tiled)
        return refuse(kUnsupported, "Tiled TIFF is not supported");
    // The pixel type follows from photometric interpretation, samples and bits.
    uint16_t type = 0;
    uint16_t dataWidth = 0;
    if (d.photometric == 3 && haveColourMap && d.samples == 1 && (d.bits == 8 || d.bits == 4)) {
        if (d.colourMap.size() / 3 != (1u << d.bits))
            return refuse(kUnexpected, "ColorMap size does not match the bits per sample");
        type = KRT_PALETTED;
    } else if (d.photometric == 2 && d.samples == 3 && d.bits == 24) {
        type = KRT_RGB24;
    } else if (d.photometric == 2 && d.samples == 4 && d.bits == 32) {
        type = KRT_RGBX32;
    } else if (d.photometric <= 1 && d.samples == 1 && d.bits == 8) {
        type = KRT_Y8;
    } else if (d.photometric <= 1 && d.samples == 1 && d.bits == 16) {
        // Rows hold 16-bit samples; MaxSampleValue 2^n - 1 says only n bits of them are significant.
        type = KRT_Y16;
        dataWidth = 16;
        for (uint16_t n = 9; n < 16; ++n)
            if (d.maxSampleValue == (1u << n) - 1)
                dataWidth = n;
    } else if (d.photometric <= 1 && d.samples == 1 && d.bits == 1) {
        type = KRT_BILEVEL;
    } else {
        return refuse(kUnsupported, "unsupported TIFF format");
    }
    if (d.samples > 1 && d.planar != 1)
        return refuse(kUnsupported, "unsupported TIFF format");
    if (d.width == 0 || d.height == 0)
        return refuse(kUnexpected, "Image without width or height");
    const uint32_t rows = d.rowsPerStrip == 0 || d.rowsPerStrip > d.height ? d.height : d.rowsPerStrip;

    krt::FixedBufferCheck buffer(*image);
    KRT_image_set_parameter(handle, KRT_PARAM_TYPE, type);
    if (dataWidth)
        image->uiDataWidth = dataWidth;
    image->uiWidth = d.width;
    image->uiHeight = d.height;
    image->uiStripLines = d.height;
    image->uiFlags = (image->uiFlags & ~(KRT_FLAG_LZW | KRT_FLAG_PREDICTOR)) | (d.lzw ? KRT_FLAG_LZW : 0) |
                     (d.predictor ? KRT_FLAG_PREDICTOR : 0);
    if (type == KRT_PALETTED) {
        image->uiCmapSize = 256;
        const size_t colours = d.colourMap.size() / 3;
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 3; ++c)
                image->pCmap[4 * i + c] = i < colours ? uint8_t(d.colourMap[c * colours + i] >> 8) : 0;
    }
    if (uint32_t st = KRT_image_check(handle))
        return refuse(st, "KRT_image_check failed");
    if (uint16_t(mode) != KRT_STRIP_PROCESS) {
        buffer.keep(); // the description alone was asked for
        return 0;
    }

    // Pixels: every strip must lie inside the file.
    const bool packed4 = type == KRT_PALETTED && d.bits == 4;
    const uint32_t rowBytes = type == KRT_BILEVEL  ? (d.width + 7) / 8
                              : packed4            ? (d.width + 1) / 2
                              : type == KRT_Y16    ? 2 * d.width
                              : type == KRT_RGB24  ? 3 * d.width
                              : type == KRT_RGBX32 ? 4 * d.width
                                                   : d.width;
    const uint32_t strips = (d.height + rows - 1) / rows;
    if (d.offsets.size() < strips)
        return refuse(kUnexpected, "Fewer strips than the image needs");
    if (d.lzw && d.counts.size() < strips)
        return refuse(kUnexpected, "Fewer strip byte counts than strips");
    if (d.predictor && (type == KRT_BILEVEL || packed4))
        return refuse(kUnsupported, "Predictor not supported for this sample size");
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t lines = std::min(rows, d.height - s * rows);
        const uint64_t need = d.lzw ? d.counts[s] : uint64_t(lines) * rowBytes;
        if (!in.fits(d.offsets[s], need))
            return refuse(kUnexpected, "Strip outside the file");
        if (d.lzw && uint64_t(lines) * rowBytes > lzwMostDecodedBytes(need))
            return refuse(kUnexpected, "Strip truncated");
    }

    if (buffer.outgrown())
        return refuse(kUnsupported, "Image larger than its fixed buffer");
    krt::StagedPixels pixels;
    if (uint32_t st = pixels.begin(handle)) {
        file.reset();
        return refuse(st, "");
    }
    const uint32_t bpl = image->uiBytesPerLine;
    uint8_t* data = pixels.data();
    // A 4-bit palette row is unpacked from a scratch area; other rows land in the record directly.
    std::vector<uint8_t> scratch;
    uint8_t* target = data;
    uint32_t stride = bpl;
    if (packed4) {
        scratch.resize(size_t(rowBytes) * d.height);
        target = scratch.data();
        stride = rowBytes;
    }
    if (d.lzw) {
        krt::LzwDecoder decoder(target, rowBytes, stride, d.height);
        // One buffer for the largest strip's codes (not zero-filled: every byte is read from the file first).
        const uint32_t largest = *std::max_element(d.counts.begin(), d.counts.begin() + strips);
        std::unique_ptr<uint8_t, void (*)(void*)> codes(
            static_cast<uint8_t*>(std::malloc(largest ? largest : 1)), std::free);
        if (!codes)
            return refuse(krt::status(KRT_ERR_MEMORY, largest), "");
        for (uint32_t s = 0; s < strips; ++s) {
            const size_t count = d.counts[s];
            if (!in.seek(d.offsets[s]) || std::fread(codes.get(), 1, count, f) != count)
                return refuse(kUnexpected, "Strip truncated");
            decoder.seekLine(s * rows);
            if (!decoder.decode(codes.get(), count))
                return refuse(kUnexpected, "LZW code out of sequence");
            // A strip whose codes end before its last line is damaged (libtiff refuses it too); it
            // also bounds the work to what the file holds, not to the size the header claims.
            const uint32_t lines = std::min(rows, d.height - s * rows);
            if (decoder.outputCount() < uint64_t(s * rows + lines - 1) * stride + rowBytes)
                return refuse(kUnexpected, "Strip truncated");
        }
    } else {
        for (uint32_t y = 0; y < d.height; ++y) {
            if (y % rows == 0 && !in.seek(d.offsets[y / rows]))
                return refuse(kUnexpected, "Strip outside the file");
            if (std::fread(target + size_t(y) * stride, 1, rowBytes, f) != rowBytes)
                return refuse(kUnexpected, "Strip truncated");
        }
    }
    for (uint32_t y = 0; y < d.height; ++y) {
        uint8_t* line = data + size_t(y) * bpl;
        if (packed4) {
            const uint8_t* packed = target + size_t(y) * stride;
            for (uint32_t x = 0; x < d.width; ++x)
                line[x] = (x & 1) ? (packed[x / 2] & 0x0F) : (packed[x / 2] >> 4);
        } else if (type == KRT_Y16) {
            // The record keeps 16-bit samples least significant byte first; the file holds them in its
            // declared byte order. Compressed 16-bit files written by earlier versions of this library put
            // the low byte first inside a big-endian file; every reader, these versions included, reads them
            // with the bytes of each sample swapped, and so does this one.
            if (in.order() == 'M')
                for (uint32_t x = 0; x < d.width; ++x)
                    std::swap(line[2 * x], line[2 * x + 1]);
            if (d.predictor)
                for (uint32_t x = 1; x < d.width; ++x) {
                    const uint32_t v =
                        (KRT_mget_ui16i(line + 2 * x) + KRT_mget_ui16i(line + 2 * x - 2)) & 0xFFFF;
                    KRT_mput_ui16i(line + 2 * x, v);
                }
        } else if (d.predictor) {
            // Every sample against the same sample of the pixel to its left (all four of an RGBX pixel).
            const uint32_t step = type == KRT_RGB24 ? 3 : (type == KRT_RGBX32 ? 4 : 1);
            for (uint32_t i = step; i < rowBytes; ++i)
                line[i] = uint8_t(line[i] + line[i - step]);
        }
    }
    pixels.commit();
    orient(*image, d.orientation);
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t TIFF_read_ui16(FILE* pFile, uint32_t uiByteOrder)
{
    return uint16_t(uiByteOrder) == 'M' ? KRT_fget_ui16m(pFile) : KRT_fget_ui16i(pFile);
}

KRT_API uint32_t TIFF_read_ui32(FILE* pFile, uint32_t uiByteOrder)
{
    return uint16_t(uiByteOrder) == 'M' ? KRT_fget_ui32m(pFile) : KRT_fget_ui32i(pFile);
}

KRT_API uint32_t TIFF_read_data(FILE* pFile, uint32_t uiByteOrder, uint32_t uiFieldType)
{
    if (uiFieldType == kShort) {
        const uint32_t value = TIFF_read_ui16(pFile, uiByteOrder);
        TIFF_read_ui16(pFile, uiByteOrder);
        return value;
    }
    return TIFF_read_ui32(pFile, uiByteOrder);
}

KRT_API uint32_t KRT_write_TIFF_file(uint32_t hImage, uint32_t uiMode)
{
    if (uint16_t(uiMode) != KRT_STRIP_PROCESS)
        return 0;
    return writeTiff(hImage);
}

KRT_API uint32_t KRT_read_TIFF_file(uint32_t hImage, uint32_t uiMode)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t { return readTiff(hImage, uiMode); });
}

} // extern "C"
