// Fuzz target: image files as the capture application reads them through ImagePersistence. The first
// byte picks the extension (BMP, TIFF, JPEG through Qt's readers, RAW) and whether the input is one file
// or a stored sequence; the first line names the file (RAW files carry their geometry and pixel format
// in the name); the rest is the file's bytes, or the sequence's files separated by "\n--\n".
#include "ImagePersistence.h"
#include "ImageSequenceFiles.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <KivoApi/CImage.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::KivoPixelFormat;

namespace {

constexpr const char* kExtensions[] = {"bmp", "tif", "jpg", "raw"};
// A RAW name, and the header of a BMP, TIFF or JPEG file of a hundred bytes, may ask for any size,
// which the load then allocates, decodes and converts: the harness keeps to images that do not make
// it a memory and speed test.
constexpr uint64_t kLargestRaw = 16u << 20;
constexpr int64_t kLargestDecoded = 256 << 10; // pixels

void IgnoreReport(const CQualifiedError&) {}

// False for a name the file system refuses (a byte that is no UTF-8 takes three in the name).
bool WriteFile(const QString& name, const std::string& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// False for a file whose RAW attributes in its name, or whose header as Qt reads it, ask for more
// than the harness allows.
bool SmallEnough(const QString& name)
{
    // A top-down bitmap declares a negative height.
    const QSize declared = QImageReader(name).size();
    if (std::abs(int64_t{declared.width()}) * std::abs(int64_t{declared.height()}) > kLargestDecoded)
        return false;
    uint32_t width = 0, height = 0;
    PixelFormat format = 0;
    QString base;
    if (!ImagePersistence::TryParseRawFileName(name, width, height, format, base))
        return true;
    const uint64_t line = CImage::PackedLine(width, static_cast<KivoPixelFormat>(format));
    return line == 0 || uint64_t{height} <= kLargestRaw / line;
}

// A loaded image is whole: its bytes are all there to read.
void Touch(const CImage& image)
{
    const auto* bytes = static_cast<const uint8_t*>(image.GetData());
    uint8_t sum = 0;
    for (uint64_t i = 0; i < image.GetByteCount(); ++i)
        sum ^= bytes[i];
    if (image.GetByteCount() != 0 && bytes == nullptr)
        std::abort();
    volatile uint8_t keep = sum;
    (void)keep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    g_reportError = IgnoreReport;

    const uint8_t form = data[0];
    const QString extension = QLatin1String(kExtensions[form & 3]);
    const bool sequence = form & 4;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t newline = rest.find('\n');
    std::string stem = rest.substr(0, std::min<size_t>(newline, 96));
    rest = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
    // The name stays a plain file name inside the scratch folder.
    for (char& c : stem)
        if (c == '/' || c == '\0')
            c = '_';

    // Each input gets an empty folder: files of an earlier input must not join its sequence.
    QDir dir(folder.path());
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    const QString base = folder.path() + QLatin1Char('/');

    try {
        if (!sequence) {
            const QString name = base + QString::fromUtf8(stem.c_str()) + QLatin1Char('.') + extension;
            if (!WriteFile(name, rest) || !SmallEnough(name))
                return 0;
            CImage image;
            ImagePersistence::Load(name, &image);
            Touch(image);
        } else {
            // Files "seq_<i><stem>.<ext>"; the first one's name asks for the run.
            size_t start = 0;
            QString first;
            for (int i = 0; i < 4 && start <= rest.size(); ++i) {
                size_t end = rest.find("\n--\n", start);
                if (end == std::string::npos)
                    end = rest.size();
                const QString name = base + QStringLiteral("seq_") + QString::number(i) +
                                     QString::fromUtf8(stem.c_str()) + QLatin1Char('.') + extension;
                if (!WriteFile(name, rest.substr(start, end - start)) || !SmallEnough(name))
                    return 0;
                if (i == 0)
                    first = name;
                start = end + 4;
            }
            ImagePersistence::LoadSequenceFiles(first, [](const Varnholt::KivoApi::CImagePtr& image) {
                if (!image)
                    std::abort();
            });
        }
    } catch (const std::exception&) {
    } catch (const CQualifiedError&) {
    }
    return 0;
}
