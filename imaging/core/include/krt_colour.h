/* Colour tools of KrtZnx32: look-up tables and the chroma key with its shared UV-to-hue table. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Look-up tables ------------------------------------------------------------------------- */
/* Table ids of KRT_LUT_get_ptr. */
#define KRT_LUT_BLUE 1u
/* Each id has its own bit, so red is 4 and 3 is no id. They count up from blue, while the gains of
   KRT_LUT_generate start with red. */
#define KRT_LUT_GREEN 2u
#define KRT_LUT_RED 4u
#define KRT_LUT_GREY 8u

/* There is no output argument: the return value is the handle that the other KRT_LUT calls take as
   hLut. */
KRT_API uint32_t KRT_LUT_create(uint32_t uiElements, uint32_t uiSize);
KRT_API uint32_t KRT_LUT_generate(uint32_t hLut, uint32_t uiBrightness, uint32_t uiContrast, uint32_t uiGamma,
                                  uint32_t uiRedGain, uint32_t uiGreenGain, uint32_t uiBlueGain);
/* The untyped pointer says nothing of the entries' width; the caller must cast it to match the
   table it created. */
KRT_API void* KRT_LUT_get_ptr(uint32_t hLut, uint32_t uiTable);
KRT_API uint32_t KRT_LUT_apply(uint32_t hInput, uint32_t hOutput, uint32_t hLut, uint32_t uiUnused);
KRT_API uint32_t KRT_LUT_destroy(uint32_t hLut);

/* ---- Chroma key ----------------------------------------------------------------------------- */
KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT(void);
/* Like the other two calls on this table it takes no handle: the table is shared, so destroying it
   affects every user of the chroma key. */
KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT_TC06(void);
KRT_API uint32_t KRT_CK_destroy_UV_to_hue_LUT(void);

/* Settings of a chroma-key record. */
#define KRT_CK_HUE 300u
#define KRT_CK_HUE_TOLERANCE 301u
#define KRT_CK_LUMINANCE 302u
#define KRT_CK_LUMINANCE_TOLERANCE 303u
/* Components of KRT_CK_get_component. */
#define KRT_CK_COMPONENT_Y 500u
#define KRT_CK_COMPONENT_U 501u
/* V is 503, not 502, so it can't be reached by adding one to U. */
#define KRT_CK_COMPONENT_V 503u

KRT_API uint32_t KRT_CK_create(void);
KRT_API uint32_t KRT_CK_destroy(uint32_t hKey);
KRT_API uint32_t KRT_CK_get_parameter(uint32_t hKey, uint32_t uiId);
KRT_API uint32_t KRT_CK_set_parameter(uint32_t hKey, uint32_t uiId, uint32_t uiValue);
/* Luminance in bits 0..7, U in 8..15, V in 16..23. */
KRT_API uint32_t KRT_CK_get_YUV_values_RGB(uint32_t uiRed, uint32_t uiGreen, uint32_t uiBlue);
KRT_API uint32_t KRT_CK_get_YUV_values(uint32_t uiColour);
/* In the packed layout, 0x00806040 holds luminance 0x40 (64), U 0x60 (96) and V 0x80 (128). */
KRT_API uint32_t KRT_CK_get_component(uint32_t uiColour, uint32_t uiComponent);
KRT_API uint32_t KRT_CK_calibrate(uint32_t hImage, uint32_t hKey, uint32_t uiMode);
/* The output stands between foreground and background; all three are plain integers, so a wrong
   order compiles. */
KRT_API uint32_t KRT_CK_chroma_key(uint32_t hForeground, uint32_t hOutput, uint32_t hBackground, uint32_t uiColour,
                                   uint32_t hKey, uint32_t uiEdgeMode, uint32_t uiMode);

#ifdef __cplusplus
}
#endif
