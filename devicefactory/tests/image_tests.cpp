// CImage: line lengths, copies, conversions judged by OpenCV and numpy, files judged by libtiff's
// tiffinfo and ImageMagick's compare.
#include "kivo_test_support.h"
#include <KivoApi/CImage.h>

#include "VHLExceptions.h"

#include <SyncRecorder.h>
#include <vh_testing.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <vector>

using namespace Varnholt::KivoApi;
namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// top eight bits of one 32-bit draw.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(gen() >> 24);
    return v;
}

// Samples sit in the low bits of each word: with 10 bits the mask is 0x3FF and the values run from
// 0 to 1023.
std::vector<uint16_t> noise16(size_t n, unsigned bits, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint16_t> v(n);
    for (auto& s : v)
        s = uint16_t(gen() & ((1u << bits) - 1));
    return v;
}

// Samples as a little-endian bit stream, each line starting on a byte and `stride` bytes long.
std::vector<uint8_t> pack(const std::vector<uint16_t>& samples, uint32_t width, uint32_t height,
                          unsigned bits, size_t stride)
{
    // The buffer starts as zeros and only set bits are written, so unused bits at a line's end and
    // any padding stay zero.
    std::vector<uint8_t> out(stride * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (unsigned b = 0; b < bits; ++b)
                if (samples[y * width + x] >> b & 1) {
                    // With 10 bits per sample, bit 0 of pixel 1 is bit 10 of the line, which is
                    // bit 2 of byte 1. Bit 6 of the same pixel is bit 16 and so falls into byte 2.
                    const size_t bit = size_t(x) * bits + b;
                    out[y * stride + bit / 8] |= uint8_t(1u << (bit % 8));
                }
    return out;
}

void writeBytes(const fs::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

void writeImage(const fs::path& path, const IImage& image)
{
    // Whole strides are written, padding included, so the file holds bare pixels only if the
    // image's lines are packed.
    writeBytes(path, image.GetData(), image.GetStride() * image.GetHeight());
}

// Netpbm reference: P5 grey (8 or 16 bits, big-endian) or P6 RGB.
void writePnm(const fs::path& path, uint32_t w, uint32_t h, int channels, int maxval,
              const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << (channels == 1 ? "P5" : "P6") << '\n' << w << ' ' << h << '\n' << maxval << '\n';
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ImageMagick's count of differing pixels.
std::string differingPixels(const fs::path& a, const fs::path& b)
{
    // The metric goes to standard error, hence the redirection, and null: discards the difference
    // picture. An error text from the tool is not "0" either, so it fails the caller's comparison
    // too.
    return kivotest::Capture("compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1");
}

int runChecker(const fs::path& manifest)
{
    // The checker's command is left unquoted so that it may consist of several words, and env lets
    // it begin with variable assignments.
    const std::string cmd = "env " + std::string(IMAGE_CHECKER) + " '" + manifest.string() + "'";
    const int status = std::system(cmd.c_str());
    // The result of system is a wait status, not an exit code. A checker ended by a signal gives
    // -1, which can never pass for its success code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An image whose stride the test chooses freely, also shorter than its line.
class ViewImage : public IImage {
public:
    // The view only borrows the data, which must outlive it, and checks nothing, so a test can
    // describe lines that no real image would have.
    ViewImage(uint32_t w, uint32_t h, KivoPixelFormat f, uint64_t stride, void* data)
        : m_w(w), m_h(h), m_f(f), m_stride(stride), m_data(data)
    {
    }
    bool IsValid() const override { return m_data != nullptr; }
    uint32_t GetWidth() const override { return m_w; }
    uint32_t GetHeight() const override { return m_h; }
    KivoPixelFormat GetPixelFormat() const override { return m_f; }
    void* GetData() override { return m_data; }
    const void* GetData() const override { return m_data; }
    uint64_t GetStride() const override { return m_stride; }
    uint64_t GetByteCount() const override { return m_stride * m_h; }
    void* GetContext() const override { return nullptr; }

private:
    uint32_t m_w, m_h;
    KivoPixelFormat m_f;
    uint64_t m_stride;
    void* m_data;
};

// Only exceptions of type E are caught; others go on to the test framework. If nothing is thrown,
// the returned text differs from any expected message and the function name stays untouched.
template <class E, class F> std::string thrownMessage(F&& f, std::string* function = nullptr)
{
    try {
        f();
    } catch (const E& e) {
        if (function)
            *function = e.GetFunction();
        return e.what();
    }
    return "(nothing thrown)";
}

class ImageFiles : public ::testing::Test {
protected:
    vhtest::ScopedTempDir dir{"kivoimage"};
    fs::path at(const std::string& name) const { return dir.path() / name; }
};

} // namespace

TEST(Image, StridesAndByteCounts)
{
    struct Case {
        uint32_t width, height;
        KivoPixelFormat format;
        uint32_t padding;
        bool callerMemory;
        uint64_t stride, byteCount;
    };
    // Lines round up to whole bytes: 1001 pixels of 10 bits are 10010 bits or 1251.25 bytes, so
    // 1252. Padding comes on top, as in 640 + 16 = 656. Images over the caller's memory report a
    // byte count of 0, since they allocated nothing, and are valid all the same.
    const Case cases[] = {
        {640, 480, Mono10p, 0, false, 800, 384000},
        {3, 1, Mono10p, 0, false, 4, 4}, // 3.75 bytes: the last pixel keeps its upper bits
        {1001, 1, Mono10p, 0, false, 1252, 1252},
        {5, 2, Mono12p, 0, false, 8, 16},
        {7, 2, RGB8, 0, false, 21, 42},
        {4, 3, BGRa8, 0, false, 16, 48},
        {640, 480, Mono8, 16, true, 656, 0},
        {3, 2, Mono10p, 16, true, 20, 0},
    };
    // One mebibyte covers the largest case that uses it, 656 * 480 = 314880 bytes.
    std::vector<uint8_t> memory(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " format " << std::hex << c.format);
        std::unique_ptr<CImage> image =
            c.callerMemory ? std::make_unique<CImage>(c.width, c.height, c.format, c.padding, memory.data())
                           : std::make_unique<CImage>(c.width, c.height, c.format);
        EXPECT_EQ(image->GetStride(), c.stride);
        EXPECT_EQ(image->GetByteCount(), c.byteCount);
        EXPECT_TRUE(image->IsValid());
        EXPECT_EQ(image->GetContext(), nullptr);
        if (c.callerMemory) {
            EXPECT_EQ(image->GetData(), memory.data());
        }
    }
    CImage empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetByteCount(), 0u);
    // With a null pointer from the caller the image has a size but no memory, and that alone makes
    // it invalid.
    EXPECT_FALSE(CImage(4, 4, Mono8, nullptr).IsValid());
}

TEST(Image, ResetKeepsMemoryOfTheSameSizeAndLeavesCallerMemoryAlone)
{
    std::vector<uint8_t> caller(64, 0x5A);
    CImage image(8, 8, Mono8, caller.data());
    // The size is the same 64 bytes as before, but memory of the caller is never taken over by a
    // reset: the image must allocate its own.
    image.Reset(Mono8, 8, 8, 0);
    EXPECT_NE(image.GetData(), caller.data());
    EXPECT_EQ(image.GetByteCount(), 64u);
    // Writing through the image shows that the caller's bytes are no longer behind it; the ones
    // written here are also looked for after the next reset.
    std::memset(image.GetData(), 1, 64);
    EXPECT_EQ(caller, std::vector<uint8_t>(64, 0x5A));

    const void* memory = image.GetData();
    image.Reset(Mono16, 4, 8, 0); // 64 bytes again: the same memory, contents kept
    EXPECT_EQ(image.GetData(), memory);
    EXPECT_EQ(static_cast<const uint8_t*>(image.GetData())[63], 1);
    // Padding counts towards the image's own allocation: 8 + 8 bytes a line times 8 lines are 128,
    // so the 64 bytes cannot be kept.
    image.Reset(Mono8, 8, 8, 8);
    EXPECT_EQ(image.GetStride(), 16u);
    EXPECT_EQ(image.GetByteCount(), 128u);

    // An unknown format throws from the table with the new size already stored.
    EXPECT_THROW(image.Reset(static_cast<KivoPixelFormat>(0x12345678), 3, 3, 0),
                 Varnholt::InvalidParameterException);
    EXPECT_EQ(image.GetWidth(), 3u);
}

// Sizes past 64 bits would wrap to a small allocation that the image then claims to be far larger.
TEST(Image, SizesThatDoNotFitInMemoryAreRefused)
{
    // The line is 2^32 + 2^16 bytes long, and times the height that makes 2^64 + 65536. Cut to 64
    // bits, the request would be for a mere 65536 bytes.
    EXPECT_THROW(CImage(2147516416u, 4294901761u, Mono16), Varnholt::InvalidParameterException);
    CImage image(4, 4, Mono8);
    struct Case {
        KivoPixelFormat format;
        uint32_t width, height;
        uint64_t padding;
    };
    // Each case wraps at another step. The first has a stride of 2^63 + 1, which doubled leaves 2;
    // the second adds 2^64 - 1 to a line of 4 and leaves 3; the third leaves 65536 before any
    // padding is added.
    const Case cases[] = {
        {Mono8, 1, 2, uint64_t{1} << 63},      // height times stride
        {Mono16, 2, 1, ~uint64_t{0}},          // line plus padding
        {Mono16, 2147516416u, 4294901761u, 0}, // height times line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " padding " << c.padding);
        EXPECT_THROW(image.Reset(c.format, c.width, c.height, c.padding),
                     Varnholt::InvalidParameterException);
        // Left without memory rather than with a size its memory does not have.
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetByteCount(), 0u);
        // A refused reset does not spoil the image: the next valid one gives it memory again, and
        // every case starts from the same 4x4 state.
        image.Reset(Mono8, 4, 4, 0);
        EXPECT_EQ(image.GetByteCount(), 16u);
    }
}

TEST(Image, DeepCopyOfAPaddedSourceIsPackedWithIdenticalPixels)
{
    for (KivoPixelFormat format : {Mono8, Mono10p, RGB8}) {
        SCOPED_TRACE(::testing::Message() << std::hex << format);
        const uint32_t w = 13, h = 7, padding = 5;
        const uint64_t line = CImage::PackedLine(w, format);
        auto source = noise((line + padding) * h, 3);
        CImage view(w, h, format, padding, source.data());
        CImage copy(view);
        EXPECT_EQ(copy.GetStride(), line);
        EXPECT_EQ(copy.GetByteCount(), line * h);
        EXPECT_NE(copy.GetData(), source.data());
        // Lines are compared as whole bytes, so the six unused bits after the last Mono10p pixel
        // must be copied as well.
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(copy.GetData()) + y * line,
                                  source.data() + y * (line + padding), line),
                      0)
                << "line " << y;
    }
}

TEST(Image, DeepCopyRefusesAStrideShorterThanTheLineAndCopiesFromItself)
{
    std::vector<uint8_t> bytes(64);
    // A Mono8 line of 10 pixels needs 10 bytes, one more than this stride, so reading full lines
    // would run into the next line and, at the end, past the image.
    ViewImage shortLines(10, 4, Mono8, 9, bytes.data());
    CImage image;
    EXPECT_THROW(image.DeepCopy(shortLines), Varnholt::RuntimeException);
    EXPECT_FALSE(image.IsValid());

    // From itself, and from its lower half as a padded view of its own memory.
    auto pixels = noise(8 * 6, 9);
    CImage own(8, 6, Mono8);
    std::memcpy(own.GetData(), pixels.data(), pixels.size());
    own.DeepCopy(own);
    EXPECT_EQ(std::memcmp(own.GetData(), pixels.data(), pixels.size()), 0);
    own.DeepCopy(4, 3, Mono8, 4, static_cast<const uint8_t*>(own.GetData()) + 24);
    EXPECT_EQ(own.GetByteCount(), 12u);
    const auto* copied = static_cast<const uint8_t*>(own.GetData());
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(copied + 4 * y, pixels.data() + 24 + 8 * y, 4), 0) << "line " << y;
}

TEST_F(ImageFiles, ConversionsAgreeWithOpenCvAndNumpy)
{
    // Each conversion adds a line naming the operation, the size and the files of input and
    // result. The checker runs once at the end over all of them.
    std::ofstream manifest(at("manifest"));
    CImage image; // one image for every conversion: its descriptions are reused
    const uint32_t w = 64, h = 48;

    // BayerRG8 to BGRa8.
    auto rg8 = noise(w * h, 1);
    image.Convert(CImage(w, h, BayerRG8, rg8.data()), BGRa8, PixelFormatConversionAlgorithm::Default);
    ASSERT_EQ(image.GetStride(), 4u * w);
    writeBytes(at("rg8.raw"), rg8.data(), rg8.size());
    writeImage(at("rg8_bgra.raw"), image);
    manifest << "bayer " << w << ' ' << h << " RG 8 rg8.raw rg8_bgra.raw 4\n";

    // BayerGR10p after it on the same image: the arrangement must follow the new source.
    const auto gr10 = noise16(size_t(w) * h, 10, 2);
    // 64 pixels of 10 bits fill exactly 80 bytes, so the division loses nothing.
    auto gr10p = pack(gr10, w, h, 10, w * 10 / 8);
    image.Convert(CImage(w, h, BayerGR10p, gr10p.data()), BGRa8, PixelFormatConversionAlgorithm::Default);
    // The checker gets the samples unpacked, two bytes each, so its reference does not depend on
    // the packed layout that the conversion has to read.
    writeBytes(at("gr10.raw"), gr10.data(), gr10.size() * 2);
    writeImage(at("gr10_bgra.raw"), image);
    manifest << "bayer " << w << ' ' << h << " GR 10 gr10.raw gr10_bgra.raw 4\n";

    // Mono12p to Mono16 (an odd width: the last pixel's bits end mid-byte), lines padded by 3 bytes;
    // widening repeats the top bits.
    const uint32_t mw = 31;
    // 31 pixels of 12 bits are 46.5 bytes, rounded up to 47, and the padding makes the stride 50.
    // The manifest carries this stride so that the checker can find each line.
    const size_t mstride = CImage::PackedLine(mw, Mono12p) + 3;
    auto mono12p = pack(noise16(size_t(mw) * h, 12, 4), mw, h, 12, mstride);
    image.Convert(CImage(mw, h, Mono12p, 3, mono12p.data()), Mono16, PixelFormatConversionAlgorithm::Default);
    // The result is packed; the source's three bytes of padding are not carried over.
    EXPECT_EQ(image.GetStride(), 2u * mw);
    writeBytes(at("mono12p.raw"), mono12p.data(), mono12p.size());
    writeImage(at("mono16.raw"), image);
    manifest << "widened " << mw << ' ' << h << " 12 " << mstride << " mono12p.raw mono16.raw\n";

    // RGB8 to BGR8.
    auto rgb = noise(size_t(w) * h * 3, 5);
    image.Convert(CImage(w, h, RGB8, rgb.data()), BGR8, PixelFormatConversionAlgorithm::Default);
    writeBytes(at("rgb.raw"), rgb.data(), rgb.size());
    writeImage(at("bgr.raw"), image);
    manifest << "cvt " << w << ' ' << h << " COLOR_RGB2BGR rgb.raw 3 bgr.raw 3\n";

    // RGB8 to BGRa8, the display's format (an odd width: the vector loop leaves a tail).
    const uint32_t ow = 61;
    auto rgbOdd = noise(size_t(ow) * h * 3, 6);
    image.Convert(CImage(ow, h, RGB8, rgbOdd.data()), BGRa8, PixelFormatConversionAlgorithm::Default);
    writeBytes(at("rgb_odd.raw"), rgbOdd.data(), rgbOdd.size());
    writeImage(at("bgra_odd.raw"), image);
    manifest << "cvt " << ow << ' ' << h << " COLOR_RGB2BGRA rgb_odd.raw 3 bgra_odd.raw 4\n";

    // From itself: RGB8 converted in place into BGR8 (its own memory is freed or rewritten on the way).
    image.DeepCopy(CImage(w, h, RGB8, rgb.data()));
    // Source and result both need 9216 bytes here, so the memory may be kept and overwritten while
    // it is still the source. The image holds a copy, which leaves rgb intact as the checker's
    // input.
    image.Convert(image, BGR8, PixelFormatConversionAlgorithm::Default);
    writeImage(at("bgr_self.raw"), image);
    manifest << "cvt " << w << ' ' << h << " COLOR_RGB2BGR rgb.raw 3 bgr_self.raw 3\n";
    image.DeepCopy(CImage(w, h, BayerRG8, rg8.data()));
    // This time the result is four times the source, 12288 bytes against 3072, so the image needs
    // new memory while the old pixels are still to be read.
    image.Convert(image, BGRa8, PixelFormatConversionAlgorithm::Default);
    writeImage(at("rg8_self.raw"), image);
    manifest << "bayer " << w << ' ' << h << " RG 8 rg8.raw rg8_self.raw 4\n";
    // Closing flushes the stream; the checker is another process and might otherwise read a
    // manifest that is cut short.
    manifest.close();
    EXPECT_EQ(runChecker(at("manifest")), 0);
}

TEST(Image, ConvertFailuresNameTheStepThatFailed)
{
    std::vector<uint8_t> pixels(16);
    CImage source(4, 4, Mono8, pixels.data());
    // Only a default-constructed image holds descriptions.
    CImage sized(4, 4, Mono8);
    std::string function;
    // The formats are equal and the pixels valid, so the missing descriptions are the only cause.
    // Setting the width is the first step to need them and gives the message.
    EXPECT_EQ(thrownMessage<Varnholt::RuntimeException>(
                  [&] { sized.Convert(source, Mono8, PixelFormatConversionAlgorithm::Default); }, &function),
              "Error creating ZBF_BUFF_WIDTH.");
    EXPECT_EQ(function, "Varnholt::KivoApi::CImage::Convert");

    CImage image;
    // This image does hold descriptions, so the steps before the conversion succeed and the
    // conversion itself refuses the target format.
    EXPECT_EQ(thrownMessage<Varnholt::RuntimeException>(
                  [&] { image.Convert(source, YUV422_8, PixelFormatConversionAlgorithm::Default); }),
              "Error while zif_convert");
    // The image keeps the new size and format.
    EXPECT_EQ(image.GetPixelFormat(), YUV422_8);
    // A value that names no format is refused with another exception type than a known format that
    // cannot be converted to.
    EXPECT_THROW(
        image.Convert(source, static_cast<KivoPixelFormat>(7), PixelFormatConversionAlgorithm::Default),
        Varnholt::InvalidParameterException);
}

TEST_F(ImageFiles, SavedFilesMatchTheirReferences)
{
    // With 13 pixels the 8-bit lines are 13 or 39 bytes long, neither a multiple of four, so the
    // BMP files need fill bytes at the end of each row.
    const uint32_t w = 13, h = 5;
    CImage saver;
    struct Case {
        const char* name;
        KivoPixelFormat format;
        int channels, maxval, bytesPerSample;
        KivoFileFormat file;
        const char* photometric; // tiffinfo's line, TIFF only
    };
    const Case cases[] = {
        {"mono8.tif", Mono8, 1, 255, 1, KivoFileFormat::Tiff, "min-is-black"},
        {"rgb8.tif", RGB8, 3, 255, 1, KivoFileFormat::Tiff, "RGB color"},
        {"mono16.tif", Mono16, 1, 65535, 2, KivoFileFormat::Tiff, "min-is-black"},
        {"mono8.bmp", Mono8, 1, 255, 1, KivoFileFormat::Bmp, nullptr},
        {"rgb8.bmp", RGB8, 3, 255, 1, KivoFileFormat::Bmp, nullptr},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t line = size_t(w) * c.channels * c.bytesPerSample;
        const uint32_t padding = 3;
        // The padding is noise as well, so a saver that took it for pixels would produce
        // differences. The seed changes with each case, which keeps one case's file from matching
        // another's reference.
        auto pixels = noise((line + padding) * h, seed++);
        std::vector<uint8_t> reference;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = pixels.data() + y * (line + padding);
            for (size_t i = 0; i < line; i += c.bytesPerSample) {
                if (c.bytesPerSample == 2) { // Netpbm's 16-bit samples are big-endian
                    reference.push_back(row[i + 1]);
                    reference.push_back(row[i]);
                } else {
                    reference.push_back(row[i]);
                }
            }
        }
        // The reference keeps the full name of the file, as in mono8.tif.pgm, because mono8.tif
        // and mono8.bmp would otherwise share one.
        const std::string pnm = std::string(c.name) + (c.channels == 1 ? ".pgm" : ".ppm");
        writePnm(at(pnm), w, h, c.channels, c.maxval, reference);
        // Saved twice: the descriptions are reused. The second replaces the first synced before the
        // rename and the folder after it, so that a power loss cannot leave an empty file.
        saver.Save(CImage(w, h, c.format, padding, pixels.data()), at(c.name).string(), c.file);
        // The recorder is created after the first save, so it sees only the one that replaces an
        // existing file.
        vhtest::SyncRecorder syncs;
        saver.Save(CImage(w, h, c.format, padding, pixels.data()), at(c.name).string(), c.file);
        EXPECT_TRUE(syncs.SyncedInPlace(at(c.name).string())) << syncs.Describe();
        EXPECT_EQ(differingPixels(at(c.name), at(pnm)), "0");
        // The BMP cases carry a null pointer here, since tiffinfo can only read TIFF.
        if (c.photometric) {
            const std::string info = kivotest::Capture("tiffinfo '" + at(c.name).string() + "' 2>&1");
            EXPECT_NE(info.find("Image Width: 13 Image Length: 5"), std::string::npos) << info;
            EXPECT_NE(info.find(std::string("Bits/Sample: ") + (c.bytesPerSample == 2 ? "16" : "8")),
                      std::string::npos)
                << info;
            EXPECT_NE(info.find(c.photometric), std::string::npos) << info;
        }
    }

    // A saved image may be the saver itself.
    auto grey = noise(size_t(w) * h, 30);
    CImage self;
    // The pixels are copied into a default-constructed image because only such an image holds the
    // descriptions that saving needs; one constructed with a size would not do.
    self.DeepCopy(w, h, Mono8, 0, grey.data());
    self.Save(self, at("self.tif").string(), KivoFileFormat::Tiff);
    writePnm(at("self.pgm"), w, h, 1, 255, grey);
    EXPECT_EQ(differingPixels(at("self.tif"), at("self.pgm")), "0");
}

TEST_F(ImageFiles, SaveRefusals)
{
    std::vector<uint8_t> pixels(64);
    CImage saver;
    std::string function;
    EXPECT_EQ(thrownMessage<Varnholt::RuntimeException>(
                  [&] {
                      saver.Save(CImage(4, 4, Mono16, pixels.data()), at("a.bmp").string(),
                                 KivoFileFormat::Bmp);
                  },
                  &function),
              "Error in ZIF_FileWrite");
    EXPECT_EQ(function, "Varnholt::KivoApi::CImage::Save");
    // A refused save must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(at("a.bmp")));
    EXPECT_EQ(thrownMessage<Varnholt::RuntimeException>([&] {
                  saver.Save(CImage(4, 4, Mono8, pixels.data()), at("b").string(),
                             static_cast<KivoFileFormat>(2));
              }),
              "Unsupported file save format");
    EXPECT_FALSE(fs::exists(at("b")));
    // The folder is never created, so the file cannot be opened, and the system's reason is
    // appended to the message. The refusal of Mono16 as BMP above has no such cause and ends
    // without one.
    EXPECT_EQ(thrownMessage<Varnholt::RuntimeException>([&] {
                  saver.Save(CImage(4, 4, Mono8, pixels.data()), (dir.path() / "missing" / "c.tif").string(),
                             KivoFileFormat::Tiff);
              }),
              "Error in ZIF_FileWrite: No such file or directory");
}
