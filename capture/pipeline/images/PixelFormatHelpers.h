// The pixel-format helpers: component names and colours, the status bar's read-out label and value
// text, the formats' counterparts among Qt's image formats, and the unpacked form of packed formats.
#pragma once

#include "Pixel.h"

#include <QImage>
#include <QPoint>

#include <string>

// Formats outside the pixel-format table that the helpers know.
namespace PixelFormats {
constexpr PixelFormat BGRa10 = 0x0240004C;
constexpr PixelFormat BGRa12 = 0x0240004E;
constexpr PixelFormat BGRa14 = 0x02400050;
constexpr PixelFormat BGRa16 = 0x02400051;
} // namespace PixelFormats

// One kind of colour component: 0 red, 1 green, 2 blue, 3 alpha, 4 luminance, 5 chroma U, 6 chroma V.
struct ColorComponentInfo {
    int id;
    Qt::GlobalColor color;
    std::string name;
};

// RuntimeException "Invalid color component for the pixel format." for an index the format lacks,
// "Function unable to deal with PixelFormat." for a format the helpers do not know.
const ColorComponentInfo& GetColorComponentInfo(PixelFormat format, int index);
// "Luminance", "Raw Luminance (R)", "BGR Values"...; InvalidParameterException
// "Invalid pixel format: 0x..." for a format the helpers do not know.
std::string PixelInformation(PixelFormat format, int32_t x, int32_t y);
inline std::string PixelInformation(PixelFormat format, const QPoint& position)
{
    return PixelInformation(format, position.x(), position.y());
}
// Each number in decimal or upper-case hexadecimal, with "0x" before it when prefix is set; several
// numbers are written "(a, b, c)". Unknown formats as PixelInformation.
std::string PixelToString(const Pixel& pixel, PixelFormat format, bool hex, bool prefix);
inline std::string PixelToString(const Pixel& pixel, PixelFormat format, bool hex)
{
    return PixelToString(pixel, format, hex, hex);
}
// NotSupportedException "Pixel format not supported" where no layout matches.
PixelFormat FromQtPixelFormat(const QImage& image);
QImage::Format ToQtPixelFormat(PixelFormat format);

// Mono and Bayer formats packed at 10, 12 and 14 bits give their unpacked 16-bit form; every other
// format gives itself.
PixelFormat UnpackedPixelFormat(PixelFormat format);
bool IsPackedPixelFormat(PixelFormat format);
