// Every KivoPixelFormat enumerator is the PFNC code of the pixel-format table's row of that name, and
// every row has one.
#include <KivoApi/KivoPixelFormat.h>

#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Uses one token both as the enumerator and as its text, so value and expected name cannot drift
// apart: ROW(Mono8) gives {Varnholt::KivoApi::Mono8, "Mono8"}.
#define ROW(name)                                                                                            \
    {                                                                                                        \
        Varnholt::KivoApi::name, #name                                                                       \
    }
// Kept by hand: a new row in the pixel-format table needs its entry here, or the size comparison
// in the test fails.
const std::pair<Varnholt::KivoApi::KivoPixelFormat, const char*> kEnumerators[] = {
    ROW(Mono8),      ROW(Mono10),    ROW(Mono10p),    ROW(Mono12),    ROW(Mono12p),    ROW(Mono14),
    ROW(Mono14p),    ROW(Mono16),    ROW(BayerGR8),   ROW(BayerGR10), ROW(BayerGR10p), ROW(BayerGR12),
    ROW(BayerGR12p), ROW(BayerGR14), ROW(BayerGR14p), ROW(BayerGR16), ROW(BayerRG8),   ROW(BayerRG10),
    ROW(BayerRG10p), ROW(BayerRG12), ROW(BayerRG12p), ROW(BayerRG14), ROW(BayerRG14p), ROW(BayerRG16),
    ROW(BayerGB8),   ROW(BayerGB10), ROW(BayerGB10p), ROW(BayerGB12), ROW(BayerGB12p), ROW(BayerGB14),
    ROW(BayerGB14p), ROW(BayerGB16), ROW(BayerBG8),   ROW(BayerBG10), ROW(BayerBG10p), ROW(BayerBG12),
    ROW(BayerBG12p), ROW(BayerBG14), ROW(BayerBG14p), ROW(BayerBG16), ROW(RGB8),       ROW(RGB10),
    ROW(RGB12),      ROW(RGB14),     ROW(RGB16),      ROW(BGR8),      ROW(BGR10),      ROW(BGR12),
    ROW(BGR14),      ROW(BGR16),     ROW(RGBa8),      ROW(RGBa10),    ROW(RGBa12),     ROW(RGBa14),
    ROW(RGBa16),     ROW(BGRa8),     ROW(YUV422_8),   ROW(xRGB8),
};
#undef ROW

} // namespace

TEST(KivoPixelFormat, OneEnumeratorPerTableRowValuedByItsCode)
{
    static_assert(sizeof(Varnholt::KivoApi::KivoPixelFormat) == 4, "32-bit underlying type");
    // A set drops duplicates, so two entries with the same code leave it smaller than the list.
    std::set<uint32_t> codes;
    for (const auto& [value, name] : kEnumerators) {
        // Compares the text, not the pointers; a null description counts as a mismatch and does
        // not crash.
        EXPECT_STREQ(Varnholt::CPixelFormat::GetDesc(value), name);
        codes.insert(value);
    }
    const auto table = Varnholt::CPixelFormat::GetSupportedFormats();
    EXPECT_EQ(codes.size(), table.size());
    // Equal sizes alone would still pass with one code missing and a foreign one in its place;
    // this loop finds the missing code and prints it in hex.
    for (uint32_t code : table)
        EXPECT_EQ(codes.count(code), 1u) << std::hex << code;
}
