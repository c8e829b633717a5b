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

/* Coefficients of one direction of the bilinear zoom, indexed by output pixel or line: near weight, far weight
   (15-bit fixed point, together 32768) and whether the source moves on after the entry. */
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
KRT_API uint32_t KRT_IP_extract_region(uint32_t hInput, uint32_t hOutput, uint32_t uiUnused, uint32_t uiCentreX,
                                       uint32_t uiCentreY, uint32_t uiRadius, uint32_t uiMode);

/* ---- Resampling ---------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_bilinear_zoom_setup(const tKRT_Roi* psRoi, uint32_t uiOutWidth, uint32_t uiOutHeight,
                                            tKRT_ZoomCoeffs* psX, tKRT_ZoomCoeffs* psY);
KRT_API uint32_t KRT_IP_bilinear_zoom(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiOutWidth,
                                      uint32_t uiOutHeight, tKRT_ZoomCoeffs* psX, tKRT_ZoomCoeffs* psY,
                                      uint32_t uiMode);
KRT_API uint32_t KRT_IP_pixel_rep(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor, uint32_t uiMode);
KRT_API uint32_t KRT_IP_subsample(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor);
KRT_API uint32_t KRT_IP_Subsample_by_Binning(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor);
KRT_API uint32_t KRT_IP_scale(uint32_t hInput, uint32_t hOutput, uint32_t uiOutWidth, uint32_t uiOutHeight,
                              uint32_t uiMode);

/* ---- Filters -------------------------------------------------------------------------------- */
KRT_API uint32_t KRT_IP_filter_3x3(uint32_t hInput, uint32_t hOutput, const tKRT_Kernel3x3* psKernel,
                                   uint32_t uiMode);
KRT_API uint32_t KRT_IP_threshold_grayscale(uint32_t hInput, uint32_t hOutput, uint32_t uiUpper, uint32_t uiLower,
                                            uint32_t uiMode);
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

#ifdef __cplusplus
}
#endif
