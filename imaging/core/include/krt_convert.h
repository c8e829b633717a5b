/* Pixel-format conversions of KrtZnx32: the dispatcher and the grey, paletted and RGB conversions. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

KRT_API uint32_t KRT_image_convert(uint32_t hInput, uint32_t hOutput, uint32_t uiTarget, uint32_t uiFlags,
                                   uint32_t uiMode);

KRT_API uint32_t KRT_convert_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_paletted(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

KRT_API uint32_t KRT_convert_to_BGR24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGBX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_XBGR32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_XRGB32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGB15(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGB16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_Y16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

#ifdef __cplusplus
}
#endif
