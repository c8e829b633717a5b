/* Stream handles of KrtZnx32: images recorded into AVI files as MJPEG frames and played back. */
#pragma once

#include "krt_avi.h"
#include "krt_image.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRT_STREAM_MAX_HANDLES 16
/* The size counts the closing zero, so a terminated name has at most 127 characters. */
#define KRT_STREAM_NAME 128
/* 4 MiB, that is 4 * 1024 * 1024 bytes. */
#define KRT_STREAM_FRAME_BUFFER 4194304u
#define KRT_STREAM_AUDIO_BUFFER 176400u

/* Parameter and name ids. */
#define KRT_STREAM_PARAM_RATE 1001
#define KRT_STREAM_PARAM_PERIOD 1002
#define KRT_STREAM_PARAM_USER_1003 1003
#define KRT_STREAM_PARAM_USER_1004 1004
#define KRT_STREAM_PARAM_USER_1006 1006
#define KRT_STREAM_PARAM_FRAMES_IN 1007
#define KRT_STREAM_NAME_INPUT 1101
#define KRT_STREAM_NAME_OUTPUT 1102
#define KRT_STREAM_PTR_RECORD 1104

/* Handle record (396 bytes where pointers take 32 bits). */
typedef struct tKRT_StreamInfo {
    /* With 32-bit pointers the fields other than sAvi take 336 bytes, which leaves 60 of the 396
       for sAvi. A change to tAVI_File therefore changes the record size and moves the two counters
       behind it. */
    uint32_t uiInUse;
    /* A zero-filled record reads as output, so this field alone does not tell that a stream has
       been opened. */
    uint32_t uiDirection; /* 1 input, 0 output */
    uint32_t uiHandle;
    char szInputName[KRT_STREAM_NAME];
    char szOutputName[KRT_STREAM_NAME];
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiType;
    uint32_t uiFrameRate;
    /* A period of 40000 means 25 frames a second. */
    uint32_t uiFramePeriod; /* microseconds */
    uint32_t uiReserved1;
    uint32_t uiParam1003;
    uint32_t uiParam1004;
    uint32_t uiParam1006;
    uint32_t uiQuality;
    uint32_t hJpeg;
    uint32_t uiFrameBufferSize;
    uint8_t* pucFrameBuffer;
    uint8_t* pucAudioBuffer;
    uint32_t uiReserved2;
    tAVI_File sAvi;
    uint32_t uiFramesIn;
    uint32_t uiFramesWritten;
} tKRT_StreamInfo;

KRT_API uint32_t KRT_Stream_Library_Open(void);
KRT_API uint32_t KRT_Stream_Library_Close(void);
KRT_API uint32_t KRT_Stream_Create(uint32_t* puiHandle);
KRT_API uint32_t KRT_Stream_Destroy(uint32_t uiHandle);
KRT_API uint32_t KRT_Stream_OpenForInput(uint32_t uiHandle);
KRT_API uint32_t KRT_Stream_OpenForOutput(uint32_t uiHandle);
KRT_API uint32_t KRT_Stream_FileWrite(uint32_t uiHandle, uint32_t hImage);
KRT_API uint32_t KRT_Stream_FileRead(uint32_t uiHandle, uint32_t hImage, uint32_t uiFrame,
                                     uint32_t uiOutputType);
KRT_API uint32_t KRT_Stream_Close(uint32_t uiHandle);
/* No buffer size is passed, so the caller has to provide enough room for the name; the record's
   own name arrays hold KRT_STREAM_NAME bytes. */
KRT_API uint32_t KRT_Stream_FilenameGet(uint32_t uiHandle, uint32_t uiId, char* pszName);
KRT_API uint32_t KRT_Stream_FilenameSet(uint32_t uiHandle, uint32_t uiId, const char* pszName);
KRT_API uint32_t KRT_Stream_ParameterGet(uint32_t uiHandle, uint32_t uiId, uint32_t* puiValue);
KRT_API uint32_t KRT_Stream_ParameterSet(uint32_t uiHandle, uint32_t uiId, uint32_t uiValue);
KRT_API uint32_t KRT_Stream_ParameterPtrGet(uint32_t uiHandle, uint32_t uiId, void** ppValue);
/* Takes text, while KRT_Stream_ParameterPtrGet hands back an untyped pointer, so the two
   signatures are not mirror images. */
KRT_API uint32_t KRT_Stream_ParameterPtrSet(uint32_t uiHandle, uint32_t uiId, const char* pszValue);
KRT_API uint32_t KRT_Stream_InfoGet(uint32_t uiHandle, tKRT_StreamInfo* psInfo);
KRT_API uint32_t KRT_Stream_InfoSet(uint32_t uiHandle, const tKRT_StreamInfo* psInfo);

#ifdef __cplusplus
}
#endif
