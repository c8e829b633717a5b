// The strip protocol shared by the strip-wise operations outside the conversions: a new image is prepared on the
// idle step, each strip goes through the worker, the last strip is clipped to the height.
#pragma once

#include "krt_internal.h"

namespace krt {

// Runs one call after the input check and the set-up branch. prepare() readies the outputs for a new image;
// worker() handles the input's current strip (lines this strip already clipped on the last one).
template <class Prepare, class Worker>
uint32_t runStrips(StripState& s, tKRT_Image& in, uint32_t mode, Prepare prepare, Worker worker)
{
    if (s.state == kIdle) {
        s.count = 0;
        if (uint32_t st = prepare())
            return st;
        s.state = kBusy;
    }
    const uint16_t m = uint16_t(mode);
    if (m == KRT_STRIP_RESET) {
        s.state = kIdle;
        return 0;
    }
    if (m != KRT_STRIP_PROCESS)
        return 0;
    const uint64_t done = uint32_t(s.count);
    if (done + in.uiStripLines < in.uiHeight) {
        if (uint32_t st = worker())
            return st;
        s.count += int32_t(in.uiStripLines);
        return 0;
    }
    in.uiStripLines = done < in.uiHeight ? in.uiHeight - uint32_t(done) : 0;
    if (uint32_t st = worker())
        return st;
    s.state = kIdle;
    return 0;
}

// Bytes of one pixel of a type as the copying operations move it (0: not a whole-byte pixel).
inline uint32_t pixelBytes(const tKRT_Image& image)
{
    switch (image.uiType) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB8:
    case KRT_RGGB32:
        return 1;
    case KRT_RGB15:
    case KRT_RGB16:
    case KRT_YUV422:
    case KRT_Y16:
        return 2;
    case KRT_RGB24:
    case KRT_BGR24:
        return 3;
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_CMYK32:
    case KRT_XRGB32:
    case KRT_HSI:
        return 4;
    default:
        return 0;
    }
}

// Operations that read the whole image from its buffer refuse a buffer described for fewer lines (it would be
// read past its end).
inline uint32_t requireWholeImage(const char* routine, const tKRT_Image& image)
{
    if (image.uiStripLines < image.uiHeight)
        return fail(routine, status(KRT_ERR_NOT_SUPPORTED), "Image must be held in one strip");
    return 0;
}

// A fresh strip for an output: its old data released, a new buffer allocated (a caller's fixed buffer stays).
inline uint32_t freshStrip(uint32_t output)
{
    KRT_image_free_data(output);
    return KRT_image_malloc_a_strip(output);
}

} // namespace krt
