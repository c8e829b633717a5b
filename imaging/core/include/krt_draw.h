/* Drawing of KrtZnx32: pixels, lines, boxes and circles, text in three bitmap fonts, time stamps, filled
   images and the test pattern. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing colours of the pixel, line, box and circle functions. */
#define KRT_DRAW_BLACK 0u
#define KRT_DRAW_BLUE 1u
#define KRT_DRAW_GREEN 2u
#define KRT_DRAW_CYAN 3u
#define KRT_DRAW_RED 4u
#define KRT_DRAW_MAGENTA 5u
#define KRT_DRAW_YELLOW 6u
#define KRT_DRAW_WHITE 7u

/* Background modes of the text functions; KRT_TEXT_BLINK added to a mode blanks the time stamp's colons on
   even seconds. */
#define KRT_TEXT_LIGHTEN 1u
#define KRT_TEXT_BLACK 2u
#define KRT_TEXT_DARKEN 3u
#define KRT_TEXT_TRANSPARENT 4u
#define KRT_TEXT_BLINK 128u

/* A fixed-width bitmap font: glyphs for the codes 0..127, each uiBytesPerGlyph bytes of uiHeight rows, pixels
   from the most significant bit of a row's first byte onwards; a set bit is ink. */
typedef struct tKRT_Font {
    uint32_t uiHeight;
    uint32_t uiWidth;
    uint32_t uiBytesPerGlyph;
    const uint8_t* pucGlyphs;
} tKRT_Font;

/* Pixel, line, box and circle positions count x from the left and y from the last line of the data, from 0;
   pixels outside the image are not written. */
KRT_API uint32_t KRT_DrawPixel(uint32_t hImage, uint32_t uiColour, int32_t iX, int32_t iY);
KRT_API uint32_t KRT_DrawLine(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                              uint32_t uiColour, uint32_t uiUnused1, uint32_t uiUnused2);
KRT_API uint32_t KRT_DrawBox(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                             uint32_t uiColour, uint32_t uiUnused1, uint32_t uiUnused2);
KRT_API uint32_t KRT_DrawBoxFill(uint32_t hImage, int32_t iX1, int32_t iY1, int32_t iX2, int32_t iY2,
                                 uint32_t uiColour, uint32_t uiUnused);
KRT_API uint32_t KRT_DrawCircle(uint32_t hImage, int32_t iCentreX, int32_t iCentreY, uint32_t uiRadius,
                                uint32_t uiColour);

KRT_API uint32_t KRT_draw_get_ptr(uint32_t uiFont, const tKRT_Font** ppsFont);
/* Text with its top-left pixel at column uiX and row uiY, both counted from 1 from the first line of the
   data; colours 0..15 are the standard colours. */
KRT_API uint32_t KRT_draw_text(uint32_t hImage, const char* pszText, uint32_t uiFont, uint32_t uiX,
                               uint32_t uiY, uint32_t uiBackground, uint32_t uiColour);
/* Text with its bottom-left pixel at (iX, iY) in the coordinates of the pixel functions. */
KRT_API uint32_t KRT_DrawText(uint32_t hImage, const char* pszText, uint32_t uiFont, int32_t iX, int32_t iY,
                              uint32_t uiBackground, uint32_t uiColour);
KRT_API uint32_t KRT_draw_timestamp(uint32_t hImage, uint32_t uiFont, uint32_t uiX, uint32_t uiY,
                                    uint32_t uiBackground, uint32_t uiColour);

KRT_API uint32_t KRT_ImageMake(uint32_t hImage, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiType,
                               uint32_t uiColour);
KRT_API uint32_t KRT_test_pattern(uint32_t hImage, uint32_t uiMode);

#ifdef __cplusplus
}
#endif
