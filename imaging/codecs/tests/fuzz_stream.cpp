// Fuzz target: an AVI file from arbitrary bytes played back through a stream handle, every frame decoded and
// read as a JPEG image.
#include "fuzz_scratch.h"
#include "krt_jpeg.h"
#include "krt_stream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("stream", data, size))
        return 0;
    static uint32_t handle = [] {
        uint32_t h = 0;
        KRT_Stream_Create(&h);
        KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_INPUT, krtfuzz::scratchFile("stream").c_str());
        return h;
    }();
    if (KRT_Stream_OpenForInput(handle) != 0)
        return 0;
    uint32_t frames = 0;
    KRT_Stream_ParameterGet(handle, KRT_STREAM_PARAM_FRAMES_IN, &frames);
    const uint32_t out = KRT_image_create();
    const uint32_t jpeg = KRT_JPEG_image_create();
    for (uint32_t n = 1; n <= frames + 1 && n <= 32; ++n) {
        KRT_Stream_FileRead(handle, out, n, KRT_RGB24);
        KRT_Stream_FileRead(handle, jpeg, n, 8);
    }
    KRT_image_destroy(jpeg);
    KRT_image_destroy(out);
    KRT_Stream_Close(handle);
    return 0;
}
