/* Image processing of KrtZnx32: geometry, resampling, filters, statistics. */
#pragma once

#include "krt_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A rectangle: x and y of the top-left pixel (0-based), width and height. */
typedef struct tKRT_Roi {
    uint32_t uiX;
    uint32_t uiY;
    uint32_t uiWidth;
    uint32_t uiHeight;
} tKRT_Roi;

/* Coefficients of one direction of the bilinear zoom, indexed by output pixel or line: near weight, far
   weight (15-bit fixed point, together 32768) and whether the source moves on after the entry. */
#define KRT_ZOOM_ENTRIES 32768u
typedef struct tKRT_ZoomCoeffs {
    uint16_t auiNear[KRT_ZOOM_ENTRIES];
    uint16_t auiFar[KRT_ZOOM_ENTRIES];
    uint16_t auiAdvance[KRT_ZOOM_ENTRIES];
} tKRT_ZoomCoeffs;

/* Nine weights row by row; the divisor is their sum. */
typedef struct tKRT_Kernel3x3 {
    int32_t aiWeights[9];
} tKRT_Kernel3x3;

/* Counters 0..359: hue (HSI) or sample value (Y8, Y16); 360..615 saturation; 616..871 intensity; 872..874 the
   three planes' totals (HSI only). */
#define KRT_HIST_COUNTERS 875
#define KRT_HIST_FILTER_ORDER0 900u
typedef struct tKRT_Histogram {
    uint32_t auiCounters[KRT_HIST_COUNTERS];
} tKRT_Histogram;

/* Y8: (mean * 10) << 16 | maximum << 8 | minimum, variance * 100, pixels; HSI: mean hue, saturation,
   intensity. */
typedef struct tKRT_Average {
    uint32_t auiValues[3];
} tKRT_Average;

/* ---- Geometry ------------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_crop(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiMode);
KRT_API uint32_t KRT_IP_image_insert(uint32_t hImage, uint32_t hInsert, uint32_t uiX, uint32_t uiY);
KRT_API uint32_t KRT_IP_mirror_image(uint32_t hInput, uint32_t hOutput, uint32_t uiMode);
KRT_API uint32_t KRT_IP_mirror(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiMode);
KRT_API uint32_t KRT_IP_rotate_image(uint32_t hInput, uint32_t hOutput, uint32_t uiAngle);
KRT_API uint32_t KRT_IP_extract_region(uint32_t hInput, uint32_t hOutput, uint32_t uiUnused,
                                       uint32_t uiCentreX, uint32_t uiCentreY, uint32_t uiRadius,
                                       uint32_t uiMode);

/* ---- Resampling ---------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_bilinear_zoom_setup(const tKRT_Roi* psRoi, uint32_t uiOutWidth, uint32_t uiOutHeight,
                                            tKRT_ZoomCoeffs* psX, tKRT_ZoomCoeffs* psY);
KRT_API uint32_t KRT_IP_bilinear_zoom(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi,
                                      uint32_t uiOutWidth, uint32_t uiOutHeight, tKRT_ZoomCoeffs* psX,
                                      tKRT_ZoomCoeffs* psY, uint32_t uiMode);
KRT_API uint32_t KRT_IP_pixel_rep(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor, uint32_t uiMode);
KRT_API uint32_t KRT_IP_subsample(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor);
KRT_API uint32_t KRT_IP_Subsample_by_Binning(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor);
KRT_API uint32_t KRT_IP_scale(uint32_t hInput, uint32_t hOutput, uint32_t uiOutWidth, uint32_t uiOutHeight,
                              uint32_t uiMode);

/* ---- Filters -------------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_filter_3x3(uint32_t hInput, uint32_t hOutput, const tKRT_Kernel3x3* psKernel,
                                   uint32_t uiMode);
KRT_API uint32_t KRT_IP_threshold_grayscale(uint32_t hInput, uint32_t hOutput, uint32_t uiUpper,
                                            uint32_t uiLower, uint32_t uiMode);
KRT_API uint32_t KRT_IP_ShadingCorrection(uint32_t hInput, uint32_t hOutput, uint32_t hOffsetRef,
                                          uint32_t hGainRef);
KRT_API uint32_t KRT_IP_ShadingCorrection_Generate(uint32_t hBlackRef, uint32_t hWhiteRef, uint32_t hOffset,
                                                   uint32_t hGain);

/* ---- Statistics ----------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_histogram_clear(tKRT_Histogram* psHistogram);
KRT_API uint32_t KRT_IP_histogram_copy(const tKRT_Histogram* psSource, tKRT_Histogram* psDestination);
KRT_API uint32_t KRT_IP_histogram_filter(tKRT_Histogram* psHistogram, uint32_t uiOrder);
KRT_API uint32_t KRT_IP_histogram_generate(uint32_t hImage, tKRT_Histogram* psHistogram, uint32_t uiMode);
KRT_API uint32_t KRT_IP_histogram_match(const tKRT_Histogram* psFirst, const tKRT_Histogram* psSecond,
                                        uint32_t uiPlane, uint32_t* puiResult);
KRT_API uint32_t KRT_IP_generate_averages(uint32_t hImage, tKRT_Average* psAverages, uint32_t uiMode);
KRT_API uint32_t KRT_IP_motion_detect(uint32_t hFirst, uint32_t hSecond, int32_t iThreshold, uint32_t uiStep,
                                      int32_t* piResult);

/* ---- Handle-style processing: statistics, fields, operations, forwarders ---- */
#define KRT_IP_OP_AND 717
#define KRT_IP_OP_OR 718
#define KRT_IP_OP_XOR 719
#define KRT_IP_OP_SHIFT_RIGHT 720
#define KRT_IP_OP_ADD 722

/* Histograms of up to three channels (grey: channel 0; colour: red 0, green 1, blue 2) and their statistics.
   KRT_Y16 samples count left-aligned in their 16 bits (the conversions take them right-aligned). */
typedef struct tKRT_HistogramStats {
    uint64_t auiHistogram[3][65536];
    int32_t iBins;
    int32_t aiMinimum[3];
    int32_t aiMaximum[3];
    double adMean[3];
    int32_t iVariance; /* set by the caller: non-zero asks for variance and standard deviation */
    double adVariance[3];
    double adStdDev[3];
} tKRT_HistogramStats;

KRT_API uint32_t KRT_IP_Histogram_Clear(tKRT_HistogramStats* psStats);
KRT_API uint32_t KRT_IP_Histogram_Statistics(uint32_t hImage, tKRT_HistogramStats* psStats);
KRT_API uint32_t KRT_IP_Frame_to_Field(uint32_t hFrame, uint32_t hField, uint32_t uiField);
KRT_API uint32_t KRT_IP_ImageOperation(uint32_t hFirst, uint32_t hSecond, int32_t iOperation);
KRT_API uint32_t KRT_IP_PixelOperation(uint32_t hImage, int32_t iOperation, uint32_t uiValue);
KRT_API uint32_t KRT_IP_Crop_Image(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi);
KRT_API uint32_t KRT_IP_Field_to_Frame(uint32_t hField, uint32_t hFrame, uint32_t uiScheme);
KRT_API uint32_t KRT_IP_Image_Convert(uint32_t hInput, uint32_t hOutput, uint32_t uiType, uint32_t uiFlags);
KRT_API uint32_t KRT_IP_Image_Copy(uint32_t hInput, uint32_t hOutput);
KRT_API uint32_t KRT_IP_JPEG_Compress(uint32_t hInput, uint32_t hJpeg);
KRT_API uint32_t KRT_IP_JPEG_Decompress(uint32_t hJpeg, uint32_t hOutput);
KRT_API uint32_t KRT_IP_Subsample(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor);
KRT_API uint32_t KRT_IP_LUT_Apply(uint32_t hInput, uint32_t hOutput, uint32_t hLut);
KRT_API uint32_t KRT_LUT_Create(uint32_t* puiHandle, uint32_t uiElements, uint32_t uiSize);
KRT_API uint32_t KRT_LUT_ParameterPtrGet(uint32_t hLut, uint32_t uiTable, void** ppTable);

#ifdef __cplusplus
}
#endif
