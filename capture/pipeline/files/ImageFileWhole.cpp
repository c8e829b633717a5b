// Judging whether a BMP or JPEG file holds its whole picture, from its headers and markers alone.
#include "ImageFileWhole.h"

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <cstdlib>

namespace ImagePersistence {

namespace {

// The device's bytes in order, read a block at a time.
class ByteReader {
public:
    explicit ByteReader(QIODevice& device) : m_device(device) {}

    bool Next(uint8_t& byte)
    {
        if (m_at == m_block.size()) {
            m_block = m_device.read(kBlock);
            m_at = 0;
            if (m_block.isEmpty())
                return false;
        }
        byte = static_cast<uint8_t>(m_block[m_at++]);
        return true;
    }
    // False when the device ends first.
    bool Skip(int64_t count)
    {
        for (uint8_t byte = 0; count > 0; --count)
            if (!Next(byte))
                return false;
        return true;
    }
    bool NextBigEndian16(uint32_t& value)
    {
        uint8_t high = 0, low = 0;
        if (!Next(high) || !Next(low))
            return false;
        value = uint32_t{high} << 8 | low;
        return true;
    }

private:
    static constexpr int kBlock = 1 << 20;
    QIODevice& m_device;
    QByteArray m_block;
    int m_at = 0;
};

uint32_t LittleEndian(const QByteArray& bytes, int at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Run-length data of 8 or 4 bits a pixel: whole when it reaches its end-of-picture code or moves past
// its last line.
bool RunLengthsEnd(ByteReader& data, int64_t lines, bool fourBits)
{
    int64_t line = 0;
    uint8_t count = 0, code = 0;
    while (data.Next(count) && data.Next(code)) {
        if (count != 0)
            continue; // a run of one value
        if (code == 1)
            return true;
        if (code == 0) {
            ++line;
        } else if (code == 2) {
            uint8_t right = 0, down = 0;
            if (!data.Next(right) || !data.Next(down))
                return false;
            line += down;
        } else {
            // Literal pixels, padded to a 16-bit boundary.
            int64_t bytes = fourBits ? (code + 1) / 2 : code;
            bytes += bytes & 1;
            if (!data.Skip(bytes))
                return false;
        }
        if (line >= lines)
            return true;
    }
    return false;
}

} // namespace

bool IsWholeBitmap(QIODevice& file)
{
    constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
    if (!file.seek(0))
        return false;
    const int64_t size = file.size();
    const QByteArray header = file.read(34);
    if (header.size() < 26)
        return false;
    const uint32_t dataOffset = LittleEndian(header, 10, 4);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = kRgb;
    if (LittleEndian(header, 14, 4) == 12) { // the oldest header: 16-bit sizes, no compression
        width = LittleEndian(header, 18, 2);
        height = LittleEndian(header, 20, 2);
        bits = LittleEndian(header, 24, 2);
    } else {
        if (header.size() < 34)
            return false;
        width = static_cast<int32_t>(LittleEndian(header, 18, 4));
        height = std::abs(int64_t{static_cast<int32_t>(LittleEndian(header, 22, 4))}); // < 0: top-down
        bits = LittleEndian(header, 28, 2);
        compression = LittleEndian(header, 30, 4);
    }
    // Sizes past any picture the application opens are not judged here (they are refused before).
    if (width < 0 || width > 0xFFFF || height > 0xFFFF || bits > 64)
        return false;
    switch (compression) {
    case kRgb:
    case kBitFields:
    case kAlphaBitFields: {
        const int64_t line = (width * bits + 31) / 32 * 4;
        return size >= int64_t{dataOffset} + line * height;
    }
    case kRle8:
    case kRle4: {
        if (!file.seek(dataOffset))
            return false;
        ByteReader data(file);
        return RunLengthsEnd(data, height, compression == kRle4);
    }
    default:
        return true; // compressions Qt does not decode: Qt has refused the file itself
    }
}

bool IsWholeJpeg(QIODevice& file)
{
    constexpr uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9;
    if (!file.seek(0))
        return false;
    ByteReader data(file);
    uint8_t byte = 0, marker = 0;
    if (!data.Next(byte) || byte != 0xFF || !data.Next(marker) || marker != kStartOfImage)
        return false;
    // Bytes outside marker segments are a scan's coded data (or stray bytes the decoder passes over);
    // progressive and multi-scan pictures have further tables and scans between the scans.
    while (data.Next(byte)) {
        if (byte != 0xFF)
            continue;
        do { // a marker may be preceded by fill bytes
            if (!data.Next(marker))
                return false;
        } while (marker == 0xFF);
        // A stuffed zero and the restart markers belong to the scan's data.
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (marker == kEndOfImage)
            return true;
        uint32_t length = 0;
        if (!data.NextBigEndian16(length) || length < 2 || !data.Skip(length - 2))
            return false;
    }
    return false;
}

} // namespace ImagePersistence
