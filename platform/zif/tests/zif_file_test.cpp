// Image files judged by outside tools: libtiff's tiffinfo and ImageMagick's compare against
// reference PGM/PPM files of the same pixels.
#include "zif_test_util.h"

#include <vh_testing.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

using namespace ziftest;
namespace fs = std::filesystem;

namespace {

// Runs the command line through the shell and returns what it writes to standard output. Standard
// error is not captured, so callers append 2>&1 to get a tool's messages too. The exit status is
// dropped, and a pipe that cannot be opened gives an empty string, which no expectation here
// accepts.
std::string capture(const std::string& cmd)
{
    std::string out;
    // The deleter closes the pipe on every return path and waits for the child; unique_ptr does
    // not call it for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// Netpbm reference of the pixels: P5 grey (8 or 16 bits, big-endian) or P6 RGB.
void writePnm(const fs::path& path, uint32_t w, uint32_t h, int channels, int maxval,
              const std::vector<uint8_t>& bytes)
{
    // The samples are written as given, so for a maxval above 255 the caller must already have put
    // the high byte of each one first.
    std::ofstream out(path, std::ios::binary);
    out << (channels == 1 ? "P5" : "P6") << '\n' << w << ' ' << h << '\n' << maxval << '\n';
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ImageMagick's count of differing pixels; 0 when the images are identical.
std::string differingPixels(const fs::path& a, const fs::path& b)
{
    // The metric goes to standard error, hence the redirection; null: discards the difference
    // image. If compare cannot read a file, its message lands in the same string and the test
    // against "0" fails with that text.
    return capture("compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1");
}

class ZifFile : public ::testing::Test {
protected:
    vhtest::ScopedTempDir dir{"ziffile"};
    fs::path at(const std::string& name) const { return dir.path() / name; }
};

TEST_F(ZifFile, TiffGrey8Grey16AndRgbMatchTheirReferences)
{
    const uint32_t w = 13, h = 5;
    // Mono8 as 8-bit grey.
    const auto grey = noise(w * h, 1);
    // ASSERT on each write stops the test before the outside tools are pointed at a file that does
    // not exist.
    Desc g(w, h, w, Mono8, grey.data());
    ASSERT_EQ(ZIF_FileWrite(g.get(), at("grey8.tif").c_str(), ZIF_FILE_TIFF), ZIF_OK);
    writePnm(at("grey8.pgm"), w, h, 1, 255, grey);
    EXPECT_EQ(differingPixels(at("grey8.tif"), at("grey8.pgm")), "0");
    const std::string info8 = capture("tiffinfo '" + at("grey8.tif").string() + "' 2>&1");
    // Equal pixels alone do not settle how the samples are stored, so the tags are read back as
    // well.
    EXPECT_NE(info8.find("Bits/Sample: 8"), std::string::npos) << info8;
    EXPECT_NE(info8.find("min-is-black"), std::string::npos) << info8;

    // Mono12p (with a start offset) as 16-bit grey, values unchanged.
    const uint32_t stride = ((w + 1) * 12 + 7) / 8;
    // The stride counts w + 1 pixels to leave room for the one skipped by the start offset: 14 *
    // 12 = 168 bits, exactly 21 bytes a line.
    const auto packed = noise(stride * h, 2);
    Desc p(w, h, stride, Mono12p, packed.data());
    p.set(ZBF_BUFF_PACKED_OFFSET, 1);
    ASSERT_EQ(ZIF_FileWrite(p.get(), at("grey16.tif").c_str(), ZIF_FILE_TIFF), ZIF_OK);
    // The expected values come from the library's own unpacking, which
    // PackedMonoUnpacksByTheBitStreamLayout checks against an outside reference. What is left to
    // judge here is the file writer.
    std::vector<uint16_t> unpacked(w * h);
    Desc u(w, h, w * 2, Mono12, unpacked.data());
    ASSERT_EQ(convert(p, u), ZIF_OK);
    std::vector<uint8_t> bigEndian;
    // PGM stores 16-bit samples high byte first: 0x0ABC becomes 0x0A, 0xBC.
    for (uint16_t v : unpacked) {
        bigEndian.push_back(uint8_t(v >> 8));
        bigEndian.push_back(uint8_t(v));
    }
    // The maxval is 65535 although the samples have 12 bits. With 4095 the reference would be
    // scaled up to full range on reading and no longer match values stored unchanged.
    writePnm(at("grey16.pgm"), w, h, 1, 65535, bigEndian);
    EXPECT_EQ(differingPixels(at("grey16.tif"), at("grey16.pgm")), "0");
    const std::string info16 = capture("tiffinfo '" + at("grey16.tif").string() + "' 2>&1");
    EXPECT_NE(info16.find("Bits/Sample: 16"), std::string::npos) << info16;

    // BGR8 as 8-bit RGB.
    const auto bgr = noise(w * h * 3, 3);
    Desc c(w, h, w * 3, Bgr8, bgr.data());
    ASSERT_EQ(ZIF_FileWrite(c.get(), at("rgb.tif").c_str(), ZIF_FILE_TIFF), ZIF_OK);
    std::vector<uint8_t> rgb(bgr.size());
    for (size_t i = 0; i < w * h; ++i) {
        rgb[3 * i] = bgr[3 * i + 2];
        rgb[3 * i + 1] = bgr[3 * i + 1];
        rgb[3 * i + 2] = bgr[3 * i];
    }
    writePnm(at("rgb.ppm"), w, h, 3, 255, rgb);
    EXPECT_EQ(differingPixels(at("rgb.tif"), at("rgb.ppm")), "0");
    const std::string infoRgb = capture("tiffinfo '" + at("rgb.tif").string() + "' 2>&1");
    EXPECT_NE(infoRgb.find("Samples/Pixel: 3"), std::string::npos) << infoRgb;
    EXPECT_NE(infoRgb.find("RGB color"), std::string::npos) << infoRgb;
}

// Images of more than one write: several strips (the last one short) and runs of BMP lines, from
// memory whose lines lie back to back and from padded lines.
TEST_F(ZifFile, LargeImagesInSeveralStripsAndChunks)
{
    // A grey line is 1500 bytes and 699 of them make 1,048,500, the most whole lines that fit in 1
    // MiB (1,048,576). RGB lines of 4500 bytes reach the same size at 233. The last strip has 101
    // lines in both: 800 - 699, and 800 - 3 * 233.
    const uint32_t w = 1500, h = 800;
    // The lines of an image `bytes` a line wide, four bytes of padding after each.
    auto padded = [&](const std::vector<uint8_t>& image, uint32_t bytes) {
        // The filler stays only in the four bytes after each line, so a writer that took padding
        // for pixels would differ from the reference.
        std::vector<uint8_t> out(size_t(bytes + 4) * h, 0xEE);
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(image.begin() + ptrdiff_t(y) * bytes, bytes,
                        out.begin() + ptrdiff_t(y) * (bytes + 4));
        return out;
    };
    const auto grey = noise(size_t(w) * h, 6);
    const auto paddedGrey = padded(grey, w);
    writePnm(at("grey.pgm"), w, h, 1, 255, grey);
    const auto rgb = noise(size_t(w) * h * 3, 7);
    const auto paddedRgb = padded(rgb, w * 3);
    writePnm(at("rgb.ppm"), w, h, 3, 255, rgb);

    // The table holds raw pointers into the vectors above, which must outlive the loop. Padded
    // rows expect the same strip height as tight ones because strips are sized by pixel bytes, not
    // by the stride.
    const struct {
        const char* name;
        uint32_t format;
        uint64_t stride;
        const uint8_t* data;
        const char* reference;
        const char* rowsPerStrip;
    } cases[] = {
        {"grey.tif", Mono8, w, grey.data(), "grey.pgm", "Rows/Strip: 699"},
        {"padded.tif", Mono8, w + 4, paddedGrey.data(), "grey.pgm", "Rows/Strip: 699"},
        {"rgb.tif", Rgb8, w * 3, rgb.data(), "rgb.ppm", "Rows/Strip: 233"},
        {"padded-rgb.tif", Rgb8, w * 3 + 4, paddedRgb.data(), "rgb.ppm", "Rows/Strip: 233"},
        {"grey.bmp", Mono8, w, grey.data(), "grey.pgm", nullptr},
        {"padded.bmp", Mono8, w + 4, paddedGrey.data(), "grey.pgm", nullptr},
        {"rgb.bmp", Rgb8, w * 3, rgb.data(), "rgb.ppm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desc d(w, h, c.stride, c.format, c.data);
        // A null rowsPerStrip marks the BMP cases, which have no strips to look up.
        const uint32_t code = c.rowsPerStrip ? ZIF_FILE_TIFF : ZIF_FILE_BMP;
        ASSERT_EQ(ZIF_FileWrite(d.get(), at(c.name).c_str(), code), ZIF_OK);
        EXPECT_EQ(differingPixels(at(c.name), at(c.reference)), "0");
        if (c.rowsPerStrip) {
            const std::string info = capture("tiffinfo '" + at(c.name).string() + "' 2>&1");
            EXPECT_NE(info.find(c.rowsPerStrip), std::string::npos) << info;
        }
    }
    // Both TIFF forms of the grey image are the same image to libtiff's own comparison.
    EXPECT_EQ(capture("tiffcmp '" + at("grey.tif").string() + "' '" + at("padded.tif").string() +
                      "' 2>&1; echo $?"),
              "0\n");
}

TEST_F(ZifFile, BmpGreyPaletteAndColourWithPaddedLines)
{
    const uint32_t w = 7, h = 4; // 7 and 21 bytes per line: both need padding to 4 bytes
    const auto grey = noise(w * h, 4);
    Desc g(w, h, w, BayerRG8, grey.data()); // a mosaic is written as its raw grey samples
    ASSERT_EQ(ZIF_FileWrite(g.get(), at("grey.bmp").c_str(), ZIF_FILE_BMP), ZIF_OK);
    writePnm(at("grey.pgm"), w, h, 1, 255, grey);
    EXPECT_EQ(differingPixels(at("grey.bmp"), at("grey.pgm")), "0");
    // Only the first character is compared, so whatever follows the depth does not matter; a depth
    // of 16 would start with 1.
    EXPECT_EQ(capture("identify -format '%[bit-depth] %[colors]' '" + at("grey.bmp").string() + "' 2>&1")
                  .substr(0, 1),
              "8");

    const auto rgb = noise(w * h * 3, 5);
    std::vector<uint8_t> rgba;
    // Building RGBA from the RGB noise lets the same rgb vector serve as the reference, with no
    // conversion in between.
    for (size_t i = 0; i < w * h; ++i) {
        rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
        rgba.push_back(0xFF);
    }
    Desc c(w, h, w * 4, Rgba8, rgba.data()); // alpha all opaque: RGB holds it without loss
    ASSERT_EQ(ZIF_FileWrite(c.get(), at("colour.bmp").c_str(), ZIF_FILE_BMP), ZIF_OK);
    writePnm(at("colour.ppm"), w, h, 3, 255, rgb);
    EXPECT_EQ(differingPixels(at("colour.bmp"), at("colour.ppm")), "0");
}

TEST_F(ZifFile, RefusalsLeaveNoFileAndKeepAnEarlierOne)
{
    const uint32_t w = 4, h = 2;
    // Eight bytes a pixel cover the largest case, Rgb16 at 24 bytes a line. The fill also makes
    // the alpha 0x10, not opaque, which is why Rgba8 is refused here but accepted in the BMP test
    // above.
    std::vector<uint8_t> pixels(w * h * 8, 0x10);
    const fs::path existing = at("keep.tif");
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is on disk
        // before the first refused write.
        std::ofstream(existing) << "earlier contents";
    }
    const struct {
        const char* what;
        uint32_t format;
        uint32_t stride;
        uint32_t code;
        int32_t expected;
    } cases[] = {
        {"YUV has no lossless form", Yuv422, 8, ZIF_FILE_TIFF, ZIF_ERR_NOT_LOSSLESS},
        {"alpha would be lost", Rgba8, 16, ZIF_FILE_TIFF, ZIF_ERR_NOT_LOSSLESS},
        {"16-bit colour", Rgb16, 24, ZIF_FILE_TIFF, ZIF_ERR_NOT_LOSSLESS},
        {"BMP holds no 16-bit grey", Mono16, 8, ZIF_FILE_BMP, ZIF_ERR_NOT_LOSSLESS},
        {"unknown file code", Mono8, 4, 4, ZIF_ERR_FILE_FORMAT},
    };
    for (const auto& c : cases) {
        Desc d(w, h, c.stride, c.format, pixels.data());
        // Every case aims at the same existing file, and EXPECT lets the rest run after a failure,
        // so the check of its contents below covers them all.
        EXPECT_EQ(ZIF_FileWrite(d.get(), existing.c_str(), c.code), c.expected) << c.what;
    }
    // From here each call has a single fault: a valid image with a bad path, or a good path with a
    // null handle.
    Desc ok(w, h, w, Mono8, pixels.data());
    EXPECT_EQ(ZIF_FileWrite(ok.get(), "", ZIF_FILE_TIFF), ZIF_ERR_PATH);
    EXPECT_EQ(ZIF_FileWrite(ok.get(), nullptr, ZIF_FILE_TIFF), ZIF_ERR_PATH);
    EXPECT_EQ(ZIF_FileWrite(nullptr, existing.c_str(), ZIF_FILE_TIFF), ZIF_ERR_INVALID_HANDLE);
    EXPECT_EQ(ZIF_FileWrite(ok.get(), at("missing/dir/x.tif").c_str(), ZIF_FILE_TIFF), ZIF_ERR_IO);

    std::ifstream in(existing);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "earlier contents");
    // Only keep.tif may be in the directory; a leftover under any other name raises the count.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";

    // A successful write replaces the earlier file whole.
    ASSERT_EQ(ZIF_FileWrite(ok.get(), existing.c_str(), ZIF_FILE_TIFF), ZIF_OK);
    EXPECT_NE(capture("tiffinfo '" + existing.string() + "' 2>&1").find("Image Width: 4"), std::string::npos);
}

} // namespace
