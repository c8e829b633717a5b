/* MJPEG sequence files of KrtZnx32: runs of JPEG frames of one size, each with a 296-byte information block.
 */
#pragma once

#include "krt_image.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRT_MJPEG_MAX_HANDLES 8
/* The size matches the ten 32-bit fields from uiFrameNumber to uiUser4 plus the two texts in the
   record below: 10 * 4 + 2 * 128 = 296. Changing KRT_MJPEG_TEXT or one of those fields breaks the
   match. */
#define KRT_MJPEG_BLOCK_BYTES 296
#define KRT_MJPEG_TEXT 128

/* Handle record (916 bytes where pointers take 32 bits). */
typedef struct tKRT_MjpegInfo {
    /* KRT_MJPEG_GetInfo and KRT_MJPEG_SetInfo pass this record by pointer, so a field that is
       added, moved or resized shifts the offsets for callers built with the former layout. */
    uint32_t uiHandle;
    /* psSelf, pFile and the two apBuffer pointers widen where pointers take 64 bits, so the record
       is then larger than 916 bytes. */
    struct tKRT_MjpegInfo* psSelf;
    char szFileName[256];
    uint32_t uiCallerWord;
    FILE* pFile;
    uint32_t hJpeg;
    uint32_t uiNumFrames;
    uint8_t aucBlock[KRT_MJPEG_BLOCK_BYTES];
    uint32_t uiFrameNumber;
    uint32_t uiDataLength;
    uint32_t uiTimeStamp;
    uint32_t uiCallerValue;
    uint32_t uiForward;
    uint32_t uiUser1;
    uint32_t uiUser2;
    uint32_t uiBackward;
    uint32_t uiUser3;
    uint32_t uiUser4;
    char szText1[KRT_MJPEG_TEXT];
    char szText2[KRT_MJPEG_TEXT];
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiIsColour;
    uint32_t uiOwnTimeStamp;
    uint32_t uiInUse;
    uint32_t uiBufferIndex;
    uint32_t uiBufferSize;
    /* Two entries here and two in auiBufferBytes: the array lengths have to change together. */
    uint8_t* apBuffer[2];
    uint32_t auiBufferBytes[2];
} tKRT_MjpegInfo;

KRT_API uint32_t KRT_MJPEG_InitLibrary(void);
KRT_API uint32_t KRT_MJPEG_Create(uint32_t* puiHandle, const char* pszFileName, uint32_t uiCallerValue,
                                  uint32_t uiCallerWord);
/* Takes a JPEG handle where KRT_MJPEG_ImageRead takes an image handle. Both are plain uint32_t, so
   the compiler does not notice a mix-up. */
KRT_API uint32_t KRT_MJPEG_ImageWrite(uint32_t uiHandle, uint32_t hJpeg);
KRT_API uint32_t KRT_MJPEG_Open(uint32_t* puiHandle, const char* pszFileName);
KRT_API uint32_t KRT_MJPEG_ImageRead(uint32_t uiHandle, uint32_t hImage, int32_t iFrame);
KRT_API uint32_t KRT_MJPEG_ScanForwards(uint32_t uiHandle, uint32_t uiCount);
KRT_API uint32_t KRT_MJPEG_ScanBackwards(uint32_t uiHandle, uint32_t uiCount);
KRT_API uint32_t KRT_MJPEG_SkipForwards(uint32_t uiHandle, uint32_t uiCount);
KRT_API uint32_t KRT_MJPEG_SkipBackwards(uint32_t uiHandle, uint32_t uiCount);
KRT_API uint32_t KRT_MJPEG_GetInfo(uint32_t uiHandle, tKRT_MjpegInfo* psInfo);
KRT_API uint32_t KRT_MJPEG_SetInfo(uint32_t uiHandle, const tKRT_MjpegInfo* psInfo);
KRT_API uint32_t KRT_MJPEG_CopyParams(uint32_t uiFrom, uint32_t uiTo);
KRT_API uint32_t KRT_MJPEG_CommentStringGenerate(tKRT_MjpegInfo* psInfo);
KRT_API uint32_t KRT_MJPEG_CommentStringParse(tKRT_MjpegInfo* psInfo);
KRT_API uint32_t KRT_MJPEG_BufferWrite(uint32_t hJpeg, uint8_t* pBuffer, uint32_t* puiLength,
                                       const uint8_t* pBlock);
KRT_API uint32_t KRT_MJPEG_IndexesAdd(uint32_t uiHandle);
KRT_API uint8_t* KRT_MJPEG_GetNextMemoryBuffer(uint32_t uiHandle);
KRT_API uint32_t KRT_MJPEG_Close(uint32_t uiHandle);
KRT_API uint32_t KRT_MJPEG_DEBUG_DumpData(const tKRT_MjpegInfo* psInfo, const char* pszPath);

#ifdef __cplusplus
}
#endif
