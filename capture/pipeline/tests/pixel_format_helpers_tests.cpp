// The pixel-format helpers: component colours, read-out labels and values, the Qt formats and the
// unpacked forms, each value text checked against what QImage::pixel reads from the same bytes.
#include "PixelFormatHelpers.h"

#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Checks the pixel-format helpers against tables of written-out expectations. Bytes and Words
// build a Pixel from samples in memory order, and Refusal turns an expected exception into text
// that Contains can search. The tests share no state, so they can run in any order. For the
// formats Qt also knows, QImage reads the same bytes as a second opinion, so the channel order of
// the value text rests on more than literals.
Pixel Bytes(std::vector<uint8_t> bytes)
{
    Pixel p;
    // Only the components given are set: {10, 20, 30} fills indexes 0 to 2 and leaves the rest as
    // the constructor made them.
    for (size_t i = 0; i < bytes.size(); ++i)
        p.SetByte(static_cast<int>(i), bytes[i]);
    return p;
}

// Serves the formats whose components are wider than a byte. Packed formats use it too, with the
// value already unpacked: the BayerRG12p row passes 4095 as one word and expects 0xFFF.
Pixel Words(std::vector<uint16_t> words)
{
    Pixel p;
    for (size_t i = 0; i < words.size(); ++i)
        p.SetWord(static_cast<int>(i), words[i]);
    return p;
}

// Runs the call and returns the what() text of an exception of class E. A call that returns
// normally gives "no exception", which contains none of the messages searched for, so the check
// around it fails.
template <class E> std::string Refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong class: ") + e.what();
    }
    return "no exception";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// For Mono and Bayer formats the index may run past the component count, as Mono12p with 7 and
// BayerGR12p with 5 show. RGB8 and YUV422_8 refuse 3, the first index after their last component.
// Alpha sits at index 3 in RGBa14 but at index 0 in xRGB8.
TEST(PixelFormatHelpers, ComponentColoursAndNames)
{
    struct Case {
        PixelFormat format;
        int index;
        const char* name;
        Qt::GlobalColor color;
    };
    const std::vector<Case> cases = {
        {Mono8, 3, "Luminance", Qt::darkGray},
        {Mono12p, 7, "Luminance", Qt::darkGray},
        {BayerGB8, 2, "Blue", Qt::blue},
        {BayerGB8, 0, "Green", Qt::green},
        {BayerGR12p, 0, "Green", Qt::green},
        {BayerGR12p, 5, "Red", Qt::red},
        {BayerRG16, 0, "Red", Qt::red},
        {BayerBG10, 1, "Green", Qt::green},
        {RGB8, 0, "Red", Qt::red},
        {BGR12, 0, "Blue", Qt::blue},
        {RGBa14, 3, "Alpha", Qt::darkYellow},
        {PixelFormats::BGRa16, 2, "Red", Qt::red},
        {YUV422_8, 1, "Chroma 'U'", Qt::darkCyan},
        {YUV422_8, 2, "Chroma 'V'", Qt::darkMagenta},
        {xRGB8, 0, "Alpha", Qt::darkYellow},
        {xRGB8, 3, "Red", Qt::red},
    };
    for (const Case& c : cases) {
        const ColorComponentInfo& info = GetColorComponentInfo(c.format, c.index);
        // std::hex stays in force for the rest of the message, so the index is printed in hex as
        // well; the indexes here are below ten and read the same.
        EXPECT_EQ(info.name, c.name) << std::hex << c.format << " index " << c.index;
        EXPECT_EQ(info.color, c.color) << std::hex << c.format << " index " << c.index;
    }
    // A bad index and an unknown format both throw RuntimeException, so only the text tells them
    // apart.
    const std::string invalid = "Invalid color component for the pixel format.";
    EXPECT_TRUE(
        Contains(Refusal<Varnholt::RuntimeException>([] { GetColorComponentInfo(RGB8, 3); }), invalid));
    EXPECT_TRUE(
        Contains(Refusal<Varnholt::RuntimeException>([] { GetColorComponentInfo(YUV422_8, 3); }), invalid));
    EXPECT_TRUE(
        Contains(Refusal<Varnholt::RuntimeException>([] { GetColorComponentInfo(Mono8, -1); }), invalid));
    EXPECT_TRUE(Contains(Refusal<Varnholt::RuntimeException>([] { GetColorComponentInfo(0x12345678, 0); }),
                         "Function unable to deal with PixelFormat."));
}

TEST(PixelFormatHelpers, ReadOutLabelsAndValues)
{
    // The position feeds only the label, and the pixel with the two flags feeds only the value; a
    // row checks both calls.
    struct Case {
        PixelFormat format;
        int x, y;
        Pixel pixel;
        bool hex, prefix;
        const char* label;
        const char* value;
    };
    // For Bayer formats the parity of x and y picks the letter: BayerRG12 at (3, 5) is odd in
    // both, the second column of the second row, hence B. An x of -1 must count as odd, which a
    // test for x % 2 == 1 would miss. Values are printed in RGB order, so the BGR8 bytes 10, 20,
    // 30 read (30, 20, 10) while alpha stays last. Components the format does not show are
    // ignored, such as the sevens after 4000 or the third YUV byte.
    const std::vector<Case> cases = {
        {Mono8, 0, 0, Bytes({255}), false, false, "Luminance", "255"},
        {Mono8, 0, 0, Bytes({255}), true, true, "Luminance", "0xFF"},
        {Mono8, 0, 0, Bytes({171}), true, false, "Luminance", "AB"},
        {BGR8, 1, 1, Bytes({10, 20, 30}), false, false, "BGR Values", "(30, 20, 10)"},
        {BayerRG12, 3, 5, Words({4000, 7, 7, 7}), false, false, "Raw Luminance (B)", "4000"},
        {BayerRG12p, 0, 0, Words({4095}), true, true, "Raw Luminance (R)", "0xFFF"},
        {BayerGR8, 0, 0, Bytes({9}), false, false, "Raw Luminance (G1)", "9"},
        {BayerGR8, 1, 0, Bytes({9}), false, false, "Raw Luminance (R)", "9"},
        {BayerGB10, 0, 1, Words({9}), false, false, "Raw Luminance (R)", "9"},
        {BayerBG14p, 1, 1, Words({9}), false, false, "Raw Luminance (R)", "9"},
        {BayerBG8, -1, 0, Bytes({9}), false, false, "Raw Luminance (G1)", "9"},
        {YUV422_8, 7, 0, Bytes({100, 200, 50}), false, false, "Raw Luminance (Y2, V)", "(100, 200)"},
        {YUV422_8, 6, 0, Bytes({100, 200}), false, false, "Raw Luminance (Y1, U)", "(100, 200)"},
        {RGB12, 0, 0, Words({1, 2, 3}), false, false, "RGB Values", "(1, 2, 3)"},
        {BGR16, 0, 0, Words({1, 2, 3}), true, true, "BGR Values", "(0x3, 0x2, 0x1)"},
        {RGBa10, 0, 0, Words({1, 2, 3, 1023}), false, false, "RGBa Values", "(1, 2, 3, 1023)"},
        {PixelFormats::BGRa12, 0, 0, Words({1, 2, 3, 4}), false, false, "BGRa Values", "(3, 2, 1, 4)"},
        {xRGB8, 0, 0, Bytes({1, 2, 3, 4}), false, false, "RGB Values", "(1, 2, 3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelInformation(c.format, c.x, c.y), c.label) << c.label << " " << c.value;
        EXPECT_EQ(PixelToString(c.pixel, c.format, c.hex, c.prefix), c.value) << c.label;
    }
    // The QPoint overload must agree with the row for x 3 and y 5 above.
    EXPECT_EQ(PixelInformation(BayerRG12, QPoint(3, 5)), "Raw Luminance (B)");
    // The code is reported in upper-case hex without padding, so the leading zero of 0x0123ABCD is
    // dropped.
    EXPECT_TRUE(
        Contains(Refusal<Varnholt::InvalidParameterException>([] { PixelInformation(0x0123ABCD, 0, 0); }),
                 "Invalid pixel format: 0x123ABCD"));
    EXPECT_TRUE(Contains(
        Refusal<Varnholt::InvalidParameterException>([] { PixelToString(Pixel(), 0, false, false); }),
        "Invalid pixel format: 0x0"));
}

TEST(PixelFormatHelpers, QtFormatsReadTheSameBytesAsTheReadOut)
{
    // Each case: our format, the bytes of one pixel, and the Qt format that maps to or from it.
    struct Case {
        PixelFormat format;
        std::vector<uint8_t> bytes;
        QImage::Format qt;
        bool toQt, fromQt;
    };
    // The mapping is not symmetric. BGRa8 is the result for both ARGB32 and RGB32 but has no Qt
    // format of its own in the other direction. Those two are 32-bit words with blue in the lowest
    // byte, so a little-endian machine stores them as B, G, R, A. The RGB32 row needs 255 as its
    // fourth byte because QImage::pixel reports such pixels as opaque.
    const std::vector<Case> cases = {
        {Mono8, {77, 0, 0, 0}, QImage::Format_Grayscale8, true, true},
        {RGB8, {10, 20, 30, 0}, QImage::Format_RGB888, true, true},
        {BGR8, {10, 20, 30, 0}, QImage::Format_BGR888, true, false},
        {RGBa8, {10, 20, 30, 40}, QImage::Format_RGBA8888, true, true},
        {BGRa8, {10, 20, 30, 40}, QImage::Format_ARGB32, false, true},
        {BGRa8, {10, 20, 30, 255}, QImage::Format_RGB32, false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // QImage wraps this buffer without copying it, so the buffer must outlive the image. The
        // scan line is given as 4 bytes, which is why even the Mono8 row supplies four.
        const QImage image(bytes.data(), 1, 1, 4, c.qt);
        if (c.toQt) {
            EXPECT_EQ(ToQtPixelFormat(c.format), c.qt) << std::hex << c.format;
        }
        if (c.fromQt) {
            EXPECT_EQ(FromQtPixelFormat(image), c.format) << c.qt;
        }
        const QRgb rgb = image.pixel(0, 0);
        std::string expected;
        // qGray weighs red, green and blue by 11, 16 and 5 out of 32, so equal channels come back
        // unchanged: 77 gives 77.
        if (c.format == Mono8)
            expected = std::to_string(qGray(rgb));
        else if (c.format == RGB8 || c.format == BGR8)
            expected = "(" + std::to_string(qRed(rgb)) + ", " + std::to_string(qGreen(rgb)) + ", " +
                       std::to_string(qBlue(rgb)) + ")";
        else
            expected = "(" + std::to_string(qRed(rgb)) + ", " + std::to_string(qGreen(rgb)) + ", " +
                       std::to_string(qBlue(rgb)) + ", " + std::to_string(qAlpha(rgb)) + ")";
        EXPECT_EQ(PixelToString(Bytes(c.bytes), c.format, false, false), expected) << c.qt;
    }
}

TEST(PixelFormatHelpers, IndexedImagesAreOneBytePerPixelWhateverTheirTable)
{
    uint8_t bytes[4] = {5, 6, 7, 8};
    QImage noTable(bytes, 4, 1, 4, QImage::Format_Indexed8);
    EXPECT_EQ(FromQtPixelFormat(noTable), Mono8);
    QImage image(bytes, 4, 1, 4, QImage::Format_Indexed8);
    // With entry i set to the grey (i, i, i), QImage::pixel gives the index back as a colour: byte
    // 5 becomes qRgb(5, 5, 5), and its grey value is 5 again.
    QVector<QRgb> grey;
    for (int i = 0; i < 256; ++i)
        grey.push_back(qRgb(i, i, i));
    image.setColorTable(grey);
    EXPECT_EQ(FromQtPixelFormat(image), Mono8);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelToString(Bytes({bytes[x]}), Mono8, false, false),
                  std::to_string(qGray(image.pixel(x, 0))));
}

TEST(PixelFormatHelpers, LayoutsWithoutACounterpartAreRefused)
{
    const std::string refused = "Pixel format not supported";
    uint8_t bytes[8] = {};
    // Premultiplied ARGB32 is refused although plain ARGB32 is accepted: its colours are already
    // scaled by alpha, so the bytes are not the plain channel values.
    for (QImage::Format f : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB555, QImage::Format_RGB16,
                             QImage::Format_Mono}) {
        const QImage image(bytes, 1, 1, 8, f);
        EXPECT_TRUE(
            Contains(Refusal<Varnholt::NotSupportedException>([&] { FromQtPixelFormat(image); }), refused))
            << f;
    }
    for (PixelFormat f : {PixelFormat(BGRa8), PixelFormat(RGB16), PixelFormat(xRGB8), PixelFormat(Mono12)})
        EXPECT_TRUE(Contains(Refusal<Varnholt::NotSupportedException>([&] { ToQtPixelFormat(f); }), refused))
            << std::hex << f;
}

// The unpacked form keeps the colour arrangement and the bit depth. A format that is not packed
// maps to itself, and even the unknown code 0x12345678 comes back without an exception, so a
// caller can ask for the unpacked form without testing first.
TEST(PixelFormatHelpers, PackedFormatsAndTheirUnpackedForms)
{
    const std::vector<std::pair<PixelFormat, PixelFormat>> packed = {
        {Mono10p, Mono10},       {Mono12p, Mono12},       {Mono14p, Mono14},       {BayerBG10p, BayerBG10},
        {BayerGB10p, BayerGB10}, {BayerGR10p, BayerGR10}, {BayerRG10p, BayerRG10}, {BayerBG12p, BayerBG12},
        {BayerGB12p, BayerGB12}, {BayerGR12p, BayerGR12}, {BayerRG12p, BayerRG12}, {BayerBG14p, BayerBG14},
        {BayerGB14p, BayerGB14}, {BayerGR14p, BayerGR14}, {BayerRG14p, BayerRG14},
    };
    for (const auto& [from, to] : packed) {
        EXPECT_EQ(UnpackedPixelFormat(from), to) << std::hex << from;
        EXPECT_TRUE(IsPackedPixelFormat(from)) << std::hex << from;
    }
    // The casts bring the named formats and the bare number to one element type, which a braced
    // list in a range-for needs.
    for (PixelFormat f : {PixelFormat(Mono8), PixelFormat(Mono12), PixelFormat(BayerRG8), PixelFormat(RGB8),
                          PixelFormat(xRGB8), PixelFormat(0x12345678)}) {
        EXPECT_EQ(UnpackedPixelFormat(f), f);
        EXPECT_FALSE(IsPackedPixelFormat(f));
    }
}
