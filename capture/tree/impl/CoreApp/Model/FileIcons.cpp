// The icon of image files.
#include "FileIcons.h"

#include <QString>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitFilesQrc()
{
    Q_INIT_RESOURCE(files);
}

QIcon FileIcon()
{
    static const bool loaded = (InitFilesQrc(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/kivocapture/kc_file"));
}
