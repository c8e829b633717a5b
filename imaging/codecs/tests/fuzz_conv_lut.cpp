// Fuzz target: conversion look-up-table files of arbitrary contents loaded for every table id, then used.
#include "fuzz_scratch.h"
#include "krt_convert.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!krtfuzz::writeScratch("convlut", data, size))
        return 0;
    const std::string& file = krtfuzz::scratchFile("convlut");
    // A grey image whose data width picks the length of the 16-bit grey table (9..16 from the first byte).
    const uint32_t image = KRT_image_create();
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y16);
    KRT_image_set_parameter(image, KRT_PARAM_DATA_WIDTH, 9 + (size ? data[0] % 8 : 0));
    KRT_image_set_parameter(image, KRT_PARAM_WIDTH, 4);
    KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 2);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 2);
    KRT_image_malloc_a_strip(image);
    std::memset(KRT_image_get_ptr(image, KRT_PTR_DATA), 0xFF, KRT_image_get_parameter(image, KRT_PARAM_TOTAL_BYTES));
    const uint32_t out = KRT_image_create();
    for (uint32_t id = 199; id <= 206; ++id)
        KRT_image_conv_LUT_load(image, id, file.c_str());
    KRT_convert_to_paletted_LUT(image, out, KRT_STRIP_PROCESS);
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_YUV422);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 2);
    KRT_YUV422_to_RGB24_LUT(image, out, KRT_STRIP_PROCESS);
    KRT_YUV422_to_RGB15_LUT(image, out, KRT_STRIP_PROCESS);
    KRT_YUV422_to_paletted_LUT(image, out, KRT_STRIP_PROCESS);
    for (uint32_t id = 200; id <= 205; ++id)
        KRT_image_conv_LUT_destroy(id);
    KRT_image_destroy(image);
    KRT_image_destroy(out);
    return 0;
}
