// Fuzz target: opening an AVI file from arbitrary contents and reading its frames, with and without fields.
#include "fuzz_scratch.h"
#include "krt_avi.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = AVI_Init_Library(nullptr, nullptr) == AVI_OK;
    if (!started || !krtfuzz::writeScratch("avi", data, size))
        return 0;
    tAVI_File avi{};
    if (AVI_OpenInputFile(&avi, nullptr, nullptr, krtfuzz::scratchFile("avi").c_str()) != AVI_OK)
        return 0;
    uint32_t videoSize = 0, field = 0;
    for (uint32_t i = 0; i < avi.uiFrames && i < 64; ++i) {
        AVI_GetFrame(&avi, i, &videoSize, nullptr);
        AVI_GetFrame(&avi, i, &videoSize, &field);
    }
    AVI_GetFrame(&avi, avi.uiFrames, &videoSize, nullptr);
    AVI_CloseInputFile(&avi);
    return 0;
}
