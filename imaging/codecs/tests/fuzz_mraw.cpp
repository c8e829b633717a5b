// Fuzz target: opening an MRAW sequence from arbitrary contents and reading frames by number, also after a
// read past the end.
#include "fuzz_scratch.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("mraw", data, size))
        return 0;
    const std::string& file = krtfuzz::scratchFile("mraw");
    for (bool fast : {false, true}) {
        uint32_t mraw = 0;
        const uint32_t status =
            fast ? KRT_MRAW_OpenFast(&mraw, file.c_str()) : KRT_MRAW_Open(&mraw, file.c_str());
        if (status != 0)
            continue;
        const uint32_t image = KRT_image_create();
        for (int32_t frame : {0, 2, -1, 0, 1, 3, 1000, 2, 0})
            KRT_MRAW_ImageRead(mraw, image, frame);
        KRT_MRAW_SkipFrames(mraw, -1);
        KRT_MRAW_ImageRead(mraw, image, 0);
        KRT_image_destroy(image);
        KRT_MRAW_Close(mraw);
    }
    return 0;
}
