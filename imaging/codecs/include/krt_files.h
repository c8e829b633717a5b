/* Files of KrtZnx32: MRAW raw image sequences, TIFF, BMP, EPS and raw data files, and the file dispatch. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- MRAW raw image-sequence files ---------------------------------------------------------- */
#define KRT_MRAW_MAX_HANDLES 8
#define KRT_MRAW_FILE_HEADER_LENGTH 64
#define KRT_MRAW_FRAME_HEADER_LENGTH 320
#define KRT_MRAW_MAGIC "MRAW varnholt-imaging-raws "
#define KRT_MRAW_MAGIC_LENGTH 27

/* One record per open file. Fields in file order; pointer fields are pointer-sized, so use sizeof. */
typedef struct tKRT_MrawInfo {
    uint32_t uiHandle;
    uintptr_t uiSelf; /* the record's own address, for information */
    char szFileName[256];
    FILE* psFile;
    uint32_t uiFrames;
    tKRT_Image* psImage; /* last frame written, or the internal image when reading */
    uint32_t hInternalImage;
    uint32_t uiFrame;
    uint32_t uiTimeStamp;
    uint32_t uiBytesPerFrame;
    uint32_t uiUser1;
    uint32_t uiUser2;
    uint32_t uiUser3;
    char szText1[128];
    char szText2[128];
    uint32_t uiFileHeaderLength;
    uint32_t uiFrameHeaderLength;
    uint8_t aucFileHeader[512];
    uint8_t aucFrameHeader[512];
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiIsColour;
    uint32_t uiOwnTimeStamp;
    uint32_t uiInUse;
} tKRT_MrawInfo;

KRT_API uint32_t KRT_MRAW_InitLibrary(void);
KRT_API uint32_t KRT_MRAW_Create(uint32_t* phMraw, const char* pszFileName);
KRT_API uint32_t KRT_MRAW_ImageWrite(uint32_t hMraw, uint32_t hImage);
KRT_API uint32_t KRT_MRAW_Open(uint32_t* phMraw, const char* pszFileName);
KRT_API uint32_t KRT_MRAW_OpenFast(uint32_t* phMraw, const char* pszFileName);
KRT_API uint32_t KRT_MRAW_ImageRead(uint32_t hMraw, uint32_t hImage, int32_t iFrame);
KRT_API uint32_t KRT_MRAW_SkipFrames(uint32_t hMraw, int32_t iFrames);
KRT_API uint32_t KRT_MRAW_GetInfo(uint32_t hMraw, tKRT_MrawInfo* psInfo);
KRT_API uint32_t KRT_MRAW_SetInfo(uint32_t hMraw, const tKRT_MrawInfo* psInfo);
KRT_API uint32_t KRT_MRAW_Close(uint32_t hMraw);
KRT_API uint32_t KRT_MRAW_HeaderPerFile_Generate(tKRT_MrawInfo* psInfo);
KRT_API uint32_t KRT_MRAW_HeaderPerFile_Read(tKRT_MrawInfo* psInfo);
KRT_API uint32_t KRT_MRAW_HeaderPerImage_Generate(tKRT_MrawInfo* psInfo);
KRT_API uint32_t KRT_MRAW_HeaderPerImage_Read(tKRT_MrawInfo* psInfo);

/* ---- TIFF files ----------------------------------------------------------------------------- */
KRT_API uint32_t KRT_write_TIFF_file(uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_read_TIFF_file(uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t TIFF_read_ui16(FILE* pFile, uint32_t uiByteOrder);
KRT_API uint32_t TIFF_read_ui32(FILE* pFile, uint32_t uiByteOrder);
KRT_API uint32_t TIFF_read_data(FILE* pFile, uint32_t uiByteOrder, uint32_t uiFieldType);

/* ---- File dispatch and raw data files ------------------------------------------------------- */
typedef enum etKRT_FileFormat {
    KRT_FILE_UNKNOWN = 0,
    KRT_FILE_TIFF = 3,
    KRT_FILE_JPEG = 8,
    KRT_FILE_EPS = 9,
    KRT_FILE_BMP = 10,
    KRT_FILE_RAW = 11
} etKRT_FileFormat;

/* A format code (0, 3, 8, 9, 10) or a status above 0xFFFF. */
KRT_API uint32_t KRT_image_find_file_format(const char* pszPath);
/* uiFormat 0 detects the format of the image's input file; mode goes to the reader. */
KRT_API uint32_t KRT_image_read(uint32_t hImage, uint32_t uiFormat, uint32_t uiMode);
KRT_API uint32_t KRT_image_write(uint32_t hImage, uint32_t uiReserved, uint32_t uiFormat, uint32_t uiMode);
KRT_API uint32_t KRT_write_raw_data_file(uint32_t hImage, uint32_t uiMode);

/* ---- BMP files ------------------------------------------------------------------------------ */
KRT_API uint32_t KRT_write_BMP_file(uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_read_BMP_file(uint32_t hImage, uint32_t uiMode);
/* The file image of a KRT_Y8, KRT_PALETTED or KRT_RGB24 image; pucBuffer holds at least 1078 + the rows. */
KRT_API uint32_t KRT_image_write_BMP_buffer(uint32_t hImage, uint8_t* pucBuffer, uint32_t* puiLength);

/* ---- Encapsulated PostScript files ---------------------------------------------------------- */
KRT_API uint32_t KRT_write_EPS_file(uint32_t hImage, uint32_t uiMode);
KRT_API uint32_t KRT_read_EPS_file(uint32_t hImage, uint32_t uiMode);
/* Stores the decimal number at the start of the text, skips blanks and one word; the rest of the text. */
KRT_API const char* KRT_sscanf(const char* pszText, uint16_t* puiNumber);

#ifdef __cplusplus
}
#endif
