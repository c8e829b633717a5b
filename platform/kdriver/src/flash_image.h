// Layout of the firmware images that the virtual board configures its FPGAs from: a header naming
// the design and its revision, a recognisable body, and a CRC-32 over everything before it.
//
// The board library's build-time image generator writes images in this layout; the virtual board
// reads the header of the image in its flash at power-up. All words are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vhkd::flashimage {

constexpr char kMagic[8] = {'S', 'X', 'N', 'F', 'P', 'G', 'A', '1'};
constexpr uint32_t kMainDesign = 1;
constexpr uint32_t kSecondaryDesign = 2;

struct Header {
    char magic[8];
    uint32_t imageSize; // whole image, CRC included
    uint32_t revision;  // 0x00MMmmpp
    uint32_t designId;  // PCI revision id while the design runs
    uint32_t designTag;
    uint32_t type; // kMainDesign or kSecondaryDesign
    uint32_t reserved;
    char name[64];
    char key[64]; // "Family:Variant" of the board model
};
static_assert(sizeof(Header) == 160);

// Size of the header and the CRC that every image carries around its body.
constexpr size_t kOverhead = sizeof(Header) + 4;

// CRC-32 (the polynomial of zlib and PNG); bitwise, so no table and no library is needed.
inline uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The header of an intact image of `size` bytes; false when the magic, the size or the CRC is wrong.
inline bool parse(const uint8_t* data, size_t size, Header& header)
{
    if (data == nullptr || size < kOverhead)
        return false;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.imageSize != size)
        return false;
    uint32_t stored = 0;
    std::memcpy(&stored, data + size - 4, 4);
    return stored == crc32(data, size - 4);
}

// The header alone, for a reader that finds the image size there first.
inline bool peek(const uint8_t* data, size_t size, Header& header)
{
    if (data == nullptr || size < sizeof(Header))
        return false;
    std::memcpy(&header, data, sizeof header);
    return std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.imageSize >= kOverhead;
}

} // namespace vhkd::flashimage
