// Image conversion and image files (libznxilx64): the ZIF_ functions over buffer descriptions.
//
// ZIF_Convert reads the source description's pixels and writes them into the destination's memory
// in the destination's format; both must describe the same width and height. It checks everything
// before it writes, so a refused conversion leaves the destination untouched.
//
// Conversions:
// - into BGRX8 (0xC0022608, shared with BGRa8), XRGB8, XBGR8, RGBX8, RGBA8, RGB8, BGR8 and the 16-bit
//   interleaved colour formats, and into Mono8 to Mono16: from every mono, packed mono, colour, word
//   (RGB565, BGR101210...), YUV 4:2:2 and Bayer format. Samples keep their top bits (a 12-bit sample
//   becomes sample >> 4 in 8 bits; widening repeats the top bits). A fourth channel that is not colour
//   receives the source's alpha (only BGRX8/BGRa8 and the RGBA formats have one), else 0xFF. Grey
//   from colour is the luminance (306 R + 601 G + 117 B) / 1024.
// - Bayer mosaics (8 to 16 bits, packed or not, and BAY8 to BAY16) are demosaiced by ZBF_BUFF_BAYDEC
//   (bilinear when never set) in the arrangement of ZBF_BUFF_BAYCOL when set, else the format's own;
//   BAY8 to BAY16 have none of their own and need ZBF_BUFF_BAYCOL. Mosaics must be at least 2 x 2.
//   BAY8 mosaics hold one byte per pixel and BAY10 to BAY16 two, as their depths ask.
// - Packed mosaics into an unpacked mosaic of the same depth: the samples are copied as they lie.
// - Packed sources (Mono10p/12p/14p, packed Bayer) are little-endian bit streams; the first pixel lies
//   ZBF_BUFF_PACKED_OFFSET pixels into its packing group, and each line's stride must hold the
//   pixels from the start of that group on.
// - YUV 4:2:2 is Y0 U Y1 V with full-range coefficients in 1/1024 (the imaging library's):
//   R = Y + 1436 v, G = Y - 731 v - 352 u, B = Y + 1815 u (u = U - 128, v = V - 128), rounded toward
//   minus infinity and clamped; its width must be even.
// Refused: packed, word, YUV and mosaic destinations other than the above, and codes without a known
// layout (0xC0022604, 2Y12, Y12B, planar RGB).
//
// ZIF_FileWrite writes TIFF (code 2: 8- and 16-bit grey, 8-bit RGB) or BMP (code 3: 8-bit grey with a
// grey palette, 24-bit colour). Other formats are first converted where that loses nothing (BGR8 and
// the X formats to RGB; packed and 10- to 14-bit grey and mosaics to 16-bit grey with their values
// unchanged; four-channel 8-bit images whose alpha is 0xFF throughout to RGB); anything else is
// refused. The file is written beside its final name and renamed into place, so a failed write leaves
// no partial file and any earlier file of that name intact.
#pragma once

#include "zbf.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIF_API __attribute__((visibility("default")))

#define ZIF_FILE_TIFF 2u
#define ZIF_FILE_BMP 3u

// Status codes; 0 is success.
#define ZIF_OK 0
#define ZIF_ERR_INVALID_HANDLE 0x101    // not a live description
#define ZIF_ERR_UNKNOWN_FORMAT 0x102    // format never set or without a known layout
#define ZIF_ERR_UNSUPPORTED 0x103       // no conversion between these formats
#define ZIF_ERR_GEOMETRY 0x104          // empty, different sizes, or too small a mosaic
#define ZIF_ERR_NULL_ADDRESS 0x105      // pixel address never set
#define ZIF_ERR_STRIDE 0x106            // lines shorter than their pixels
#define ZIF_ERR_BAYER_ARRANGEMENT 0x107 // mosaic without arrangement
#define ZIF_ERR_PACKED_OFFSET 0x108     // offset beyond the packing group
#define ZIF_ERR_ODD_WIDTH 0x109         // YUV 4:2:2 of odd width
#define ZIF_ERR_OVERLAP 0x10A           // source and destination memory overlap
#define ZIF_ERR_NO_MEMORY 0x10B         // working memory could not be allocated
#define ZIF_ERR_FILE_FORMAT 0x10C       // file-format code not known
#define ZIF_ERR_NOT_LOSSLESS 0x10D      // the image cannot be written to that file type as it is
#define ZIF_ERR_PATH 0x10E              // no path given
#define ZIF_ERR_IO 0x10F                // the file could not be written

ZIF_API int32_t ZIF_Convert(ZBF_HANDLE source, ZBF_HANDLE destination);
ZIF_API int32_t ZIF_FileWrite(ZBF_HANDLE image, const char* path, uint32_t fileFormat);

#ifdef __cplusplus
}
#endif
