// The image-file names: formats and their extensions, the split of a name into base and suffix, and the
// attributes a RAW file carries in its name.
#include "ImagePersistence.h"

#include "ThrowSite.h"

#include "PixelFormat.h"

#include <QFileInfo>

using Varnholt::CPixelFormat;
using Varnholt::KivoApi::IImage;

namespace ImagePersistence {

namespace {

// One row of the format table; the extension is held without its dot, which SaveInto adds itself.
struct FormatNames {
    const char* extension;
    const char* description;
};

// Throws InvalidParameterException for a value outside Bitmap to Raw. The public caller passes its
// own name as `function`, so the error points there and not here.
const FormatNames& NamesOf(FileFormat format, const char* function)
{
    // Rows are picked by their distance from Bitmap, so they must keep the enumerators' order
    // without gaps.
    static const FormatNames names[] = {{"bmp", "Bitmap"}, {"tif", "TIFF"}, {"jpg", "JPEG"}, {"raw", "RAW"}};
    if (format < Bitmap || format > Raw)
        VHL_THROW_AT(InvalidParameterException, function, "Unknown file format");
    return names[format - Bitmap];
}

constexpr const char* kParse = "ImagePersistence::ParseRawFileName";

// A decimal number of digits only that fits 32 bits.
bool ParseDecimal(const QString& text, uint32_t& value)
{
    value = 0;
    if (text.isEmpty())
        return false;
    // toUInt would ignore blanks around the number, so " 640" has to be turned away here.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const uint number = text.toUInt(&ok, 10);
    // Digits past 32 bits fail in toUInt: "4294967296" leaves value at 0 and returns false.
    if (ok)
        value = number;
    return ok;
}

// The text from `from` up to `to`, or to the end of the name when `to` lies before `from`.
QString Between(const QString& name, int from, int to)
{
    return to >= from ? name.mid(from, to - from) : name.mid(from);
}

} // namespace

QString GetFileExtension(FileFormat format)
{
    return QString::fromLatin1(NamesOf(format, "ImagePersistence::GetFileExtension").extension);
}

QString GetFileExtensionDescription(FileFormat format)
{
    return QString::fromLatin1(NamesOf(format, "ImagePersistence::GetFileExtensionDescription").description);
}

FileFormat GetFileFormat(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return Unknown;
    // The last dot counts and case matters: "a.b.tif" is Tiff, "a.TIF" is Unknown.
    const QString text = name.mid(dot + 1);
    if (text == QLatin1String("bmp"))
        return Bitmap;
    if (text == QLatin1String("tif") || text == QLatin1String("tiff"))
        return Tiff;
    if (text == QLatin1String("jpg") || text == QLatin1String("jpeg"))
        return Jpeg;
    if (text == QLatin1String("raw"))
        return Raw;
    return Unknown;
}

std::vector<FileFormat> GetSupportedFileFormats()
{
    return {Bitmap, Jpeg, Raw, Tiff};
}

void SplitFileName(const QString& name, QString& base, QString& suffix)
{
    suffix = QFileInfo(name).suffix();
    // The extra 1 drops the dot: "dir/a.b.tif" gives "dir/a.b" and "tif". A name that ends in a
    // dot has an empty suffix and stays whole.
    base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
}

// Reads back what MakeRawFileNameSuffix writes. In "shot-w_640-h_480-f_Mono8.raw" the markers
// stand at 4, 10 and 16 and the dot at 24, so the width is the 3 characters from 7, the height the
// 3 from 13 and the format the 5 from 19. A part that is absent or unreadable throws
// InvalidOperationException.
void ParseRawFileName(const QString& name, uint32_t& width, uint32_t& height, PixelFormat& format,
                      QString& baseName)
{
    // The last occurrence counts, so a base name may hold such a marker itself.
    const int w = name.lastIndexOf(QLatin1String("-w_"));
    const int h = name.lastIndexOf(QLatin1String("-h_"));
    const int f = name.lastIndexOf(QLatin1String("-f_"));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const std::string quoted = "Unable to parse filename '" + name.toStdString();
    if (w < 0)
        VHL_THROW_AT(InvalidOperationException, kParse, quoted + "' for image width");
    if (h < 0)
        VHL_THROW_AT(InvalidOperationException, kParse, quoted + "' for image height");
    if (f < 0)
        VHL_THROW_AT(InvalidOperationException, kParse, quoted + "' for image format");

    // "-h_" before "-w_" leaves no width text between them.
    const bool widthParsed = h >= w + 3 && ParseDecimal(name.mid(w + 3, h - w - 3), width);
    if (!widthParsed) {
        // With the markers out of order ParseDecimal is not reached, so the caller's old value is
        // cleared here.
        width = 0;
        VHL_THROW_AT(InvalidOperationException, kParse,
                     "Failed parsing file name for image width: " + name.toStdString());
    }
    const bool heightParsed = f >= h + 3 && ParseDecimal(name.mid(h + 3, f - h - 3), height);
    if (!heightParsed) {
        height = 0;
        VHL_THROW_AT(InvalidOperationException, kParse,
                     "Failed parsing file name for image height: " + name.toStdString());
    }
    // Without a suffix dot is -1, and a dot inside the base name lies before the format; in both
    // cases Between takes the rest of the name.
    const QString formatName = Between(name, f + 3, dot);
    try {
        format = CPixelFormat::FromDesc(formatName.toStdString().c_str());
    } catch (const Varnholt::InvalidParameterException& e) {
        // An unknown format description becomes the exception type of the other parse failures,
        // the one TryParseRawFileName catches.
        VHL_THROW_AT(InvalidOperationException, kParse, e.what());
    }
    // completeBaseName drops the folder, so baseName is a bare name even when `name` is a path.
    const QString complete = QFileInfo(name).completeBaseName();
    const int cut = complete.lastIndexOf(QLatin1String("-w_"));
    baseName = cut < 0 ? complete : complete.left(cut);
}

// Only InvalidOperationException becomes false. The outputs may then be partly set: a bad height
// leaves the width already parsed.
bool TryParseRawFileName(const QString& name, uint32_t& width, uint32_t& height, PixelFormat& format,
                         QString& baseName)
{
    try {
        ParseRawFileName(name, width, height, format, baseName);
        return true;
    } catch (const Varnholt::InvalidOperationException&) {
        return false;
    }
}

// Asks for the three attributes and a known pixel format, not for the "raw" extension.
bool IsRawFileName(const QString& name)
{
    uint32_t width = 0, height = 0;
    PixelFormat format = 0;
    QString base;
    return TryParseRawFileName(name, width, height, format, base);
}

QString MakeRawFileNameSuffix(const IImage& image)
{
    // ParseRawFileName looks for these markers in this order, so both must change together.
    return QStringLiteral("-w_%1-h_%2-f_%3")
        .arg(image.GetWidth())
        .arg(image.GetHeight())
        .arg(QString::fromLatin1(CPixelFormat::GetDesc(image.GetPixelFormat())));
}

} // namespace ImagePersistence
