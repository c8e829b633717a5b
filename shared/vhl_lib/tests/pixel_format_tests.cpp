// Pixel-format table: lookups, first-row answers, failures with their messages, and the rows that
// Aravis cannot judge checked against the table as written down.
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <typeinfo>

namespace Varnholt {
namespace {

// Pins down the CPixelFormat table of 58 rows from several sides: its size and order, lookups by
// name and by PFNC code, reverse lookups through the To_PFNC overloads, and the exceptions for
// keys that have no answer. Small wrapper types such as ZnxBusFormat and CxpPixelFormat pick the
// overload, since the raw keys are plain integers. Row order is part of the behaviour, because
// several rows can share a key and a reverse lookup answers with the earliest one. Some tests walk
// the table itself, others compare it with values written out here.
TEST(PixelFormat, TableShape)
{
    // The first two and last two positions are fixed as well as the count, since moving a row can
    // change which one a reverse lookup finds first.
    const std::vector<uint32_t> codes = CPixelFormat::GetSupportedFormats();
    // ASSERT stops the test on a wrong count; with fewer than 58 codes the indexing below would
    // read past the end of the vector.
    ASSERT_EQ(codes.size(), 58u);
    EXPECT_EQ(codes[0], 0x01080001u);
    EXPECT_EQ(codes[1], 0x01100003u);
    EXPECT_EQ(codes[56], 0x02100032u);
    EXPECT_EQ(codes[57], 0x80000000u);
    // A set drops duplicates, so it keeps 58 entries only if the codes are all different. A
    // repeated code would leave one of its rows out of reach of lookups by code.
    EXPECT_EQ(std::set<uint32_t>(codes.begin(), codes.end()).size(), 58u) << "two rows share a PFNC code";
    std::set<std::string> names;
    for (const PixelFormatRecord& row : CPixelFormat::Records())
        names.insert(row.name);
    // Names must be unique for the same reason: FromDesc turns a name into exactly one code.
    EXPECT_EQ(names.size(), 58u);
}

TEST(PixelFormat, Lookups)
{
    // Results are widened to uint64_t so that 32-bit codes, small counts and the packed ratio fit
    // in one table. The calls run while the array is being built, so a lookup that throws ends the
    // test before any row is compared.
    struct Case {
        const char* what;
        uint64_t got;
        uint64_t expected;
    };
    // Packs a fraction the way GetBytesPerPixel returns it: numerator in the low 32 bits,
    // denominator in the high 32. For Mono10p, 5/4 becomes 0x0000000400000005. The parameters are
    // 64 bits wide so that the shift by 32 is valid.
    const auto ratio = [](uint64_t n, uint64_t d) { return n | (d << 32); };
    // Several rows fix which of two candidates wins. Source colour 1 at depth 10 fits both
    // 0x01100003 and Mono10p, and the first is expected. Source colour 0 with destination
    // 0xC002260C fits BGRa8 and xRGB8, and BGRa8 wins because xRGB8 is the last row. CoaXPress
    // 0xFFFFFFFF is shared too, by BGR14 and BGR16 among others, and yields 0x02180015. The packed
    // BayerBG14p counts 1 component where BayerGB14p counts 2, and xRGB8 reports 0 bits per pixel.
    const Case cases[] = {
        {"FromDesc Mono8", CPixelFormat::FromDesc("Mono8"), 0x01080001},
        {"FromDesc xRGB8", CPixelFormat::FromDesc("xRGB8"), 0x80000000},
        {"bpp Mono10p", CPixelFormat::GetBytesPerPixel(0x010A0046), ratio(5, 4)},
        {"bpp RGB16", CPixelFormat::GetBytesPerPixel(0x02300033), ratio(6, 1)},
        {"bpp YUV422_8", CPixelFormat::GetBytesPerPixel(0x02100032), ratio(2, 1)},
        {"bpp xRGB8", CPixelFormat::GetBytesPerPixel(0x80000000), ratio(4, 1)},
        {"bits/pixel RGB8", CPixelFormat::GetBitsPerPixel(0x02180014), 24},
        {"bits/pixel Mono12p", CPixelFormat::GetBitsPerPixel(0x010C0047), 12},
        {"bits/pixel xRGB8", CPixelFormat::GetBitsPerPixel(0x80000000), 0},
        {"bits/component Mono14p", CPixelFormat::GetBitsPerComponent(0x010E0048), 14},
        {"components BayerBG14p", CPixelFormat::GetComponentCount(0x010E0054), 1},
        {"components BayerGB14p", CPixelFormat::GetComponentCount(0x010E0056), 2},
        {"components YUV422_8", CPixelFormat::GetComponentCount(0x02100032), 1},
        {"components RGBa8", CPixelFormat::GetComponentCount(0x02200016), 4},
        {"src col 1 depth 10", CPixelFormat::To_PFNC(ZnxSourceColour{1}, PixelDepth{10}), 0x01100003},
        {"src col 1 dst Mono10", CPixelFormat::To_PFNC(ZnxSourceColour{1}, ZnxDstFormat{0xC0022613}),
         0x01100003},
        {"src col GR depth 10", CPixelFormat::To_PFNC(ZnxSourceColour{0xC0021202}, PixelDepth{10}),
         0x0110000C},
        {"src col RG depth 12", CPixelFormat::To_PFNC(ZnxSourceColour{0xC0021201}, PixelDepth{12}),
         0x01100011},
        {"src col GB depth 14", CPixelFormat::To_PFNC(ZnxSourceColour{0xC0021203}, PixelDepth{14}),
         0x01100016},
        {"src col BG depth 10", CPixelFormat::To_PFNC(ZnxSourceColour{0xC0021204}, PixelDepth{10}),
         0x0110000F},
        {"src col 3 depth 8", CPixelFormat::To_PFNC(ZnxSourceColour{3}, PixelDepth{8}), 0x02180014},
        {"src col 3 depth 16", CPixelFormat::To_PFNC(ZnxSourceColour{3}, PixelDepth{16}), 0x02300033},
        {"src col BGR12", CPixelFormat::To_ZNX_SrcCol(0x0230001B), 3},
        {"src col 0 dst 0xC002260C", CPixelFormat::To_PFNC(ZnxSourceColour{0}, ZnxDstFormat{0xC002260C}),
         0x02200017},
        {"CXP 0xFFFFFFFF", CPixelFormat::To_PFNC(CxpPixelFormat{0xFFFFFFFF}), 0x02180015},
        {"CXP 0", CPixelFormat::To_PFNC(CxpPixelFormat{0}), 0x80000000},
        {"CXP 0x0326", CPixelFormat::To_PFNC(CxpPixelFormat{0x0326}), 0x010A0058},
        {"bus 0xC002260C", CPixelFormat::To_PFNC(ZnxBusFormat{0xC002260C}), 0x80000000},
        {"bus 0xC0022621", CPixelFormat::To_PFNC(ZnxBusFormat{0xC0022621}), 0x010A0046},
        {"dst Mono10p", CPixelFormat::To_ZNX_DstFormat(0x010A0046), 0xC0022613},
        {"dst BGRa8", CPixelFormat::To_ZNX_DstFormat(0x02200017), 0xC002260C},
        {"src col xRGB8", CPixelFormat::To_ZNX_SrcCol(0x80000000), 0},
        {"usr xRGB8", CPixelFormat::To_ZNX_UsrFormat(0x80000000), 0xC0029E08},
        {"usr BGRa8", CPixelFormat::To_ZNX_UsrFormat(0x02200017), 0xC0029E08},
        {"bus Mono8", CPixelFormat::To_ZNX_BusFormat(0x01080001), 0xC0022601},
        {"supported Mono8", CPixelFormat::IsSupported(0x01080001), 1},
        {"supported 0", CPixelFormat::IsSupported(0), 0},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all wrong answers, each with
    // its label.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_STREQ(CPixelFormat::GetDesc(0x010E0054), "BayerBG14p");
    // With two char pointers EXPECT_EQ compares addresses, not text, so this holds only if both
    // calls return the same stored string.
    EXPECT_EQ(CPixelFormat::GetDesc(0x01080001), CPixelFormat::GetDesc(0x01080001)); // the table's own text
}

// Shows how a caller gets a line length in bytes from the packed ratio of a format whose pixels do
// not fill whole bytes.
TEST(PixelFormat, LineLengthFromTheRatio)
{
    const uint64_t ratio = CPixelFormat::GetBytesPerPixel(0x010A0046);
    // Multiplying before dividing matters, as integer division drops the remainder. A width of
    // 1001 gives 5005 / 4 = 1251, while dividing first would give 250 * 5 = 1250.
    const auto line = [&](uint64_t width) { return width * (ratio & 0xFFFFFFFF) / (ratio >> 32); };
    EXPECT_EQ(line(1000), 1250u);
    EXPECT_EQ(line(1001), 1251u);
}

TEST(PixelFormat, FailuresThrowWithTheirMessages)
{
    // The call is stored as a function so that it runs inside the try block below and not while
    // the table is built.
    struct Case {
        std::function<void()> call;
        const std::type_info& type;
        std::string message;
        const char* function;
    };
    // Numbers in the messages are lower-case hexadecimal without prefix or leading zeros, so code
    // 0x02300018 reads 2300018 and a depth of 18 reads 12. The name with %s%n must come back
    // literally, which shows that it is not used as a format string. To_ZNX_DstFormat fails in two
    // ways: an unknown code gives InvalidParameterException, a known row without a destination
    // format gives NotSupportedException.
    const Case cases[] = {
        {[] { CPixelFormat::FromDesc("mono8"); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: mono8", "Varnholt::CPixelFormat::FromDesc"},
        {[] { CPixelFormat::FromDesc("Mono8 %s%n"); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: Mono8 %s%n", "Varnholt::CPixelFormat::FromDesc"},
        {[] { CPixelFormat::FromDesc(""); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: ", "Varnholt::CPixelFormat::FromDesc"},
        {[] { CPixelFormat::GetDesc(0); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 0", "Varnholt::CPixelFormat::GetDesc"},
        {[] { CPixelFormat::GetBitsPerComponent(0x1080002); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 1080002", "Varnholt::CPixelFormat::GetBitsPerComponent"},
        {[] { CPixelFormat::GetBitsPerPixel(0x12345678); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 12345678", "Varnholt::CPixelFormat::GetBitsPerPixel"},
        {[] { CPixelFormat::GetBytesPerPixel(0xFFFFFFFF); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: ffffffff", "Varnholt::CPixelFormat::GetBytesPerPixel"},
        {[] { CPixelFormat::GetComponentCount(1); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 1", "Varnholt::CPixelFormat::GetComponentCount"},
        {[] { CPixelFormat::To_ZNX_SrcCol(2); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 2", "Varnholt::CPixelFormat::To_ZNX_SrcCol"},
        {[] { CPixelFormat::To_ZNX_UsrFormat(3); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 3", "Varnholt::CPixelFormat::To_ZNX_UsrFormat"},
        {[] { CPixelFormat::To_ZNX_BusFormat(4); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 4", "Varnholt::CPixelFormat::To_ZNX_BusFormat"},
        {[] { CPixelFormat::To_ZNX_DstFormat(5); }, typeid(InvalidParameterException),
         "Unknown or unsupported PFNC PixelFormat: 5", "Varnholt::CPixelFormat::To_ZNX_DstFormat"},
        {[] { CPixelFormat::To_ZNX_DstFormat(0x02300018); }, typeid(NotSupportedException),
         "No ZNX_DST_FORMAT defined for PFNC PixelFormat: 2300018",
         "Varnholt::CPixelFormat::To_ZNX_DstFormat"},
        {[] { CPixelFormat::To_PFNC(CxpPixelFormat{0x999}); }, typeid(InvalidParameterException),
         "Unknown or unsupported CoaXPress PixelFormat: 999", "Varnholt::CPixelFormat::To_PFNC"},
        {[] { CPixelFormat::To_PFNC(ZnxBusFormat{0xC0022600}); }, typeid(InvalidParameterException),
         "Unknown or unsupported ZNX_BUS_FORMAT: c0022600", "Varnholt::CPixelFormat::To_PFNC"},
        {[] { CPixelFormat::To_PFNC(ZnxSourceColour{3}, PixelDepth{18}); }, typeid(InvalidParameterException),
         "Unknown or unsupported combination of ZNX_SRC_COL: 3 and pixel depth of: 12",
         "Varnholt::CPixelFormat::To_PFNC"},
        {[] { CPixelFormat::To_PFNC(ZnxSourceColour{0xC0021206}, ZnxDstFormat{0xC0022601}); },
         typeid(InvalidParameterException),
         "Unknown or unsupported combination of ZNX_SRC_COL: c0021206 and ZNX_DST_FORMAT: c0022601",
         "Varnholt::CPixelFormat::To_PFNC"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only when the call returns normally; it records a failure and the loop moves
            // on to the next case.
            ADD_FAILURE() << c.message << " did not throw";
        } catch (const CVHLException& e) {
            // Compares the exact class, so one failure kind cannot pass for the other through
            // their common base.
            EXPECT_EQ(typeid(e), c.type) << c.message;
            // The expected side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(e.what(), c.message);
            EXPECT_STREQ(e.GetFunction(), c.function);
            // Two classes occur in the table, so the expected name follows from the expected type
            // and needs no column of its own.
            EXPECT_STREQ(e.GetTypeName(), c.type == typeid(NotSupportedException)
                                              ? "NotSupportedException"
                                              : "InvalidParameterException");
            // Only the file name is looked for, because the directory in front of it depends on
            // how the build passes source paths.
            EXPECT_NE(std::string(e.GetFile()).find("PixelFormat.cpp"), std::string::npos);
        }
    }
}

TEST(PixelFormat, NoDestinationFormatRowsAreNotSupported)
{
    // These codes are in the table but have no destination format. The exception class is what
    // matters: InvalidParameterException would mean that the row itself was not found. The message
    // prints the code in hexadecimal to match the list.
    for (const uint32_t code : {0x02300018u, 0x0230005Eu, 0x02300019u, 0x0230004Au, 0x02200016u, 0x0240005Fu,
                                0x02400061u, 0x02400063u, 0x02400064u})
        EXPECT_THROW(CPixelFormat::To_ZNX_DstFormat(code), NotSupportedException) << std::hex << code;
}

// The rows Aravis has no name for, as the table is written down: name, PFNC, CoaXPress, bus, user,
// source colour, destination, bits, bytes per pixel, components.
TEST(PixelFormat, RowsAravisLacks)
{
    // Values follow the member order of PixelFormatRecord, with the code before the name. A
    // destination of 0 means that none exists, and To_ZNX_DstFormat throws for such a row, as with
    // RGB14. Bytes per pixel take two columns, numerator then denominator: 14 packed bits are 7/4
    // bytes, and three 16-bit components are 6/1.
    const PixelFormatRecord golden[] = {
        {0x010A0046, "Mono10p", 0x0106, 0xC0022621, 0xC0029E21, 1, 0xC0022613, 10, 5, 4, 2},
        {0x010C0047, "Mono12p", 0x0107, 0xC0022640, 0xC0029E40, 1, 0xC0022614, 12, 3, 2, 2},
        {0x010E0048, "Mono14p", 0x0108, 0xC0022622, 0xC0029E22, 1, 0xC0022615, 14, 7, 4, 2},
        {0x01100014, "BayerGR14", 0x0314, 0xC0022634, 0xC0029E34, 0xC0021202, 0xC0022619, 14, 2, 1, 1},
        {0x010E0058, "BayerGR14p", 0x0318, 0xC0022649, 0xC0029E49, 0xC0021202, 0xC0022619, 14, 7, 4, 2},
        {0x01100015, "BayerRG14", 0x0324, 0xC0022635, 0xC0029E35, 0xC0021201, 0xC0022619, 14, 2, 1, 1},
        {0x010E0060, "BayerRG14p", 0x0328, 0xC002264A, 0xC0029E4A, 0xC0021201, 0xC0022619, 14, 7, 4, 2},
        {0x01100016, "BayerGB14", 0x0334, 0xC0022636, 0xC0029E36, 0xC0021203, 0xC0022619, 14, 2, 1, 1},
        {0x010E0056, "BayerGB14p", 0x0338, 0xC002264B, 0xC0029E4B, 0xC0021203, 0xC0022619, 14, 7, 4, 2},
        {0x01100017, "BayerBG14", 0x0344, 0xC0022637, 0xC0029E37, 0xC0021204, 0xC0022619, 14, 2, 1, 1},
        {0x010E0054, "BayerBG14p", 0x0348, 0xC002264C, 0xC0029E4C, 0xC0021204, 0xC0022619, 14, 7, 4, 1},
        {0x0230005E, "RGB14", 0x0404, 0xC002263F, 0xC0029E3F, 3, 0, 14, 6, 1, 3},
        {0x02300033, "RGB16", 0x0405, 0xC002260E, 0xC0029E0E, 3, 0xC002260E, 16, 6, 1, 3},
        {0x0230004A, "BGR14", 0xFFFFFFFF, 0xC002263E, 0xC0029E3E, 3, 0, 14, 6, 1, 3},
        {0x0230004B, "BGR16", 0xFFFFFFFF, 0xC0022609, 0xC0029E09, 3, 0xC0022609, 16, 6, 1, 3},
        {0x0240005F, "RGBa10", 0x0502, 0xC0022624, 0xC0029E24, 0xC0021206, 0, 10, 8, 1, 4},
        {0x02400061, "RGBa12", 0x0503, 0xC0022625, 0xC0029E25, 0xC0021206, 0, 12, 8, 1, 4},
        {0x02400063, "RGBa14", 0x0504, 0xC0022626, 0xC0029E26, 0xC0021206, 0, 14, 8, 1, 4},
        {0x02400064, "RGBa16", 0x0505, 0xC0022627, 0xC0029E27, 0xC0021206, 0, 16, 8, 1, 4},
        {0x80000000, "xRGB8", 0, 0xC002260C, 0xC0029E08, 0, 0xC002260C, 8, 4, 1, 4},
    };
    for (const PixelFormatRecord& want : golden) {
        // The row is searched by name so that a wrong code shows up as a mismatch and not as a
        // missing row. The pointer refers into what Records() returns, so that table has to
        // outlive the inner loop.
        const PixelFormatRecord* row = nullptr;
        for (const PixelFormatRecord& r : CPixelFormat::Records())
            if (std::string(r.name) == want.name)
                row = &r;
        // ASSERT leaves the test when a row is missing, since the checks below dereference the
        // pointer.
        ASSERT_NE(row, nullptr) << want.name;
        EXPECT_EQ(row->pfnc, want.pfnc) << want.name;
        EXPECT_EQ(row->coaxpress, want.coaxpress) << want.name;
        EXPECT_EQ(row->busFormat, want.busFormat) << want.name;
        EXPECT_EQ(row->userFormat, want.userFormat) << want.name;
        EXPECT_EQ(row->sourceColour, want.sourceColour) << want.name;
        EXPECT_EQ(row->dstFormat, want.dstFormat) << want.name;
        EXPECT_EQ(row->bitsPerComponent, want.bitsPerComponent) << want.name;
        EXPECT_EQ(row->bytesPerPixelNumerator, want.bytesPerPixelNumerator) << want.name;
        EXPECT_EQ(row->bytesPerPixelDenominator, want.bytesPerPixelDenominator) << want.name;
        EXPECT_EQ(row->componentCount, want.componentCount) << want.name;
    }
}

// Walks the whole table, so a newly added row is covered without being listed here.
TEST(PixelFormat, EveryRowAnswersItsOwnLookups)
{
    for (const PixelFormatRecord& row : CPixelFormat::Records()) {
        EXPECT_EQ(CPixelFormat::FromDesc(row.name), row.pfnc);
        EXPECT_STREQ(CPixelFormat::GetDesc(row.pfnc), row.name);
        // PFNC codes carry the bits per pixel in bits 16 to 23: 0x010A0046 shifted right by 16 and
        // masked gives 0x0A, that is 10. For 0x80000000 the same step gives 0.
        EXPECT_EQ(CPixelFormat::GetBitsPerPixel(row.pfnc), (row.pfnc >> 16) & 0xFF);
        EXPECT_EQ(CPixelFormat::To_ZNX_BusFormat(row.pfnc), row.busFormat);
        // A reverse lookup answers this row or an earlier one with the same key.
        const uint32_t back = CPixelFormat::To_PFNC(ZnxBusFormat{row.busFormat});
        // Compares bus formats and not PFNC codes, because the code that comes back may belong to
        // an earlier row.
        EXPECT_EQ(CPixelFormat::To_ZNX_BusFormat(back), row.busFormat);
    }
}

} // namespace
} // namespace Varnholt
