// The display's pixel-format arithmetic over the core library's format codes.
#include "pixel_formats.h"

#include <zbf.h>
#include <znx_ids.h>

namespace Varnholt::KDL {

namespace {

constexpr uint32_t kBase = 0xC0022600u;

bool inRange(uint32_t format, uint32_t first, uint32_t last)
{
    return format >= first && format <= last;
}

} // namespace

ByteRatio FormatByteRatio(uint32_t format)
{
    // Codes outside the table return the default ratio, whose numerator of 0 is what
    // IsSupportedFormat and LineSize test for.
    if (format < kBase + 0x01 || format > kBase + 0x4C)
        return {};
    switch (format - kBase) {
    case 0x01:
    case 0x16: // BAY8: one byte a pixel, as its depth says
        return {1, 1};
    case 0x02:
    case 0x05:
    case 0x06:
    case 0x0A:
    case 0x0B:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x17: // BAY10: two bytes a pixel
    case 0x18:
        return {2, 1};
    case 0x11:
    case 0x12:
        return {3, 1};
    case 0x03:
    case 0x07:
    case 0x08:
    case 0x0C:
    case 0x0D:
    case 0x0F:
    case 0x10:
    case 0x23:
        return {4, 1};
    case 0x09:
    case 0x0E:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
        return {6, 1};
    case 0x04:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
        return {8, 1};
    // Packed ratios are bytes over pixels: 5/4 puts four 10-bit pixels in five bytes, 3/2 two
    // 12-bit pixels in three, 7/4 four 14-bit pixels in seven.
    case 0x21:
        return {5, 4};
    case 0x40:
        return {3, 2};
    case 0x22:
        return {7, 4};
    default:
        break;
    }
    if (inRange(format, kBase + 0x28, kBase + 0x2B))
        return {1, 1};
    if (inRange(format, kBase + 0x2C, kBase + 0x3B))
        return {2, 1};
    if (inRange(format, kBase + 0x41, kBase + 0x44))
        return {5, 4};
    if (inRange(format, kBase + 0x45, kBase + 0x48))
        return {3, 2};
    if (inRange(format, kBase + 0x49, kBase + 0x4C))
        return {7, 4};
    return {};
}

uint64_t LineSize(uint32_t format, uint64_t width)
{
    const ByteRatio r = FormatByteRatio(format);
    if (r.numerator == 0)
        return 0;
    // Rounds up so that a partly filled last byte still counts: five pixels at 5/4 need 6.25
    // bytes, and (25 + 3) / 4 gives 7.
    return (width * r.numerator + r.denominator - 1) / r.denominator;
}

bool IsPackedMono(uint32_t format)
{
    return format == ZNX_BUS_FORMAT_MONO10P || format == ZNX_BUS_FORMAT_MONO12P ||
           format == ZNX_BUS_FORMAT_MONO14P;
}

bool IsPackedBayer(uint32_t format)
{
    return inRange(format, kBase + 0x41, kBase + 0x4C);
}

bool IsBayerArrangement(uint32_t format)
{
    return inRange(format, kBase + 0x28, kBase + 0x3B) || IsPackedBayer(format);
}

// The packed mosaics are mapped by their distance from the start of their run, so both runs must
// keep the same order: kBase + 0x46 lies 5 after 0x41 and becomes kBase + 0x31, 5 after 0x2C.
uint32_t UnpackedFormat(uint32_t format)
{
    switch (format) {
    case ZNX_BUS_FORMAT_MONO10P:
        return ZNX_BUS_FORMAT_MONO10;
    case ZNX_BUS_FORMAT_MONO12P:
        return ZNX_BUS_FORMAT_MONO12;
    case ZNX_BUS_FORMAT_MONO14P:
        return ZNX_BUS_FORMAT_MONO14;
    default:
        break;
    }
    // Packed 10-, 12- and 14-bit mosaics map onto the unpacked ones of the same arrangement.
    if (IsPackedBayer(format))
        return kBase + 0x2C + (format - (kBase + 0x41));
    return format;
}

uint32_t PackingGroupPixels(uint32_t format)
{
    const ByteRatio r = FormatByteRatio(format);
    // A whole ratio needs no grouping and gives 1, as does an unsupported format with its 0/1; 3/2
    // gives 2, and 5/4 or 7/4 gives 4.
    return r.numerator % r.denominator == 0 ? 1 : r.denominator;
}

void ReductionGroup(uint32_t format, uint32_t& width, uint32_t& height)
{
    width = height = 1;
    if (IsBayerArrangement(format))
        width = height = 2;
    else if (format == ZNX_DST_FORMAT_BAY12)
        width = 2;
}

uint32_t BayerCodeFor(uint32_t format, uint32_t x, uint32_t y)
{
    if (!IsBayerArrangement(format))
        return 0;
    // Both runs start at GR and repeat every four codes, so the remainder alone gives the
    // arrangement: 0x46 is 5 past 0x41, remainder 1, which is RG.
    const uint32_t first = IsPackedBayer(format) ? kBase + 0x41 : kBase + 0x28;
    uint32_t a = (format - first) % 4; // 0 GR, 1 RG, 2 GB, 3 BG
    if (x & 1)
        a ^= 1; // GR <-> RG, GB <-> BG
    // The two swaps combine: from RG (1) an odd x gives 0 and an odd y then gives 3, which is BG.
    if (y & 1)
        a ^= 3; // GR <-> BG, RG <-> GB
    static constexpr uint32_t codes[4] = {ZBF_BAYCOL_GR, ZBF_BAYCOL_RG, ZBF_BAYCOL_GB, ZBF_BAYCOL_BG};
    return codes[a];
}

uint32_t ConversionFormat(uint32_t format)
{
    switch (format) {
    case ZNX_DST_FORMAT_BAY8:
        return ZNX_BUS_FORMAT_MONO8;
    case ZNX_DST_FORMAT_BAY10:
        return ZNX_BUS_FORMAT_MONO10;
    case ZNX_DST_FORMAT_BAY12:
        return ZNX_BUS_FORMAT_MONO12;
    default:
        return format;
    }
}

} // namespace Varnholt::KDL
