// The main window's resources.
#include "window/WindowResources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitWindowQrc()
{
    Q_INIT_RESOURCE(window);
}

void InitWindowResources()
{
    static const bool done = (InitWindowQrc(), true);
    (void)done;
}
