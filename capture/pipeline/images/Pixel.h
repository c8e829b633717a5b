// One pixel's value as the display reads it out, and the pixel-format code: the Qt meta types that
// carry the read-out to the status bar.
#pragma once

#include <QMetaType>

#include <array>
#include <cstdint>
#include <cstring>

// A pixel-format code: the pixel-format table's PFNC code, or its own 0x80000000 for xRGB8.
using PixelFormat = uint32_t;

// 8 bytes. Formats of 8 bits per component use bytes 0 to 3; deeper ones, packed ones included,
// use the 16-bit words 0 to 3, each holding one unpacked component.
struct Pixel {
    std::array<uint8_t, 8> bytes{};

    uint8_t Byte(int index) const { return bytes[static_cast<size_t>(index)]; }
    uint16_t Word(int index) const
    {
        uint16_t word = 0;
        std::memcpy(&word, bytes.data() + 2 * index, sizeof word);
        return word;
    }
    void SetByte(int index, uint8_t value) { bytes[static_cast<size_t>(index)] = value; }
    void SetWord(int index, uint16_t value) { std::memcpy(bytes.data() + 2 * index, &value, sizeof value); }
};
static_assert(sizeof(Pixel) == 8, "a pixel is 8 bytes");

Q_DECLARE_METATYPE(Pixel)

// Registers Pixel and the name PixelFormat for queued signals; any thread, any number of times.
void RegisterPixelMetaTypes();
