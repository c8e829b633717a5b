// The device tree's row icons.
#include "RowIcons.h"

#include <QString>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitRowsQrc()
{
    Q_INIT_RESOURCE(rows);
}

void InitRowResources()
{
    static const bool done = (InitRowsQrc(), true);
    (void)done;
}

QIcon RowIcon(const char* name)
{
    InitRowResources();
    return QIcon(QStringLiteral(":/kivocapture/") + QString::fromLatin1(name));
}
