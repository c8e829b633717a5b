/* Display handles of KrtZnx32: images drawn into a caller's window (an X window id) through a DIB, a
   device-dependent bitmap, DirectDraw-like surfaces or a printer's device context, and an overlay. */
#pragma once

#include "krt_image.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t KRT_HWND; /* an X window id: the caller's window or another client's */
typedef void* KRT_HDC;      /* a graphics stand-in device context (vhgfx::DeviceContext*) the caller keeps */

#define KRT_MAX_DISPLAYS 32u

#define KRT_DISPLAY_DEFAULT 1u
#define KRT_DISPLAY_DIRECTDRAW 2u
#define KRT_DISPLAY_STRETCH 4u
#define KRT_DISPLAY_KEEP_ASPECT 8u

#define KRT_DISP_PARAM_TYPE 10u
#define KRT_DISP_PARAM_WIDTH 11u
#define KRT_DISP_PARAM_HEIGHT 12u
#define KRT_DISP_PARAM_DEPTH 13u
#define KRT_DISP_PARAM_USER_400 400u
#define KRT_DISP_PARAM_USER_401 401u
#define KRT_DISP_PARAM_DD_CAPS 402u
#define KRT_DISP_PARAM_CLIENT_SURFACE 404u

#define KRT_DISP_OVERLAY_BUFFER 619u
#define KRT_DISP_RECORD 1104u
#define KRT_DISPLAY_DRAW 617u
#define KRT_DISPLAY_OVERLAY 618u

typedef struct tKRT_DisplayRoi {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} tKRT_DisplayRoi;

/* Fields in order; pointer fields are pointer-sized. */
typedef struct tKRT_Display {
    uint16_t uiType;
    uint16_t uiScreenWidth;
    uint16_t uiScreenHeight;
    uint16_t uiDepth;
    uint32_t uiFlags;
    uint16_t uiRoiX;
    uint16_t uiRoiWidth;
    uint16_t uiRoiY;
    uint16_t uiRoiHeight;
    uint16_t uiDdbLines;
    uint16_t uiDdbWidth;
    uint16_t uiDdbHeight;
    void* pOverlayBuffer;
    int32_t iOverlayPitch;
    KRT_HDC hDC;
    KRT_HWND hWnd;
    void* hMemDC;
    void* hBitmap;
    void* hPrevious;
    uint16_t uiBitsPixel;
    uint16_t uiPlanes;
    uint16_t uiColourRes;
    void* pDirectDraw;
    void* pPrimary;
    void* pClipper;
    void* pOffscreen;
    void* pOverlay;
    void* pOverlayFormats;
    uint32_t uiUser400;
    uint16_t uiUser401;
    uint32_t uiClientSurface;
} tKRT_Display;

KRT_API uint32_t KRT_display_create(void);
KRT_API uint32_t KRT_display_destroy(uint32_t hDisplay);
KRT_API uint32_t KRT_display_init(uint32_t hDisplay, KRT_HWND hWnd);
KRT_API uint32_t KRT_display_get_ROI(uint32_t hDisplay, tKRT_DisplayRoi* psRoi);
KRT_API uint32_t KRT_display_set_ROI(uint32_t hDisplay, uint32_t uiMode, const tKRT_DisplayRoi* psRoi);
KRT_API uint32_t KRT_display_get_flags(uint32_t hDisplay, uint32_t uiMask);
KRT_API uint32_t KRT_display_set_flags(uint32_t hDisplay, uint32_t uiMask, uint32_t uiOn);
KRT_API uint32_t KRT_display_get_parameter(uint32_t hDisplay, uint32_t uiId);
KRT_API uint32_t KRT_display_set_parameter(uint32_t hDisplay, uint32_t uiId, uint32_t uiValue);
KRT_API uint32_t KRT_display_get_DeviceCaps(uint32_t hDisplay, uint32_t uiId);
KRT_API KRT_HWND KRT_display_get_hWnd(uint32_t hDisplay);
KRT_API KRT_HDC KRT_display_get_paint_hDC(uint32_t hDisplay);
KRT_API uint32_t KRT_display_set_hWnd(uint32_t hDisplay, KRT_HWND hWnd);
KRT_API uint32_t KRT_display_set_paint_hDC(uint32_t hDisplay, KRT_HDC hDC);
KRT_API uint32_t KRT_DRV_display_image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_display_image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_display_DIB(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_display_DDB(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_display_print_DIB(uint32_t hDisplay, uint32_t hImage, int32_t iPercent);

/* The DirectDraw path: the image wrapped (client-surface switch on) or copied into a surface and blitted
   onto the screen into the display's window. */
KRT_API uint32_t KRT_display_direct_draw_w95(uint32_t hDisplay, uint32_t hImage);
KRT_API uint32_t UpdateDirectDrawClientSurface(uint32_t hDisplay, uint32_t hImage);
KRT_API uint32_t UpdateDirectDrawSurface(uint32_t hDisplay, uint32_t hImage);

/* The display's overlay object (see vhl_display.h): made from the caller's pixel types, as large as the
   display's region. */
KRT_API uint32_t KRT_display_OverlayCreate(uint32_t hDisplay, const uint32_t* puiTypes, uint32_t uiCount);
KRT_API uint32_t KRT_display_OverlayDestroy(uint32_t hDisplay);
KRT_API uint32_t KRT_display_OverlayStart(uint32_t hDisplay, uint32_t* puiFormatIndex, void** ppBuffer,
                                          int32_t* piPitch);
KRT_API uint32_t KRT_display_OverlayStop(uint32_t hDisplay);
KRT_API void KRT_display_OverlayUpdate(uint32_t hDisplay);
KRT_API uint32_t KRT_display_OverlaySetDisplayRegion(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion);
KRT_API uint32_t KRT_display_OverlayFillRegion(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion,
                                               uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue);
/* 32-bit device pixels, lines top to bottom without padding, region width x height of them. */
KRT_API uint32_t KRT_display_OverlayBitBlt(uint32_t hDisplay, const void* pPixels,
                                           const tKRT_DisplayRoi* psRegion);
KRT_API void* KRT_display_Overlay_Get_hDC(uint32_t hDisplay);
KRT_API uint32_t KRT_display_Overlay_Release_hDC(uint32_t hDisplay, void* hDC);
KRT_API void* KRT_display_OverlayGetHandle(uint32_t hDisplay);
KRT_API uint32_t KRT_display_GetScanLine(uint32_t hDisplay, uint32_t* puiLine);

/* Handle-style display functions. */
KRT_API uint32_t KRT_Display_Create(uint32_t* phDisplay);
KRT_API uint32_t KRT_Display_Destroy(uint32_t hDisplay);
KRT_API uint32_t KRT_Display_Init(uint32_t hDisplay, KRT_HWND hWnd);
/* Mode 617 draws the image; 618 copies it into the overlay buffer and returns the display handle. */
KRT_API uint32_t KRT_Display_Image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_Display_ParameterGetPtr(uint32_t hDisplay, uint32_t uiId, void** ppValue);
/* Sets the display up for an overlay of that size whose first choice is the pixel type. */
KRT_API uint32_t KRT_Display_VideoOverlaySetSourceSize(uint32_t hDisplay, uint32_t uiWidth, uint32_t uiHeight,
                                                       uint32_t uiPixelType);
KRT_API uint32_t KRT_Display_VideoOverlaySetTargetSize(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion);

#ifdef __cplusplus
}
#endif
