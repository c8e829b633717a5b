// ZIF_FileWrite: TIFF files through libtiff and BMP files, saved as every user's file is (vhfile::FileSave):
// through a link to its target, put in place only when whole, past the file-size limit a failure.
#include "convert.h"
#include "rows.h"
#include "zif.h"

#include <tiffio.h>
#include <vh_file_save.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zif {
namespace {

enum class Layout { Grey8, Grey16, Rgb8 };

constexpr uint32_t kRgb8 = 0xC0022612u;
constexpr uint32_t kBgr8 = 0xC0022611u;
// Bytes gathered for one write (one TIFF strip, one run of BMP lines).
constexpr uint64_t kChunkBytes = 1u << 20;

bool alphaOpaque(const View& v)
{
    const Format& f = *v.format;
    for (uint32_t y = 0; y < v.height; ++y) {
        const uint8_t* line = v.data + uint64_t(y) * v.stride;
        for (uint32_t i = 0; i < v.width; ++i)
            if (line[size_t(f.channels) * i + f.alpha] != 0xFF)
                return false;
    }
    return true;
}

// The layout an image is written in, when one holds it without loss.
int32_t layoutOf(const View& v, uint32_t code, Layout& layout)
{
    const Format& f = *v.format;
    const bool oneSample = f.grey() || f.mosaic();
    if (oneSample && f.sampleBytes == 1 && !f.packed())
        layout = Layout::Grey8;
    else if (oneSample && f.bits <= 16 && (f.packed() || f.sampleBytes == 2))
        layout = Layout::Grey16;
    else if (f.kind == Kind::Interleaved && f.sampleBytes == 1 && (f.alpha < 0 || alphaOpaque(v)))
        layout = Layout::Rgb8;
    else
        return ZIF_ERR_NOT_LOSSLESS;
    if (code == ZIF_FILE_BMP && layout == Layout::Grey16)
        return ZIF_ERR_NOT_LOSSLESS;
    return ZIF_OK;
}

// Whether the image's lines already are in the layout (BGR order when `bgr`).
bool inLayout(const View& v, Layout layout, bool bgr)
{
    return layout == Layout::Grey8 || (layout == Layout::Rgb8 && v.format->code == (bgr ? kBgr8 : kRgb8));
}

// Line y of the image in the layout (BGR order when `bgr`): the image's own line when it already is
// in the layout, else converted into `line` (room for the line in the layout).
const uint8_t* lineIn(const View& v, Layout layout, bool bgr, uint32_t y, uint8_t* line)
{
    const uint8_t* src = v.data + uint64_t(y) * v.stride;
    const Format& f = *v.format;
    if (inLayout(v, layout, bgr))
        return src;
    switch (layout) {
    case Layout::Grey8:
        return src;
    case Layout::Grey16: {
        std::vector<uint16_t> samples(v.width);
        readSamples(f, src, v.lineBytes(), f.packed() ? v.packedOffset : 0, v.width, samples.data());
        std::memcpy(line, samples.data(), size_t(v.width) * 2);
        return line;
    }
    case Layout::Rgb8:
        interleaved8(f, *findFormat(bgr ? kBgr8 : kRgb8), src, v.width, line);
        return line;
    }
    return src;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

int32_t writeBmp(const View& v, Layout layout, vhfile::FileSave& file)
{
    const uint32_t bytesPerPixel = layout == Layout::Grey8 ? 1 : 3;
    const uint64_t row = (uint64_t(v.width) * bytesPerPixel + 3) & ~uint64_t(3);
    const uint32_t paletteBytes = layout == Layout::Grey8 ? 256 * 4 : 0;
    const uint64_t pixelOffset = 14 + 40 + paletteBytes;
    const uint64_t fileSize = pixelOffset + row * v.height;
    if (fileSize > 0xFFFFFFFFull || v.width > 0x7FFFFFFF || v.height > 0x7FFFFFFF)
        return ZIF_ERR_NOT_LOSSLESS; // beyond what the format's 32-bit fields can hold

    std::vector<uint8_t> header(pixelOffset, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], uint32_t(fileSize));
    put32(&header[10], uint32_t(pixelOffset));
    put32(&header[14], 40);
    put32(&header[18], v.width);
    put32(&header[22], v.height); // positive: the last line comes first
    put16(&header[26], 1);
    put16(&header[28], uint16_t(bytesPerPixel * 8));
    put32(&header[34], uint32_t(row * v.height));
    put32(&header[38], 2835); // 72 dpi
    put32(&header[42], 2835);
    if (paletteBytes) {
        put32(&header[46], 256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* entry = &header[54 + 4 * i];
            entry[0] = entry[1] = entry[2] = uint8_t(i);
        }
    }
    if (!file.Write(header.data(), header.size()))
        return ZIF_ERR_IO;
    // Lines gathered into chunks of about kChunkBytes, each written at once.
    const uint32_t linesPerChunk = uint32_t(std::clamp<uint64_t>(kChunkBytes / row, 1, v.height));
    std::vector<uint8_t> chunk(row * linesPerChunk, 0);
    for (uint32_t k = 0; k < v.height;) {
        const uint32_t lines = std::min(linesPerChunk, v.height - k);
        for (uint32_t i = 0; i < lines; ++i, ++k) {
            uint8_t* out = chunk.data() + row * i;
            const uint8_t* src = lineIn(v, layout, true, v.height - 1 - k, out);
            if (src != out)
                std::memcpy(out, src, size_t(v.width) * bytesPerPixel);
        }
        if (!file.Write(chunk.data(), uint64_t(row) * lines))
            return ZIF_ERR_IO;
    }
    return file.Commit() ? ZIF_OK : ZIF_ERR_IO;
}

// A TIFF file in memory: libtiff seeks back to fill in offsets it learns later, which a save that is put
// in place only when whole cannot take; the file is built here and saved in one piece.
struct MemoryFile {
    std::string bytes;
    uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* data, tmsize_t size)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    if (size < 0 || file.position >= file.bytes.size())
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), file.bytes.size() - file.position);
    std::memcpy(data, file.bytes.data() + file.position, size_t(n));
    file.position += n;
    return tmsize_t(n);
}

tmsize_t memoryWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    const uint64_t end = file.position + uint64_t(size);
    try {
        if (end > file.bytes.size())
            file.bytes.resize(size_t(end));
    } catch (const std::exception&) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(&file.bytes[size_t(file.position)], data, size_t(size));
    file.position = end;
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    const uint64_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.bytes.size() : 0;
    file.position = base + offset;
    return file.position;
}

int memoryClose(thandle_t)
{
    return 0;
}

toff_t memorySize(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int memoryMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void memoryUnmap(thandle_t, void*, toff_t) {}

// Uncompressed strips of about kChunkBytes (a reader never needs much memory for one), each written
// with one call: straight from the image's memory when its lines lie back to back in the file's
// layout, else gathered line by line.
int32_t writeTiff(const View& v, Layout layout, vhfile::FileSave& file)
{
    const uint32_t samples = layout == Layout::Rgb8 ? 3 : 1;
    const uint32_t bits = layout == Layout::Grey16 ? 16 : 8;
    const uint64_t fileLine = uint64_t(v.width) * samples * (bits / 8);
    const uint64_t bytes = fileLine * v.height;
    const uint32_t rowsPerStrip = uint32_t(std::clamp<uint64_t>(kChunkBytes / fileLine, 1, v.height));
    // Classic TIFF addresses 4 GiB; larger images go to BigTIFF.
    const char* mode = bytes > 0xF0000000ull ? "w8" : "w";
    MemoryFile memory;
    memory.bytes.reserve(size_t(bytes) + 4096);
    // "m": no memory mapping of a file that is being written.
    const std::string clientMode = std::string(mode) + "m";
    TIFF* tif = TIFFClientOpen(file.Target().c_str(), clientMode.c_str(), &memory, memoryRead, memoryWrite,
                               memorySeek, memoryClose, memorySize, memoryMap, memoryUnmap);
    if (tif == nullptr)
        return ZIF_ERR_NO_MEMORY;
    bool ok =
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, v.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, v.height) &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const bool direct = inLayout(v, layout, false) && v.stride == fileLine;
    std::vector<uint8_t> strip(direct ? 0 : fileLine * rowsPerStrip);
    for (uint32_t y = 0, index = 0; ok && y < v.height; ++index) {
        const uint32_t rows = std::min(rowsPerStrip, v.height - y);
        const uint8_t* data = v.data + y * v.stride;
        if (!direct) {
            for (uint32_t i = 0; i < rows; ++i) {
                uint8_t* out = strip.data() + fileLine * i;
                const uint8_t* line = lineIn(v, layout, false, y + i, out);
                if (line != out)
                    std::memcpy(out, line, fileLine);
            }
            data = strip.data();
        }
        // Uncompressed 8-bit samples and native-order 16-bit ones are written as they are: libtiff
        // does not touch the caller's data.
        const tmsize_t size = tmsize_t(fileLine * rows);
        ok = TIFFWriteEncodedStrip(tif, index, const_cast<uint8_t*>(data), size) == size;
        y += rows;
    }
    // TIFFClose writes the directory; TIFFFlush first tells whether that worked.
    if (ok)
        ok = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    if (!ok)
        return ZIF_ERR_IO;
    return file.Write(memory.bytes.data(), memory.bytes.size()) && file.Commit() ? ZIF_OK : ZIF_ERR_IO;
}

} // namespace
} // namespace zif

extern "C" ZIF_API int32_t ZIF_FileWrite(ZBF_HANDLE image, const char* path, uint32_t fileFormat)
{
    using namespace zif;
    View v;
    int32_t status = viewOf(image, v);
    if (status != ZIF_OK)
        return status;
    if (fileFormat != ZIF_FILE_TIFF && fileFormat != ZIF_FILE_BMP)
        return ZIF_ERR_FILE_FORMAT;
    if (path == nullptr || *path == '\0')
        return ZIF_ERR_PATH;
    Layout layout;
    status = layoutOf(v, fileFormat, layout);
    if (status != ZIF_OK)
        return status;
    // A failed save leaves errno at the system's reason, for the caller's report.
    try {
        vhfile::FileSave file(path);
        if (!file.Open())
            return ZIF_ERR_IO;
        status = fileFormat == ZIF_FILE_TIFF ? writeTiff(v, layout, file) : writeBmp(v, layout, file);
        if (status == ZIF_ERR_IO)
            errno = file.Error() != 0 ? file.Error() : EIO;
        return status;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return ZIF_ERR_NO_MEMORY;
    }
}
