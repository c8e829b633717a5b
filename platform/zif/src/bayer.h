// Demosaicing of Bayer mosaics, line by line, into planar red, green and blue.
//
// Methods: bilinear (0x109); gradient-corrected bilinear after Malvar, He and Cutler (0x209), which
// adds a fraction of the centre sample's Laplacian to each estimate; nearest neighbour (0x309), where
// every pixel of a 2x2 cell takes the cell's red and blue and a red or blue pixel the green beside it
// on its line. Beyond the image edges the mosaic is mirrored about the edge pixel (which keeps the
// colour phase), so every pixel is estimated the same way. Images must be at least 2 x 2.
#pragma once

#include "formats.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zif {

enum class Method { Bilinear, Gradient, Replicate };

// Mirror index about the edges (..., 2, 1, 0, 1, 2, ...), which keeps the parity; n >= 2.
inline int64_t mirror(int64_t i, int64_t n)
{
    const int64_t period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

template <class T> using LineFetch = std::function<void(uint32_t y, T* out)>;
template <class T> using LineSink = std::function<void(uint32_t y, const T* r, const T* g, const T* b)>;

// Runs the method over a width x height mosaic whose lines `fetch` supplies; `maxValue` bounds the
// estimates. Throws std::bad_alloc when the working lines cannot be allocated.
template <class T>
void demosaic(uint32_t width, uint32_t height, Arrangement arrangement, Method method, uint32_t maxValue,
              const LineFetch<T>& fetch, const LineSink<T>& sink);

// Bilinear demosaicing of an 8-bit mosaic straight from its lines into an interleaved 8-bit format
// that the vector kernels write; false (nothing written) when they cannot serve this image.
bool bilinear8Direct(const uint8_t* base, uint64_t stride, uint32_t width, uint32_t height,
                     Arrangement arrangement, const Format& dst, uint8_t* out, uint64_t outStride);

extern template void demosaic<uint8_t>(uint32_t, uint32_t, Arrangement, Method, uint32_t,
                                       const LineFetch<uint8_t>&, const LineSink<uint8_t>&);
extern template void demosaic<uint16_t>(uint32_t, uint32_t, Arrangement, Method, uint32_t,
                                        const LineFetch<uint16_t>&, const LineSink<uint16_t>&);

} // namespace zif
