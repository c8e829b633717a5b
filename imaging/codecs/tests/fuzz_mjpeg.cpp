// Fuzz target: an MJPEG sequence file from arbitrary bytes, opened and every frame read and decoded.
#include "fuzz_scratch.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("mjpeg", data, size))
        return 0;
    uint32_t h = 0;
    if (KRT_MJPEG_Open(&h, krtfuzz::scratchFile("mjpeg").c_str()) != 0)
        return 0;
    tKRT_MjpegInfo info;
    KRT_MJPEG_GetInfo(h, &info);
    const uint32_t frame = KRT_JPEG_image_create();
    const uint32_t out = KRT_image_create();
    // Frame 0 asks for the next frame, and a count of 3 gives -2 to 4, covering negative numbers
    // and one past the end.
    for (int32_t n = -2; n <= int32_t(info.uiNumFrames) + 1 && n <= 32; ++n) {
        const uint32_t st = KRT_MJPEG_ImageRead(h, frame, n);
        // Status 1 marks the last frame, which was still read, so it is decoded like 0.
        if (st <= 1) {
            KRT_image_set_parameter(out, KRT_PARAM_TYPE, KRT_RGB24);
            KRT_JPEG_decompress(frame, out);
        }
    }
    // Moves back after the loop's reads, so the next-frame read starts from a changed position.
    KRT_MJPEG_SkipBackwards(h, 2);
    KRT_MJPEG_ImageRead(h, frame, 0);
    KRT_image_destroy(out);
    KRT_image_destroy(frame);
    KRT_MJPEG_Close(h);
    return 0;
}
