// Registration of the pixel read-out's meta types.
#include "Pixel.h"

void RegisterPixelMetaTypes()
{
    qRegisterMetaType<Pixel>("Pixel");
    qRegisterMetaType<PixelFormat>("PixelFormat");
}
