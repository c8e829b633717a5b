// The display library's flat interface: library, displays, images, display lock and last error.
//
// A program initialises the library once with its choice of graphics back end, creates displays
// and images by handle, describes its images by parameters, and hands an image to a display,
// which draws it in a window on threads of its own. Every function returns a status; the text of
// a failure is kept per calling thread and read back with KDL_GetLastError.
#pragma once

#include <stdint.h>

#define KDL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t etKDLStat;
typedef void* KDL_DISPLAY_HANDLE;
typedef void* KDL_IMAGE_HANDLE;

// Status codes (1 and 9 are not used).
#define KDL_OK 0
#define KDL_ERROR_BAD_POINTER 2
#define KDL_ERROR_CREATE 3
#define KDL_ERROR_DESTROY 4
#define KDL_ERROR_BAD_HANDLE 5
#define KDL_ERROR_INIT 6
#define KDL_ERROR_CLOSE 7
#define KDL_ERROR_NOT_INITIALIZED 8
#define KDL_ERROR_BAD_VALUE_POINTER 10
#define KDL_ERROR_FAILED 11

// Graphics back-end choices of KDL_InitLib and the types KDL_LibInfo reports.
#define KDL_GRAPHICS_D3D9 1u
#define KDL_GRAPHICS_GDI 2u

// Display parameters. Window handles are X window ids as 64-bit values.
#define KDL_DISPLAY_INIT_WINDOW 1u              // uint64_t window
#define KDL_DISPLAY_INIT_TITLE 2u               // set: const char* as the value; get: receives a const char*
#define KDL_DISPLAY_INIT_PARENT_WINDOW 3u       // uint64_t window
#define KDL_DISPLAY_INIT_FULL_SCREEN 4u         // not implemented
#define KDL_DISPLAY_INIT_VSYNC 5u               // uint32_t
#define KDL_DISPLAY_INIT_PARENT_CONTEXT 6u      // the value itself
#define KDL_DISPLAY_XY_ZOOM_FACTOR 7u           // int32_t
#define KDL_DISPLAY_WHOLE_IMAGE 8u              // uint32_t
#define KDL_DISPLAY_ZOOM_ANCHOR 9u              // uint64_t: x low, y high 32 bits
#define KDL_DISPLAY_FORMAT 10u                  // uint32_t, read only
#define KDL_DISPLAY_PAN 11u                     // int32_t[2]
#define KDL_DISPLAY_SCROLL_POSITION 12u         // uint32_t[2], read only
#define KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR 13u // int32_t, read only
#define KDL_DISPLAY_SCROLL_LINK 14u             // KDL_DISPLAY_HANDLE
#define KDL_DISPLAY_KEEP_ASPECT_RATIO 15u       // uint32_t
#define KDL_DISPLAY_STRETCH 16u                 // uint32_t
#define KDL_DISPLAY_D3D_MAX_TEXTURE_RES 17u     // uint32_t[2], read only
#define KDL_DISPLAY_DRAW_CALLBACK 18u           // KDL_DRAW_CALLBACK as the value, set only
#define KDL_DISPLAY_DRAW_CALLBACK_CONTEXT 19u   // the value itself, set only
#define KDL_DISPLAY_INIT_HW_ACCELERATION 0x1000Fu
#define KDL_DISPLAY_INIT_BLOCKING 0x10010u
#define KDL_DISPLAY_OVERLAY 0x10011u
#define KDL_DISPLAY_X_ZOOM_FACTOR 0x10012u
#define KDL_DISPLAY_Y_ZOOM_FACTOR 0x10013u
#define KDL_DISPLAY_WIDTH 0x10014u
#define KDL_DISPLAY_HEIGHT 0x10015u

// Image parameters.
#define KDL_IMAGE_ADDRESS 1u      // set: the address as the value; get: receives a uint64_t
#define KDL_IMAGE_WIDTH 2u        // uint32_t
#define KDL_IMAGE_HEIGHT 3u       // uint32_t
#define KDL_IMAGE_PIXEL_FORMAT 4u // uint32_t core-library bus format
#define KDL_IMAGE_STRIDE 0x10005u // uint32_t, read only

// Called with each converted display buffer before presentation; it may draw into the pixels
// (the display format, 4 bytes a pixel). Its result is ignored.
typedef uint32_t (*KDL_DRAW_CALLBACK)(void* pixels, uint32_t width, uint32_t height, uint32_t strideBytes,
                                      int32_t scale, void* context);

KDL_API etKDLStat KDL_InitLib(uint32_t graphicsLibrary);
KDL_API etKDLStat KDL_CloseLib(void);
KDL_API etKDLStat KDL_LibInfo(uint32_t* graphicsType);
KDL_API etKDLStat KDL_GetLastError(etKDLStat* status, char* text, uint64_t* size);

KDL_API etKDLStat KDL_DisplayCreate(KDL_DISPLAY_HANDLE* display);
KDL_API etKDLStat KDL_DisplayDestroy(KDL_DISPLAY_HANDLE* display);
KDL_API etKDLStat KDL_DisplayInit(KDL_DISPLAY_HANDLE display);
KDL_API etKDLStat KDL_DisplayImageSet(KDL_DISPLAY_HANDLE display, KDL_IMAGE_HANDLE image,
                                      KDL_IMAGE_HANDLE* previous);
KDL_API etKDLStat KDL_DisplayParameterGet(KDL_DISPLAY_HANDLE display, uint32_t id, void* value);
KDL_API etKDLStat KDL_DisplayParameterSet(KDL_DISPLAY_HANDLE display, uint32_t id, void* value);

KDL_API etKDLStat KDL_ImageCreate(KDL_IMAGE_HANDLE* image);
KDL_API etKDLStat KDL_ImageDestroy(KDL_IMAGE_HANDLE* image);
KDL_API etKDLStat KDL_ImageParameterGet(KDL_IMAGE_HANDLE image, uint32_t id, void* value);
KDL_API etKDLStat KDL_ImageParameterSet(KDL_IMAGE_HANDLE image, uint32_t id, void* value);

KDL_API etKDLStat KDL_TryLock(KDL_DISPLAY_HANDLE display, uint32_t* locked);
KDL_API etKDLStat KDL_Unlock(KDL_DISPLAY_HANDLE display, uint32_t* unlocked);

#ifdef __cplusplus
}

// Not implemented: always throws the family's RuntimeException to its caller.
KDL_API etKDLStat KDL_DisplayOverlayImageSet(KDL_DISPLAY_HANDLE display, KDL_IMAGE_HANDLE image);
#endif
