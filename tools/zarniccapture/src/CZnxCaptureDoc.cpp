// Saving a "Camera" document: an empty file.
#include "CZnxCaptureDoc.h"

#include <QFile>

namespace zarnic {

bool CZnxCaptureDoc::Save(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Nothing is written, but a close that fails (a delayed error of the file system) is a failed save.
    file.close();
    if (file.error() != QFileDevice::NoError)
        return false;
    path_ = path;
    return true;
}

} // namespace zarnic
