// String and version utilities: the edge cases as tables.
#include "StringUtility.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(StringUtility, DigitTests)
{
    struct Case {
        const char* text;
        bool decimal;
        bool hex;
    };
    // An empty text passes both tests, since it holds no character that breaks the rule; callers
    // that need a number must check for emptiness themselves. The prefix in "0x12" fails because x
    // is not a hexadecimal digit.
    const Case cases[] = {
        {"", true, true},      {"0123456789", true, true}, {"12a3", false, true},
        {"12aF", false, true}, {"0x12", false, false},     {"abcdefABCDEF", false, true},
        {" 1", false, false},  {"1g", false, false},       {"\xB2", false, false}, // a byte above 0x7F
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDecimalString(c.text), c.decimal) << c.text;
        EXPECT_EQ(IsHexString(c.text), c.hex) << c.text;
    }
}

TEST(StringUtility, ToUpperChangesOnlyLettersAndTakesEveryByte)
{
    EXPECT_EQ(ToUpper("abc_XYZ-09"), "ABC_XYZ-09");
    EXPECT_EQ(ToUpper(""), "");
    // Bytes above 0x7F reach the C library as unsigned char (a negative value would be undefined)
    // and stay as they are in the C locale.
    const std::string high = "caf\xC3\xA9\xFF";
    EXPECT_EQ(ToUpper(high), "CAF\xC3\xA9\xFF");
}

TEST(StringUtility, SplitKeepsTheRunsBetweenDelimiters)
{
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    // Runs of delimiters and those at either end yield no empty tokens. Every character of the
    // delimiter text counts on its own, and with none given the whole text is one token.
    const Case cases[] = {
        {".1.2..3.", ".", {"1", "2", "3"}},
        {"abc", ".", {"abc"}},
        {"", ".", {}},
        {"a.b", "", {"a.b"}},
        {"1.2-3", ".-", {"1", "2", "3"}},
        {"...", ".", {}},
        {"line1\n\n\nline2\n", "\n", {"line1", "line2"}},
    };
    for (const Case& c : cases) {
        // The token already present shows that Split appends to the list and does not clear it.
        std::vector<std::string> tokens{"kept"};
        Split(c.text, tokens, c.delimiters);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(tokens, expected) << c.text;
    }
}

TEST(StringUtility, VersionToString)
{
    // The version is read byte by byte from the highest: 01, 03, 02, 00.
    EXPECT_EQ(VersionToString(0x01030200, false), "1.3.2.0");
    EXPECT_EQ(VersionToString(0x0A0B0C0D, true), "a.b.c.d");
    EXPECT_EQ(VersionToString(0x0A0B0C0D, false), "10.11.12.13");
    EXPECT_EQ(VersionToString(0xFFFFFFFF, false), "255.255.255.255");
    // Hexadecimal parts are lower case and carry no leading zeros, so 0x00 gives "0" and 0x10
    // gives "10".
    EXPECT_EQ(VersionToString(0xFF000010, true), "ff.0.0.10");
    EXPECT_EQ(VersionToString(0x040A0100, true), "4.a.1.0");
}

TEST(StringUtility, PcieTexts)
{
    struct Case {
        uint32_t info;
        const char* operating;
        const char* capability;
    };
    // Bits 0-1 hold the operating generation and bits 2-4 its width code; bits 8-9 and 10-12 hold
    // the same for the capability. In 0x130E the low byte gives generation 2 and code 3 (x4), the
    // next byte generation 3 and code 4 (x8). Codes 5, 6 and 7 stand for 12, 16 and 32, so the
    // width is not a plain power of two.
    const Case cases[] = {
        {0x130E, "x4 / Gen2", "x8 / Gen3"},
        {0, "x0 / Gen0", "x0 / Gen0"},
        {0x1C00 | 0x1C, "x32 / Gen0", "x32 / Gen0"},
        {0xFFFFE0E1, "x0 / Gen1", "x0 / Gen0"}, // bits 5-7 and 13-31 are not read
        {0x1415, "x12 / Gen1", "x12 / Gen0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PcieOperatingText(c.info), c.operating) << std::hex << c.info;
        EXPECT_EQ(PcieCapabilityText(c.info), c.capability) << std::hex << c.info;
    }
    // 0x18 has width code 6 in bits 2-4, which means 16 lanes.
    EXPECT_EQ(PcieOperatingWidth(0x18), 16);
    EXPECT_EQ(PcieCapabilityGeneration(0x300), 3);
    EXPECT_EQ(PcieInterfaceTypeText(), "PCIe");
}

} // namespace
