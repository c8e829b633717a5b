// The model's resources.
#include "ModelResources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitModelQrc()
{
    Q_INIT_RESOURCE(model);
}

void InitModelResources()
{
    static const bool done = (InitModelQrc(), true);
    (void)done;
}
