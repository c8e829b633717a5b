// The strip protocol shared by the strip-wise operations outside the conversions: a new image is prepared on
// the idle step, each strip goes through the worker, the last strip is clipped to the height.
#pragma once

#include "image_view.h"
#include "krt_internal.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace krt {

// Runs one call after the input check and the set-up branch. prepare() readies the outputs for a new image;
// worker() handles the input's current strip (lines this strip already clipped on the last one). A failed
// strip ends the image, as in the conversions.
// `images` are the call's images, the input first: a sequence set up for other images starts again.
template <class Prepare, class Worker>
uint32_t runStrips(const char* routine, StripState& s, std::initializer_list<uint32_t> images, tKRT_Image& in,
                   uint32_t mode, Prepare prepare, Worker worker)
{
    if (images.size() > 1)
        if (uint32_t st = requireDistinct(routine, {*images.begin()}, {*(images.begin() + 1)}))
            return st;
    s.claimFor(images);
    const uint16_t m = uint16_t(mode);
    // The lines this call works on lie in the input's buffer, or the call is refused before its outputs are
    // prepared (an input without data is left to the worker's own test).
    if (m == KRT_STRIP_PROCESS && in.pData) {
        const uint64_t had = s.state == kIdle ? 0 : uint32_t(s.count);
        const uint32_t lines = had + in.uiStripLines < in.uiHeight ? in.uiStripLines
                               : had < in.uiHeight                 ? in.uiHeight - uint32_t(had)
                                                                   : 0;
        if (uint32_t st = checkLines(routine, in, lines))
            return s.state == kIdle ? st : stripFailed(s, st);
    }
    if (s.state == kIdle) {
        s.count = 0;
        if (uint32_t st = prepare())
            return st;
        s.state = kBusy;
        s.bind(images);
    }
    if (m == KRT_STRIP_RESET) {
        s.state = kIdle;
        return 0;
    }
    if (m != KRT_STRIP_PROCESS)
        return 0;
    const uint64_t done = uint32_t(s.count);
    if (done + in.uiStripLines < in.uiHeight) {
        if (uint32_t st = worker())
            return stripFailed(s, st);
        s.count += int32_t(in.uiStripLines);
        return 0;
    }
    const uint32_t given = in.uiStripLines;
    in.uiStripLines = done < in.uiHeight ? in.uiHeight - uint32_t(done) : 0;
    const uint32_t st = worker();
    if (st != 0)
        in.uiStripLines = given; // a failed last strip leaves the input's strip as it was given
    s.state = kIdle;
    return st;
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

// Copies the input's parameters to the output and gives it a type, checked when asked ("Corrupt image").
inline uint32_t describeTyped(const char* routine, uint32_t input, uint32_t output, uint32_t type, bool check)
{
    if (uint32_t st = KRT_image_copy_parameters(input, output))
        return st;
    if (uint32_t st = KRT_image_set_parameter(output, KRT_PARAM_TYPE, type))
        return st;
    if (check)
        if (uint32_t st = KRT_image_check(output))
            return fail(routine, st, "Corrupt image");
    return 0;
}

// Copies the input's parameters to the output with another size, checked ("Corrupt image").
inline uint32_t describeSized(const char* routine, uint32_t input, uint32_t output, uint32_t width,
                              uint32_t height)
{
    if (uint32_t st = KRT_image_copy_parameters(input, output))
        return st;
    tKRT_Image& out = *record(output);
    out.uiWidth = width;
    out.uiHeight = height;
    if (uint32_t st = KRT_image_check(output))
        return fail(routine, st, "Corrupt image");
    return 0;
}

// Operations that read the whole image from its buffer refuse a buffer described for fewer lines (it would be
// read past its end).
inline uint32_t requireWholeImage(const char* routine, const tKRT_Image& image)
{
    if (image.uiStripLines < image.uiHeight)
        return fail(routine, status(KRT_ERR_NOT_SUPPORTED), "Image must be held in one strip");
    return 0;
}

// Notes the room of callers' fixed output buffers (KRT_FLAG_LOCKED with data) when a call begins, before it
// describes them anew, and the description it leaves on them when it ends.
class FixedBuffers {
public:
    explicit FixedBuffers(std::initializer_list<uint32_t> outputs) : call_(recordsOf(outputs)) {}
    FixedBuffers(const FixedBuffers&) = delete;
    FixedBuffers& operator=(const FixedBuffers&) = delete;

private:
    static std::vector<const tKRT_Image*> recordsOf(std::initializer_list<uint32_t> outputs)
    {
        std::vector<const tKRT_Image*> records;
        for (uint32_t h : outputs)
            records.push_back(record(h));
        return records;
    }
    FixedBufferCall call_;
};

// A fresh strip for an output: its old data released, a new buffer allocated. A caller's fixed buffer stays
// and is refused when the strip now described is larger than its room.
inline uint32_t freshStrip(uint32_t output)
{
    // A fixed buffer keeps its record unchecked: the strip now described is its lines by its bytes per line.
    // It is measured before anything goes, and a new buffer is had before the old one goes.
    const tKRT_Image* r = record(output);
    if (r && fixedBufferOverrun(*r, r->uiStripLines))
        return fail("KRT_image_malloc_a_strip", status(KRT_ERR_NOT_SUPPORTED),
                    "Image larger than the output's fixed buffer");
    return replaceStrip(output);
}

} // namespace krt
