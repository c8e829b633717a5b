// Reading image files: BMP, TIFF and JPEG through Qt's readers into RGB8 or Mono8 images, and RAW files
// of bare pixel rows.
#include "ImagePersistence.h"

#include "DecoderWarnings.h"
#include "ImageFileWhole.h"
#include "PixelFormatHelpers.h"
#include "ReportError.h"
#include "ThrowSite.h"

#include "PixelFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

using namespace Varnholt::KivoApi;
using Varnholt::CPixelFormat;

namespace ImagePersistence {

namespace {

constexpr const char* kLoad = "ImagePersistence::Load";

// A read-only descriptor closed when it goes.
struct InputFile {
    int fd = -1;
    ~InputFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void ThrowOutOfMemory(uint32_t width, uint32_t height, PixelFormat format)
{
    VHL_THROW_AT(OutOfMemoryException, kLoad,
                 "Unable to allocate an image of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels in " + CPixelFormat::GetDesc(format));
}

// False when lines × line bytes pass the machine's memory and swap together (or 64 bits).
bool FitsInMemory(uint64_t line, uint64_t lines)
{
    if (line != 0 && lines > std::numeric_limits<uint64_t>::max() / line)
        return false;
    struct sysinfo machine {};
    if (::sysinfo(&machine) != 0)
        return true;
    const uint64_t total = (uint64_t{machine.totalram} + machine.totalswap) * machine.mem_unit;
    return line * lines <= total;
}

// The largest picture opened from a BMP, TIFF or JPEG file: 65535 pixels on a side (JPEG's own limit)
// and 2^28 pixels in all (1 GiB once Qt has decoded it at 32 bits a pixel). A header of a few bytes
// may declare any size; a larger one is refused before it is decoded.
constexpr int64_t kLargestSide = 65535;
constexpr int64_t kLargestPixels = int64_t{1} << 28;

// Sizes as Qt's readers declare them: a top-down bitmap has a negative height, an unknown size is -1.
bool WithinLargestPicture(int64_t width, int64_t height)
{
    width = std::abs(width);
    height = std::abs(height);
    return width <= kLargestSide && height <= kLargestSide && width * height <= kLargestPixels;
}

[[noreturn]] void ThrowCannotOpen(const QString& name)
{
    VHL_THROW_AT(AccessDeniedException, kLoad, "Failed opening image file: " + name.toStdString());
}

// The layouts an image of the pipeline takes: 32-bit colour (alpha dropped), 16-bit colour and
// colour tables become RGB888, a grey colour table Grayscale8.
QImage ToPipelineLayout(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGB16:
        return image.convertToFormat(QImage::Format_RGB888);
    case QImage::Format_Indexed8:
        return image.convertToFormat(image.allGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    default:
        return image;
    }
}

// False when a file of a format whose reader decodes a cut file without a word lacks part of its picture.
bool IsWhole(const QByteArray& format, QIODevice& file)
{
    if (format == "bmp")
        return IsWholeBitmap(file);
    if (format == "jpeg" || format == "jpg")
        return IsWholeJpeg(file);
    return true;
}

// Through Qt; false when Qt cannot decode the file, with Qt's reason. A file cut short is refused: Qt
// would give its missing lines undefined or invented pixels.
bool LoadWithQt(const QString& name, CImage& image, QString& reason)
{
    // Only a regular file: opening a pipe would wait for a writer. Others are left to the RAW load.
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    // Qt chooses the reader by the file's suffix, then by its contents, as it would for the name.
    QSize declared;
    QByteArray decoder;
    {
        QImageReader header(&file);
        declared = header.size();
        decoder = header.format();
    }
    if (!WithinLargestPicture(declared.width(), declared.height()))
        ThrowCannotOpen(name);
    // A file cut short is refused before it is decoded, once its header could be read (one that cannot
    // is refused by the reader with its reason).
    const auto refuseWhenCut = [&] {
        if (!IsWhole(decoder, file))
            VHL_THROW_AT(IoException, kLoad, "Image file is incomplete: " + name.toStdString());
    };
    if (declared.isValid())
        refuseWhenCut();
    if (!file.seek(0)) {
        reason = file.errorString();
        return false;
    }
    QImageReader reader(&file);
    QImage decoded;
    // Run-length bitmaps may end their picture early or jump over pixels: the format gives those pixels
    // the background, colour index 0. Qt's bitmap reader decodes into an image of the size and layout it
    // declares when it is given one, and leaves the pixels it skips as they are: cleared beforehand, they
    // are the background rather than whatever the allocator left there.
    // A top-down bitmap declares a negative height; its picture has as many lines.
    const QSize picture(std::abs(declared.width()), std::abs(declared.height()));
    if (decoder == "bmp" && declared.width() > 0 && declared.height() != 0) {
        decoded = QImage(picture, reader.imageFormat());
        decoded.fill(0);
    }
    QString damage;
    bool read = false;
    {
        const CDecoderWarnings warnings;
        read = reader.read(&decoded);
        damage = warnings.Damage();
    }
    if (!read || decoded.isNull()) {
        reason = reader.errorString();
        return false;
    }
    // A reader that declares no size is held to the same limit before the picture is converted.
    if (!WithinLargestPicture(decoded.width(), decoded.height()))
        ThrowCannotOpen(name);
    if (!declared.isValid())
        refuseWhenCut();
    // Coded data lost inside a file that still reaches its end: the decoder said so, and filled in.
    if (!damage.isEmpty())
        VHL_THROW_AT(IoException, kLoad,
                     "Image file is damaged: " + name.toStdString() + " (" + damage.toStdString() + ")");
    const QImage qt = ToPipelineLayout(decoded);
    const PixelFormat format = FromQtPixelFormat(qt);
    const int64_t packed = int64_t{qt.width()} * CPixelFormat::GetBitsPerPixel(format) / 8;
    const int64_t padding = int64_t{qt.bytesPerLine()} - packed;
    // Pixels wider than Qt's would have the copy read past each line.
    if (padding < 0)
        VHL_THROW_AT(NotSupportedException, kLoad, "Pixel format not supported");
    image.DeepCopy(static_cast<uint32_t>(qt.width()), static_cast<uint32_t>(qt.height()),
                   static_cast<KivoPixelFormat>(format), static_cast<uint32_t>(padding), qt.constBits());
    return true;
}

} // namespace

void Load(const QString& name, CImage* image)
{
    const FileFormat format = GetFileFormat(name);
    if (format == Unknown)
        VHL_THROW_AT(InvalidParameterException, kLoad, "Unknown file format: " + name.toStdString());
    if (image == nullptr)
        VHL_THROW_AT(InvalidParameterException, kLoad, "Null pointer for image");
    uint32_t width = 0, height = 0;
    PixelFormat pixelFormat = 0;
    QString base;
    if (format != Raw) {
        QString reason;
        if (LoadWithQt(name, *image, reason))
            return;
        // A file Qt cannot decode is tried as a RAW file when its name carries a RAW file's attributes;
        // any other is damaged, and said so.
        if (!TryParseRawFileName(name, width, height, pixelFormat, base))
            VHL_THROW_AT(IoException, kLoad,
                         "Failed reading image file: " + name.toStdString() + " (" + reason.toStdString() +
                             ")");
    } else {
        ParseRawFileName(name, width, height, pixelFormat, base);
    }
    Load(name, width, height, pixelFormat, image);
}

void Load(const QString& name, uint32_t width, uint32_t height, PixelFormat format, CImage* image)
{
    if (image == nullptr)
        VHL_THROW_AT(InvalidParameterException, kLoad, "Null pointer for image");
    if (width == 0 || height == 0)
        VHL_THROW_AT(InvalidParameterException, kLoad, "Image width and height cannot be null.");
    const auto pixelFormat = static_cast<KivoPixelFormat>(format);
    // Sizes from a name or a dialog: one the machine could never hold is refused before it is asked for.
    if (!FitsInMemory(CImage::PackedLine(width, pixelFormat), height))
        ThrowOutOfMemory(width, height, format);
    try {
        image->Reset(pixelFormat, width, height, 0);
    } catch (const std::bad_alloc&) {
        image->Reset(pixelFormat, 0, 0, 0);
        ThrowOutOfMemory(width, height, format);
    }

    InputFile file;
    struct stat info {};
    file.fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a regular file: a pipe or a device would block or never end.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        ThrowCannotOpen(name);
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    const uint64_t expected = image->GetByteCount();
    if (length != expected)
        ReportQualifiedError(CQualifiedError("RAW image file size is " + std::to_string(length) +
                                                 ", but expected " + std::to_string(expected) + ".",
                                             ErrorSeverity::Information));

    auto* data = static_cast<uint8_t*>(image->GetData());
    uint64_t done = 0;
    while (done < expected) {
        const uint64_t want = std::min<uint64_t>(expected - done, 1u << 30);
        const ssize_t got = ::read(file.fd, data + done, static_cast<size_t>(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            VHL_THROW_AT(IoException, kLoad, "Failed reading image file: " + name.toStdString());
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    // Reset keeps memory of the same size: what the file does not cover would show an earlier image.
    std::memset(data + done, 0, static_cast<size_t>(expected - done));
}

} // namespace ImagePersistence
