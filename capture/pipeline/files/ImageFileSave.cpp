// Writing image files: the conversions a format needs, the alpha split, Qt's writers and the RAW writer,
// each file written beside its target and renamed over it when complete.
#include "ImagePersistence.h"

#include "ImageConverter.h"
#include "PixelFormatHelpers.h"
#include "ThrowSite.h"

#include "PixelFormat.h"

#include <KivoApi/KivoPixelFormat.h>
#include <vh_replacing_file.h>
#include <vh_staged_folder.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace Varnholt::KivoApi;

namespace ImagePersistence {

namespace {

// The step each pixel format takes towards a format BMP, TIFF and JPEG files take.
const std::map<PixelFormat, PixelFormat>& QtFileSteps()
{
    // Built once, on the first call. An entry is one step, not the final format: SaveImpl looks up
    // each result again until a format maps to itself, as Mono8, RGB8 and RGBa8 do. A new entry
    // must lead to one of these, or that loop would throw or run on.
    static const std::map<PixelFormat, PixelFormat> steps = [] {
        std::map<PixelFormat, PixelFormat> m;
        auto add = [&m](PixelFormat target, std::initializer_list<PixelFormat> formats) {
            for (PixelFormat f : formats)
                m[f] = target;
        };
        add(Mono8, {Mono8, Mono10, Mono12, Mono14, Mono16});
        // Packed grey takes the colour road, to BGR8 and then by a later row to RGB8, and does not
        // end as Mono8.
        add(BGR8, {Mono10p, Mono12p, Mono14p});
        add(BGR8, {BayerGR8,  BayerRG8,  BayerGB8,  BayerBG8,  BayerGR10, BayerRG10, BayerGB10,
                   BayerBG10, BayerGR12, BayerRG12, BayerGB12, BayerBG12, BayerGR14, BayerRG14,
                   BayerGB14, BayerBG14, BayerGR16, BayerRG16, BayerGB16, BayerBG16});
        // Packed Bayer is only unpacked by this step; the row above then carries it to BGR8.
        for (PixelFormat packed : {BayerGR10p, BayerRG10p, BayerGB10p, BayerBG10p, BayerGR12p, BayerRG12p,
                                   BayerGB12p, BayerBG12p, BayerGR14p, BayerRG14p, BayerGB14p, BayerBG14p})
            m[packed] = UnpackedPixelFormat(packed);
        // xRGB8 too: the converter turns its X, R, G, B bytes into RGB8, which Qt writes as it is.
        add(RGB8, {YUV422_8, RGB8, BGR8, RGB10, BGR10, RGB12, BGR12, RGB14, BGR14, RGB16, BGR16, xRGB8});
        // SaveInto splits four-channel images before any conversion, so this row matters to
        // callers of WillConvertTo and to a direct SaveImpl.
        add(RGBa8, {RGBa8, BGRa8, RGBa10, RGBa12, RGBa14, RGBa16, PixelFormats::BGRa10, PixelFormats::BGRa12,
                    PixelFormats::BGRa14, PixelFormats::BGRa16});
        return m;
    }();
    return steps;
}

// Colour and alpha formats and the bytes of one component, by four-channel format.
struct AlphaSplit {
    PixelFormat colour;
    PixelFormat alpha;
    // Components of 10 to 16 bits take two bytes each, those of 8 bits one.
    uint32_t componentBytes;
};

const std::map<PixelFormat, AlphaSplit>& AlphaSplits()
{
    // The colour format keeps its source's component order, RGB for RGBa and BGR for BGRa, because
    // SplitToRgbAndAlpha copies the bytes without swapping them.
    static const std::map<PixelFormat, AlphaSplit> splits = {
        {RGBa8, {RGB8, Mono8, 1}},
        {BGRa8, {BGR8, Mono8, 1}},
        {RGBa10, {RGB10, Mono10, 2}},
        {RGBa12, {RGB12, Mono12, 2}},
        {RGBa14, {RGB14, Mono14, 2}},
        {RGBa16, {RGB16, Mono16, 2}},
        {PixelFormats::BGRa10, {BGR10, Mono10, 2}},
        {PixelFormats::BGRa12, {BGR12, Mono12, 2}},
        {PixelFormats::BGRa14, {BGR14, Mono14, 2}},
        {PixelFormats::BGRa16, {BGR16, Mono16, 2}},
    };
    return splits;
}

// Qt's writers over the temporary file, unbuffered, remembering any write that fell short: the TIFF
// writer goes on after a failed write and its next seek clears the device's error.
class CWriteCheckedFile : public QFile {
public:
    bool Failed() const { return m_failed; }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 written = QFile::writeData(data, size);
        // An error's -1 differs from size as well. Later successful writes do not reset the flag.
        if (written != size)
            m_failed = true;
        return written;
    }

private:
    bool m_failed = false;
};

// Bytes of one packed line; a stride shorter than that cannot be written from.
uint64_t PackedLineOf(const IImage& image)
{
    return CImage::PackedLine(image.GetWidth(), static_cast<KivoPixelFormat>(image.GetPixelFormat()));
}

} // namespace

bool HasAlphaChannel(PixelFormat format)
{
    return AlphaSplits().count(format) != 0;
}

// Names the next conversion step, or the image's own format when none is needed. RAW takes the
// pixels as they are; for the other three a pixel format without a step throws
// NotSupportedException.
PixelFormat WillConvertTo(FileFormat format, const IImage& image)
{
    const PixelFormat own = image.GetPixelFormat();
    if (format < Bitmap || format > Jpeg)
        return own;
    auto it = QtFileSteps().find(own);
    if (it == QtFileSteps().end())
        VHL_THROW_AT(NotSupportedException, "ImagePersistence::WillConvertTo", "Pixel format not supported");
    return it->second;
}

bool IsSavedWithoutConversion(FileFormat format, const IImage& image)
{
    // True when the step leads back to the same format, as for Mono8, and for RAW.
    return WillConvertTo(format, image) == image.GetPixelFormat();
}

QString Save(FileFormat format, const QString& name, const IImage& image, const int* quality)
{
    return SaveInto(nullptr, format, name, image, quality);
}

// Returns the name really used, which can differ from `name`: "photo.jpeg" saved as Jpeg becomes
// "photo.jpg", and RAW adds its attributes. `folder` may be null, as Save passes it.
QString SaveInto(vhfile::StagedFolder* folder, FileFormat format, const QString& name, const IImage& image,
                 const int* quality)
{
    if (format == Unknown)
        VHL_THROW_AT(InvalidParameterException, "ImagePersistence::Save",
                     "Unknown file format: " + name.toStdString());
    // A missing or different suffix (also one differing in case) becomes the format's extension.
    QString base, suffix;
    SplitFileName(name, base, suffix);
    const QString dotSuffix = QLatin1Char('.') + GetFileExtension(format);
    // RAW leaves before the alpha split, so its four channels stay together in one file.
    if (format == Raw)
        return SaveRawFile(image, base + dotSuffix, folder);
    if (HasAlphaChannel(image.GetPixelFormat())) {
        CImage colour, alpha;
        SplitToRgbAndAlpha(image, colour, alpha);
        // "a.tif" gives "a_alpha.tif" and "a.tif". Alpha goes first, so a failure there throws
        // before the colour file is written; the caller gets the colour name only.
        SaveImpl(format, base + QLatin1String("_alpha") + dotSuffix, alpha, quality, folder);
        SaveImpl(format, base + dotSuffix, colour, quality, folder);
        return base + dotSuffix;
    }
    SaveImpl(format, base + dotSuffix, image, quality, folder);
    return base + dotSuffix;
}

QString Save(const QString& name, const IImage& image, const int* quality)
{
    // A name without a known extension gives Unknown, which SaveInto answers with an exception.
    return Save(GetFileFormat(name), name, image, quality);
}

// Converts and writes a single picture, without splitting off alpha. `name` must already carry its
// extension, which is not checked against `format` here.
void SaveImpl(FileFormat format, const QString& name, const IImage& image, const int* quality,
              vhfile::StagedFolder* folder)
{
    // Points at the caller's image until a conversion has run, then at the one `converted` owns.
    const IImage* current = &image;
    std::unique_ptr<CImage> converted;
    std::unique_ptr<CImageConverter> converter;
    // At most three steps: packed Bayer, unpacked Bayer, BGR8, RGB8.
    for (PixelFormat target = WillConvertTo(format, image); target != current->GetPixelFormat();
         target = WillConvertTo(format, *current)) {
        if (!converter)
            converter = std::make_unique<CImageConverter>();
        // Each step needs a fresh image, since its source may be the one `converted` holds; that
        // one is released only after Convert has read it. BayerGR10p, for example, passes through
        // its unpacked form and BGR8 to RGB8.
        auto next = std::make_unique<CImage>();
        converter->SetTargetPixelFormat(target);
        converter->Convert(*next, *current);
        converted = std::move(next);
        current = converted.get();
    }
    // A format outside Bitmap to Raw arrives here unconverted, as WillConvertTo returns the
    // image's own format for it, and ends in the throw.
    if (format >= Bitmap && format <= Jpeg)
        SaveWithQt(format, *current, name, quality, folder);
    else if (format == Raw)
        SaveRawFile(*current, name, folder);
    else
        VHL_THROW_AT(NotSupportedException, "ImagePersistence::SaveImpl", "Image file format not supported");
}

namespace {

// Qt's bitmap writer writes lines of 8 bits a pixel as their memory holds them, padding included, and
// turns grey into indexed pixels without clearing it: grey becomes indexed here, padding zeros.
QImage WithZeroPadding(const QImage& image)
{
    if (image.format() != QImage::Format_Grayscale8)
        return image;
    QImage indexed(image.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return image;
    // Entry i is grey i, so the grey bytes serve as indexes unchanged.
    QVector<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    indexed.setColorTable(grey);
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = indexed.scanLine(y);
        std::memcpy(line, image.constScanLine(y), static_cast<size_t>(width));
        // QImage aligns its own lines to 4 bytes: a width of 5 gives 8 bytes a line, of which 3
        // are zeroed.
        std::memset(line + width, 0, static_cast<size_t>(indexed.bytesPerLine() - width));
    }
    return indexed;
}

} // namespace

void SaveWithQt(FileFormat format, const IImage& image, const QString& name, const int* quality,
                vhfile::StagedFolder* folder)
{
    constexpr const char* kFunction = "ImagePersistence::SaveWithQt";
    const QImage::Format qtFormat = ToQtPixelFormat(image.GetPixelFormat());
    // QImage takes its sizes as int, so larger values must not reach the casts below. A stride
    // shorter than the packed line would not hold the pixels Qt reads from it.
    if (image.GetWidth() > INT_MAX || image.GetHeight() > INT_MAX || image.GetStride() > INT_MAX ||
        image.GetStride() < PackedLineOf(image))
        VHL_THROW_AT(RuntimeException, kFunction, "Unable to save image to file");
    // The image's own memory, not copied.
    const QImage own(static_cast<const uchar*>(image.GetData()), static_cast<int>(image.GetWidth()),
                     static_cast<int>(image.GetHeight()), static_cast<int>(image.GetStride()), qtFormat);
    // Apart from the bitmap copy, `wrapped` shares the image's memory, so `image` must stay alive
    // and unchanged until the writer is done.
    const QImage wrapped = format == Bitmap ? WithZeroPadding(own) : own;

    vhfile::ReplacingFile target(QFile::encodeName(name).toStdString(), folder);
    bool written = false;
    if (target.Open()) {
        CWriteCheckedFile device;
        // The descriptor comes from `target`, so closing the device must leave it open. Unbuffered
        // lets a short write show in writeData at once; buffered bytes could fail after Failed()
        // had been asked.
        if (device.open(target.Descriptor(), QIODevice::ReadWrite | QIODevice::Unbuffered,
                        QFileDevice::DontCloseHandle)) {
            QImageWriter writer(&device, GetFileExtension(format).toLatin1());
            // -1 selects the writer's default quality.
            writer.setQuality(quality ? *quality : -1);
            // The order matters: Failed() is asked after write() has made its writes, since a
            // writer may report success although one fell short.
            written = writer.write(wrapped) && !device.Failed();
            device.close();
        }
    }
    // Commit is tried only after a complete write, and its own failure is reported in the same
    // way.
    if (!written || !target.Commit())
        VHL_THROW_AT(RuntimeException, kFunction, "Unable to save image to file");
}

// Writes bare pixel lines without a header, so size and format survive only in the name:
// "shot.raw" becomes "shot-w_640-h_480-f_Mono8.raw", which ParseRawFileName reads back. `name`
// must have an extension, as the dot is added in any case.
QString SaveRawFile(const IImage& image, const QString& name, vhfile::StagedFolder* folder)
{
    constexpr const char* kFunction = "ImagePersistence::SaveRawFile";
    QString base, suffix;
    SplitFileName(name, base, suffix);
    const QString fileName = base + MakeRawFileNameSuffix(image) + QLatin1Char('.') + suffix;
    // Kept in 64 bits so that line * height does not wrap: 65536 bytes by 65536 lines already
    // needs 33 bits.
    const uint64_t line = PackedLineOf(image);
    const uint64_t stride = image.GetStride();
    const uint64_t height = image.GetHeight();

    const std::string path = QFile::encodeName(fileName).toStdString();
    // Messages name the file as the user will find it, also while its folder is hidden.
    const std::string shown =
        folder ? QFile::decodeName(QByteArray::fromStdString(folder->PublishedName(path))).toStdString()
               : fileName.toStdString();
    vhfile::ReplacingFile target(path, folder);
    if (!target.Open())
        VHL_THROW_AT(RuntimeException, kFunction, "Unable to create file " + shown);
    const auto* data = static_cast<const uint8_t*>(image.GetData());
    // Null data is accepted only when there is nothing to write, which gives an empty file.
    bool written = stride >= line && (data != nullptr || line * height == 0);
    // Without padding the memory already equals the file's content and goes out in one write.
    if (written && stride == line) {
        written = target.Write(data, line * height);
    } else if (written) {
        // Packed lines, gathered into blocks: the file has the size its name promises.
        const uint64_t linesPerBlock = std::max<uint64_t>(1, (4u << 20) / std::max<uint64_t>(line, 1));
        std::vector<uint8_t> block(static_cast<size_t>(std::min(linesPerBlock, height) * line));
        // The inner loop advances y, so there is no step here; a failed write ends the loop.
        for (uint64_t y = 0; written && y < height;) {
            const uint64_t count = std::min(linesPerBlock, height - y);
            for (uint64_t i = 0; i < count; ++i, ++y)
                std::memcpy(block.data() + i * line, data + y * stride, static_cast<size_t>(line));
            written = target.Write(block.data(), count * line);
        }
    }
    if (!written || !target.Commit())
        VHL_THROW_AT(RuntimeException, kFunction, "Failed to save " + shown + " in RAW format.");
    return fileName;
}

// Copies the first three components of each pixel to `colour` and the fourth to `alpha`, at the
// source's depth. `image` must be neither output, because both are reset before its pixels are
// read.
void SplitToRgbAndAlpha(const IImage& image, CImage& colour, CImage& alpha)
{
    auto it = AlphaSplits().find(image.GetPixelFormat());
    if (it == AlphaSplits().end())
        VHL_THROW_AT(NotSupportedException, "ImagePersistence::SplitToRgbAndAlpha",
                     "The input image's format does not contain four channel");
    const AlphaSplit& split = it->second;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    colour.Reset(static_cast<KivoPixelFormat>(split.colour), width, height, 0);
    alpha.Reset(static_cast<KivoPixelFormat>(split.alpha), width, height, 0);
    const uint32_t size = split.componentBytes;
    const auto* source = static_cast<const uint8_t*>(image.GetData());
    auto* rgb = static_cast<uint8_t*>(colour.GetData());
    auto* a = static_cast<uint8_t*>(alpha.GetData());
    for (uint32_t y = 0; y < height; ++y) {
        // Starting each line from the stride skips the source's padding. `rgb` and `a` run on from
        // line to line, which requires packed lines in both outputs.
        const uint8_t* pixel = source + y * image.GetStride();
        // With 2-byte components a pixel has 8 bytes: 6 go to the colour image and 2 to alpha.
        for (uint32_t x = 0; x < width; ++x, pixel += 4 * size, rgb += 3 * size, a += size) {
            std::memcpy(rgb, pixel, 3 * size);
            std::memcpy(a, pixel + 3 * size, size);
        }
    }
}

} // namespace ImagePersistence
