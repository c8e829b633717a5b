/* AVI files of KrtZnx32: OpenDML files of MJPEG or uncompressed video with optional PCM audio. */
#pragma once

#include <stdint.h>

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes --------------------------------------------------------------------------- */
#define AVI_OK 0u
/* The codes have gaps (1, 5, 14 and 21 are undefined here), so a table indexed by status needs 25
   entries, not one per name. */
#define AVI_INVALID_HANDLE 2u
#define AVI_NOT_INITIALIZED 3u
#define AVI_NULL_POINTER 4u
#define AVI_MEMORY_ALLOCATION 6u
#define AVI_MEMORY_REALLOCATION 7u
#define AVI_MEMORY_BUFFER_FULL 8u
#define AVI_OUTPUT_FILE_OPEN 9u
#define AVI_HANDLE_IN_USE 10u
#define AVI_INVALID_FILE_NAME 11u
#define AVI_FILE_WRITE 12u
#define AVI_INPUT_FILE_OPEN 13u
#define AVI_TOO_MANY_FILES 15u
#define AVI_FILE_READ 16u
#define AVI_FILE_CORRUPT 17u
#define AVI_READ_WRITE_MISMATCH 18u
#define AVI_UNSUPPORTED 19u
#define AVI_BEYOND_END 20u
#define AVI_MULTI_THREADING 22u
#define AVI_CRITICAL_SECTION 23u
#define AVI_INVALID_AUDIO 24u

/* ---- Frame codings -------------------------------------------------------------------------- */
#define AVI_CODEC_MJPEG 0u
#define AVI_CODEC_BGR24 1u
#define AVI_CODEC_BGR32 2u
#define AVI_CODEC_BGR48 3u
#define AVI_CODEC_MONO8 4u
#define AVI_CODEC_MONO16 5u
/* Only codes 0 and 1 have interlaced forms, each 6 higher (1 becomes 7); adding 6 to another code
   gives a value not defined here. */
#define AVI_CODEC_MJPEG_INTERLACED 6u
#define AVI_CODEC_BGR24_INTERLACED 7u

#define AVI_DEFAULT_MAX_FILES 16u

/* No context pointer is passed, so a handler that needs state must find it elsewhere, for example
   in a global. */
typedef void (*tAVI_ErrorCallback)(const char* pszMessage, uint32_t uiCode);

/* Owned by the caller; fields in this order (60 bytes with 32-bit pointers, so copy with sizeof).
   The name, the buffers the library allocated and the state belong to the library while open. */
typedef struct tAVI_File {
    uint32_t uiMode; /* 0 reading, 1 writing */
    /* With 64-bit pointers, 4 bytes of padding normally precede this field and the record grows
       from 60 to 80 bytes. */
    char* pszFileName;
    uint32_t uiCodec;
    uint32_t uiBuffered;
    uint32_t uiFrames;
    uint32_t uiBufferSize; /* reading: the largest chunk size */
    uint32_t uiWidth;
    uint32_t uiHeight;
    /* Whole microseconds round some rates: 25 frames per second is exactly 40000, but 30 becomes
       33333. */
    uint32_t uiMicroSecPerFrame;
    uint32_t uiAudioSamplesPerSec;
    uint32_t uiAudioBitsPerSample;
    uint32_t uiAudioChannels;
    uint8_t* pucVideoBuffer;
    uint8_t* pucAudioBuffer;
    void* pState;
} tAVI_File;

KRT_API uint32_t AVI_Init_Library(tAVI_ErrorCallback pfnCallback, const uint32_t* puiMaxFiles);
KRT_API uint32_t AVI_Close_Library(void);

/* Both buffers have the same type and no size, so swapping them compiles silently and the call
   cannot tell how much they hold. */
KRT_API uint32_t AVI_OpenInputFile(tAVI_File* psFile, uint8_t* pucVideoBuffer, uint8_t* pucAudioBuffer,
                                   const char* pszFileName);
/* There is no destination argument; the record carries the buffer pointers, and only sizes and
   offsets return through the arguments. */
KRT_API uint32_t AVI_GetFrame(tAVI_File* psFile, uint32_t uiFrame, uint32_t* puiVideoSize,
                              uint32_t* puiFieldOffset);
KRT_API uint32_t AVI_CloseInputFile(tAVI_File* psFile);

KRT_API uint32_t AVI_OpenOutputFile(tAVI_File* psFile, const char* pszFileName, uint32_t uiWidth,
                                    uint32_t uiHeight, uint32_t uiMicroSecPerFrame, uint32_t uiSamplesPerSec,
                                    uint32_t uiBitsPerSample, uint32_t uiChannels, uint32_t uiCodec);
/* The buffer size is split into 32-bit halves, low half first: 6 GiB is low 0x80000000, high 1. */
KRT_API uint32_t AVI_OpenBufferedOutputFile(tAVI_File* psFile, const char* pszFileName, uint32_t uiWidth,
                                            uint32_t uiHeight, uint32_t uiMicroSecPerFrame,
                                            uint32_t uiSamplesPerSec, uint32_t uiBitsPerSample,
                                            uint32_t uiChannels, uint32_t uiCodec, uint32_t uiBufferSizeLow,
                                            uint32_t uiBufferSizeHigh);
/* Only the video has a length; a caller cannot announce a shorter audio block here. */
KRT_API uint32_t AVI_WriteNextFrame(tAVI_File* psFile, const uint8_t* pucVideo, uint32_t uiVideoLength,
                                    const uint8_t* pucAudio);
/* Both field pointers come before both lengths, unlike the single-frame call, where the length
   follows its pointer. */
KRT_API uint32_t AVI_WriteNextFrame_Interlaced(tAVI_File* psFile, const uint8_t* pucField1,
                                               const uint8_t* pucField2, uint32_t uiField1Length,
                                               uint32_t uiField2Length, const uint8_t* pucAudio);
KRT_API uint32_t AVI_CloseOutputFile(tAVI_File* psFile, uint32_t* puiFrames);

#ifdef __cplusplus
}
#endif
