// The image converter: the descriptions the conversion library receives (read back with
// ZBF_BufferDescribe), demosaiced images judged by OpenCV's cvtColor, alpha planes judged by numpy,
// and the failures it raises.
#include "ImageConverter.h"
#include "PixelFormatHelpers.h"

#include "PixelFormat.h"
#include "VHLExceptions.h"
#include "vh_testing.h"

#include <KivoApi/CImage.h>

#include <zbf.h>
#include <zif.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// What the last conversions were given, in call order.
struct Described {
    // Descriptions are copied, but their address fields still point into the images, so compare
    // them while those images live.
    ZBF_DESCRIPTION source;
    ZBF_DESCRIPTION destination;
};
// Shared by the ZIF_Convert below and the tests. It lasts for the whole process, so SetUp empties
// it before each test.
std::vector<Described>& Calls()
{
    static std::vector<Described> calls;
    return calls;
}

} // namespace

// Stands in front of the conversion library's own: records both descriptions, then converts.
extern "C" int32_t ZIF_Convert(ZBF_HANDLE source, ZBF_HANDLE destination)
{
    Described d{};
    ZBF_BufferDescribe(source, &d.source);
    ZBF_BufferDescribe(destination, &d.destination);
    // Recorded before the real call, so a conversion that fails is listed too.
    Calls().push_back(d);
    using Convert = int32_t (*)(ZBF_HANDLE, ZBF_HANDLE);
    // RTLD_NEXT finds the definition after this one in the search order; calling ZIF_Convert by
    // name would only come back here. The lookup is done once and kept.
    static const auto real = reinterpret_cast<Convert>(dlsym(RTLD_NEXT, "ZIF_Convert"));
    return real(source, destination);
}

namespace {

class ImageConverterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to write to.
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        Calls().clear();
    }
    void Write(const std::string& name, const void* data, size_t size)
    {
        std::ofstream out(dir.path() / name, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    void WriteImage(const std::string& name, const IImage& image)
    {
        Write(name, image.GetData(), image.GetByteCount());
    }
    // Runs the checker over the manifest's lines; its exit status.
    int Check(const std::vector<std::string>& lines)
    {
        std::ofstream manifest(dir.path() / "manifest.txt");
        for (const auto& line : lines)
            manifest << line << "\n";
        // Closed before the checker starts, so that the buffered lines are in the file when the
        // other process reads it.
        manifest.close();
        // The manifest's path is quoted in case it holds spaces. Lines name their files without a
        // folder, since all of them lie beside the manifest.
        const std::string cmd =
            std::string(PIPELINE_CHECKER) + " '" + (dir.path() / "manifest.txt").string() + "'";
        const int status = std::system(cmd.c_str());
        // A checker that was killed or could not be run gives -1, which fails the comparison with
        // 0 like any other bad result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Of(uint32_t w, uint32_t h) { return std::to_string(w) + " " + std::to_string(h); }

    vhtest::ScopedTempDir dir{"converter"};
    // A fixed seed, started afresh for each test, so a failure can be repeated with the same
    // samples.
    std::mt19937 random{27};
};

// Samples lie in the low bits of 16-bit words, from 0 to 2^bits - 1, so 12 bits give 0 to 4095.
// The width counts samples, not pixels: a four-channel image passes w * 4.
std::vector<uint16_t> Mosaic(std::mt19937& random, uint32_t w, uint32_t h, unsigned bits)
{
    std::uniform_int_distribution<int> sample(0, (1 << bits) - 1);
    std::vector<uint16_t> m(size_t(w) * h);
    for (auto& v : m)
        v = static_cast<uint16_t>(sample(random));
    return m;
}

// 12-bit samples as a little-endian bit stream: two samples in three bytes.
std::vector<uint8_t> Pack12(const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> out;
    // For a = 0xABC and b = 0x123 the bytes are BC, 3A, 12: the middle one takes a's high nibble
    // below and b's low nibble above. Samples are taken in pairs, so their number must be even.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const uint16_t a = samples[i], b = samples[i + 1];
        out.push_back(static_cast<uint8_t>(a & 0xFF));
        out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0xF) << 4)));
        out.push_back(static_cast<uint8_t>(b >> 4));
    }
    return out;
}

// Descriptions carry bus formats where images carry pixel formats, so the expected values are
// translated before they are compared.
uint32_t Bus(uint32_t pfnc)
{
    return Varnholt::CPixelFormat::To_ZNX_BusFormat(pfnc);
}

} // namespace

TEST_F(ImageConverterTest, ABayerGB12SourceIsDescribedWithItsArrangementAndMatchesOpenCV)
{
    constexpr uint32_t w = 64, h = 48;
    std::vector<uint16_t> mosaic = Mosaic(random, w, h, 12);
    CImage source(w, h, BayerGB12, mosaic.data());
    // Left empty: the conversion gives it its size, format and memory.
    CImage out;
    CImageConverter converter;
    converter.SetTargetPixelFormat(BGR8);
    converter.Convert(out, source);

    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(Calls().size(), 1u);
    const ZBF_DESCRIPTION& s = Calls()[0].source;
    EXPECT_EQ(s.bayerArrangement, 0x30Au);
    EXPECT_EQ(s.bayerMethod, 0x109u);
    EXPECT_EQ(s.format, Bus(BayerGB12));
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    // Strides are in bytes: 64 samples of two bytes make 128 here, and 64 BGR pixels make 192 in
    // the destination.
    EXPECT_EQ(s.stride, w * 2);
    // The library reads the source's own memory, with no copy in between.
    EXPECT_EQ(s.address, source.GetData());
    const ZBF_DESCRIPTION& d = Calls()[0].destination;
    EXPECT_EQ(d.format, Bus(BGR8));
    EXPECT_EQ(d.stride, w * 3);
    EXPECT_EQ(d.address, out.GetData());
    EXPECT_EQ(out.GetPixelFormat(), BGR8);

    Write("gb12.raw", mosaic.data(), mosaic.size() * 2);
    WriteImage("gb12.bgr", out);
    EXPECT_EQ(Check({"bayer " + Of(w, h) + " GB 12 gb12.raw gb12.bgr 3"}), 0);
}

TEST_F(ImageConverterTest, APaddedSourceIsDescribedWithItsStrideAndTheDestinationPacked)
{
    constexpr uint32_t w = 40, h = 30, padding = 24;
    std::vector<uint16_t> samples = Mosaic(random, w, h, 8);
    std::vector<uint8_t> packed(samples.begin(), samples.end());
    // Each line is 40 samples and 24 bytes of 0xEE, 64 in all. Padding read as pixels would shift
    // the image and fail the check.
    std::vector<uint8_t> padded(size_t(w + padding) * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(packed.begin() + y * w, w, padded.begin() + y * (w + padding));
    CImage source(w, h, BayerRG8, padding, padded.data());
    ASSERT_EQ(source.GetStride(), w + padding);
    CImage out;
    CImageConverter converter;
    converter.SetTargetPixelFormat(BGR8);
    converter.Convert(out, source);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].source.stride, w + padding);
    EXPECT_EQ(Calls()[0].destination.stride, w * 3);
    EXPECT_EQ(out.GetStride(), w * 3);
    // The checker gets the samples without padding, so the result must match what a packed source
    // would give.
    Write("rg8.raw", packed.data(), packed.size());
    WriteImage("rg8.bgr", out);
    EXPECT_EQ(Check({"bayer " + Of(w, h) + " RG 8 rg8.raw rg8.bgr 3"}), 0);
}

TEST_F(ImageConverterTest, EachMosaicGetsItsOwnArrangementPackedOnesToo)
{
    constexpr uint32_t w = 32, h = 16;
    // One converter serves all three sources, so an arrangement left over from an earlier image
    // would show up in the next description.
    CImageConverter converter;
    converter.SetTargetPixelFormat(BGR8);

    std::vector<uint16_t> rg = Mosaic(random, w, h, 8);
    std::vector<uint8_t> rgBytes(rg.begin(), rg.end());
    CImage first(w, h, BayerRG8, rgBytes.data());
    CImage firstOut;
    converter.Convert(firstOut, first);

    std::vector<uint16_t> gr = Mosaic(random, w, h, 12);
    std::vector<uint8_t> grPacked = Pack12(gr);
    CImage second(w, h, BayerGR12p, grPacked.data());
    CImage secondOut;
    converter.Convert(secondOut, second);

    // A Mono12 source after them: not a mosaic, so nothing is demosaiced.
    std::vector<uint16_t> mono = Mosaic(random, w, h, 12);
    CImage third(w, h, Mono12, mono.data());
    CImage thirdOut;
    converter.SetTargetPixelFormat(Mono8);
    converter.Convert(thirdOut, third);

    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0].source.bayerArrangement, 0x10Au);
    EXPECT_EQ(Calls()[1].source.bayerArrangement, 0x20Au);
    EXPECT_EQ(Calls()[1].source.bayerMethod, 0x109u);
    EXPECT_EQ(Calls()[1].source.format, Bus(BayerGR12p));
    // Two samples share three bytes, so 32 samples take 48.
    EXPECT_EQ(Calls()[1].source.stride, w * 12 / 8);
    EXPECT_EQ(Calls()[2].source.format, Bus(Mono12));
    // Going from 12 to 8 bits keeps the upper eight: 4095 becomes 255 and 15 becomes 0.
    for (size_t i = 0; i < mono.size(); ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(thirdOut.GetData())[i], mono[i] >> 4) << i;

    Write("rg.raw", rgBytes.data(), rgBytes.size());
    WriteImage("rg.bgr", firstOut);
    // The unpacked samples, although the converter was given the packed ones: a match covers the
    // unpacking as well.
    Write("gr.raw", gr.data(), gr.size() * 2);
    WriteImage("gr.bgr", secondOut);
    EXPECT_EQ(Check({"bayer " + Of(w, h) + " RG 8 rg.raw rg.bgr 3",
                     "bayer " + Of(w, h) + " GR 12 gr.raw gr.bgr 3"}),
              0);
}

TEST_F(ImageConverterTest, AlphaPlanesBecomeGreyImages)
{
    constexpr uint32_t w = 16, h = 8;
    std::vector<uint16_t> rgba12 = Mosaic(random, w * 4, h, 12);
    // Index 3 is the fourth channel of the first pixel. Its 12-bit maximum must come out as the
    // 8-bit maximum, in the output's alpha byte too.
    rgba12[3] = 4095; // the first pixel's alpha: 255 in all four bytes
    CImage source12(w, h, RGBa12, rgba12.data());
    CImage out12;
    CImageConverter::ConvertAlphaToBgra8(out12, source12);
    EXPECT_EQ(out12.GetPixelFormat(), BGRa8);
    const auto* first = static_cast<const uint8_t*>(out12.GetData());
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(4, 255));

    // A BGRa8 source with padded lines.
    constexpr uint32_t padding = 12;
    std::vector<uint8_t> bgra(size_t(w * 4 + padding) * h);
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x) {
            // Lines start 16 * 4 + 12 = 76 bytes apart. Only the 64 pixel bytes are random and go
            // into packed; the padding stays zero.
            bgra[y * (w * 4 + padding) + x] = static_cast<uint8_t>(random());
            packed.push_back(bgra[y * (w * 4 + padding) + x]);
        }
    CImage source8(w, h, BGRa8, padding, bgra.data());
    CImage out8;
    CImageConverter::ConvertAlphaToBgra8(out8, source8);

    Write("a12.raw", rgba12.data(), rgba12.size() * 2);
    WriteImage("a12.out", out12);
    Write("a8.raw", packed.data(), packed.size());
    WriteImage("a8.out", out8);
    EXPECT_EQ(Check({"alpha " + Of(w, h) + " 4 a12.raw a12.out", "alpha " + Of(w, h) + " -1 a8.raw a8.out"}),
              0);

    // Three channels only, which must be refused with an exception. It comes last because it
    // reuses out8, whose content is already written and checked.
    std::vector<uint8_t> rgb(w * h * 3);
    CImage noAlpha(w, h, RGB8, rgb.data());
    try {
        CImageConverter::ConvertAlphaToBgra8(out8, noAlpha);
        ADD_FAILURE() << "an RGB8 source has no alpha";
    } catch (const Varnholt::NotSupportedException& e) {
        EXPECT_NE(std::string(e.what()).find("The input image's format does not contain four channel"),
                  std::string::npos);
    }
}

TEST_F(ImageConverterTest, AFailingConversionRaisesItsStatusAndTheConverterGoesOn)
{
    constexpr uint32_t w = 8, h = 4;
    std::vector<uint8_t> mono(w * h, 7);
    CImage source(w, h, Mono8, mono.data());
    CImage out;
    CImageConverter converter;
    converter.SetTargetPixelFormat(YUV422_8); // no conversion writes YUV
    try {
        converter.Convert(out, source);
        ADD_FAILURE() << "YUV is no destination";
    } catch (const Varnholt::RuntimeException& e) {
        // The library's status number is part of the message, so the cause can be read from the
        // exception.
        EXPECT_NE(std::string(e.what()).find("Error calling " + std::to_string(ZIF_ERR_UNSUPPORTED)),
                  std::string::npos)
            << e.what();
    }
    // The same converter, source and output again: a failed conversion must leave all three
    // usable.
    converter.SetTargetPixelFormat(Mono16);
    converter.Convert(out, source);
    // Widening repeats the byte in both halves, 7 * 257 = 0x0707, so that 255 would reach the full
    // 65535.
    EXPECT_EQ(static_cast<const uint16_t*>(out.GetData())[0], 0x0707);
}
