// A settings file made by Qt in a scratch folder, proven whole by reading it back, and saved whole.
#include "vh_settings_save.h"

#include "vh_settings_read.h"

#include "vh_file_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vhfile {

namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why Qt's write stopped short, which it does not tell: the file-size limit when the file reached
// it, a full file system when no block is left, else an input/output error.
int CutReason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        ::stat(name.constData(), &info) == 0 && static_cast<rlim_t>(info.st_size) >= limit.rlim_cur)
        return EFBIG;
    struct statvfs space {};
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statvfs(folder.constData(), &space) == 0 && space.f_bavail == 0)
        return ENOSPC;
    return EIO;
}

// Every value as its bytes: a value read back from the file may come back as text where it was
// stored as a number or a truth value, with the same bytes.
QVariantMap Values(const QSettings& settings)
{
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key).toByteArray());
    return values;
}

} // namespace

QString SaveSettingsWhole(const QString& fileName, const std::function<void(QSettings&)>& change)
{
    const QString target = QFileInfo(fileName).absoluteFilePath();
    const auto failure = [&target](const QString& why) {
        return QStringLiteral("The settings file %1 could not be saved: %2. It was left as it was.")
            .arg(target, why);
    };
    // What the path names is known before anything reads it: reading a pipe would wait for a writer
    // that may never come, and a device holds no settings to keep. Saving refuses the one as FileSave
    // does; the other starts from no settings and is written through.
    struct stat kind {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &kind) == 0;
    if (exists && !S_ISREG(kind.st_mode) && !S_ISCHR(kind.st_mode))
        return failure(Reason(EINVAL));
    const bool holdsSettings = exists && S_ISREG(kind.st_mode);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vh-settings-XXXXXX"));
    if (!scratch.isValid())
        return failure(scratch.errorString());
    const QString draft = scratch.filePath(QStringLiteral("draft.conf"));
    QVariantMap intended;
    {
        // Reading the current settings marks nothing to write: this object never writes the file.
        QSettings next(draft, QSettings::IniFormat);
        if (holdsSettings) {
            const QSettings current(target, QSettings::IniFormat);
            for (const QString& key : current.allKeys())
                next.setValue(key, current.value(key));
        }
        change(next);
        next.sync();
        if (next.status() != QSettings::NoError)
            return failure(Reason(CutReason(draft)));
        intended = Values(next);
    }
    QFile made(draft);
    if (!made.open(QIODevice::ReadOnly))
        return failure(made.errorString());
    const QByteArray bytes = made.readAll();
    made.close();
    // Read back as a file Qt has never seen (it keeps what it read of a file): every value must be
    // there, and the text must end where a line ends.
    const QString proof = scratch.filePath(QStringLiteral("proof.conf"));
    {
        QFile copy(proof);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush())
            return failure(copy.errorString());
    }
    const bool whole = (bytes.isEmpty() || bytes.endsWith('\n')) &&
                       Values(QSettings(proof, QSettings::IniFormat)) == intended;
    if (!whole)
        return failure(Reason(CutReason(draft)));
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!SaveWhole(QFile::encodeName(target).toStdString(), bytes.constData(),
                   static_cast<uint64_t>(bytes.size())))
        return failure(Reason(errno));
    return {};
}

QString UserSettingsFile()
{
    // Not QSettings().fileName(): making that store reads the file, and a pipe there would hang.
    return UserSettingsFiles().front();
}

} // namespace vhfile
