/* Handle-style image and text functions of KrtZnx32: whole-frame images, results through out-parameters,
   the caller's frame buffer wrapped without copying. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KRT_PTR_DATA_ALIAS 1103u
#define KRT_FILENAME_IN 1101u
#define KRT_FILENAME_OUT 1102u
#define KRT_FONT_SELECT_0 0u
#define KRT_FONT_SELECT_1 517u
#define KRT_FONT_SELECT_2 2u

/* A JPEG-capable 1 x 1 KRT_BGRX32 image; pData given: the caller's buffer (kept by the caller) of uiSize
   bytes, which no call writes past (0: size not known, the buffer then holds the picture the image describes
   when a call first fills it); else a buffer of uiSize bytes (0: none) that the image owns. */
KRT_API uint32_t KRT_Image_Create(uint32_t* phImage, uint32_t uiSize, void* pData);
KRT_API uint32_t KRT_Image_Destroy(uint32_t hImage);
KRT_API uint32_t KRT_Image_Buffer_Free(uint32_t hImage);
KRT_API uint32_t KRT_Image_Check(uint32_t hImage);
KRT_API uint32_t KRT_Image_ParameterSet(uint32_t hImage, uint32_t uiId, uint32_t uiValue);
KRT_API uint32_t KRT_Image_ParameterGet(uint32_t hImage, uint32_t uiId, uint32_t* puiValue);
KRT_API uint32_t KRT_Image_ParameterPtrGet(uint32_t hImage, uint32_t uiId, void** ppValue);
KRT_API uint32_t KRT_Image_ParameterPtrSet(uint32_t hImage, uint32_t uiId, void* pValue);
KRT_API uint32_t KRT_Image_FlagsGet(uint32_t hImage, uint32_t uiMask);
KRT_API uint32_t KRT_Image_FlagsSet(uint32_t hImage, uint32_t uiMask, uint32_t uiOn);
KRT_API uint32_t KRT_Image_FilenameSet(uint32_t hImage, uint32_t uiId, const char* pszName);
/* pszName receives up to 512 characters. */
KRT_API uint32_t KRT_Image_FilenameGet(uint32_t hImage, uint32_t uiId, char* pszName);
KRT_API uint32_t KRT_Image_FileRead(uint32_t hImage);
KRT_API uint32_t KRT_Image_FileWrite(uint32_t hImage, uint32_t uiFormat);

/* Font selection 0, 517 or 2: built-in fonts 0, 1, 2. */
KRT_API uint32_t KRT_Draw_Text(uint32_t hImage, const char* pszText, uint32_t uiFontSelection, uint32_t uiX,
                               uint32_t uiY, uint32_t uiBackground, uint32_t uiColour);

#ifdef __cplusplus
}
#endif
