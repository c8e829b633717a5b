/* JPEG images of KrtZnx32: the Tjpeg sub-record, the baseline codec, JPEG streams, sequences and buffers. */
#pragma once

#include "krt_image.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRT_JPEG_PARAM_SCAN_COMPONENTS 600
#define KRT_JPEG_PARAM_DATA_OFFSET 601
#define KRT_JPEG_PARAM_NUM_QTABLES 602

#define KRT_JPEG_COMMENT_BYTES 32
#define KRT_JPEG_EMPTY_SLOT 255

/* JPEG sub-record of an image: compressed scan, tables and frame/scan header fields (baseline, 8-bit,
   Huffman, one scan). The last two fields are the library's own book-keeping. */
typedef struct Tjpeg {
    FILE* pFile;
    uint32_t uiDataOffset;
    uint8_t* pData;
    uint8_t* pCurrent;
    uint32_t uiDataLength;
    uint16_t uiQuality;
    char acComment[KRT_JPEG_COMMENT_BYTES];
    uint16_t uiFrameHeaderLength;
    uint16_t uiPrecision;
    uint16_t auiH[3];
    uint16_t auiV[3];
    uint16_t uiDqtLength;
    uint16_t auiTq[3];
    uint16_t uiNumQTables;
    uint8_t aaucQ[4][64];
    int32_t aaiReciprocal[2][64];
    uint16_t uiDhtLength;
    uint16_t auiSlot[5];
    uint8_t aaucBits[4][16];
    uint8_t aaucValues[4][256];
    uint16_t uiScanHeaderLength;
    uint16_t uiScanComponents;
    uint8_t ucSs;
    uint8_t ucSe;
    uint8_t ucApprox;
    /* Bytes the data buffer holds (0 when unknown: a caller's buffer set through KRT_PTR_JPEG_DATA). */
    uint32_t uiDataSize;
    /* Bit q set: quantisation table q was defined (by the quality factor or by a DQT segment). */
    uint16_t uiQDefined;
} Tjpeg;

/* ---- Sub-record, quality and tables ---- */
KRT_API uint32_t KRT_JPEG_image_create(void);
KRT_API uint32_t KRT_JPEG_set_Quality_factor(uint32_t hImage, int32_t iQuality);
KRT_API uint32_t KRT_JPEG_set_Quantization_factor(uint32_t hImage, int32_t iFactor);
KRT_API uint32_t KRT_JPEG_make_Q_tables(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_Q_table_to_zero(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_ConvertToMonoYUV(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_set_default_H_tables(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_set_image(uint32_t hSource, uint32_t hJpeg);
KRT_API uint32_t KRT_JPEG_get_parameter(uint32_t hImage, uint32_t uiId);
KRT_API FILE* KRT_JPEG_get_file_ptr(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_set_file_ptr(uint32_t hImage, FILE* pFile);
KRT_API uint32_t KRT_JPEG_malloc_N_bytes_data(uint32_t hImage, uint32_t uiBytes);
KRT_API uint32_t KRT_JPEG_Q_table_print(uint32_t hImage);
KRT_API uint32_t KRT_print_Huffman_tables(uint32_t hImage);
KRT_API uint32_t KRT_print_jpeg_image(void);
KRT_API uint32_t KRT_print_cmap(void);
KRT_API uint32_t KRT_print_image(void);
KRT_API uint32_t KRT_ImageCheck2(void);

/* ---- Shared Huffman tables ---- */
KRT_API uint32_t KRT_JPEG_generate_H_codetable_LUTs(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_generate_Huffman_decode_tables(void);

/* ---- Codec ---- */
KRT_API uint32_t KRT_JPEG_compress(uint32_t hSource, uint32_t hJpeg);
KRT_API uint32_t KRT_pad_to_MCU_1_strip(uint32_t hSource, uint32_t hPadded);
KRT_API uint32_t KRT_JPEG_compress_1_strip(uint32_t hSource, uint32_t hJpeg);
KRT_API uint32_t KRT_JPEG_decompress(uint32_t hJpeg, uint32_t hDestination);

/* The staged decoder, one whole image per stage (each output gets fresh data of whole MCUs):
   Huffman decoding into block image type 100, 101 or 102 (zigzag order, DC differences), natural order with
   absolute DCs, the inverse transform with the quantisation tables the input carries (stage images 1 and 2
   are made with KRT_JPEG_image_create), and the Y8 or YUV422 raster (4:2:0 chroma rows serve two lines).
   KRT_JPEG_decompress_1_strip runs the four into a destination of the padded size. */
KRT_API uint32_t KRT_Huffman_decode_1_strip(uint32_t hJpeg, uint32_t hBlocks);
KRT_API uint32_t KRT_JPEG_izz_1_strip(uint32_t hIn, uint32_t hOut);
KRT_API uint32_t KRT_JPEG_IDCT_1_strip(uint32_t hIn, uint32_t hOut);
KRT_API uint32_t KRT_JPEG_block_to_raster_1_strip(uint32_t hBlocks, uint32_t hRaster);
KRT_API uint32_t KRT_JPEG_decompress_1_strip(uint32_t hJpeg, uint32_t hStage1, uint32_t hStage2,
                                             uint32_t hStage3, uint32_t hDestination);

/* ---- Streams ---- */
KRT_API uint32_t KRT_JPEG_buffer_write(uint32_t hJpeg, uint8_t* pBuffer, uint32_t* puiLength);
KRT_API uint32_t KRT_JPEG_file_write(uint32_t hJpeg);
KRT_API uint32_t KRT_JPEG_buffer_read(uint32_t hJpeg, const uint8_t* pBuffer, uint32_t uiSize);
KRT_API uint32_t KRT_JPEG_file_read(uint32_t hJpeg);
KRT_API uint32_t KRT_JPEG_file_open(uint32_t hJpeg);
KRT_API uint32_t KRT_JPEG_file_close(uint32_t hJpeg);

/* ---- Sequences ---- */
KRT_API uint32_t KRT_JPEG_sequence_calc_length(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_sequence_set_start_frame(uint32_t hImage, uint32_t uiFrame);
KRT_API uint32_t KRT_JPEG_sequence_extract_frame(uint32_t hSequence, uint32_t hOutput, uint32_t uiFrame);

/* ---- Compressed-data buffers ----
   A buffer handed over with KRT_PTR_JPEG_DATA carries no size: the encoder and the readers take it to hold
   what the library would allocate for the image (its strip bytes and 10000 more, at least 4200 bytes), and
   KRT_JPEG_sequence_build and KRT_JPEG_sequence_extract_frame refuse it as an output ("JPEG data buffer of
   unknown size"): what they write follows other images and cannot be bounded by it. */
KRT_API uint32_t KRT_JPEG_malloc_data(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_free_data(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_destroy_Tjpeg(uint32_t hImage);
KRT_API uint32_t KRT_JPEG_copy_parameters(uint32_t hSource, uint32_t hDestination);
KRT_API uint32_t KRT_JPEG_build_image(uint32_t hSource, uint32_t hDestination, uint32_t uiMode);
KRT_API uint32_t KRT_JPEG_sequence_build(uint32_t hSource, uint32_t hDestination);

#ifdef __cplusplus
}
#endif
