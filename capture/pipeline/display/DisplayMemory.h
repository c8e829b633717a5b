// The memory a display keeps for each image it shows, judged from the image's size before any of it
// is taken: an acquisition that starts judges it together with its buffers.
#pragma once

#include <cstdint>

// Bytes a display holds for an image of `payload` bytes and width x height pixels (a pixel format not
// known yet, so the dearer case): the widget's copy of the image drawn and of the next one, the
// display library's raw and packed copies, the Qt renderer's frame of four bytes a pixel, and a
// three-byte-a-pixel conversion for a format the library does not take. The most a uint64_t holds
// when the sum does not fit.
uint64_t DisplayBytesPerImage(uint64_t payload, uint64_t width, uint64_t height);
