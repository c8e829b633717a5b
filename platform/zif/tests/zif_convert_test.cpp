// Conversion behaviour on small fixtures: refusals, items that steer a conversion, layouts.
#include "zif_test_util.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace ziftest;

namespace {

// The cases share one destination and its bytes are checked once at the end, so a write by one
// refused conversion fails the test whichever row caused it. A new row should break a single rule
// and leave its strides and sizes otherwise valid, or the expected code depends on the order of
// the checks.
TEST(ZifConvertRefusal, RefusedConversionsLeaveTheDestinationUntouched)
{
    // Both buffers cover the largest image the table describes: 8 lines of 64 bytes need 512
    // source bytes, and 8 lines of 32 need 256 of the 2048 destination bytes. Raise these sizes
    // before adding a larger case.
    std::vector<uint8_t> src = noise(64 * 8), dst(64 * 8 * 4, 0x5A);
    struct Case {
        const char* what;
        // Strides are in bytes. The refused ones sit one below the minimum: 8 RGB8 pixels need 24
        // bytes and get 23, 8 BGRX8 pixels need 32 and get 31, and 8 Mono12p pixels need 8 * 12 /
        // 8 = 12 and get 11.
        uint32_t srcFormat, srcW, srcH, srcStride, dstFormat, dstW, dstH, dstStride;
        int32_t expected;
    } cases[] = {
        {"no YUV destination", Mono8, 8, 8, 8, Yuv422, 8, 8, 16, ZIF_ERR_UNSUPPORTED},
        {"no packed destination", Mono12, 8, 8, 16, Mono12p, 8, 8, 12, ZIF_ERR_UNSUPPORTED},
        {"colour into a mosaic", Rgb8, 8, 8, 24, BayerRG8, 8, 8, 8, ZIF_ERR_UNSUPPORTED},
        {"mosaic of another depth", BayerRG8, 8, 8, 8, BayerGR10, 8, 8, 16, ZIF_ERR_UNSUPPORTED},
        {"format without a layout", Unnamed64, 8, 8, 64, Bgrx8, 8, 8, 32, ZIF_ERR_UNKNOWN_FORMAT},
        {"sizes differ", Mono8, 8, 8, 8, Bgrx8, 8, 7, 32, ZIF_ERR_GEOMETRY},
        {"empty image", Mono8, 0, 8, 8, Bgrx8, 0, 8, 32, ZIF_ERR_GEOMETRY},
        {"source lines too short", Rgb8, 8, 8, 23, Bgrx8, 8, 8, 32, ZIF_ERR_STRIDE},
        {"destination lines too short", Rgb8, 8, 8, 24, Bgrx8, 8, 8, 31, ZIF_ERR_STRIDE},
        {"packed lines too short", Mono12p, 8, 8, 11, Mono12, 8, 8, 16, ZIF_ERR_STRIDE},
        {"mosaic without arrangement", Bay8, 8, 8, 8, Bgrx8, 8, 8, 32, ZIF_ERR_BAYER_ARRANGEMENT},
        {"mosaic of one line", BayerRG8, 8, 1, 8, Bgr8, 8, 1, 24, ZIF_ERR_GEOMETRY},
        {"YUV of odd width", Yuv422, 7, 8, 14, Bgr8, 7, 8, 21, ZIF_ERR_ODD_WIDTH},
    };
    for (const Case& c : cases) {
        // Descriptions are built anew for each row, so no item set for one case can steer the
        // next.
        Desc s(c.srcW, c.srcH, c.srcStride, c.srcFormat, src.data());
        Desc d(c.dstW, c.dstH, c.dstStride, c.dstFormat, dst.data());
        EXPECT_EQ(convert(s, d), c.expected) << c.what;
    }
    for (uint8_t b : dst)
        ASSERT_EQ(b, 0x5A);
}

TEST(ZifConvertRefusal, HandlesAddressesAndOverlap)
{
    std::vector<uint8_t> mem(4096, 1);
    // The source takes bytes 0 to 63 and the destination starts at byte 32, so 32 bytes are
    // shared. Both descriptions are valid on their own, which leaves the overlap as the only
    // reason to refuse.
    Desc s(8, 8, 8, Mono8, mem.data());
    Desc d(8, 8, 32, Bgrx8, mem.data() + 32); // overlaps the source
    EXPECT_EQ(convert(s, d), ZIF_ERR_OVERLAP);
    EXPECT_EQ(ZIF_Convert(nullptr, d.get()), ZIF_ERR_INVALID_HANDLE);
    EXPECT_EQ(ZIF_Convert(s.get(), nullptr), ZIF_ERR_INVALID_HANDLE);

    // Size, stride and format are all set and agree with the destination, so only the missing
    // address is left to report.
    Desc noAddress;
    noAddress.set(ZBF_BUFF_WIDTH, 8);
    noAddress.set(ZBF_BUFF_HEIGHT, 8);
    noAddress.set(ZBF_BUFF_STRIDE, 8);
    noAddress.set(ZBF_DST_FORMAT, Mono8);
    EXPECT_EQ(convert(noAddress, d), ZIF_ERR_NULL_ADDRESS);
    // Nothing is set here, the address included, yet the format is what gets reported. Together
    // with the case above this fixes the order of the checks: format before address.
    Desc never;
    EXPECT_EQ(convert(never, d), ZIF_ERR_UNKNOWN_FORMAT);

    // The same memory in the same format is already what is asked for.
    Desc same(8, 8, 8, Mono8, mem.data());
    // Full overlap is accepted here although partial overlap is refused above: with equal format,
    // size and stride there is nothing to convert.
    EXPECT_EQ(convert(s, same), ZIF_OK);
}

TEST(ZifConvertBayer, EdgePixelsMirrorTheMosaic)
{
    // RG cell: R 10, G 20 / G 30, B 40. Mirroring about the edges makes every neighbour of the
    // red pixel a copy of the cell's own samples.
    const uint8_t mosaic[4] = {10, 20, 30, 40};
    // Two lines of two BGR pixels, 6 bytes per line: the red pixel is at offset 0, the green of
    // the red line at 3, and the blue pixel at 6 + 3 = 9.
    uint8_t out[12] = {};
    Desc s(2, 2, 2, BayerRG8, mosaic);
    Desc d(2, 2, 6, Bgr8, out);
    ASSERT_EQ(convert(s, d), ZIF_OK);
    const uint8_t red[3] = {40, 25, 10};  // B G R at the red pixel: G = (20+20+30+30+2)/4
    const uint8_t blue[3] = {40, 25, 10}; // the blue pixel sees the same neighbours
    EXPECT_EQ(0, std::memcmp(out, red, 3));
    EXPECT_EQ(0, std::memcmp(out + 9, blue, 3));
    // A green pixel keeps its own sample, 20. Red comes from left and right, both 10 once
    // mirrored, and blue from above and below, both 40.
    const uint8_t greenOnRedLine[3] = {40, 20, 10};
    EXPECT_EQ(0, std::memcmp(out + 3, greenOnRedLine, 3));
}

// Odd width and height make the last column and line fall on the same mosaic phase as the first,
// an edge that even sizes would not cover. With a flat colour each estimate averages equal
// samples, so the results must be exact, without a rounding tolerance.
TEST(ZifConvertBayer, FlatColourSurvivesEveryMethodArrangementAndDepth)
{
    // A mosaic of a flat colour must give that colour at every pixel, edges included.
    const uint32_t w = 9, h = 7;
    const struct {
        uint32_t format;
        uint32_t arrangement; // ZBF_BUFF_BAYCOL, 0 = the format's own
        // Parity of the red site's column and line within the 2 x 2 cell. The last two rows take
        // the arrangement from the item: Bay8 has none of its own, and the final row overrides RG
        // with BG, so its red moves from 0, 0 to 1, 1.
        int redX, redY;
    } layouts[] = {{BayerRG8, 0, 0, 0}, {BayerGR8, 0, 1, 0},         {BayerGB8, 0, 0, 1},
                   {BayerBG8, 0, 1, 1}, {Bay8, ZBF_BAYCOL_GB, 0, 1}, {BayerRG8, ZBF_BAYCOL_BG, 1, 1}};
    for (uint32_t method : {ZBF_BAYDEC_BILINEAR, ZBF_BAYDEC_GRADIENT, ZBF_BAYDEC_REPLICATE}) {
        for (const auto& l : layouts) {
            std::vector<uint8_t> mosaic(w * h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // Red matches both parities and blue matches neither; a site that matches just
                    // one is green.
                    const bool red = int(x & 1) == l.redX && int(y & 1) == l.redY;
                    const bool blue = int(x & 1) != l.redX && int(y & 1) != l.redY;
                    mosaic[y * w + x] = red ? 200 : (blue ? 50 : 120);
                }
            std::vector<uint8_t> out(w * h * 4);
            Desc s(w, h, w, l.format, mosaic.data());
            s.set(ZBF_BUFF_BAYDEC, method);
            if (l.arrangement)
                s.set(ZBF_BUFF_BAYCOL, l.arrangement);
            Desc d(w, h, w * 4, Bgrx8, out.data());
            ASSERT_EQ(convert(s, d), ZIF_OK);
            for (uint32_t i = 0; i < w * h; ++i) {
                ASSERT_EQ(out[4 * i], 50) << std::hex << l.format << " method " << method << " pixel " << i;
                ASSERT_EQ(out[4 * i + 1], 120) << std::hex << l.format << " method " << method;
                ASSERT_EQ(out[4 * i + 2], 200) << std::hex << l.format << " method " << method;
                ASSERT_EQ(out[4 * i + 3], 0xFF);
            }
        }
    }
}

TEST(ZifConvertBayer, ArrangementItemLastsUntilTheFormatIsSetAgain)
{
    const uint32_t w = 6, h = 4;
    const auto mosaic = noise(w * h);
    // Builds both descriptions anew on each call, so the result depends on the format alone and
    // can serve as the reference for the reused description below.
    auto convertFresh = [&](uint32_t format) {
        std::vector<uint8_t> out(w * h * 3);
        Desc s(w, h, w, format, mosaic.data());
        Desc d(w, h, w * 3, Bgr8, out.data());
        EXPECT_EQ(convert(s, d), ZIF_OK);
        return out;
    };
    const auto asGr = convertFresh(BayerGR8), asRg = convertFresh(BayerRG8);
    // The two references must differ, or the comparisons below could not tell which arrangement
    // was used.
    ASSERT_NE(asGr, asRg);

    std::vector<uint8_t> out(w * h * 3);
    Desc s(w, h, w, BayerRG8, mosaic.data());
    Desc d(w, h, w * 3, Bgr8, out.data());
    // The item has to follow the format, which the constructor has already set; a format set
    // afterwards would drop it.
    s.set(ZBF_BUFF_BAYCOL, ZBF_BAYCOL_GR);
    ASSERT_EQ(convert(s, d), ZIF_OK);
    EXPECT_EQ(out, asGr);
    // New geometry keeps the arrangement ...
    s.set(ZBF_BUFF_WIDTH, w);
    ASSERT_EQ(convert(s, d), ZIF_OK);
    EXPECT_EQ(out, asGr);
    // ... a format set again drops it: the mosaic is the format's own again.
    s.describe(w, h, w, BayerRG8, mosaic.data());
    // The buffer still holds the GR picture at this point, so matching the RG reference also shows
    // that this conversion rewrote it.
    ASSERT_EQ(convert(s, d), ZIF_OK);
    EXPECT_EQ(out, asRg);
}

TEST(ZifConvertBayer, PackedSourceAfterAnUnpackedOneUsesItsOwnArrangement)
{
    // One description reused as a caller does: an unpacked mosaic with its arrangement set, then a packed
    // mosaic of another arrangement. A red pixel must come out red, as from a fresh description.
    const uint32_t w = 4, h = 4;
    std::vector<uint16_t> unpacked(w * h, 0);
    std::vector<uint8_t> packed(w * h * 3 / 2, 0);
    for (uint32_t y = 0; y < h; y += 2)
        for (uint32_t x = 0; x < w; x += 2) {
            // RG: red at the even/even sites; two 12-bit pixels per three bytes.
            const uint32_t at = (y * w + x) * 3 / 2;
            // A 12-bit pixel at an even position has its low 8 bits in the first byte and its top
            // 4 in the low half of the second, so 0xFF and 0x0F give 0xFFF. The other half and the
            // third byte stay 0 for the green neighbour. The pixel at x 2, y 2 is number 10 and
            // starts at byte 15.
            packed[at] = 0xFF;
            packed[at + 1] = 0x0F;
        }
    std::vector<uint8_t> reused(w * h * 3), fresh(w * h * 3);
    Desc s(w, h, w * 2, BayerRG12, unpacked.data());
    // In a GB mosaic the first site is green and red lies one line down, so an arrangement left
    // over from this step would change the colour of the first pixel below.
    s.set(ZBF_BUFF_BAYCOL, ZBF_BAYCOL_GB);
    Desc d(w, h, w * 3, Bgr8, reused.data());
    ASSERT_EQ(convert(s, d), ZIF_OK);
    s.describe(w, h, w * 3 / 2, BayerRG12p, packed.data());
    ASSERT_EQ(convert(s, d), ZIF_OK);

    Desc f(w, h, w * 3 / 2, BayerRG12p, packed.data());
    Desc d2(w, h, w * 3, Bgr8, fresh.data());
    ASSERT_EQ(convert(f, d2), ZIF_OK);
    // This anchors the reference itself: without it, two equally wrong pictures would pass the
    // comparison that follows.
    EXPECT_EQ(fresh[2], 255); // red of the first pixel (blue, green, red)
    EXPECT_EQ(reused, fresh);
}

TEST(ZifConvertBayer, PackedMosaicUnpacksToItsUnpackedFormAndDemosaicsAlike)
{
    // Four BayerGR10p pixels 0x3FF, 0, 0x155, 0x2AA per group.
    const uint32_t w = 8, h = 2;
    std::vector<uint8_t> packed;
    for (uint32_t g = 0; g < w * h / 4; ++g) {
        // The first pixel takes the lowest bits and the bytes go out lowest first, so a group
        // becomes FF 03 50 95 AA. The 64-bit constants matter: the fourth pixel reaches bit 39,
        // beyond a 32-bit shift.
        const uint64_t v = 0x3FFull | (0ull << 10) | (0x155ull << 20) | (0x2AAull << 30);
        for (int k = 0; k < 5; ++k)
            packed.push_back(uint8_t(v >> (8 * k)));
    }
    std::vector<uint16_t> unpacked(w * h);
    Desc s(w, h, 10, BayerGR10p, packed.data());
    Desc d(w, h, w * 2, BayerGR10, unpacked.data());
    ASSERT_EQ(convert(s, d), ZIF_OK);
    for (uint32_t i = 0; i < w * h; i += 4) {
        EXPECT_EQ(unpacked[i], 0x3FF);
        EXPECT_EQ(unpacked[i + 1], 0);
        EXPECT_EQ(unpacked[i + 2], 0x155);
        EXPECT_EQ(unpacked[i + 3], 0x2AA);
    }
    std::vector<uint8_t> fromPacked(w * h * 3), fromUnpacked(w * h * 3);
    Desc bgr1(w, h, w * 3, Bgr8, fromPacked.data());
    Desc bgr2(w, h, w * 3, Bgr8, fromUnpacked.data());
    ASSERT_EQ(convert(s, bgr1), ZIF_OK);
    // The description that was the destination of the unpacking is now the source; the same
    // description can play either part.
    ASSERT_EQ(convert(d, bgr2), ZIF_OK);
    EXPECT_EQ(fromPacked, fromUnpacked);
}

TEST(ZifConvertLayout, FourthByteCarriesAlphaOrOpaque)
{
    // The same eight bytes are read as RGBA or BGRa depending on the case, so both readings swap
    // the first and third byte and expect the same result.
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t rgb[6] = {1, 2, 3, 5, 6, 7};
    uint8_t out[8];
    const struct {
        const char* what;
        uint32_t srcFormat;
        const uint8_t* src;
        uint32_t srcStride;
        uint32_t dstFormat;
        uint8_t expected[8];
    } cases[] = {
        {"RGBA8 to BGRa8 keeps alpha", Rgba8, rgba, 8, Bgrx8, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"RGB8 to BGRX8 is opaque", Rgb8, rgb, 6, Bgrx8, {3, 2, 1, 0xFF, 7, 6, 5, 0xFF}},
        {"BGRa8 to RGBA8 keeps alpha", Bgrx8, rgba, 8, Rgba8, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"BGRa8 to xRGB8 puts alpha first", Bgrx8, rgba, 8, Xrgb8, {4, 3, 2, 1, 8, 7, 6, 5}},
    };
    for (const auto& c : cases) {
        // Cleared each time because several cases expect equal bytes, and a leftover result could
        // otherwise pass for a new one.
        std::memset(out, 0, sizeof out);
        Desc s(2, 1, c.srcStride, c.srcFormat, c.src);
        Desc d(2, 1, 8, c.dstFormat, out);
        ASSERT_EQ(convert(s, d), ZIF_OK) << c.what;
        EXPECT_EQ(0, std::memcmp(out, c.expected, 8)) << c.what;
    }
}

TEST(ZifConvertLayout, GreyDepthsWordsAndWideSamples)
{
    struct Case {
        const char* what;
        uint32_t w;
        uint32_t srcFormat;
        // Samples and pixel words are stored low byte first: 0x34, 0x12 is 0x1234, and Mono10
        // 0x04, 0x02 is 0x204 = 516, which becomes 516 / 4 = 129 = 0x81. The RGB101210 word is
        // 0xFF0003FF: red 0x3FF in the low ten bits, green 0 in the next twelve, blue 0x3FC on
        // top, so 0xFF, 0, 0xFF.
        std::vector<uint8_t> src;
        uint32_t dstFormat;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Mono16 keeps the top byte", 2, Mono16, {0x34, 0x12, 0xFF, 0xFF}, Mono8, {0x12, 0xFF}},
        {"Mono12 out of range is clamped", 2, Mono12, {0xFF, 0x0F, 0xFF, 0xFF}, Mono8, {0xFF, 0xFF}},
        {"Mono10 keeps its top bits", 2, Mono10, {0x04, 0x02, 0x03, 0x00}, Mono8, {0x81, 0x00}},
        {"Mono12 into BGRX8",
         2,
         Mono12,
         {0xFF, 0x0F, 0x10, 0x00},
         Bgrx8,
         {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1, 0xFF}},
        {"Mono14 into XRGB8", 1, Mono14, {0x00, 0x3F}, Xrgb8, {0xFF, 0xFC, 0xFC, 0xFC}},
        {"Mono8 widens by repeating", 2, Mono8, {0xAB, 0x01}, Mono16, {0xAB, 0xAB, 0x01, 0x01}},
        {"Mono32 keeps the top byte", 2, Mono32, {0, 0, 0, 0x7F, 0, 0, 0, 0x80}, Mono8, {0x7F, 0x80}},
        {"RGB565 fields", 2, Rgb565, {0x1F, 0xF8, 0xE0, 0x07}, Rgb8, {0xFF, 0, 0xFF, 0, 0xFF, 0}},
        {"BGR565 has blue on top", 2, Bgr565, {0x1F, 0x00, 0x00, 0xF8}, Rgb8, {0xFF, 0, 0, 0, 0, 0xFF}},
        {"RGB101210 fields",
         2,
         Rgb101210,
         {0xFF, 0x03, 0x00, 0xFF, 0, 0, 0, 0},
         Rgb8,
         {0xFF, 0, 0xFF, 0, 0, 0}},
        {"RGB16 to RGB8", 1, Rgb16, {0x00, 0x80, 0xFF, 0x01, 0x11, 0xFF}, Rgb8, {0x80, 0x01, 0xFF}},
        {"grey from colour is the luminance", 2, Rgb8, {255, 0, 0, 0, 0, 255}, Mono8, {76, 29}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        const uint32_t w = c.w;
        // Each case is a single line, so the byte count of its data doubles as the stride. A new
        // row must therefore list whole lines without padding.
        Desc s(w, 1, c.src.size(), c.srcFormat, c.src.data());
        Desc d(w, 1, out.size(), c.dstFormat, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ZifConvertLayout, StridesArePaddedLinesOnBothSides)
{
    const uint32_t w = 3, h = 3;
    // Only 9 bytes of each line are pixels. The two strides differ, so lines must be copied one by
    // one, and the fill values 0xCC and 0xEE lie outside the pixel range of 0 to 28, so copied
    // source padding is noticed as well.
    std::vector<uint8_t> src(h * 16, 0xCC), out(h * 20, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 3; ++x)
            src[y * 16 + x] = uint8_t(y * 10 + x);
    Desc s(w, h, 16, Bgr8, src.data());
    Desc d(w, h, 20, Bgr8, out.data());
    ASSERT_EQ(convert(s, d), ZIF_OK);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w * 3; ++x)
            EXPECT_EQ(out[y * 20 + x], y * 10 + x);
        for (uint32_t x = w * 3; x < 20; ++x)
            EXPECT_EQ(out[y * 20 + x], 0xEE) << "padding written";
    }
}

} // namespace

namespace {

TEST(ZifConvertItems, PackedOffsetPersistsAndAppliesToPackedSourcesOnly)
{
    // Mono12p pixels 0x123, 0x456, 0x789, 0xABC from the start of their groups.
    const uint8_t packed[6] = {0x23, 0x61, 0x45, 0x89, 0xC7, 0xAB};
    uint16_t out[3] = {};
    // Three pixels alone fill 4.5 bytes, but with the skipped one the line spans four pixels,
    // which is exactly the 6 bytes of the stride.
    Desc s(3, 1, 6, Mono12p, packed);
    s.set(ZBF_BUFF_PACKED_OFFSET, 1); // the first pixel is the second of its group
    Desc d(3, 1, 6, Mono12, out);
    ASSERT_EQ(convert(s, d), ZIF_OK);
    // Pixel 0x456 has its low four bits in the upper half of byte 1, the 6 of 0x61, and its top
    // eight in byte 2, 0x45.
    EXPECT_EQ(out[0], 0x456);
    EXPECT_EQ(out[1], 0x789);
    EXPECT_EQ(out[2], 0xABC);

    // Re-described as unpacked grey, the kept offset has no meaning and no effect.
    uint8_t grey[3] = {};
    s.describe(3, 1, 3, Mono8, packed);
    Desc g(3, 1, 3, Mono8, grey);
    ASSERT_EQ(convert(s, g), ZIF_OK);
    // Had the offset been applied as a whole pixel, the first grey value would be 0x61.
    EXPECT_EQ(grey[0], 0x23);

    // Mono12p groups hold two pixels: an offset of 2 is outside the group.
    s.describe(2, 1, 6, Mono12p, packed);
    // Two pixels after an offset of 2 would still end within the 6 bytes, so the refusal is about
    // the offset and not the line length.
    s.set(ZBF_BUFF_PACKED_OFFSET, 2);
    Desc d2(2, 1, 4, Mono12, out);
    EXPECT_EQ(convert(s, d2), ZIF_ERR_PACKED_OFFSET);
}

TEST(ZifConvertItems, DescriptionsServeSeveralThreadsAtOnce)
{
    // Displays create, describe and convert on their own threads.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run;
        // the counter is captured by reference and outlives them because they are joined below.
        threads.emplace_back([&failures, t] {
            const auto src = noise(64 * 16, t + 1);
            std::vector<uint8_t> dst(64 * 16 * 4);
            for (int i = 0; i < 200; ++i) {
                ZBF_HANDLE s = nullptr, d = nullptr;
                const uint32_t w = 64, h = 16, format = BayerRG8, out = Bgrx8, ss = 64, ds = 256;
                if (ZBF_BufferCreate(&s, 3, 0, 0, nullptr) != ZBF_OK ||
                    ZBF_BufferCreate(&d, 3, 0, 0, nullptr) != ZBF_OK)
                    ++failures;
                ZBF_BufferParameterSet(s, ZBF_BUFF_WIDTH, &w);
                ZBF_BufferParameterSet(s, ZBF_BUFF_HEIGHT, &h);
                ZBF_BufferParameterSet(s, ZBF_BUFF_STRIDE, &ss);
                ZBF_BufferParameterSet(s, ZBF_DST_FORMAT, &format);
                // Numeric items are passed as a pointer to the value, whereas the address item
                // takes the image pointer itself.
                ZBF_BufferParameterSet(s, ZBF_BUFF_ADDRESS, src.data());
                ZBF_BufferParameterSet(d, ZBF_BUFF_WIDTH, &w);
                ZBF_BufferParameterSet(d, ZBF_BUFF_HEIGHT, &h);
                ZBF_BufferParameterSet(d, ZBF_BUFF_STRIDE, &ds);
                ZBF_BufferParameterSet(d, ZBF_DST_FORMAT, &out);
                ZBF_BufferParameterSet(d, ZBF_BUFF_ADDRESS, dst.data());
                if (ZIF_Convert(s, d) != ZIF_OK)
                    ++failures;
                // Handles are destroyed in each round, so creation, description, conversion and
                // destruction on one thread interleave with those of the others over 4 * 200
                // rounds.
                ZBF_BufferDestroy(&s);
                ZBF_BufferDestroy(&d);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
