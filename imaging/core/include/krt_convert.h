/* Pixel-format conversions of KrtZnx32: the dispatcher and the grey, paletted and RGB conversions. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The target is chosen at run time by uiTarget; the calls below fix it in their names and so do
   without the target and flags arguments. */
KRT_API uint32_t KRT_image_convert(uint32_t hInput, uint32_t hOutput, uint32_t uiTarget, uint32_t uiFlags,
                                   uint32_t uiMode);

/* The KRT_convert_to calls from here to Y16 share one signature, input, output, mode, so a single
   function pointer type fits them all. */
KRT_API uint32_t KRT_convert_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_paletted(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

KRT_API uint32_t KRT_convert_to_BGR24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* Four bytes a pixel against three for the 24-bit formats: a line of 96 pixels needs 384 bytes
   instead of 288, before any line padding. */
KRT_API uint32_t KRT_convert_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGBX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_XBGR32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_XRGB32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* RGB15 and RGB16 both take two bytes a pixel, 5-5-5 bits against 5-6-5, so an image's size can't
   tell them apart, and data read as the wrong one gets wrong colours. */
KRT_API uint32_t KRT_convert_to_RGB15(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_RGB16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_Y16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

/* YUV 4:2:2: fixed-point RGB, HSI and luminance from it, and the way back. */
KRT_API uint32_t KRT_YUV422_to_BGR24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* In 4:2:2 two neighbouring pixels share one U and one V, so four bytes describe two pixels: a
   line of 96 pixels holds 192 bytes. */
KRT_API uint32_t KRT_YUV422_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGBX32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_XBGR32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_XRGB32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGB15(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGB16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_HSI(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_Y16(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* Two pixels' colours become one U and V pair here, so RGB turned into YUV 4:2:2 and back loses
   colour detail between neighbours, while each pixel keeps its own luminance. */
KRT_API uint32_t KRT_convert_to_YUV422(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

/* 3-3-2 colour, dithering, colour-map conversions. */
KRT_API uint32_t KRT_convert_to_RGB8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* 3-3-2 leaves 8 levels of red, 8 of green and 4 of blue, 256 colours in all; dithering trades the
   visible steps between them for fine noise. */
KRT_API uint32_t KRT_convert_to_RGB8_dither(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_CMYK32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_paletted_to_RGB24_or_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

/* Fields and frames. */
KRT_API uint32_t KRT_SPL_field_to_frame(uint32_t hField, uint32_t hFrame, uint32_t uiScheme);
/* Two sources come before the frame, so the output is the third argument here, not the second as
   in the calls around it. */
KRT_API uint32_t KRT_SPL_2fields_to_frame(uint32_t hFirst, uint32_t hSecond, uint32_t hFrame,
                                          uint32_t uiMode);
KRT_API uint32_t KRT_SPL_interlace_frame(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

/* Pseudo colour and channel extraction. */
KRT_API uint32_t KRT_SPL_Y8_to_pseudo_colour(uint32_t hInput, uint32_t hOutput, uint32_t uiSpare,
                                             uint32_t uiMode);
KRT_API uint32_t KRT_SPL_HSI_to_RGB_pseudo_colour(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_SPL_YUV422_to_RGB_pseudo_colour(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* A Y8 pixel has room for 8 of the 32 bits. The third argument is a shift here but a byte number
   in the next call, so the two can't be exchanged without changing it. */
KRT_API uint32_t KRT_SPL_Data32_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiShift, uint32_t uiMode);
KRT_API uint32_t KRT_SPL_XXXX32_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiByte, uint32_t uiMode);

/* Device-independent bitmap: a 40-byte header, then bottom-up BGR24 rows (line alignment 4, KRT_FLAG_DIB). */
KRT_API uint32_t KRT_convert_to_DIB_w31(uint32_t hInput, uint32_t hOutput, uint32_t uiFlags, uint32_t uiMode);

/* ---- Conversion look-up tables -------------------------------------------------------------- */
typedef enum etKRT_ConvLut {
    /* The ids are fixed numbers that select a table in the KRT_image_conv_LUT calls. Those take
       uint32_t, so the compiler doesn't reject a number outside 200 to 205. */
    KRT_LUT_RGB16_TO_PALETTED = 200,
    /* One byte for each of the 256 grey values: whole_save_tests.cpp expects a saved file of
       exactly 256 bytes. */
    KRT_LUT_Y8_TO_PALETTED = 201,
    KRT_LUT_Y16_TO_PALETTED = 202,
    KRT_LUT_YUV422_TO_RGB16 = 203,
    KRT_LUT_YUV422_TO_RGB15 = 204,
    KRT_LUT_YUV422_TO_PALETTED = 205
} etKRT_ConvLut;

/* The tables that lead to paletted pixels need an image because their entries are indices into a
   colour map; with another colour map the same indices mean other colours. */
KRT_API uint32_t KRT_generate_RGB16_to_paletted_LUT(uint32_t hImage);
KRT_API uint32_t KRT_generate_Y8_to_paletted_LUT(uint32_t hImage);
KRT_API uint32_t KRT_generate_Y16_to_paletted_LUT(uint32_t hImage);
KRT_API uint32_t KRT_generate_YUV422_to_paletted_LUT(uint32_t hImage);
/* RGB16 and RGB15 are fixed formats without a colour map, so these two generators need no image. */
KRT_API uint32_t KRT_generate_YUV422_to_RGB16_LUT(void);
KRT_API uint32_t KRT_generate_YUV422_to_RGB15_LUT(void);
/* No handle is passed: there is one table of each kind, shared by its users, and destroying it
   takes it from all of them. */
KRT_API uint32_t KRT_destroy_RGB16_to_paletted_LUT(void);
KRT_API uint32_t KRT_destroy_Y8_to_paletted_LUT(void);
KRT_API uint32_t KRT_destroy_Y16_to_paletted_LUT(void);
KRT_API uint32_t KRT_destroy_YUV422_to_RGB16_LUT(void);
KRT_API uint32_t KRT_destroy_YUV422_to_RGB15_LUT(void);
KRT_API uint32_t KRT_destroy_YUV422_to_paletted_LUT(void);
/* Does by id what the generators above do by name. Returns 0 on success; check that before saving
   the table, as whole_save_tests.cpp does. */
KRT_API uint32_t KRT_image_conv_LUT_generate(uint32_t hImage, uint32_t uiId);
KRT_API uint32_t KRT_image_conv_LUT_destroy(uint32_t uiId);
/* Table files hold the table's bytes exactly, 16-bit entries low byte first. */
KRT_API uint32_t KRT_image_conv_LUT_save(uint32_t hImage, uint32_t uiId, const char* pszPath);
/* The file holds only the table's bytes, so nothing in it names the kind of table or the colour
   map it was made for; the caller must pass the id it was saved under. A 16-bit entry 0x1234 is
   stored as 0x34, 0x12 whatever the machine's byte order. */
KRT_API uint32_t KRT_image_conv_LUT_load(uint32_t hImage, uint32_t uiId, const char* pszPath);

/* The _LUT calls take the same arguments as their namesakes without the suffix. The enum above has
   no id for a table with 24-bit or 32-bit output. */
KRT_API uint32_t KRT_YUV422_to_BGR24_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGB24_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_BGRX32_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGBX32_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_XBGR32_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_XRGB32_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
/* The tables named for this call and the next two have the ids 203 (RGB16), 204 (RGB15) and 205
   (paletted). */
KRT_API uint32_t KRT_YUV422_to_RGB16_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_RGB15_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_YUV422_to_paletted_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_convert_to_paletted_LUT(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);

#ifdef __cplusplus
}
#endif
