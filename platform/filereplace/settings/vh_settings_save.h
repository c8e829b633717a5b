// A settings file of a Qt program saved whole: a failed write never cuts the file the user had.
#pragma once

#include <QString>

#include <functional>

class QSettings;

namespace vhfile {

// Applies `change` to the settings held in the INI file `fileName` (the native format of QSettings
// here) and saves that file as every user's file is saved (vhfile::FileSave). Qt's own write of a
// settings file is not trusted with the file itself: past a file-size limit or on a full disk it
// can leave the file cut and still report success. The new content is therefore made in a scratch
// folder, read back as a new file and compared, value for value, before it is put in place. Empty on
// success; otherwise what failed, naming the file and the system's reason, and the file is as it was.
// Other QSettings objects of the process read the saved values at their next sync.
QString SaveSettingsWhole(const QString& fileName, const std::function<void(QSettings&)>& change);

// The file of the per-user settings store (QSettings built without arguments).
QString UserSettingsFile();

} // namespace vhfile
