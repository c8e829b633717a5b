// MRAW raw image-sequence files.
#include "krt_internal.h"

extern "C" KRT_API uint32_t KRT_MRAW_InitLibrary(void)
{
    return 0;
}
