// Fuzz target: the TIFF reader on arbitrary file contents (header only, then header and pixels).
#include "fuzz_scratch.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("tiff", data, size))
        return 0;
    const std::string& file = krtfuzz::scratchFile("tiff");
    for (uint32_t mode : {KRT_STRIP_RESET, KRT_STRIP_PROCESS}) {
        const uint32_t image = KRT_image_create();
        KRT_image_set_infilename(image, file.c_str());
        KRT_read_TIFF_file(image, mode);
        KRT_image_destroy(image);
    }
    return 0;
}
