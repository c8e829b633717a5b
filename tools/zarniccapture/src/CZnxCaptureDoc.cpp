// Saving a "Camera" document: an empty file.
#include "CZnxCaptureDoc.h"

#include <vh_file_save.h>

#include <QFile>

namespace zarnic {

bool CZnxCaptureDoc::Save(const QString& path)
{
    // Nothing is written, but the empty document takes the place of an earlier file only once it is
    // made, synced and closed: a save that fails leaves that file as it was.
    if (!vhfile::SaveWhole(QFile::encodeName(path).toStdString(), "", 0))
        return false;
    path_ = path;
    return true;
}

} // namespace zarnic
