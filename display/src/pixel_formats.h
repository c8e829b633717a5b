// The display's pixel-format arithmetic: byte ratios, line sizes, unpacked equivalents, reduction
// groups and Bayer arrangements of the core library's format codes.
#pragma once

#include <cstdint>

namespace Varnholt::KDL {

struct ByteRatio {
    uint32_t numerator = 0; // 0: the format is not supported
    uint32_t denominator = 1;
};

ByteRatio FormatByteRatio(uint32_t format);
inline bool IsSupportedFormat(uint32_t format)
{
    return FormatByteRatio(format).numerator != 0;
}
// Bytes of a line of width pixels, ceil(width x numerator / denominator); 0 when not supported.
uint64_t LineSize(uint32_t format, uint64_t width);

bool IsPackedMono(uint32_t format);
bool IsPackedBayer(uint32_t format);
// Bayer formats with a colour arrangement, unpacked or packed.
bool IsBayerArrangement(uint32_t format);
// The unpacked equivalent of a packed format; the format itself otherwise.
uint32_t UnpackedFormat(uint32_t format);
// Pixels of a packing group of a packed mono format (4, 2 or 4); 1 otherwise.
uint32_t PackingGroupPixels(uint32_t format);
// Neighbouring pixels a reduction keeps together: 2 x 2 for mosaics, 2 x 1 for BAY12.
void ReductionGroup(uint32_t format, uint32_t& width, uint32_t& height);
// The buffer library's arrangement code (ZBF_BAYCOL_*) of an arrangement format drawn from an
// origin (x, y): an odd x swaps the column phase, an odd y the row phase. 0 for other formats.
uint32_t BayerCodeFor(uint32_t format, uint32_t x, uint32_t y);
// The format the conversion library is told: the destination mosaics BAY8, BAY10 and BAY12 carry
// no arrangement and are described as the grey they are.
uint32_t ConversionFormat(uint32_t format);

} // namespace Varnholt::KDL
