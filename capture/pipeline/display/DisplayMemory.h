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
