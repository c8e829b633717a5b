/* Bayer mosaics in KrtZnx32: demosaicing, mosaic utilities and the handle-style colour functions. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arrangement of the top-left 2x2 cell. */
#define KRT_BAYER_RGGB 1u
/* The letters give the cell's colours left to right, top row first: GRBG is green, red over blue,
   green. The values start at 1, so a zeroed argument names no arrangement. */
#define KRT_BAYER_GRBG 2u
#define KRT_BAYER_GBRG 3u
#define KRT_BAYER_BGGR 4u

/* Decoding schemes; half resolution only through the handle-style call. */
#define KRT_BAYER_NEAREST 1u
/* These are plain numbers, not bits to be combined: nearest | bilinear would be 3, which is
   median. */
#define KRT_BAYER_BILINEAR 2u
#define KRT_BAYER_MEDIAN 3u
#define KRT_BAYER_SUB2 4u

/* Nine coefficients row by row: rows give new red, green, blue from red, green, blue. */
typedef struct KRT_MATRIX3x3 {
    /* Entry m[3 * row + column]. New green is m[3] * red + m[4] * green + m[5] * blue; the
       identity has 1 at m[0], m[4] and m[8] and 0 elsewhere. */
    float m[9];
} KRT_MATRIX3x3;

KRT_API uint32_t KRT_BAY_RGGB32_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme, uint32_t uiColour,
                                          uint32_t uiMode);
KRT_API uint32_t KRT_BAY_RGGB32_to_RGB16(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme, uint32_t uiColour,
                                         uint32_t uiMode);

/* The gains are unsigned here but signed in KRT_IP_ColorBalance: a -1 passed here arrives as
   4294967295. */
KRT_API uint32_t KRT_BAY_ColorBalance(uint32_t hInput, uint32_t hOutput, uint32_t uiRedGain, uint32_t uiGreenGain,
                                      uint32_t uiBlueGain);
KRT_API uint32_t KRT_BAY_RGB24_to_RGGB32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_BAY_RGGB32_map_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiOffset, uint32_t uiMode);
KRT_API uint32_t KRT_BAY_RGGB32_map_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

/* Handles and options share one integer type, so swapped arguments still compile; only the matrix
   pointer is checked by type. */
KRT_API uint32_t KRT_IP_Bayer_Convert_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme,
                                                const KRT_MATRIX3x3* psMatrix, uint32_t uiOffset, uint32_t uiColour);
KRT_API uint32_t KRT_IP_Bayer_Convert_to_BGRX32_Sub2(uint32_t hInput, uint32_t hOutput, uint32_t uiColour);
/* Each colour goes to an image of its own, handed over in the order red, green, blue. */
KRT_API uint32_t KRT_IP_Bayer_Convert_to_ThreePlanes(uint32_t hInput, uint32_t hRed, uint32_t hGreen, uint32_t hBlue,
                                                     uint32_t uiColour);
KRT_API uint32_t KRT_IP_Bayer_Map_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiOffset);
KRT_API uint32_t KRT_IP_ColorBalance(uint32_t hInput, uint32_t hOutput, int32_t iRedGain, int32_t iGreenGain,
                                     int32_t iBlueGain);
KRT_API uint32_t KRT_IP_ImageOperation_Matrix3x3(uint32_t hImage, const KRT_MATRIX3x3* psMatrix, uint32_t uiOffset);

#ifdef __cplusplus
}
#endif
