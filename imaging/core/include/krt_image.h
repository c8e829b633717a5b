/* Image records, handles, status codes, error reporting, colour maps and utilities of KrtZnx32. */
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives image functions their shared vocabulary: callers hold 32-bit handles, while type, size,
   flags, buffers and colour map live in a tKRT_Image record. Scalars are reached by parameter id
   and addresses by pointer id, through separate get and set calls. Failures travel as one 32-bit
   code joining an error class and a detail, and reporting goes through a replaceable handler.
   Colour map, byte order and command line helpers stand beside this. The attribute itself keeps a
   symbol exported even when the library is built with hidden visibility as its default. */
#define KRT_API __attribute__((visibility("default")))

/* ---- Handles and strip modes ------------------------------------------------------------------ */
#define KRT_MAX_IMAGES 65535u
/* This value and KRT_LIBRARY_CLOSE lie above KRT_MAX_IMAGES, so neither can be mistaken for a
   handle in the range up to 65535. */
#define KRT_ALL_HANDLES 65537u
#define KRT_LIBRARY_CLOSE 65538u
#define KRT_STRIP_PROCESS 3u
#define KRT_STRIP_RESET 4u
#define KRT_LIBRARY_VERSION 0x00040607u
#define KRT_LIB_INDEX 1

/* ---- Pixel types ---------------------------------------------------------------------------- */
typedef enum etKRT_ImageType {
    /* The numbers cross the interface as plain uint32_t and are stored in the record's 16-bit
       uiType, so existing values must stay fixed and new ones must fit 16 bits. */
    KRT_NO_TYPE = 0,
    KRT_BILEVEL = 1,
    KRT_Y8 = 2,
    KRT_PALETTED = 3,
    KRT_RGB8 = 4,
    KRT_RGB15 = 5,
    KRT_RGB16 = 6,
    KRT_RGB24 = 7,
    KRT_BGR24 = 8,
    KRT_RGBX32 = 9,
    KRT_BGRX32 = 10,
    KRT_XBGR32 = 11,
    KRT_YUV422 = 12,
    KRT_CMYK32 = 13,
    KRT_Y16 = 14,
    KRT_XRGB32 = 15,
    KRT_RGGB32 = 16,
    KRT_RGGB64 = 17,
    /* From here the numbers overlap the pointer ids: 100 is also KRT_PTR_DATA and 105 is also
       KRT_PTR_JPEG. Functions take both as uint32_t, so the compiler does not notice a mix-up. */
    KRT_JPEG_STAGE_100 = 100,
    KRT_JPEG_STAGE_101 = 101,
    KRT_JPEG_STAGE_102 = 102,
    KRT_JPEG_STAGE_103 = 103,
    KRT_JPEG_STAGE_104 = 104,
    KRT_RGB24_OR_Y8 = 105,
    KRT_JPEG_STAGE_106 = 106,
    KRT_HSI = 108
} etKRT_ImageType;

/* ---- Parameters and pointers ---------------------------------------------------------------- */
typedef enum etKRT_Param {
    /* Ids 10 to 13 have the same numbers as KRT_DISP_PARAM_TYPE to KRT_DISP_PARAM_DEPTH of the
       display interface; renumbering them on one side only would end that match. */
    KRT_PARAM_TYPE = 10,
    KRT_PARAM_WIDTH = 11,
    KRT_PARAM_HEIGHT = 12,
    KRT_PARAM_DEPTH = 13,
    KRT_PARAM_STRIP_LINES = 14,
    KRT_PARAM_BYTES_PER_LINE = 15,
    KRT_PARAM_TOTAL_BYTES = 16,
    KRT_PARAM_DATA_WIDTH = 17,
    KRT_PARAM_NUM_FRAMES = 18,
    KRT_PARAM_FRAME = 19,
    KRT_PARAM_CMAP_SIZE = 20,
    KRT_PARAM_JPEG_LENGTH = 21,
    KRT_PARAM_VERSION = 22,
    KRT_PARAM_FIELD_ORDER = 23,
    KRT_PARAM_ALIGNMENT = 24,
    KRT_PARAM_OUT_ALIGNMENT = 25,
    KRT_PARAM_BYTES_PER_PIXEL = 26,
    KRT_PARAM_JPEG_QUALITY = 27
} etKRT_Param;

/* A data buffer, colour map or record handed over with KRT_image_set_ptr becomes the image's own (unless
   KRT_FLAG_LOCKED or KRT_FLAG_NOT_OWNED says otherwise for data) and is released with free(): allocate it
   with malloc(). */
typedef enum etKRT_Ptr {
    KRT_PTR_DATA = 100,
    KRT_PTR_CMAP = 101,
    KRT_PTR_JPEG_DATA = 102,
    KRT_PTR_JPEG_DATA2 = 103,
    /* Handing over a whole record makes the field order and sizes of tKRT_Image part of the
       interface, not a private detail. */
    KRT_PTR_RECORD = 104,
    KRT_PTR_JPEG = 105,
    KRT_PTR_JPEG_COMMENT = 106
} etKRT_Ptr;

/* ---- Image flags ---------------------------------------------------------------------------- */
#define KRT_FLAG_LOCKED 1u
/* Flags are single bits, so one mask can name several: KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED is
   257. A new flag needs a bit of its own; 8 and 64 are not assigned in this list. */
#define KRT_FLAG_JPEG 2u
#define KRT_FLAG_DIB 4u
#define KRT_FLAG_USE_LUT 16u
#define KRT_FLAG_FIELD 32u
#define KRT_FLAG_DITHER 128u
#define KRT_FLAG_NOT_OWNED 256u
#define KRT_FLAG_STREAM_WRITE 512u
#define KRT_FLAG_LZW 1024u
#define KRT_FLAG_PREDICTOR 2048u

/* ---- Status codes: 0x10 | class | 16-bit detail ----------------------------------------------- */
typedef enum etKRT_ErrorClass {
    /* Classes are non-zero and fill the upper half of a status, so a failure differs from KRT_OK
       even when its detail is 0. The numbering is hexadecimal: 0x1009 is followed by 0x100A. */
    KRT_ERR_NOT_KRT = 0x1001,
    KRT_ERR_INTERNAL = 0x1002,
    KRT_ERR_BAD_PARAMETER = 0x1003,
    KRT_ERR_INVALID_HANDLE = 0x1004,
    KRT_ERR_CORRUPT_IMAGE = 0x1005,
    KRT_ERR_MEMORY = 0x1006,
    KRT_ERR_NOT_SUPPORTED = 0x1007,
    KRT_ERR_OUT_OF_HANDLES = 0x1008,
    KRT_ERR_OPEN_FAILED = 0x1009,
    KRT_ERR_CLOSE_FAILED = 0x100A,
    KRT_ERR_INVALID_STATE = 0x100B,
    KRT_ERR_UNEXPECTED = 0x100C,
    KRT_ERR_SYSTEM_CALL = 0x100D
} etKRT_ErrorClass;

/* The class moves up 16 bits and the detail is cut to its low 16: KRT_ERR_BAD_PARAMETER with
   detail 5 gives 0x10030005, and shifting that right by 16 returns 0x1003. A detail of 0x10005
   would also arrive as 5, so details must stay below 65536. */
#define KRT_STATUS(cls, detail) ((((uint32_t)(cls)) << 16) | ((uint32_t)(detail)&0xFFFFu))
#define KRT_OK 0u

/* ---- Records -------------------------------------------------------------------------------- */
struct Tjpeg; /* JPEG sub-record, owned by the JPEG codec */

#define KRT_CMAP_ENTRIES 256
#define KRT_CMAP_BINS 4096

typedef struct tKRT_CmapBin {
    int32_t iKey;
    int32_t iCount;
    int32_t iColourIndex;
} tKRT_CmapBin;

/* Occurrence record of a generated colour map. */
typedef struct tKRT_CmapInfo {
    /* The bins are stored inline at 12 bytes apiece, 49152 bytes in all, which makes the record
       heavy for a stack variable. Valid indexes are 0 to 4095. */
    tKRT_CmapBin asBins[KRT_CMAP_BINS];
    uint32_t uiBinsInUse;
    uint8_t ucRedBits;
    uint8_t ucGreenBits;
    uint8_t ucBlueBits;
    uint8_t ucGreyBits;
    uint16_t uiNewColours;
    uint8_t aucSpare1[2];
    uint32_t uiFilledBins;
    uint16_t uiCoverage;
    uint8_t aucSpare2[2];
} tKRT_CmapInfo;

typedef struct tKRT_Image {
    /* Several fields, this one included, are 16 bits wide although KRT_image_set_parameter takes
       32-bit values; they can represent only 0 to 65535. */
    uint16_t uiType;
    uint16_t uiDataWidth;
    char szName[128];
    /* The names are arrays inside the record, so a terminated name has room for at most 511
       characters. */
    char szInFileName[512];
    char szOutFileName[512];
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint16_t uiDepth;
    uint32_t uiAlignment;
    uint32_t uiOutAlignment;
    uint32_t uiPadding;
    uint32_t uiNumFrames;
    uint32_t uiFrame;
    /* Who releases this buffer depends on uiFlags: it belongs to the image unless KRT_FLAG_LOCKED
       or KRT_FLAG_NOT_OWNED is set, so pointer and flags have to be changed together. */
    uint8_t* pData;
    uint32_t uiReserved;
    uint32_t uiStripBytes;
    uint32_t uiFlags;
    uint16_t uiCmapSize;
    /* At four bytes an entry the map takes 1024 bytes, and entry i starts at byte 4 * i: the blue
       of entry 10 is byte 42. */
    uint8_t* pCmap; /* 256 entries of red, green, blue, unused */
    tKRT_CmapInfo* psCmapInfo;
    /* A strip can cover fewer lines than the image. With 480 lines and 100 per strip, five strips
       are needed and the last covers only 80, so loops must not assume a full final strip. */
    uint32_t uiStripLines;
    uint32_t uiBytesPerLine;
    uint16_t uiFieldOrder;
    /* The structure is only declared in this header, so code that includes nothing else can carry
       the pointer but cannot read its fields or take its size. */
    struct Tjpeg* psJpeg;
} tKRT_Image;

/* ---- Start-up and error reporting ----------------------------------------------------------- */
typedef int32_t (*tKRT_ErrHandler)(int32_t iLibIndex, const char* pszRoutine, uint32_t uiCode,
                                   const char* pszMessage);
/* Where the default handler shows its text (a blocking notice); returns the user's answer. */
typedef int32_t (*tKRT_NoticeFn)(const char* pszCaption, const char* pszText);

KRT_API uint32_t KRT_Init(void);
KRT_API uint32_t KRT_InitLibrary(void);
KRT_API uint32_t KRT_LibraryInit(void);
KRT_API uint32_t KRT_Library_Init(void);
KRT_API int32_t KRT_ErrProcess(int32_t iLibIndex, const char* pszRoutine, uint32_t uiCode,
                               const char* pszMessage);
KRT_API uint32_t KRT_ErrHandlerInstall(tKRT_ErrHandler pfnHandler);
/* It has the signature of tKRT_ErrHandler, so a custom handler can pass its arguments on to it, or
   it can be installed again by KRT_ErrHandlerInstall. The notice function belongs to this handler;
   a custom one that does not call it bypasses the notice. */
KRT_API int32_t KRT_ErrHandlerDefault(int32_t iLibIndex, const char* pszRoutine, uint32_t uiCode,
                                      const char* pszMessage);
/* Replaces the notice of the default handler (standard error when none is given). */
KRT_API uint32_t KRT_NoticeInstall(tKRT_NoticeFn pfnNotice);
KRT_API uint32_t KRT_CriticalSectionInit(void);
/* Pair it with KRT_CriticalSectionEnd on every way out of the guarded code, early error returns
   included, or other threads may stay blocked. */
KRT_API uint32_t KRT_CriticalSectionBegin(void);
KRT_API uint32_t KRT_CriticalSectionEnd(void);
KRT_API void* KRT_DebugMalloc(uint32_t uiSize);
KRT_API uint32_t KRT_DebugFree(void* pBlock);
KRT_API uint32_t KRT_DebugMallocPrint(void);

/* ---- Image records and handles -------------------------------------------------------------- */
KRT_API uint32_t KRT_image_create(void);
KRT_API uint32_t KRT_image_destroy(uint32_t hImage);
KRT_API uint32_t KRT_ImageUnlockAndDestroy(uint32_t hImage);
/* Takes no image, so the new map is not attached to one; KRT_image_set_ptr with KRT_PTR_CMAP hands
   it over, and from then on the image releases it. */
KRT_API uint8_t* KRT_image_create_cmap(void);
KRT_API uint32_t KRT_image_check(uint32_t hImage);
KRT_API uint32_t KRT_image_calc_skip_bytes(uint32_t uiWidth, uint32_t uiDepth, uint32_t uiAlignment);
KRT_API uint32_t KRT_image_calc_total_strips(uint32_t hImage);
/* The value comes back in the same type a status would use, so do not test it against KRT_OK.
   KRT_Image_ParameterGet keeps the two apart with an out-parameter. */
KRT_API uint32_t KRT_image_get_parameter(uint32_t hImage, uint32_t uiId);
KRT_API uint32_t KRT_image_set_parameter(uint32_t hImage, uint32_t uiId, uint32_t uiValue);
KRT_API void* KRT_image_get_ptr(uint32_t hImage, uint32_t uiId);
KRT_API uint32_t KRT_image_set_ptr(uint32_t hImage, uint32_t uiId, void* pValue);
KRT_API uint32_t KRT_image_get_flags(uint32_t hImage, uint32_t uiMask);
KRT_API uint32_t KRT_image_set_flags(uint32_t hImage, uint32_t uiMask, uint32_t uiOn);
KRT_API uint32_t KRT_get_width(uint32_t hImage);
KRT_API uint32_t KRT_get_height(uint32_t hImage);
KRT_API uint32_t KRT_get_bytes_per_line(uint32_t hImage);
KRT_API uint32_t KRT_get_lines_this_strip(uint32_t hImage);
KRT_API uint16_t KRT_get_depth(uint32_t hImage);
KRT_API uint32_t KRT_image_malloc_a_strip(uint32_t hImage);
KRT_API uint32_t KRT_image_free_data(uint32_t hImage);
KRT_API void* KRT_malloc_N_lines(uint32_t hImage, uint32_t uiLines);
KRT_API uint32_t KRT_image_copy_parameters(uint32_t hSource, uint32_t hDestination);
KRT_API uint32_t KRT_image_copy_parameters_raw(uint32_t hSource, uint32_t hDestination);
KRT_API uint32_t KRT_image_copy(uint32_t hSource, uint32_t hDestination);
KRT_API uint32_t KRT_image_move(uint32_t hSource, uint32_t hDestination);
KRT_API uint32_t KRT_image_set_infilename(uint32_t hImage, const char* pszName);
KRT_API uint32_t KRT_image_set_outfilename(uint32_t hImage, const char* pszName);
KRT_API const char* KRT_image_get_infilename(uint32_t hImage);
KRT_API const char* KRT_image_get_outfilename(uint32_t hImage);
/* The destination comes first here, while KRT_image_copy, KRT_image_move and KRT_cmap_copy take
   the source first. Both handles are uint32_t, so swapped arguments compile without a warning. */
KRT_API uint32_t KRT_copy_outfilename(uint32_t hDestination, uint32_t hSource);

/* ---- Colour maps ---------------------------------------------------------------------------- */
KRT_API uint32_t KRT_cmap_get_RGB_colour(uint32_t hImage, uint32_t uiIndex);
KRT_API uint32_t KRT_cmap_set_RGB_colour(uint32_t hImage, uint32_t uiIndex, uint32_t uiRed, uint32_t uiGreen,
                                         uint32_t uiBlue);
KRT_API uint32_t KRT_cmap_set_colour(uint32_t hImage, uint32_t uiIndex, uint32_t uiColour);
KRT_API uint32_t KRT_cmap_set_type(uint32_t hImage, uint32_t uiType);
KRT_API uint32_t KRT_cmap_is_grayscale(uint32_t hImage);
KRT_API uint32_t KRT_image_is_colour(uint32_t hImage);
KRT_API uint32_t KRT_cmap_find_closest_colour(uint32_t hImage, uint32_t uiRed, uint32_t uiGreen,
                                              uint32_t uiBlue);
KRT_API uint32_t KRT_cmap_copy(uint32_t hSource, uint32_t hDestination);
KRT_API tKRT_CmapInfo* KRT_cmap_create_info(void);
/* Takes the image rather than the pointer that KRT_cmap_create_info returns, so a record not
   attached to an image cannot be named in this call. */
KRT_API uint32_t KRT_cmap_destroy_info(uint32_t hImage);
KRT_API uint32_t KRT_cmap_generate(uint32_t hImage, uint32_t uiColours, uint32_t uiMode);
KRT_API uint32_t KRT_cmap_get_occurrences(uint32_t hImage, uint32_t uiBin);

/* ---- Byte order and command line ------------------------------------------------------------ */
KRT_API uint32_t KRT_fget_ui16i(FILE* pFile);
KRT_API uint32_t KRT_fget_ui16m(FILE* pFile);
/* Any 32-bit result can be genuine data, so no return value is left to mark the end of the file;
   ask feof() or ferror() on the stream. */
KRT_API uint32_t KRT_fget_ui32i(FILE* pFile);
KRT_API uint32_t KRT_fget_ui32m(FILE* pFile);
KRT_API int32_t KRT_fput_ui8(FILE* pFile, uint32_t uiValue);
KRT_API int32_t KRT_fput_ui16i(FILE* pFile, uint32_t uiValue);
KRT_API int32_t KRT_fput_ui16m(FILE* pFile, uint32_t uiValue);
KRT_API int32_t KRT_fput_ui32i(FILE* pFile, uint32_t uiValue);
KRT_API int32_t KRT_fput_ui32m(FILE* pFile, uint32_t uiValue);
KRT_API uint32_t KRT_mget_ui16i(const void* pAddress);
KRT_API uint32_t KRT_mget_ui16m(const void* pAddress);
KRT_API uint32_t KRT_mget_ui32i(const void* pAddress);
KRT_API uint32_t KRT_mget_ui32m(const void* pAddress);
KRT_API void KRT_mput_ui8(void* pAddress, uint32_t uiValue);
KRT_API void KRT_mput_ui16i(void* pAddress, uint32_t uiValue);
KRT_API void KRT_mput_ui16m(void* pAddress, uint32_t uiValue);
KRT_API void KRT_mput_ui32i(void* pAddress, uint32_t uiValue);
KRT_API void KRT_mput_ui32m(void* pAddress, uint32_t uiValue);

#define KRT_CMD_TEXT 128
#define KRT_CMD_OPTIONS 3
#define KRT_CMD_FILES 3
typedef struct tKRT_CommandLine {
    int32_t iArgCount;
    int32_t iOptionCount;
    int32_t iFileCount;
    char szProgram[KRT_CMD_TEXT];
    /* Three slots of 128 bytes, terminator included, so a stored text has at most 127 characters.
       Limit loops by KRT_CMD_OPTIONS, and by KRT_CMD_FILES for the files, as well as by the
       counts. */
    char aszOptions[KRT_CMD_OPTIONS][KRT_CMD_TEXT];
    char aszFiles[KRT_CMD_FILES][KRT_CMD_TEXT];
} tKRT_CommandLine;

KRT_API uint32_t KRT_Util_ParseCommand(tKRT_CommandLine* psRecord, int32_t iArgCount, char** ppszArgs);

#ifdef __cplusplus
}
#endif
