// Image sequences as folders of numbered image files.
#include "ImageSequenceFiles.h"

#include "QualifiedError.h"
#include "ThrowSite.h"
#include "ToImagePtr.h"

#include <vh_staged_folder.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

using Varnholt::KivoApi::CImage;

namespace ImagePersistence {

namespace {

CQualifiedError FolderExists(const QString& folder, const QString& base)
{
    return CQualifiedError("Unable to save image sequence",
                           "Directory '" + base.toStdString() + "' already exists in '" +
                               folder.toStdString() + "'.",
                           ErrorSeverity::Warning);
}

} // namespace

void Save(const QString& name, IImageSequence& sequence)
{
    // An unknown format is refused before anything is made.
    const FileFormat format = GetFileFormat(name);
    if (format == Unknown)
        VHL_THROW_AT(InvalidParameterException, "ImagePersistence::Save",
                     "Unknown file format: " + name.toStdString());
    const QFileInfo info(name);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    // The frames go into a hidden folder that takes the sequence's name in one rename once every file
    // in it is durable: after a power loss there is the whole sequence or none of it, and the files are
    // synced in one pass at the end, not each on its own.
    vhfile::StagedFolder staged(QFile::encodeName(folder + QLatin1Char('/') + base).toStdString());
    if (!staged.Open()) {
        if (errno == EEXIST)
            throw FolderExists(folder, base);
        VHL_THROW_AT(RuntimeException, "ImagePersistence::Save",
                     "Unable to save image sequence to " + (folder + QLatin1Char('/') + base).toStdString() +
                         ": " + std::strerror(errno));
    }
    const QString stem =
        QFile::decodeName(QByteArray::fromStdString(staged.Path())) + base + QLatin1Char('_');
    const QString tail = QLatin1Char('.') + GetFileExtension(format);
    const int count = sequence.GetFrameCount();
    int saved = 0;
    try {
        for (; saved < count; ++saved) {
            sequence.SetCurrentFrameIndex(saved);
            const Varnholt::KivoApi::CImagePtr image = sequence.GetCurrentFrame();
            SaveInto(&staged, format, stem + QString::number(saved) + tail,
                     static_cast<Varnholt::KivoApi::IImage&>(image));
        }
    } catch (...) {
        // The frames written before the one that failed stay, under the sequence's name; when the first
        // one failed there is nothing to keep, and no empty folder is left.
        if (saved > 0)
            staged.Publish();
        throw;
    }
    if (!staged.Publish()) {
        if (staged.TargetTaken())
            throw FolderExists(folder, base);
        VHL_THROW_AT(RuntimeException, "ImagePersistence::Save",
                     "Unable to save image sequence to " + (folder + QLatin1Char('/') + base).toStdString());
    }
}

void LoadSequenceFiles(const QString& name,
                       const std::function<void(const Varnholt::KivoApi::CImagePtr&)>& append)
{
    constexpr const char* kFunction = "ImagePersistence::Load";
    const QFileInfo info(name);
    const QString folder = info.absolutePath();
    QString base = info.completeBaseName();
    QString tail = QLatin1Char('.') + info.suffix();
    if (GetFileFormat(name) == Raw) {
        // Every file of a RAW run carries the chosen file's attributes.
        const int attributes = base.lastIndexOf(QLatin1String("-w_"));
        if (attributes < 0)
            VHL_THROW_AT(InvalidOperationException, kFunction,
                         "Unable to parse filename '" + name.toStdString() + "' when loading image sequence");
        tail = base.mid(attributes) + QLatin1String(".raw");
        base = base.left(attributes);
    }
    const int underscore = base.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0)
        VHL_THROW_AT(InvalidOperationException, kFunction,
                     "Unable to parse filename '" + name.toStdString() +
                         "' for image index when loading image sequence");
    const QString prefix = folder + QDir::separator() + base.left(underscore + 1);
    for (int i = 0;; ++i) {
        const QString file = prefix + QString::number(i) + tail;
        if (!QFileInfo::exists(file))
            break;
        auto image = std::make_shared<CImage>();
        Load(file, image.get());
        append(ToImagePtr(std::move(image)));
    }
}

} // namespace ImagePersistence
