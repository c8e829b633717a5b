// Settings files judged by what their paths name before Qt reads them.
#include "vh_settings_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace vhfile {

namespace {

// A name no file has: the path of an empty store, and the probe of the user folder.
QString FreshName()
{
    return QStringLiteral("vh-settings-%1")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Empty when the path may be read (a regular file, or nothing of that name), else why not.
QString RefusalOf(const QString& path)
{
    struct stat kind {};
    if (::stat(QFile::encodeName(path).constData(), &kind) != 0 || S_ISREG(kind.st_mode))
        return {};
    return QStringLiteral("The settings file %1 was not read: it is not a regular file.")
        .arg(QFileInfo(path).absoluteFilePath());
}

// A store over a file in a folder that does not exist: nothing to read.
std::unique_ptr<QSettings> EmptySettings()
{
    return std::make_unique<QSettings>(QDir::tempPath() + QLatin1Char('/') + FreshName() +
                                           QStringLiteral("/none.ini"),
                                       QSettings::IniFormat);
}

} // namespace

std::unique_ptr<QSettings> ReadSettings(const QString& fileName, QString* refusal)
{
    const QString why = RefusalOf(fileName);
    if (refusal)
        *refusal = why;
    if (!why.isEmpty())
        return EmptySettings();
    return std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}

namespace {

// The system-wide files the per-user store falls back on, found without reading any: the
// application's and the organization's in the folder Qt keeps system settings in (a path the
// program set, else the first of the system configuration folders) and in every other system
// configuration folder (XDG_CONFIG_DIRS), which Qt reads as well. A folder listed twice costs a
// second look only.
QStringList SystemSettingsFiles()
{
    const QString probeOrganization = FreshName();
    const QString probeFile =
        QSettings(QSettings::NativeFormat, QSettings::SystemScope, probeOrganization, QStringLiteral("probe"))
            .fileName();
    QStringList folders{probeFile.left(probeFile.lastIndexOf(probeOrganization))};
    QStringList configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!configFolders.isEmpty())
        configFolders.removeFirst(); // the user's own, read as UserSettingsFiles says
    for (const QString& folder : configFolders)
        folders << folder + QLatin1Char('/');
    folders.removeDuplicates();
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty())
        organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    for (const QString& folder : folders) {
        if (!application.isEmpty())
            files << folder + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
        files << folder + organization + QStringLiteral(".conf");
    }
    return files;
}

} // namespace

std::unique_ptr<QSettings> ReadUserSettings(QString* refusal)
{
    QString why;
    for (const QString& file : UserSettingsFiles() + SystemSettingsFiles()) {
        why = RefusalOf(file);
        if (!why.isEmpty())
            break;
    }
    if (refusal)
        *refusal = why;
    if (!why.isEmpty())
        return EmptySettings();
    return std::make_unique<QSettings>();
}

QStringList UserSettingsFiles()
{
    // The folder Qt keeps the user's native settings in (the environment, or a path the program set),
    // learnt from a store of a name no file has, which reads nothing.
    const QString probeOrganization = FreshName();
    const QString probeFile =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, probeOrganization, QStringLiteral("probe"))
            .fileName();
    const QString folder = probeFile.left(probeFile.lastIndexOf(probeOrganization));
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty())
        organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    if (!application.isEmpty())
        files << folder + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
    files << folder + organization + QStringLiteral(".conf");
    return files;
}

} // namespace vhfile
