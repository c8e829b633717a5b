/* The overlay display object: live video in a rectangle of a caller's window, shown by the display's
   overlay when it offers one (overlay mode) or copied to the screen at each update (blit mode). The
   functions return 0 or a status with bit 30 set. */
#pragma once

#include "krt_image.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tVHL_Display tVHL_Display;

#define VHL_DISPLAY_OVERLAY 1u
#define VHL_DISPLAY_KEY 2u
#define VHL_DISPLAY_GRAPHICS 4u
#define VHL_DISPLAY_BUFFER_CHAINS 8u
#define VHL_DISPLAY_STRETCH 16u
#define VHL_DISPLAY_VIDEO_BOB 32u

#define VHL_WM_DISPLAY_REFRESH 0x0464u

typedef struct tVHL_DisplayFormat {
    uint32_t uiFourCC; /* 0 for RGB, luminance and palette-indexed formats */
    uint32_t uiBitsPerPixel;
    uint32_t uiMask1; /* red or luminance mask; 0 for palette indices */
    uint32_t uiMask2;
    uint32_t uiMask3;
} tVHL_DisplayFormat;

/* Values in order; the buffer addresses are pointer-sized. */
typedef struct tVHL_DisplayBuffers {
    uint32_t uiFormatIndex;
    uint32_t uiBufferCount;
    void* pBuffer[3];
    uint32_t uiPitch;
    uint32_t uiReserved[2];
    uint32_t uiVideoWidth;
    uint32_t uiVideoHeight;
} tVHL_DisplayBuffers;

/* Text style: face 1 fixed pitch, 2 roman, 3 swiss (the built-in fonts serve them all); size the character
   height; weight 0 normal, 1 light, 2 bold; flags below; text and background colours. */
typedef struct tVHL_DisplayTextStyle {
    uint32_t uiFaceId;
    int32_t iSize;
    uint32_t uiWeightId;
    uint32_t uiTextFlags;
    uint8_t ucTextRed, ucTextGreen, ucTextBlue;
    uint8_t ucBackRed, ucBackGreen, ucBackBlue;
} tVHL_DisplayTextStyle;

#define VHL_TEXT_BOTTOM 1u
#define VHL_TEXT_CENTRE 2u
#define VHL_TEXT_RIGHT 4u
#define VHL_TEXT_ITALIC 8u
#define VHL_TEXT_UNDERLINE 16u
#define VHL_TEXT_TRANSPARENT 32u

KRT_API uint32_t VHL_DisplayCreate(uintptr_t hWnd, uint32_t uiVideoWidth, uint32_t uiVideoHeight,
                                   uint32_t uiBufferCount, uint32_t uiFormatCount,
                                   const tVHL_DisplayFormat* psFormats, tVHL_Display** ppDisplay);
KRT_API uint32_t VHL_DisplayDestroy(tVHL_Display* psDisplay);
KRT_API uint32_t VHL_DisplaySetVideoSize(tVHL_Display* psDisplay, uint32_t uiWidth, uint32_t uiHeight);
KRT_API uint32_t VHL_DisplaySetVideoRoi(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop, int32_t iRight,
                                        int32_t iBottom);
KRT_API uint32_t VHL_DisplayGetVideoRoi(tVHL_Display* psDisplay, int32_t* piLeft, int32_t* piTop,
                                        int32_t* piRight, int32_t* piBottom);
KRT_API uint32_t VHL_DisplaySetDisplayRect(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop,
                                           int32_t iRight, int32_t iBottom);
KRT_API uint32_t VHL_DisplayGetDisplayRect(tVHL_Display* psDisplay, int32_t* piLeft, int32_t* piTop,
                                           int32_t* piRight, int32_t* piBottom);
KRT_API uint32_t VHL_DisplaySetFlag(tVHL_Display* psDisplay, uint32_t uiFlag, uint32_t uiOn);
KRT_API uint32_t VHL_DisplayGetFlag(tVHL_Display* psDisplay, uint32_t uiFlag);
KRT_API uint32_t VHL_DisplaySetColourKey(tVHL_Display* psDisplay, uint8_t ucRed, uint8_t ucGreen,
                                         uint8_t ucBlue);
KRT_API uint32_t VHL_DisplayGetColourKey(tVHL_Display* psDisplay, uint8_t* pucRed, uint8_t* pucGreen,
                                         uint8_t* pucBlue);
KRT_API uint32_t VHL_DisplayStart(tVHL_Display* psDisplay, tVHL_DisplayBuffers* psBuffers);
KRT_API uint32_t VHL_DisplayStop(tVHL_Display* psDisplay);
KRT_API uint32_t VHL_DisplayUpdate(tVHL_Display* psDisplay, uint32_t uiBuffer);
/* A graphics-stand-in device context (vhgfx::DeviceContext*) for drawing over the video, or null. */
KRT_API void* VHL_DisplayGetDC(tVHL_Display* psDisplay);
KRT_API uint32_t VHL_DisplayReleaseDC(tVHL_Display* psDisplay, void* hDC);
KRT_API uint32_t VHL_DisplayFillRect(tVHL_Display* psDisplay, int32_t iLeft, int32_t iTop, int32_t iRight,
                                     int32_t iBottom, uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue);
/* Text at (x, y) over the video (display rectangle coordinates); a null style keeps the last one. */
KRT_API uint32_t VHL_DisplayText(tVHL_Display* psDisplay, const char* pszText, int32_t iX, int32_t iY,
                                 const tVHL_DisplayTextStyle* psStyle);
KRT_API uint32_t VHL_DisplayGetScanLine(tVHL_Display* psDisplay, uint32_t* puiLine);

#ifdef __cplusplus
}
#endif
