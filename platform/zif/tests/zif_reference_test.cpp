// Conversions judged by outside references: OpenCV's demosaicing and colour conversions, numpy
// references of the YUV arithmetic, the gradient-corrected kernels and the packing layout.
#include "zif_test_util.h"

#include <vh_testing.h>

#include <fstream>

using namespace ziftest;

namespace {

class ZifReference : public ::testing::Test {
protected:
    vhtest::ScopedTempDir dir{"zifref"};
    // Declared after dir because members are initialised in order and the path must exist before
    // the stream opens.
    std::ofstream manifest{dir.path() / "manifest.txt"};
    int files = 0;

    // Stores the samples raw, in host byte order and without a header, so size, depth and layout
    // have to be given in the manifest line that names the file. The counter keeps the names
    // unique within a test.
    template <class T> std::string save(const std::vector<T>& data)
    {
        const std::string name = "f" + std::to_string(files++) + ".raw";
        writeFile(dir.path() / name, data);
        return name;
    }
    // Has to be the last step of a test: it closes the manifest, so lines streamed afterwards
    // would be lost. Closing also flushes it, without which the checker process could read an
    // incomplete list.
    void expectReferenceAgrees()
    {
        manifest.close();
        EXPECT_EQ(runChecker(dir.path() / "manifest.txt"), 0);
    }
};

// In the order of the consecutive mosaic codes, so one index picks both the format and its name:
// BayerGR8 + 1 is BayerRG8, and kPatterns[1] is "RG".
const char* kPatterns[4] = {"GR", "RG", "GB", "BG"};

TEST_F(ZifReference, BayerBilinearMatchesOpenCvOnTheInterior)
{
    const uint32_t w = 37, h = 23;
    for (int a = 0; a < 4; ++a) {
        // 8-bit mosaics into BGR8 and BGRX8, the display's and the converter's targets.
        const auto mosaic = noise(w * h, a + 1);
        for (uint32_t channels : {3u, 4u}) {
            std::vector<uint8_t> out(w * h * channels);
            Desc s(w, h, w, BayerGR8 + a, mosaic.data());
            // The method is set explicitly here but not for the 12-bit mosaics below, so the same
            // check also covers what the library does when none is chosen.
            s.set(ZBF_BUFF_BAYDEC, ZBF_BAYDEC_BILINEAR);
            Desc d(w, h, w * channels, channels == 3 ? Bgr8 : Bgrx8, out.data());
            ASSERT_EQ(convert(s, d), ZIF_OK);
            manifest << "bayer " << w << ' ' << h << ' ' << kPatterns[a] << " 8 " << save(mosaic) << ' '
                     << save(out) << ' ' << channels << '\n';
        }
        // 12-bit mosaics, demosaiced at full depth and narrowed afterwards.
        const auto wide = noise16(w * h, 12, a + 7);
        std::vector<uint8_t> out(w * h * 3);
        // The 12-bit codes follow the same pattern order: base + 1 is BayerRG12.
        Desc s(w, h, w * 2, 0xC0022630 + a, wide.data());
        Desc d(w, h, w * 3, Bgr8, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK);
        manifest << "bayer " << w << ' ' << h << ' ' << kPatterns[a] << " 12 " << save(wide) << ' '
                 << save(out) << " 3\n";
    }
    expectReferenceAgrees();
}

TEST_F(ZifReference, WideBayerLinesMatchOpenCvAndMirrorAtTheEdges)
{
    // Wide enough for the vector kernels, with a ragged end; every output layout they write.
    const struct {
        uint32_t format;
        const char* order;
        uint32_t channels;
    } outputs[] = {
        {Bgr8, "BGR", 3}, {Bgrx8, "BGRX", 4}, {Rgb8, "RGB", 3}, {0xC002260D, "RGBX", 4}, {Xrgb8, "XRGB", 4}};
    for (uint32_t w : {130u, 97u}) {
        const uint32_t h = 5;
        for (int a = 0; a < 4; ++a) {
            // The seed takes in both pattern and width, so no two mosaics in this test share their
            // pixels.
            const auto mosaic = noise(w * h, 60 + a + w);
            for (const auto& o : outputs) {
                std::vector<uint8_t> out(w * h * o.channels);
                Desc s(w, h, w, BayerGR8 + a, mosaic.data());
                Desc d(w, h, w * o.channels, o.format, out.data());
                ASSERT_EQ(convert(s, d), ZIF_OK);
                // Saved once and named by both manifest lines below, so the two checks judge the
                // very same output.
                const std::string in = save(mosaic), result = save(out);
                manifest << "bilinear " << w << ' ' << h << ' ' << kPatterns[a] << ' ' << in << ' ' << result
                         << ' ' << o.order << '\n';
                // A "bayer" line gives a channel count but no channel order, so it could not
                // describe the RGB or XRGB outputs.
                if (o.format == Bgr8)
                    manifest << "bayer " << w << ' ' << h << ' ' << kPatterns[a] << " 8 " << in << ' '
                             << result << " 3\n";
            }
        }
    }
    expectReferenceAgrees();
}

TEST_F(ZifReference, BayerGradientMatchesThePublishedKernelsEverywhere)
{
    const uint32_t w = 21, h = 14;
    for (int a = 0; a < 4; ++a) {
        const auto mosaic = noise(w * h, a + 20);
        std::vector<uint8_t> out(w * h * 3);
        Desc s(w, h, w, BayerGR8 + a, mosaic.data());
        s.set(ZBF_BUFF_BAYDEC, ZBF_BAYDEC_GRADIENT);
        Desc d(w, h, w * 3, Bgr8, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK);
        manifest << "gradient " << w << ' ' << h << ' ' << kPatterns[a] << " 8 " << save(mosaic) << ' '
                 << save(out) << '\n';
    }
    // One deeper mosaic besides the 8-bit ones: the depth field of its manifest line is 14, while
    // the output is still 8-bit BGR.
    const auto wide = noise16(w * h, 14, 30);
    std::vector<uint8_t> out(w * h * 3);
    Desc s(w, h, w * 2, 0xC0022634, wide.data()); // BayerGR14
    s.set(ZBF_BUFF_BAYDEC, ZBF_BAYDEC_GRADIENT);
    Desc d(w, h, w * 3, Bgr8, out.data());
    ASSERT_EQ(convert(s, d), ZIF_OK);
    manifest << "gradient " << w << ' ' << h << " GR 14 " << save(wide) << ' ' << save(out) << '\n';
    expectReferenceAgrees();
}

TEST_F(ZifReference, YuvMatchesFullRangeCoefficients)
{
    // The width must be even, because two neighbouring pixels share their chroma samples; a line
    // is 38 * 2 = 76 bytes.
    const uint32_t w = 38, h = 9; // whole vector blocks and a tail
    const auto yuv = noise(w * h * 2, 40);
    for (uint32_t target : {Bgr8, Rgb8, Bgrx8}) {
        const uint32_t n = target == Bgrx8 ? 4 : 3;
        std::vector<uint8_t> out(w * h * n);
        Desc s(w, h, w * 2, Yuv422, yuv.data());
        Desc d(w, h, w * n, target, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK);
        manifest << "yuv " << w << ' ' << h << ' ' << save(yuv) << ' ' << save(out) << ' '
                 << (target == Rgb8 ? "RGB" : (target == Bgr8 ? "BGR" : "BGRX")) << '\n';
        // Checked at once in the output buffer, because only the BGRX target has this byte.
        if (n == 4) { // the opaque fourth byte
            for (uint32_t i = 0; i < w * h; ++i)
                ASSERT_EQ(out[4 * i + 3], 0xFF);
        }
    }
    expectReferenceAgrees();
}

TEST_F(ZifReference, PackedMonoUnpacksByTheBitStreamLayout)
{
    // Every depth, every start offset inside the group, widths that end inside a group.
    const struct {
        // A group is the smallest run of pixels that ends on a byte boundary: 4 * 10 bits are 5
        // bytes, 2 * 12 are 3 and 4 * 14 are 7. An offset of a full group would just be a later
        // start address, so the loop stops short of it.
        uint32_t format;
        unsigned bits;
        uint32_t group;
    } packedFormats[] = {{Mono10p, 10, 4}, {Mono12p, 12, 2}, {Mono14p, 14, 4}};
    for (const auto& p : packedFormats) {
        for (uint32_t offset = 0; offset < p.group; ++offset) {
            for (uint32_t w : {1u, 7u, 16u, 29u}) {
                const uint32_t h = 3;
                // The bits are rounded up to whole bytes, then two spare bytes are added. For 7
                // pixels of 10 bits at offset 3 that is (100 + 7) / 8 = 13, plus 2 = 15. The noise
                // fills the spare bytes too, so a line start computed without them reads wrong
                // samples.
                const uint32_t stride = uint32_t(((w + offset) * p.bits + 7) / 8) + 2;
                const auto packed = noise(stride * h, w * 10 + offset + p.bits);
                std::vector<uint16_t> out(w * h);
                Desc s(w, h, stride, p.format, packed.data());
                s.set(ZBF_BUFF_PACKED_OFFSET, offset);
                // The target has the depth of the source, so the samples must come out with their
                // values unchanged.
                Desc d(w, h, w * 2, p.bits == 10 ? Mono10 : (p.bits == 12 ? Mono12 : Mono14), out.data());
                ASSERT_EQ(convert(s, d), ZIF_OK) << p.bits << " offset " << offset << " width " << w;
                manifest << "packed " << w << ' ' << h << ' ' << p.bits << ' ' << offset << ' ' << stride
                         << ' ' << save(packed) << ' ' << save(out) << '\n';
            }
        }
    }
    // Packed mono straight into BGR8 agrees with unpacking then narrowing.
    const uint32_t w = 24, h = 4;
    // 24 pixels of 12 bits fill 36 bytes exactly, so no line ends inside a group and w * 3 / 2 is
    // an exact stride.
    const auto packed = noise(w * h * 3 / 2, 99);
    std::vector<uint16_t> unpacked(w * h);
    std::vector<uint8_t> bgr(w * h * 3);
    Desc s(w, h, w * 3 / 2, Mono12p, packed.data());
    Desc u(w, h, w * 2, Mono12, unpacked.data());
    Desc b(w, h, w * 3, Bgr8, bgr.data());
    ASSERT_EQ(convert(s, u), ZIF_OK);
    ASSERT_EQ(convert(s, b), ZIF_OK);
    // Narrowing keeps the top 8 of 12 bits and repeats them in all three channels: 0xABC gives
    // 0xAB, 0xAB, 0xAB. This is compared directly and does not go through the manifest.
    for (uint32_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(bgr[3 * i + c], unpacked[i] >> 4);
    expectReferenceAgrees();
}

TEST_F(ZifReference, ColourConversionsMatchOpenCvAndShiftedReferences)
{
    // 83 pixels a line: two blocks of the widest vector kernels, one of the narrower ones and a tail.
    const uint32_t w = 83, h = 6;
    const auto bgr = noise(w * h * 3, 50);
    const auto bgra = noise(w * h * 4, 51);
    const struct {
        uint32_t srcFormat, srcChannels, dstFormat, dstChannels;
        // The noise has no channel order of its own, so one buffer serves as BGR, as RGB and,
        // through its first w * h bytes, as grey.
        const std::vector<uint8_t>* src;
        const char* code;
    } cases[] = {
        {Bgr8, 3, Bgrx8, 4, &bgr, "COLOR_BGR2BGRA"},    {Bgr8, 3, Rgb8, 3, &bgr, "COLOR_BGR2RGB"},
        {Bgr8, 3, Rgba8, 4, &bgr, "COLOR_BGR2RGBA"},    {Rgb8, 3, Bgrx8, 4, &bgr, "COLOR_RGB2BGRA"},
        {Bgrx8, 4, Rgba8, 4, &bgra, "COLOR_BGRA2RGBA"}, {Bgrx8, 4, Bgr8, 3, &bgra, "COLOR_BGRA2BGR"},
        {Mono8, 1, Bgrx8, 4, &bgr, "COLOR_GRAY2BGRA"},  {Mono8, 1, Rgb8, 3, &bgr, "COLOR_GRAY2RGB"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(w * h * c.dstChannels);
        Desc s(w, h, w * c.srcChannels, c.srcFormat, c.src->data());
        Desc d(w, h, w * c.dstChannels, c.dstFormat, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK) << c.code;
        // Cut to the bytes the conversion reads: a grey case uses 83 * 6 = 498 of the buffer's
        // 1494, and the saved file must match the size its manifest line implies.
        std::vector<uint8_t> input(c.src->begin(), c.src->begin() + w * h * c.srcChannels);
        manifest << "cvt " << w << ' ' << h << ' ' << c.code << ' ' << save(input) << ' ' << c.srcChannels
                 << ' ' << save(out) << ' ' << c.dstChannels << '\n';
    }
    // Wide colour into RGB8 and four channels into RGBa8: the top 8 significant bits of each sample.
    const struct {
        uint32_t srcFormat;
        unsigned bits;
        const char* srcOrder;
        uint32_t dstFormat;
        const char* dstOrder;
    } wide[] = {{Rgb12, 12, "RGB", Rgb8, "RGB"},
                {0xC002261C, 12, "BGR", Rgb8, "RGB"}, // BGR12
                {0xC002263C, 10, "BGR", Rgb8, "RGB"}, // BGR10
                {Bgr16, 16, "BGR", Rgb8, "RGB"},
                {0xC002263F, 14, "RGB", Bgrx8, "BGRA"},  // RGB14, opaque fourth byte from A = max
                {0xC0022625, 12, "RGBA", Rgba8, "RGBA"}, // RGBA12
                {Rgba16, 16, "RGBA", Bgrx8, "BGRA"}};
    for (const auto& c : wide) {
        // The length of the order string is the channel count, so the strings must name every
        // channel, the fourth one included.
        const size_t n = std::string(c.srcOrder).size(), m = std::string(c.dstOrder).size();
        auto samples = noise16(w * h * n, c.bits, c.bits + n);
        if (n == 3 && m == 4) {
            // The checker takes alpha from the source: give it an all-ones alpha plane to compare with.
            std::vector<uint16_t> withAlpha;
            for (size_t i = 0; i < w * h; ++i) {
                withAlpha.insert(withAlpha.end(), samples.begin() + 3 * i, samples.begin() + 3 * i + 3);
                // All ones at the source depth narrow to 0xFF: for 14 bits, 0x3FFF >> 6. That is
                // the opaque byte the conversion has to write.
                withAlpha.push_back(uint16_t((1u << c.bits) - 1));
            }
            std::vector<uint8_t> out(w * h * m);
            // The conversion still reads the three-channel samples; the widened copy exists only
            // for the checker, which is why the "A" is appended to the order in the manifest line.
            Desc s(w, h, w * n * 2, c.srcFormat, samples.data());
            Desc d(w, h, w * m, c.dstFormat, out.data());
            ASSERT_EQ(convert(s, d), ZIF_OK);
            manifest << "narrow " << w << ' ' << h << ' ' << c.bits << ' ' << save(withAlpha) << ' '
                     << c.srcOrder << "A " << save(out) << ' ' << c.dstOrder << '\n';
            // Skips the general path, which would list the source without an alpha plane.
            continue;
        }
        std::vector<uint8_t> out(w * h * m);
        Desc s(w, h, w * n * 2, c.srcFormat, samples.data());
        Desc d(w, h, w * m, c.dstFormat, out.data());
        ASSERT_EQ(convert(s, d), ZIF_OK);
        manifest << "narrow " << w << ' ' << h << ' ' << c.bits << ' ' << save(samples) << ' ' << c.srcOrder
                 << ' ' << save(out) << ' ' << c.dstOrder << '\n';
    }
    expectReferenceAgrees();
}

} // namespace
