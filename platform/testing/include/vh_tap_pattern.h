// The virtual camera's test pattern as the host-side tap reordering must leave it: where each image
// pixel lies in what the board received for every processing mode, written out from the layouts'
// rules pixel by pixel (independent of the board library's kernels), and a judge of whole images.
#pragma once

#include <cstdint>
#include <string>

namespace vhtest {

// How the camera sends a destination format: samples per pixel, bytes per sample, bits per sample.
struct TapPixels {
    uint32_t samples, sampleBytes, depth;
};

// Where image pixel (x, y) of a w x h image lies in what the board received for processing mode
// `mode`: line *r, pixel *i of that line (the board's lines of the two-line modes are twice as wide).
inline void tapReceivedAt(uint32_t mode, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* r,
                          uint32_t* i)
{
    const bool top = y < h / 2;
    const bool left = x < w / 2;
    *r = y;
    *i = x;
    switch (mode) {
    case 7:
    case 8: // alternate lines
        *r = y / 2;
        *i = 2 * x + y % 2;
        return;
    case 9:
    case 10: // halves, both top-down
        *r = top ? y : y - h / 2;
        *i = 2 * x + (top ? 0 : 1);
        return;
    case 1:
    case 2: // top half down, bottom half up
        *r = top ? y : h - 1 - y;
        *i = 2 * x + (top ? 0 : 1);
        return;
    case 3:
    case 4: { // quadrants from their outer corners
        *r = top ? y : h - 1 - y;
        const uint32_t k = left ? x : w - 1 - x;
        *i = 4 * k + (left ? 0 : 1) + (top ? 0 : 2);
        return;
    }
    case 11:
    case 12:
    case 13: // from both ends to the middle
        *i = left ? 2 * x : 2 * (w - 1 - x) + 1;
        return;
    case 17:
        *i = w - 1 - x;
        return;
    default:
        break;
    }
    uint32_t zones = 0, group = 1;
    switch (mode) {
    case 5:
    case 6:
        zones = 2;
        break;
    case 14:
    case 15:
        zones = 4;
        break;
    case 16:
        zones = 8;
        break;
    case 18:
        zones = 2, group = 2;
        break;
    case 19:
        zones = 4, group = 2;
        break;
    default:
        return; // no reordering
    }
    const uint32_t zoneWidth = w / zones, z = x / zoneWidth, j = (x % zoneWidth) / group, g = x % group;
    *i = (j * zones + z) * group + g;
}

// The multiple of pixels that a line of processing mode `mode` must be for its taps (and their
// groups of pixels) to split it evenly.
inline uint32_t tapWidthMultiple(uint32_t mode)
{
    switch (mode) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
        return 2;
    case 14:
    case 15:
    case 18:
        return 4;
    case 16:
    case 19:
        return 8;
    default:
        return 1;
    }
}

// Whether `image` (w x h pixels, lines `pitch` apart) holds one frame of the camera's pattern in the
// arrangement of `mode`: "" when it does, else the first pixel that differs. The camera sends sample
// s of received line r as (s + r + c) modulo its depth, where c (the frame and the region's offset)
// is read from the first pixel.
inline std::string tapPatternMismatch(const uint8_t* image, uint32_t mode, const TapPixels& f, uint32_t w,
                                      uint32_t h, uint64_t pitch)
{
    const uint32_t period = 1u << f.depth, pixelBytes = f.samples * f.sampleBytes;
    auto sampleAt = [&](const uint8_t* p) {
        return f.sampleBytes == 1 ? p[0] : uint32_t(p[0] | (p[1] << 8));
    };
    uint32_t r = 0, i = 0;
    tapReceivedAt(mode, w, h, 0, 0, &r, &i);
    const uint32_t c = (sampleAt(image) + 4 * period - (i * f.samples + r) % period) % period;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            tapReceivedAt(mode, w, h, x, y, &r, &i);
            for (uint32_t k = 0; k < f.samples; ++k) {
                const uint8_t* p = image + y * pitch + uint64_t(x) * pixelBytes + k * f.sampleBytes;
                const uint32_t want = (i * f.samples + k + r + c) % period;
                if (sampleAt(p) != want)
                    return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") sample " +
                           std::to_string(k) + ": " + std::to_string(sampleAt(p)) +
                           " != " + std::to_string(want);
            }
        }
    return "";
}

} // namespace vhtest
