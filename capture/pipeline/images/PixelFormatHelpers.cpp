// The pixel-format helpers: one classification of the formats they know, and the tables the
// component colours, labels, value texts and Qt formats follow from it.
#include "PixelFormatHelpers.h"

#include "ThrowSite.h"

#include <KivoApi/KivoPixelFormat.h>

#include <map>
#include <sstream>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Formats of one family share their component order whatever their depth, so the switches below
// need one case per family instead of one per format. A new family needs a case in
// GetColorComponentInfo, PixelInformation and PixelToString.
enum class Family { Mono, BayerGR, BayerRG, BayerGB, BayerBG, RGB, BGR, RGBa, BGRa, YUV, xRGB };

struct FormatClass {
    Family family;
    bool words; // more than 8 bits per component: the pixel's 16-bit words hold the values
};

// Built once, on the first call, and only read afterwards. Later calls from several threads
// therefore need no lock.
const std::map<PixelFormat, FormatClass>& Classes()
{
    static const std::map<PixelFormat, FormatClass> classes = [] {
        std::map<PixelFormat, FormatClass> m;
        auto add = [&m](Family family, std::initializer_list<PixelFormat> formats) {
            // The first format of each list is taken as the 8-bit one and gets words = false; the
            // rest get true. Mono8 is read by bytes, Mono10p by words. The order of the lists
            // below matters: a deeper format put in front would be read as bytes, and the 8-bit
            // one behind it as words.
            bool first = true;
            for (PixelFormat f : formats) {
                m[f] = {family, !first};
                first = false;
            }
        };
        add(Family::Mono, {Mono8, Mono10, Mono10p, Mono12, Mono12p, Mono14, Mono14p, Mono16});
        add(Family::BayerGR,
            {BayerGR8, BayerGR10, BayerGR10p, BayerGR12, BayerGR12p, BayerGR14, BayerGR14p, BayerGR16});
        add(Family::BayerRG,
            {BayerRG8, BayerRG10, BayerRG10p, BayerRG12, BayerRG12p, BayerRG14, BayerRG14p, BayerRG16});
        add(Family::BayerGB,
            {BayerGB8, BayerGB10, BayerGB10p, BayerGB12, BayerGB12p, BayerGB14, BayerGB14p, BayerGB16});
        add(Family::BayerBG,
            {BayerBG8, BayerBG10, BayerBG10p, BayerBG12, BayerBG12p, BayerBG14, BayerBG14p, BayerBG16});
        add(Family::RGB, {RGB8, RGB10, RGB12, RGB14, RGB16});
        add(Family::BGR, {BGR8, BGR10, BGR12, BGR14, BGR16});
        add(Family::RGBa, {RGBa8, RGBa10, RGBa12, RGBa14, RGBa16});
        add(Family::BGRa,
            {BGRa8, PixelFormats::BGRa10, PixelFormats::BGRa12, PixelFormats::BGRa14, PixelFormats::BGRa16});
        add(Family::YUV, {YUV422_8});
        add(Family::xRGB, {xRGB8});
        return m;
    }();
    return classes;
}

// Null means the format is unknown, and each caller chooses its own exception. A non-null result
// points into the static map and stays valid.
const FormatClass* Classify(PixelFormat format)
{
    auto it = Classes().find(format);
    return it == Classes().end() ? nullptr : &it->second;
}

// Digits only, without prefix or leading zeros: 0x0240004C becomes "240004C". The caller writes
// the "0x".
std::string Hex(PixelFormat format)
{
    std::ostringstream text;
    text << std::uppercase << std::hex << format;
    return text.str();
}

// The caller passes its own name so that the exception names the public function and not this
// helper.
const FormatClass& KnownOrInvalid(PixelFormat format, const char* function)
{
    const FormatClass* c = Classify(format);
    if (!c)
        VHL_THROW_AT(InvalidParameterException, function, "Invalid pixel format: 0x" + Hex(format));
    return *c;
}

// The values double as row numbers in ComponentTable and as the ids in it, so the enumerators and
// the rows must keep the same order.
enum Component { kRed, kGreen, kBlue, kAlpha, kLuminance, kChromaU, kChromaV };

const std::vector<ColorComponentInfo>& ComponentTable()
{
    static const std::vector<ColorComponentInfo> table = {
        {kRed, Qt::red, "Red"},
        {kGreen, Qt::green, "Green"},
        {kBlue, Qt::blue, "Blue"},
        {kAlpha, Qt::darkYellow, "Alpha"},
        {kLuminance, Qt::darkGray, "Luminance"},
        {kChromaU, Qt::darkCyan, "Chroma 'U'"},
        {kChromaV, Qt::darkMagenta, "Chroma 'V'"},
    };
    return table;
}

// The Bayer filter's colour at a pixel, from the parities of x and y, for the label.
const char* BayerSite(Family family, bool oddX, bool oddY)
{
    // Per family: (even, even), (odd, even), (even, odd), (odd, odd).
    static const std::map<Family, std::vector<const char*>> sites = {
        {Family::BayerGR, {"G1)", "R)", "B)", "G2)"}},
        {Family::BayerRG, {"R)", "G1)", "G2)", "B)"}},
        {Family::BayerGB, {"G1)", "B)", "R)", "G2)"}},
        {Family::BayerBG, {"B)", "G1)", "G2)", "R)"}},
    };
    // Odd x adds 1 and odd y adds 2. For BayerRG at (3, 2) the index is 1 + 0, giving "G1)". Only
    // the four Bayer families have an entry; at() throws for another one.
    return sites.at(family)[(oddX ? 1 : 0) + (oddY ? 2 : 0)];
}

} // namespace

// The reference is to a row of the static table, so callers may keep it.
const ColorComponentInfo& GetColorComponentInfo(PixelFormat format, int index)
{
    const FormatClass* c = Classify(format);
    if (!c)
        VHL_THROW_AT(RuntimeException, "GetColorComponentInfo", "Function unable to deal with PixelFormat.");
    std::vector<int> components; // by index; the last one repeats for higher indices where marked
    bool repeatLast = false;
    switch (c->family) {
    case Family::Mono:
        components = {kLuminance};
        repeatLast = true;
        break;
    case Family::BayerGR:
        // The Bayer families list the two colours of the mosaic's first line, in the order
        // BayerSite has them for even y.
        components = {kGreen, kRed};
        repeatLast = true;
        break;
    case Family::BayerRG:
        components = {kRed, kGreen};
        repeatLast = true;
        break;
    case Family::BayerGB:
        components = {kGreen, kBlue};
        repeatLast = true;
        break;
    case Family::BayerBG:
        components = {kBlue, kGreen};
        repeatLast = true;
        break;
    case Family::RGB:
        components = {kRed, kGreen, kBlue};
        break;
    case Family::BGR:
        components = {kBlue, kGreen, kRed};
        break;
    case Family::RGBa:
        components = {kRed, kGreen, kBlue, kAlpha};
        break;
    case Family::BGRa:
        components = {kBlue, kGreen, kRed, kAlpha};
        break;
    case Family::YUV:
        components = {kLuminance, kChromaU, kChromaV};
        break;
    case Family::xRGB:
        components = {kAlpha, kGreen, kBlue, kRed};
        break;
    }
    // A negative index has to be refused here, since the cast to size_t below would turn it into a
    // huge number and the clamp would accept it. Where nothing repeats, the list's length is the
    // limit: index 3 throws for RGB but is alpha for RGBa.
    if (index < 0 || (!repeatLast && index >= static_cast<int>(components.size())))
        VHL_THROW_AT(RuntimeException, "GetColorComponentInfo",
                     "Invalid color component for the pixel format.");
    // Clamping makes the last component repeat. BayerGR with index 3 has two components, so min(3,
    // 1) = 1 selects kRed and returns the "Red" row.
    const size_t at = std::min(static_cast<size_t>(index), components.size() - 1);
    return ComponentTable()[static_cast<size_t>(components[at])];
}

std::string PixelInformation(PixelFormat format, int32_t x, int32_t y)
{
    const FormatClass& c = KnownOrInvalid(format, "PixelInformation");
    // Compared with 0 and not 1, because the remainder of a negative odd coordinate is -1.
    const bool oddX = x % 2 != 0, oddY = y % 2 != 0;
    switch (c.family) {
    case Family::Mono:
        return "Luminance";
    case Family::BayerGR:
    case Family::BayerRG:
    case Family::BayerGB:
    case Family::BayerBG:
        // The closing parenthesis comes with BayerSite's text: BayerRG at (0, 0) gives "Raw
        // Luminance (R)".
        return std::string("Raw Luminance (") + BayerSite(c.family, oddX, oddY);
    case Family::YUV:
        // Two neighbouring pixels share one U and one V: the even one is labelled with U, the odd
        // one with V.
        return oddX ? "Raw Luminance (Y2, V)" : "Raw Luminance (Y1, U)";
    case Family::RGB:
    case Family::xRGB:
        return "RGB Values";
    case Family::BGR:
        return "BGR Values";
    case Family::RGBa:
        return "RGBa Values";
    case Family::BGRa:
        return "BGRa Values";
    }
    // Every family returns above; this only gives the function a value at its end.
    return std::string();
}

std::string PixelToString(const Pixel& pixel, PixelFormat format, bool hex, bool prefix)
{
    const FormatClass& c = KnownOrInvalid(format, "PixelToString");
    // Which components, in the order they are written: byte or word indices.
    std::vector<int> order;
    switch (c.family) {
    case Family::Mono:
    case Family::BayerGR:
    case Family::BayerRG:
    case Family::BayerGB:
    case Family::BayerBG:
        order = {0};
        break;
    case Family::RGB:
    case Family::xRGB:
        order = {0, 1, 2};
        break;
    case Family::BGR:
        // Blue-first formats are written red first: bytes 10, 20, 30 of a BGR8 pixel read "(30,
        // 20, 10)". In BGRa alpha stays last.
        order = {2, 1, 0};
        break;
    case Family::RGBa:
        order = {0, 1, 2, 3};
        break;
    case Family::BGRa:
        order = {2, 1, 0, 3};
        break;
    case Family::YUV:
        // Two values, matching the two names in the YUV label of PixelInformation: a luminance and
        // one chroma.
        order = {0, 1};
        break;
    }
    std::ostringstream text;
    // Both flags stay set on the stream, so they hold for all the numbers. The "0x" is written as
    // plain text and keeps its small x.
    if (hex)
        text << std::uppercase << std::hex;
    if (order.size() > 1)
        text << '(';
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            text << ", ";
        if (prefix)
            text << "0x";
        // Without the cast to unsigned a byte would be written as a character: 65 would come out
        // as "A". With hex and prefix a byte of 255 reads "0xFF".
        text << (c.words ? unsigned(pixel.Word(order[i])) : unsigned(pixel.Byte(order[i])));
    }
    if (order.size() > 1)
        text << ')';
    return text.str();
}

// Only the image's format tag is examined; no pixel is read or converted.
PixelFormat FromQtPixelFormat(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8: // one byte per pixel whatever its colour table holds
    case QImage::Format_Grayscale8:
        return Mono8;
    case QImage::Format_RGB32: // bytes B, G, R, X
    case QImage::Format_ARGB32:
        return BGRa8;
    case QImage::Format_RGB888:
        return RGB8;
    case QImage::Format_RGBA8888:
        return RGBa8;
    default:
        VHL_THROW_AT(NotSupportedException, "FromQtPixelFormat", "Pixel format not supported");
    }
}

// Not the inverse of FromQtPixelFormat: BGRa8, which that function returns for RGB32 and ARGB32,
// has no case here and throws.
QImage::Format ToQtPixelFormat(PixelFormat format)
{
    switch (format) {
    case Mono8:
        return QImage::Format_Grayscale8;
    case RGB8:
        return QImage::Format_RGB888;
    case BGR8: // bytes B, G, R: read as RGB888 the colours would swap
        return QImage::Format_BGR888;
    case RGBa8:
        return QImage::Format_RGBA8888;
    default:
        VHL_THROW_AT(NotSupportedException, "ToQtPixelFormat", "Pixel format not supported");
    }
}

// Never throws: a format without an entry, even an unknown one, comes back as it is.
PixelFormat UnpackedPixelFormat(PixelFormat format)
{
    static const std::map<PixelFormat, PixelFormat> unpacked = {
        {Mono10p, Mono10},       {Mono12p, Mono12},       {Mono14p, Mono14},       {BayerBG10p, BayerBG10},
        {BayerGB10p, BayerGB10}, {BayerGR10p, BayerGR10}, {BayerRG10p, BayerRG10}, {BayerBG12p, BayerBG12},
        {BayerGB12p, BayerGB12}, {BayerGR12p, BayerGR12}, {BayerRG12p, BayerRG12}, {BayerBG14p, BayerBG14},
        {BayerGB14p, BayerGB14}, {BayerGR14p, BayerGR14}, {BayerRG14p, BayerRG14},
    };
    auto it = unpacked.find(format);
    return it == unpacked.end() ? format : it->second;
}

// Packed means that the table above changes the format: Mono12p becomes Mono12, so true; Mono12
// stays Mono12, so false. A packed format added to that table is recognised here without another
// list.
bool IsPackedPixelFormat(PixelFormat format)
{
    return UnpackedPixelFormat(format) != format;
}
