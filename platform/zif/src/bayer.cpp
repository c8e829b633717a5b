// Demosaicing kernels: bilinear, gradient-corrected and nearest neighbour.
#include "bayer.h"

#include "rows.h"
#include "simd.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zif {
namespace {

// Estimates the two colours missing at each mosaic pixel and hands finished lines to a sink as
// red, green and blue planes. demosaic keeps a ring of five source lines, widened by mirrored
// samples, and runs one kernel per pixel or pair; the kernels put the line's own non-green colour
// in `a`, green in `g` and the remaining colour in `o`, and `a` and `o` become red or blue only
// when the line is passed on. bilinear8Direct has vector code write interleaved output directly
// and uses the scalar kernel for line ends. kPad is 2 because the gradient kernel reads two
// columns to either side.
constexpr int kPad = 2;

// Bilinear estimates of a line whose non-green samples sit at even (NonGFirst) or odd columns.
// `a` receives the line's own non-green colour, `o` the other one.
template <class T, bool NonGFirst>
void bilinearPairs(const T* __restrict u, const T* __restrict c, const T* __restrict d, uint32_t first,
                   uint32_t pairs, T* __restrict a, T* __restrict g, T* __restrict o)
{
    // One step covers a non-green and a green pixel, so the loop needs no parity test. Pair 0
    // reads column -1 and the last pair reads column 2 * pairs, so the lines must hold valid
    // samples beyond both ends.
    for (uint32_t i = first; i < pairs; ++i) {
        const ptrdiff_t xn = NonGFirst ? 2 * ptrdiff_t(i) : 2 * ptrdiff_t(i) + 1;
        const ptrdiff_t xg = NonGFirst ? 2 * ptrdiff_t(i) + 1 : 2 * ptrdiff_t(i);
        a[xn] = c[xn];
        // Adding half the divisor rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 >> 2 is
        // 11 where a bare shift would give 10.
        g[xn] = T((uint32_t(c[xn - 1]) + c[xn + 1] + u[xn] + d[xn] + 2) >> 2);
        o[xn] = T((uint32_t(u[xn - 1]) + u[xn + 1] + d[xn - 1] + d[xn + 1] + 2) >> 2);
        g[xg] = c[xg];
        a[xg] = T((uint32_t(c[xg - 1]) + c[xg + 1] + 1) >> 1);
        o[xg] = T((uint32_t(u[xg]) + d[xg] + 1) >> 1);
    }
}

// The formulas of bilinearPairs for a single column, with the colour decided at run time. Both
// must stay in step, or the pixels finished here would differ from the rest of the line.
template <class T>
void bilinearPixel(const T* u, const T* c, const T* d, int64_t x, bool nonGreen, T* a, T* g, T* o)
{
    if (nonGreen) {
        a[x] = c[x];
        g[x] = T((uint32_t(c[x - 1]) + c[x + 1] + u[x] + d[x] + 2) >> 2);
        o[x] = T((uint32_t(u[x - 1]) + u[x + 1] + d[x - 1] + d[x + 1] + 2) >> 2);
    } else {
        g[x] = c[x];
        a[x] = T((uint32_t(c[x - 1]) + c[x + 1] + 1) >> 1);
        o[x] = T((uint32_t(u[x]) + d[x] + 1) >> 1);
    }
}

// The gradient formulas can leave the sample range on either side, and a bare cast would wrap: 383
// would become 127 in 8 bits.
template <class T> T clampTo(int32_t v, int32_t max)
{
    return T(v < 0 ? 0 : (v > max ? max : v));
}

// Gradient-corrected estimates; weights in sixteenths.
template <class T>
void gradientPixel(const T* const* r, int64_t x, bool nonGreen, int32_t max, T* a, T* g, T* o)
{
    const T* uu = r[0];
    const T* u = r[1];
    const T* c = r[2];
    const T* d = r[3];
    const T* dd = r[4];
    const int32_t centre = c[x];
    // Around a non-green pixel the diagonals hold the other non-green colour; around a green one
    // they are green too.
    const int32_t diag = int32_t(u[x - 1]) + u[x + 1] + d[x - 1] + d[x + 1];
    const int32_t far = int32_t(c[x - 2]) + c[x + 2] + uu[x] + dd[x];
    if (nonGreen) {
        a[x] = T(centre);
        const int32_t cross = int32_t(c[x - 1]) + c[x + 1] + u[x] + d[x];
        // The weights sum to 16 (8 + 16 - 8), so a flat area keeps its value. Centre 100, cross
        // neighbours 50 and far samples 100 give (800 + 800 - 800 + 8) >> 4 = 50.
        g[x] = clampTo<T>((8 * centre + 4 * cross - 2 * far + 8) >> 4, max);
        o[x] = clampTo<T>((12 * centre + 4 * diag - 3 * far + 8) >> 4, max);
    } else {
        g[x] = T(centre);
        const int32_t horizontal = int32_t(c[x - 1]) + c[x + 1];
        const int32_t vertical = int32_t(u[x]) + d[x];
        const int32_t farH = int32_t(c[x - 2]) + c[x + 2];
        const int32_t farV = int32_t(uu[x]) + dd[x];
        // The line's own colour lies left and right of a green pixel and the other colour above
        // and below, so the two formulas differ only by exchanged axes. Here too the weights sum
        // to 16: 10 + 16 - 4 - 8 + 2.
        a[x] = clampTo<T>((10 * centre + 8 * horizontal - 2 * farH - 2 * diag + farV + 8) >> 4, max);
        o[x] = clampTo<T>((10 * centre + 8 * vertical - 2 * farV - 2 * diag + farH + 8) >> 4, max);
    }
}

template <class T>
void replicatePixel(const T* c, const T* partner, int64_t x, bool nonGreen, T* a, T* g, T* o)
{
    // The other column of the same 2x2 cell. In an odd width the last column has its partner at x
    // + 1 == width, which is read from the mirrored padding.
    const int64_t beside = (x & 1) ? x - 1 : x + 1;
    if (nonGreen) {
        a[x] = c[x];
        g[x] = c[beside];
        o[x] = partner[beside];
    } else {
        g[x] = c[x];
        a[x] = c[beside];
        o[x] = partner[x];
    }
}

} // namespace

// Both dimensions must be at least 2, since mirror takes a remainder by 2 * (n - 1). Lines reach
// the sink once each, in ascending order, through planes that the next line overwrites, so a sink
// must use them before it returns.
template <class T>
void demosaic(uint32_t width, uint32_t height, Arrangement arrangement, Method method, uint32_t maxValue,
              const LineFetch<T>& fetch, const LineSink<T>& sink)
{
    const int64_t w = width, h = height;
    const size_t padded = size_t(width) + 2 * kPad;
    std::vector<T> store(5 * padded);
    std::vector<T> planes(3 * size_t(width));
    T* slot[5];
    for (int k = 0; k < 5; ++k)
        slot[k] = store.data() + k * padded + kPad;

    auto load = [&](int64_t y, T* line) {
        fetch(uint32_t(mirror(y, h)), line);
        // With width 6, columns -1 and -2 copy columns 1 and 2, and columns 6 and 7 copy 4 and 3.
        // Parity is kept, so each copy has the colour that its position calls for.
        for (int k = 1; k <= kPad; ++k) {
            line[-k] = line[mirror(-k, w)];
            line[w - 1 + k] = line[mirror(w - 1 + k, w)];
        }
    };
    // Lines y - 2 .. y + 2 live in slots (y .. y + 4) mod 5.
    for (int64_t j = -2; j <= 2; ++j)
        load(j, slot[(j + 2 + 5) % 5]);

    T* a = planes.data();
    T* g = a + width;
    T* o = g + width;
    for (int64_t y = 0; y < h; ++y) {
        const T* rows[5];
        for (int k = 0; k < 5; ++k)
            rows[k] = slot[(y + k) % 5];
        const bool hasRed = (y & 1) == arrangement.redY;
        const int nonGParity = hasRed ? arrangement.redX : 1 - arrangement.redX;
        switch (method) {
        case Method::Bilinear: {
            const uint32_t pairs = width / 2;
            uint32_t first = 0;
            // The vector kernel exists for 8-bit samples only. Its result is halved because the
            // scalar loop continues in pairs, not pixels.
            if constexpr (sizeof(T) == 1)
                first = simd::bilinear8(rows[1], rows[2], rows[3], width, nonGParity, a, g, o) / 2;
            if (nonGParity == 0)
                bilinearPairs<T, true>(rows[1], rows[2], rows[3], first, pairs, a, g, o);
            else
                bilinearPairs<T, false>(rows[1], rows[2], rows[3], first, pairs, a, g, o);
            // Pairs cover an even number of columns: at width 5 they end with column 3, and column
            // 4 is done here.
            if (width & 1)
                bilinearPixel(rows[1], rows[2], rows[3], w - 1, ((w - 1) & 1) == nonGParity, a, g, o);
            break;
        }
        case Method::Gradient:
            for (int64_t x = 0; x < w; ++x)
                gradientPixel(rows, x, (x & 1) == nonGParity, int32_t(maxValue), a, g, o);
            break;
        case Method::Replicate: {
            // The other line of the 2x2 cell: the one above for odd lines, the one below for even
            // lines.
            const T* partner = (y & 1) ? rows[1] : rows[3];
            for (int64_t x = 0; x < w; ++x)
                replicatePixel(rows[2], partner, x, (x & 1) == nonGParity, a, g, o);
            break;
        }
        }
        if (hasRed)
            sink(uint32_t(y), a, g, o);
        else
            sink(uint32_t(y), o, g, a);
        if (y + 1 < h)
            load(y + 3, slot[(y + 5) % 5]);
    }
}

// Every refusal comes before the first write, so the caller can fall back to demosaic with the
// output untouched.
bool bilinear8Direct(const uint8_t* base, uint64_t stride, uint32_t width, uint32_t height,
                     Arrangement arrangement, const Format& dst, uint8_t* out, uint64_t outStride)
{
    simd::Out layout;
    constexpr uint32_t kBlock = 32;
    if (!simd::lineKernels() || !vectorLayout(dst, layout) || width < 3 * kBlock || height < 2)
        return false;
    const int64_t w = width, h = height;
    const size_t n = dst.channels;
    // The first block and the last pixels read beyond the line: they work on mirrored copies.
    uint8_t head[3][kBlock + 3];
    uint8_t tail[3][2 * kBlock + 3];
    uint8_t planes[3][2 * kBlock];
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* rows[3] = {base + uint64_t(mirror(y - 1, h)) * stride, base + uint64_t(y) * stride,
                                  base + uint64_t(mirror(y + 1, h)) * stride};
        const bool hasRed = (y & 1) == arrangement.redY;
        const int nonGParity = hasRed ? arrangement.redX : 1 - arrangement.redX;
        uint8_t* line = out + uint64_t(y) * outStride;

        for (int k = 0; k < 3; ++k) {
            // Column -1 mirrors to column 1. The copy takes one sample more than the block, as the
            // block's last pixel needs its right neighbour.
            head[k][0] = rows[k][1];
            std::memcpy(&head[k][1], rows[k], kBlock + 1);
        }
        simd::bilinearLine(layout, head[0] + 1, head[1] + 1, head[2] + 1, 0, kBlock, nonGParity, hasRed,
                           line);
        // Stopping at width - 1 keeps the right neighbour of the last pixel within the line.
        const uint32_t done = simd::bilinearLine(layout, rows[0], rows[1], rows[2], kBlock, width - 1,
                                                 nonGParity, hasRed, line);

        const int64_t rest = w - done; // 1 to 32 pixels
        // Index 0 holds the column before `done` and the last index the mirrored column beyond the
        // edge, so the scalar kernel finds both neighbours for each remaining pixel.
        for (int k = 0; k < 3; ++k)
            for (int64_t j = -1; j <= rest; ++j)
                tail[k][j + 1] = rows[k][mirror(done + j, w)];
        uint8_t* a = planes[0];
        uint8_t* g = planes[1];
        uint8_t* o = planes[2];
        // Colour follows the column in the image, not the index in the tail, hence done + j.
        for (int64_t j = 0; j < rest; ++j)
            bilinearPixel(tail[0] + 1, tail[1] + 1, tail[2] + 1, j, ((done + j) & 1) == nonGParity, a, g, o);
        if (hasRed)
            pack8(dst, a, g, o, uint32_t(rest), line + n * done);
        else
            pack8(dst, o, g, a, uint32_t(rest), line + n * done);
    }
    return true;
}

// The template bodies are visible only here, and the header declares these two instances extern.
// Another sample type needs a line in both places.
template void demosaic<uint8_t>(uint32_t, uint32_t, Arrangement, Method, uint32_t, const LineFetch<uint8_t>&,
                                const LineSink<uint8_t>&);
template void demosaic<uint16_t>(uint32_t, uint32_t, Arrangement, Method, uint32_t,
                                 const LineFetch<uint16_t>&, const LineSink<uint16_t>&);

} // namespace zif
