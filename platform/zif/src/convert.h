// Conversion of one described image into memory of another format.
#pragma once

#include "formats.h"
#include "zbf.h"

#include <cstdint>

namespace zif {

struct View {
    const Format* format = nullptr;
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t stride = 0;
    uint32_t packedOffset = 0;
    uint32_t bayerMethod = 0;
    uint32_t bayerArrangement = 0;

    // Bytes of one line of pixels, from the start of the first packing group.
    uint64_t lineBytes() const { return format->lineBytes(width, format->packed() ? packedOffset : 0); }
    // Bytes from the first to the last byte of the image, inclusive.
    uint64_t spanBytes() const { return uint64_t(height - 1) * stride + lineBytes(); }
};

// Reads a description and checks what every use of it needs: a known format, a size, an address,
// a packing offset inside the group and lines that hold their pixels.
int32_t viewOf(ZBF_HANDLE handle, View& view);

// Whether src converts into dst at all (same sizes assumed); ZIF_OK or the reason.
int32_t checkConversion(const View& src, const Format& dst);

// Converts src into dst memory of the same width and height; checks first, writes only on success.
int32_t convert(const View& src, const Format& dst, uint8_t* out, uint64_t outStride);

} // namespace zif
