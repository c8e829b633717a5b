// The pixel-format table and its lookups: linear scans from the first row, first match answers.
#include "PixelFormat.h"

#include "ExceptionSource.h"

#include <cstdio>
#include <string>

namespace Varnholt {

namespace {

// Row order decides which row a reverse lookup that several rows satisfy returns. Built on first
// use, so that static initialisers of other units may already read it.
const std::vector<PixelFormatRecord>& Table()
{
    // The language lets one thread build this while others wait, and it is const afterwards, so
    // lookups take no lock and row pointers stay valid. Each unpacked Mono and Bayer row must stay
    // ahead of its packed partner: both have the same colour, depth and destination, and the
    // earlier one answers the reverse lookups. A destination format of 0 means that the row has
    // none.
    static const std::vector<PixelFormatRecord> table = {
        // PFNC, name, CoaXPress, bus format, user format, source colour, destination format,
        // bits per component, bytes per pixel (numerator, denominator), components.
        // The BGR formats' source colour is RGB (3): the camera sends red first, and the board writes
        // blue first into a BGR destination. After the RGB rows, so that the camera's colour and
        // depth read back as the RGB format.
        {0x01080001, "Mono8", 0x0101, 0xC0022601, 0xC0029E01, 1, 0xC0022601, 8, 1, 1, 1},
        {0x01100003, "Mono10", 0x0102, 0xC0022613, 0xC0029E13, 1, 0xC0022613, 10, 2, 1, 1},
        {0x010A0046, "Mono10p", 0x0106, 0xC0022621, 0xC0029E21, 1, 0xC0022613, 10, 5, 4, 2},
        {0x01100005, "Mono12", 0x0103, 0xC0022614, 0xC0029E14, 1, 0xC0022614, 12, 2, 1, 1},
        {0x010C0047, "Mono12p", 0x0107, 0xC0022640, 0xC0029E40, 1, 0xC0022614, 12, 3, 2, 2},
        {0x01100025, "Mono14", 0x0104, 0xC0022615, 0xC0029E15, 1, 0xC0022615, 14, 2, 1, 1},
        {0x010E0048, "Mono14p", 0x0108, 0xC0022622, 0xC0029E22, 1, 0xC0022615, 14, 7, 4, 2},
        {0x01100007, "Mono16", 0x0105, 0xC0022602, 0xC0029E02, 1, 0xC0022602, 16, 2, 1, 1},
        {0x01080008, "BayerGR8", 0x0311, 0xC0022628, 0xC0029E28, 0xC0021202, 0xC0022616, 8, 1, 1, 1},
        {0x0110000C, "BayerGR10", 0x0312, 0xC002262C, 0xC0029E2C, 0xC0021202, 0xC0022617, 10, 2, 1, 1},
        {0x010A0056, "BayerGR10p", 0x0316, 0xC0022641, 0xC0029E41, 0xC0021202, 0xC0022617, 10, 5, 4, 2},
        {0x01100010, "BayerGR12", 0x0313, 0xC0022630, 0xC0029E30, 0xC0021202, 0xC0022618, 12, 2, 1, 1},
        {0x010C0057, "BayerGR12p", 0x0317, 0xC0022645, 0xC0029E45, 0xC0021202, 0xC0022618, 12, 3, 2, 2},
        {0x01100014, "BayerGR14", 0x0314, 0xC0022634, 0xC0029E34, 0xC0021202, 0xC0022619, 14, 2, 1, 1},
        {0x010E0058, "BayerGR14p", 0x0318, 0xC0022649, 0xC0029E49, 0xC0021202, 0xC0022619, 14, 7, 4, 2},
        {0x0110002E, "BayerGR16", 0x0315, 0xC0022638, 0xC0029E38, 0xC0021202, 0xC002261A, 16, 2, 1, 1},
        {0x01080009, "BayerRG8", 0x0321, 0xC0022629, 0xC0029E29, 0xC0021201, 0xC0022616, 8, 1, 1, 1},
        {0x0110000D, "BayerRG10", 0x0322, 0xC002262D, 0xC0029E2D, 0xC0021201, 0xC0022617, 10, 2, 1, 1},
        {0x010A0058, "BayerRG10p", 0x0326, 0xC0022642, 0xC0029E42, 0xC0021201, 0xC0022617, 10, 5, 4, 2},
        {0x01100011, "BayerRG12", 0x0323, 0xC0022631, 0xC0029E31, 0xC0021201, 0xC0022618, 12, 2, 1, 1},
        {0x010C0059, "BayerRG12p", 0x0327, 0xC0022646, 0xC0029E46, 0xC0021201, 0xC0022618, 12, 3, 2, 2},
        {0x01100015, "BayerRG14", 0x0324, 0xC0022635, 0xC0029E35, 0xC0021201, 0xC0022619, 14, 2, 1, 1},
        {0x010E0060, "BayerRG14p", 0x0328, 0xC002264A, 0xC0029E4A, 0xC0021201, 0xC0022619, 14, 7, 4, 2},
        {0x0110002F, "BayerRG16", 0x0325, 0xC0022639, 0xC0029E39, 0xC0021201, 0xC002261A, 16, 2, 1, 1},
        {0x0108000A, "BayerGB8", 0x0331, 0xC002262A, 0xC0029E2A, 0xC0021203, 0xC0022616, 8, 1, 1, 1},
        {0x0110000E, "BayerGB10", 0x0332, 0xC002262E, 0xC0029E2E, 0xC0021203, 0xC0022617, 10, 2, 1, 1},
        {0x010A0054, "BayerGB10p", 0x0336, 0xC0022643, 0xC0029E43, 0xC0021203, 0xC0022617, 10, 5, 4, 2},
        {0x01100012, "BayerGB12", 0x0333, 0xC0022632, 0xC0029E32, 0xC0021203, 0xC0022618, 12, 2, 1, 1},
        {0x010C0055, "BayerGB12p", 0x0337, 0xC0022647, 0xC0029E47, 0xC0021203, 0xC0022618, 12, 3, 2, 2},
        {0x01100016, "BayerGB14", 0x0334, 0xC0022636, 0xC0029E36, 0xC0021203, 0xC0022619, 14, 2, 1, 1},
        {0x010E0056, "BayerGB14p", 0x0338, 0xC002264B, 0xC0029E4B, 0xC0021203, 0xC0022619, 14, 7, 4, 2},
        {0x01100030, "BayerGB16", 0x0335, 0xC002263A, 0xC0029E3A, 0xC0021203, 0xC002261A, 16, 2, 1, 1},
        {0x0108000B, "BayerBG8", 0x0341, 0xC002262B, 0xC0029E2B, 0xC0021204, 0xC0022616, 8, 1, 1, 1},
        {0x0110000F, "BayerBG10", 0x0342, 0xC002262F, 0xC0029E2F, 0xC0021204, 0xC0022617, 10, 2, 1, 1},
        {0x010A0052, "BayerBG10p", 0x0346, 0xC0022644, 0xC0029E44, 0xC0021204, 0xC0022617, 10, 5, 4, 2},
        {0x01100013, "BayerBG12", 0x0343, 0xC0022633, 0xC0029E33, 0xC0021204, 0xC0022618, 12, 2, 1, 1},
        {0x010C0053, "BayerBG12p", 0x0347, 0xC0022648, 0xC0029E48, 0xC0021204, 0xC0022618, 12, 3, 2, 2},
        {0x01100017, "BayerBG14", 0x0344, 0xC0022637, 0xC0029E37, 0xC0021204, 0xC0022619, 14, 2, 1, 1},
        {0x010E0054, "BayerBG14p", 0x0348, 0xC002264C, 0xC0029E4C, 0xC0021204, 0xC0022619, 14, 7, 4, 1},
        {0x01100031, "BayerBG16", 0x0345, 0xC002263B, 0xC0029E3B, 0xC0021204, 0xC002261A, 16, 2, 1, 1},
        {0x02180014, "RGB8", 0x0401, 0xC0022612, 0xC0029E12, 3, 0xC0022612, 8, 3, 1, 3},
        {0x02300018, "RGB10", 0x0402, 0xC002263D, 0xC0029E3D, 3, 0, 10, 6, 1, 3},
        {0x0230001A, "RGB12", 0x0403, 0xC002261D, 0xC0029E1D, 3, 0xC002261D, 12, 6, 1, 3},
        {0x0230005E, "RGB14", 0x0404, 0xC002263F, 0xC0029E3F, 3, 0, 14, 6, 1, 3},
        {0x02300033, "RGB16", 0x0405, 0xC002260E, 0xC0029E0E, 3, 0xC002260E, 16, 6, 1, 3},
        {0x02180015, "BGR8", 0xFFFFFFFF, 0xC0022611, 0xC0029E11, 3, 0xC0022611, 8, 3, 1, 3},
        {0x02300019, "BGR10", 0xFFFFFFFF, 0xC002263C, 0xC0029E3C, 3, 0, 10, 6, 1, 3},
        {0x0230001B, "BGR12", 0xFFFFFFFF, 0xC002261C, 0xC0029E1C, 3, 0xC002261C, 12, 6, 1, 3},
        {0x0230004A, "BGR14", 0xFFFFFFFF, 0xC002263E, 0xC0029E3E, 3, 0, 14, 6, 1, 3},
        {0x0230004B, "BGR16", 0xFFFFFFFF, 0xC0022609, 0xC0029E09, 3, 0xC0022609, 16, 6, 1, 3},
        {0x02200016, "RGBa8", 0x0501, 0xC0022623, 0xC0029E23, 0xC0021206, 0, 8, 4, 1, 4},
        {0x0240005F, "RGBa10", 0x0502, 0xC0022624, 0xC0029E24, 0xC0021206, 0, 10, 8, 1, 4},
        {0x02400061, "RGBa12", 0x0503, 0xC0022625, 0xC0029E25, 0xC0021206, 0, 12, 8, 1, 4},
        {0x02400063, "RGBa14", 0x0504, 0xC0022626, 0xC0029E26, 0xC0021206, 0, 14, 8, 1, 4},
        {0x02400064, "RGBa16", 0x0505, 0xC0022627, 0xC0029E27, 0xC0021206, 0, 16, 8, 1, 4},
        {0x02200017, "BGRa8", 0xFFFFFFFF, 0xC0022608, 0xC0029E08, 0, 0xC002260C, 8, 4, 1, 4},
        {0x02100032, "YUV422_8", 0x0621, 0xC002261E, 0xC0029E1E, 0xC0021205, 0xC002261E, 8, 2, 1, 1},
        {0x80000000, "xRGB8", 0, 0xC002260C, 0xC0029E08, 0, 0xC002260C, 8, 4, 1, 4},
    };
    // Returned by reference, so that the row pointers given out by Find point into the one lasting
    // table and not into a copy.
    return table;
}

// Lower-case digits without prefix or leading zeros, so 0x01080001 reads "1080001". A 32-bit value
// needs at most eight digits and the terminator, which fits the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The shared scan behind the lookups. It reports a miss as null and does not throw, so that each
// caller can word its own error and IsSupported can answer false.
template <class Match> const PixelFormatRecord* Find(Match match)
{
    for (const PixelFormatRecord& row : Table())
        if (match(row))
            return &row;
    return nullptr;
}

// The non-throwing lookup by code, used by IsSupported directly and by RowOf, which adds the
// throw.
const PixelFormatRecord* FindCode(uint32_t pfnc)
{
    return Find([pfnc](const PixelFormatRecord& row) { return row.pfnc == pfnc; });
}

// The row of a PFNC code; the throw names the calling lookup (its decorated name is turned into the
// qualified one only on this failing path).
const PixelFormatRecord* RowOf(uint32_t pfnc, const char* caller)
{
    const PixelFormatRecord* row = FindCode(pfnc);
    // Only the function name comes from the caller; __FILE__ and __LINE__ expand here, so the
    // exception's line is that of this throw for all lookups that go through RowOf.
    if (!row)
        throw CExceptionSource(QualifiedFunctionName(caller), __FILE__, __LINE__, "InvalidParameterException")
            .Create<InvalidParameterException>("Unknown or unsupported PFNC PixelFormat: " + Hex(pfnc));
    return row;
}

} // namespace

// A macro and not a function, because __PRETTY_FUNCTION__ must expand inside the public lookup.
// Within RowOf it would name RowOf.
#define VHL_ROW_OF(pfnc) RowOf(pfnc, __PRETTY_FUNCTION__)

// Exact, case-sensitive match on the name column: "Mono8" gives 0x01080001, while "mono8" throws
// InvalidParameterException.
uint32_t CPixelFormat::FromDesc(const char* name)
{
    // A null name becomes an empty string, since building std::string from null is undefined. No
    // row has an empty name, so it ends in the throw below.
    const std::string wanted = name ? name : "";
    const PixelFormatRecord* row = Find([&](const PixelFormatRecord& r) { return wanted == r.name; });
    if (!row)
        VHL_THROW(InvalidParameterException, "Unknown or unsupported PFNC PixelFormat: " + wanted);
    return row->pfnc;
}

// The pointer refers to static text, so the caller must not free it. An unknown code throws and
// does not return null.
const char* CPixelFormat::GetDesc(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->name;
}
uint32_t CPixelFormat::GetBitsPerComponent(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->bitsPerComponent;
}
// Gives the storage size of a pixel, padding included, where GetBitsPerComponent gives the
// significant bits: Mono10 has 10 bits per component but takes 16 bits per pixel.
uint32_t CPixelFormat::GetBitsPerPixel(uint32_t pfnc)
{
    // The size is read from bits 16 to 23 of the code itself: 0x010A0046 (Mono10p) gives 0x0A, 10
    // bits, and 0x02180014 (RGB8) gives 0x18, 24 bits. The row is looked up first all the same, so
    // that an unknown code throws and yields no number.
    return (VHL_ROW_OF(pfnc)->pfnc >> 16) & 0xFF;
}

// Returns a fraction, since packed formats do not fill whole bytes per pixel. The numerator is in
// the low 32 bits and the denominator in the high 32, so callers must split the value before using
// it.
uint64_t CPixelFormat::GetBytesPerPixel(uint32_t pfnc)
{
    const PixelFormatRecord* row = VHL_ROW_OF(pfnc);
    // Mono12p, 3 bytes for 2 pixels, gives 0x0000000200000003. The denominator is widened before
    // the shift, because shifting a 32-bit value by 32 is undefined.
    return uint64_t(row->bytesPerPixelNumerator) | (uint64_t(row->bytesPerPixelDenominator) << 32);
}

uint32_t CPixelFormat::GetComponentCount(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->componentCount;
}

// Builds a new vector on each call, in table order, so the caller may change it freely. Each code
// in it passes IsSupported.
std::vector<uint32_t> CPixelFormat::GetSupportedFormats()
{
    std::vector<uint32_t> codes;
    codes.reserve(Table().size());
    for (const PixelFormatRecord& row : Table())
        codes.push_back(row.pfnc);
    return codes;
}

// The way to test a code without an exception; the getters throw on the codes for which this gives
// false.
bool CPixelFormat::IsSupported(uint32_t pfnc) noexcept
{
    return FindCode(pfnc) != nullptr;
}

// The To_PFNC overloads take small wrapper types, which lets the compiler tell a CoaXPress code
// from a bus format although both hold plain numbers. This one turns 0x0106 into 0x010A0046,
// Mono10p.
uint32_t CPixelFormat::To_PFNC(CxpPixelFormat coaxpress)
{
    const PixelFormatRecord* row =
        Find([&](const PixelFormatRecord& r) { return r.coaxpress == coaxpress.value; });
    if (!row)
        VHL_THROW(InvalidParameterException,
                  "Unknown or unsupported CoaXPress PixelFormat: " + Hex(coaxpress.value));
    return row->pfnc;
}

// No bus format occurs twice in the table, so this exactly undoes To_ZNX_BusFormat and keeps
// packed and unpacked formats apart: 0xC0022613 gives Mono10 and 0xC0022621 gives Mono10p.
uint32_t CPixelFormat::To_PFNC(ZnxBusFormat busFormat)
{
    const PixelFormatRecord* row =
        Find([&](const PixelFormatRecord& r) { return r.busFormat == busFormat.value; });
    if (!row)
        VHL_THROW(InvalidParameterException,
                  "Unknown or unsupported ZNX_BUS_FORMAT: " + Hex(busFormat.value));
    return row->pfnc;
}

// Both values must match in the same row. Colour 1 with depth 10 fits Mono10 and Mono10p, and the
// earlier row, Mono10 (0x01100003), is returned, so packing is lost on this route.
uint32_t CPixelFormat::To_PFNC(ZnxSourceColour colour, PixelDepth depth)
{
    const PixelFormatRecord* row = Find([&](const PixelFormatRecord& r) {
        return r.sourceColour == colour.value && r.bitsPerComponent == depth.value;
    });
    // Both numbers are written in hex, so a depth of 10 appears in the message as "a".
    if (!row)
        VHL_THROW(InvalidParameterException,
                  "Unknown or unsupported combination of ZNX_SRC_COL: " + Hex(colour.value) +
                      " and pixel depth of: " + Hex(depth.value));
    return row->pfnc;
}

// The destination can separate formats that colour and depth cannot: colour 3 with 0xC0022612
// gives RGB8, and with 0xC0022611 gives BGR8. Packed formats still read back as unpacked, because
// they share a destination.
uint32_t CPixelFormat::To_PFNC(ZnxSourceColour colour, ZnxDstFormat dstFormat)
{
    const PixelFormatRecord* row = Find([&](const PixelFormatRecord& r) {
        return r.sourceColour == colour.value && r.dstFormat == dstFormat.value;
    });
    if (!row)
        VHL_THROW(InvalidParameterException,
                  "Unknown or unsupported combination of ZNX_SRC_COL: " + Hex(colour.value) +
                      " and ZNX_DST_FORMAT: " + Hex(dstFormat.value));
    return row->pfnc;
}

// Two failures have two types: an unknown code throws InvalidParameterException from the row
// lookup, and a known format without a destination throws NotSupportedException.
uint32_t CPixelFormat::To_ZNX_DstFormat(uint32_t pfnc)
{
    const PixelFormatRecord* row = VHL_ROW_OF(pfnc);
    // RGB10 is such a row. Mono10p does have a destination, 0xC0022613, the same one as Mono10.
    if (row->dstFormat == 0)
        VHL_THROW(NotSupportedException, "No ZNX_DST_FORMAT defined for PFNC PixelFormat: " + Hex(pfnc));
    return row->dstFormat;
}

// Unlike To_ZNX_DstFormat, this passes on a 0 in the column, as for BGRa8, without a throw.
uint32_t CPixelFormat::To_ZNX_SrcCol(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->sourceColour;
}
// One-way: BGRa8 and xRGB8 share the user format 0xC0029E08, so it does not identify a row, and no
// To_PFNC overload takes one.
uint32_t CPixelFormat::To_ZNX_UsrFormat(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->userFormat;
}
uint32_t CPixelFormat::To_ZNX_BusFormat(uint32_t pfnc)
{
    return VHL_ROW_OF(pfnc)->busFormat;
}

// Gives the live table and not a copy. Its order is the order in which the lookups try the rows.
const std::vector<PixelFormatRecord>& CPixelFormat::Records() noexcept
{
    return Table();
}

} // namespace Varnholt
