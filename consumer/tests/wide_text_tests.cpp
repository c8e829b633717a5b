// Wide and narrow text of paths: every byte string and every decoded path round-trips.
#include "WideText.h"

#include <gtest/gtest.h>

namespace {

// A byte that is not part of valid UTF-8 decodes to 0xDC00 plus its value, so 0xE9 becomes 0xDCE9,
// and narrowing turns it back into that byte.
TEST(WideText, DecodesUtf8AndKeepsStrayBytes)
{
    struct Case {
        std::string narrow;
        std::wstring wide;
    };
    const Case cases[] = {
        {"/opt/cam.cti", L"/opt/cam.cti"},
        {"/caf\xC3\xA9", L"/caf\u00E9"},
        {"/\xE4\xB8\xAD/x", L"/\u4E2D/x"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"/a\xE9z", std::wstring(L"/a") + wchar_t(0xDCE9) + L"z"},    // Latin-1 byte, not UTF-8
        {"\xC0\xAF", std::wstring{wchar_t(0xDCC0), wchar_t(0xDCAF)}}, // overlong form of '/'
        {"\xED\xA0\x80", std::wstring{wchar_t(0xDCED), wchar_t(0xDCA0), wchar_t(0xDC80)}}, // a surrogate
        {"\xE4\xB8", std::wstring{wchar_t(0xDCE4), wchar_t(0xDCB8)}},                      // cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideText(c.narrow), c.wide);
        EXPECT_EQ(NarrowText(c.wide), c.narrow);
    }
}

TEST(WideText, EveryByteStringRoundTrips)
{
    std::string all;
    for (int i = 1; i < 256; ++i)
        all += char(i);
    // Descending order puts 0xC0 right before 0xBF, a lead and continuation pair that is still
    // invalid because it is overlong.
    for (int i = 255; i > 0; --i)
        all += char(i);
    EXPECT_EQ(NarrowText(WideText(all)), all);
}

TEST(WideText, CharactersNoPathHoldsBecomeTheReplacementCharacter)
{
    // A surrogate outside the range used for stray bytes has no byte to return to, so it narrows
    // to U+FFFD, EF BF BD in UTF-8.
    EXPECT_EQ(NarrowText(std::wstring{wchar_t(0xD800)}), "\xEF\xBF\xBD");
    // One past U+10FFFF, the last code point.
    EXPECT_EQ(NarrowText(std::wstring{wchar_t(0x110000)}), "\xEF\xBF\xBD");
}

} // namespace
