// Settings files of a Qt program read only when reading them cannot hang the program.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace vhfile {

// A store to read the settings of the INI file `fileName` from. QSettings reads its files when it is
// made: a path that names a pipe would wait there for a writer that may never come, and a device or a
// folder holds no settings. Such a path (anything but a regular file, judged without opening it) is
// not read: the store comes back empty and `refusal`, when given, says why, naming the file. A missing
// file reads as empty, as Qt reads it. The store is for reading: what is written to it is lost.
std::unique_ptr<QSettings> ReadSettings(const QString& fileName, QString* refusal = nullptr);

// The per-user store (QSettings built without arguments) the same way: empty, with the reason, when
// one of the files it reads is no regular file (its own, or a system-wide one it falls back on).
std::unique_ptr<QSettings> ReadUserSettings(QString* refusal = nullptr);

// The files the per-user store reads, found without reading any: the application's own (the one it
// writes), then its organization's.
QStringList UserSettingsFiles();

} // namespace vhfile
