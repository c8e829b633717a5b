// Fuzz target: any file through the file dispatch (detection, then the TIFF, JPEG, EPS or BMP reader), head
// only and with the pixels, into a plain image and into a JPEG-capable one.
#include "fuzz_scratch.h"
#include "krt_jpeg.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("imageread", data, size))
        return 0;
    const std::string& file = krtfuzz::scratchFile("imageread");
    for (uint32_t mode : {KRT_STRIP_RESET, KRT_STRIP_PROCESS}) {
        for (bool jpeg : {false, true}) {
            const uint32_t image = jpeg ? KRT_JPEG_image_create() : KRT_image_create();
            KRT_image_set_infilename(image, file.c_str());
            KRT_image_read(image, 0, mode);
            KRT_image_destroy(image);
        }
    }
    return 0;
}
