/* Colour tools of KrtZnx32: look-up tables and the chroma key with its shared UV-to-hue table. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Chroma key ----------------------------------------------------------------------------- */
KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT(void);
KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT_TC06(void);
KRT_API uint32_t KRT_CK_destroy_UV_to_hue_LUT(void);

#ifdef __cplusplus
}
#endif
