// Fuzz target: a JPEG stream from arbitrary bytes, read from memory with every frame extracted and decoded,
// and opened as a file with its frames counted and positioned.
#include "fuzz_scratch.h"
#include "krt_jpeg.h"

#include <cstdint>

namespace {

// The output is created anew on each call, so no decode meets a buffer left by an earlier frame.
// The decoder's status is ignored, since a refusal is an accepted result.
void decode(uint32_t jpeg)
{
    const uint32_t out = KRT_image_create();
    KRT_image_set_parameter(out, KRT_PARAM_TYPE, KRT_BGRX32);
    KRT_JPEG_decompress(jpeg, out);
    KRT_image_destroy(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("jpeg", data, size))
        return 0;
    const uint32_t jpeg = KRT_JPEG_image_create();
    // An empty input may have a null buffer, so the memory read is skipped for it.
    if (size && KRT_JPEG_buffer_read(jpeg, data, uint32_t(size)) == 0) {
        decode(jpeg);
        const uint32_t frames = KRT_image_get_parameter(jpeg, KRT_PARAM_NUM_FRAMES);
        const uint32_t frame = KRT_JPEG_image_create();
        // Frames count from 1 and the loop goes one past the end: a count of 3 tries 1 to 4, while
        // a count of 40 stops at 16.
        for (uint32_t n = 1; n <= frames + 1 && n <= 16; ++n)
            if (KRT_JPEG_sequence_extract_frame(jpeg, frame, n) == 0)
                decode(frame);
        KRT_image_destroy(frame);
    }
    KRT_image_destroy(jpeg);

    const uint32_t file = KRT_JPEG_image_create();
    KRT_image_set_infilename(file, krtfuzz::scratchFile("jpeg").c_str());
    if (KRT_JPEG_file_open(file) == 0 && KRT_JPEG_get_file_ptr(file)) {
        KRT_JPEG_sequence_calc_length(file);
        const uint32_t frames = KRT_image_get_parameter(file, KRT_PARAM_NUM_FRAMES);
        for (uint32_t n = 0; n <= frames + 1 && n <= 16; ++n)
            KRT_JPEG_sequence_set_start_frame(file, n);
        KRT_JPEG_file_close(file);
    }
    // Runs even when the open above failed, reusing the file name still set on the image.
    if (KRT_JPEG_file_read(file) == 0)
        decode(file);
    KRT_image_destroy(file);
    return 0;
}
