// The memory a display keeps for each image it shows, judged from the image's size and pixel format
// before any of it is taken: an acquisition that starts judges it together with its buffers.
#pragma once

#include <cstdint>

// Formats with an alpha channel: the display shows their alpha plane beside the picture.
bool HasAlphaChannel(uint32_t pfnc);

// Bytes a display holds at most for an image of `payload` bytes, width x height pixels and pixel
// format `pfnc`, each of the path the display takes for that format:
//  - the widget's copy of the image drawn and of the next one (2 x payload);
//  - a format the display library does not take: two BGR8 conversions (the one shown, the next),
//    drawn as BGR8;
//  - packed formats: the unpacked copy the pixel read-out makes;
//  - formats with alpha: two BGRa8 alpha planes and a second drawing of BGRa8;
//  - each drawing by the library: its raw lines (a packed format's unpacked, the longer), its packed
//    copy, its unpacked lines (packed formats), its reduction buffers when zoomed (the frame's format
//    and the source's, of the whole image) and the renderer's frame at four bytes a pixel (a whole
//    image when it is stretched).
// A format that is not known (0, or none of the system's) is judged as the dearest known one. The
// most a uint64_t holds when the sum does not fit.
uint64_t DisplayBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc);

// Bytes the analyses of the image's source (the conversion stage that feeds them, the histogram with
// its statistics, the line profile) hold at most beside the display for each image while they are
// open. They may be opened at any time while images come, so this is the dearest case, both open:
//  - a format the stage converts (colour filters, YUV, packed Bayer): the display's copy the stage
//    converts from and four images of the stage's format (the one converted, the newest the analyses
//    took, the histogram's and the line profile's being calculated);
//  - any other format: three of the display's copies the analyses hold (the newest, the histogram's
//    and the line profile's being calculated) beside the two the display counts;
//  - a packed format reaching the analyses: the histogram's unpacked copy and the line profile's
//    three (the newest, the one being extracted, the one being unpacked).
// Judged like DisplayBytesPerImage: an unknown format as the dearest known one, saturating.
uint64_t AnalysisBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc);

// Everything the window set of an image source keeps of each image beside the ring: the display's and
// the analyses' copies, saturating.
uint64_t SourceBytesPerImage(uint64_t payload, uint64_t width, uint64_t height, uint32_t pfnc);
