// Bilinear scaling of Y8 and RGB24 images to any size, strip by strip, with the last scaled line of a strip
// carried into the next.
#include "image_view.h"
#include "krt_process.h"
#include "output_guard.h"
#include "strip_protocol.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

namespace {

using krt::fail;
using krt::status;

inline uint32_t weightOf(uint32_t position)
{
    return (position >> 5) & 0xFF;
}

struct ScaleState {
    krt::StripState strips;
    uint32_t xStep = 0, yStep = 0;
    uint32_t done = 0;          // output lines made so far
    std::vector<uint8_t> carry; // last horizontally scaled line of the previous strip
    // The lines of the current strip that output lines read, scaled across, and where each one sits; kept
    // from call to call so that large strips do not allocate afresh.
    std::vector<uint8_t> across;
    std::vector<uint32_t> slot;
};
ScaleState g_scale;

// Where each output pixel of a line reads: its left sample and the weight g of the right one (the rule's
// T[p(x + 1)][256 - g] + T[p(x)][g], computed directly). Samples past the line's end repeat its last pixel.
// The weights are also kept as 16-bit lanes, one per output sample (four per RGB24 pixel: three channels
// and one spare), so that whole groups of pixels are weighted at once; `gathered` is how many leading
// output pixels have their right pixel one step on and in the line, with room for one word's read.
struct Across {
    std::vector<uint32_t> left, right, weight;
    std::vector<uint16_t> keep, take; // 256 - g and g, per lane
    size_t gathered = 0;
    Across(uint32_t inWidth, uint32_t outWidth, uint32_t channels, uint32_t xStep)
        : left(outWidth), right(outWidth), weight(outWidth)
    {
        const uint32_t lanes = channels == 1 ? 1 : 4;
        keep.resize(size_t(outWidth) * lanes);
        take.resize(size_t(outWidth) * lanes);
        uint32_t h = 0;
        for (uint32_t i = 0; i < outWidth; ++i, h += xStep) {
            const uint32_t x = h >> 13;
            left[i] = x * channels;
            right[i] = (x + 1 < inWidth ? x + 1 : inWidth - 1) * channels;
            weight[i] = weightOf(h);
            for (uint32_t c = 0; c < lanes; ++c) {
                keep[size_t(i) * lanes + c] = uint16_t(256 - weight[i]);
                take[size_t(i) * lanes + c] = uint16_t(weight[i]);
            }
            // A Y8 pair is read as one 16-bit word, an RGB24 pixel as one 32-bit word (a byte past it).
            const uint32_t readEnd = channels == 1 ? x + 2 : (x + 2) * channels + 1;
            if (x + 1 < inWidth && readEnd <= inWidth * channels && gathered == i)
                gathered = i + 1;
        }
    }
};

// The rule's two truncated shares of 16-bit lanes: (a * keep >> 8) + (b * take >> 8). Every product is
// below 65536, so the low 16 bits of the multiplication are exact.
inline __m128i weighLanes(__m128i a, __m128i b, const uint16_t* keep, const uint16_t* take)
{
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(take));
    return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, k), 8), _mm_srli_epi16(_mm_mullo_epi16(b, t), 8));
}

template <typename Word> inline Word readWord(const uint8_t* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Y8: eight output pixels at a time, each pair of neighbours read as one word.
size_t gatherY8(const uint8_t* in, uint8_t* out, const Across& a)
{
    const size_t n = a.gathered & ~size_t(7);
    const uint32_t* left = a.left.data();
    for (size_t i = 0; i < n; i += 8) {
        __m128i pairs = _mm_setzero_si128();
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 0]), 0);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 1]), 1);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 2]), 2);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 3]), 3);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 4]), 4);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 5]), 5);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 6]), 6);
        pairs = _mm_insert_epi16(pairs, readWord<uint16_t>(in + left[i + 7]), 7);
        const __m128i lo = _mm_and_si128(pairs, _mm_set1_epi16(0xFF)), hi = _mm_srli_epi16(pairs, 8);
        const __m128i r = weighLanes(lo, hi, &a.keep[i], &a.take[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r, r));
    }
    return n;
}

// RGB24: four output pixels at a time, each pixel read as one 32-bit word and written as one, three bytes
// apart, so that each write's spare byte is overwritten by the next pixel (the line buffer has room for the
// last one).
size_t gatherRgb24(const uint8_t* in, uint8_t* out, const Across& a)
{
    const size_t n = a.gathered & ~size_t(3);
    const uint32_t *left = a.left.data(), *right = a.right.data();
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 4) {
        const __m128i l = _mm_set_epi32(
            int(readWord<uint32_t>(in + left[i + 3])), int(readWord<uint32_t>(in + left[i + 2])),
            int(readWord<uint32_t>(in + left[i + 1])), int(readWord<uint32_t>(in + left[i])));
        const __m128i r = _mm_set_epi32(
            int(readWord<uint32_t>(in + right[i + 3])), int(readWord<uint32_t>(in + right[i + 2])),
            int(readWord<uint32_t>(in + right[i + 1])), int(readWord<uint32_t>(in + right[i])));
        const __m128i low = weighLanes(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero), &a.keep[4 * i],
                                       &a.take[4 * i]);
        const __m128i high = weighLanes(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero),
                                        &a.keep[4 * i + 8], &a.take[4 * i + 8]);
        const __m128i px = _mm_packus_epi16(low, high);
        uint8_t* o = out + i * 3;
        const uint32_t p0 = uint32_t(_mm_cvtsi128_si32(px)),
                       p1 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(px, 4))),
                       p2 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(px, 8))),
                       p3 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(px, 12)));
        std::memcpy(o, &p0, 4);
        std::memcpy(o + 3, &p1, 4);
        std::memcpy(o + 6, &p2, 4);
        std::memcpy(o + 9, &p3, 4);
    }
    return n;
}

// One input line scaled across into an output line: groups of pixels in vector lanes, the rest (the line's
// end, where samples repeat) one at a time.
template <uint32_t Channels> void scaleAcross(const uint8_t* in, uint8_t* out, const Across& a)
{
    const size_t n = a.left.size();
    size_t i = Channels == 3 ? gatherRgb24(in, out, a) : gatherY8(in, out, a);
    for (; i < n; ++i) {
        const uint32_t g = a.weight[i];
        for (uint32_t c = 0; c < Channels; ++c)
            out[i * Channels + c] =
                uint8_t(((in[a.left[i] + c] * (256 - g)) >> 8) + ((in[a.right[i] + c] * g) >> 8));
    }
}

// One output line from two scaled lines: the upper weighted 256 - wy, the lower wy, each share truncated
// (the rule's T[upper][wy] + T[lower][256 - wy]); a plain loop the compiler vectorises.
void scaleDown(const uint8_t* upper, const uint8_t* lower, uint8_t* out, size_t n, uint32_t wy)
{
    const uint16_t up = uint16_t(256 - wy), low = uint16_t(wy);
    for (size_t k = 0; k < n; ++k)
        out[k] = uint8_t(uint16_t(upper[k] * up) >> 8) + uint8_t(uint16_t(lower[k] * low) >> 8);
}

uint32_t scaleOneStrip(uint32_t input, uint32_t output, uint32_t a)
{
    static const char* const kName = "KRT_IP_scale_1_strip";
    const tKRT_Image& in = *krt::record(input);
    tKRT_Image& out = *krt::record(output);
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    ScaleState& s = g_scale;
    const uint32_t L = in.uiStripLines, H = out.uiHeight, W = out.uiWidth;
    if (L == 0)
        return 0; // the lines already done were the image's last
    const uint32_t channels = in.uiType == KRT_RGB24 ? 3 : 1;
    // Output lines whose upper source line lies in this strip.
    const uint64_t last = uint64_t(a + L - 1) << 13;
    uint32_t n = 0;
    if (s.done < H) {
        // A step of 0 (one input line, or far more output lines than the steps' fraction can tell apart)
        // puts every output line on the first input line, which the first strip holds.
        if (s.yStep == 0)
            n = a == 0 ? H - s.done : 0;
        else if (uint64_t(s.done) * s.yStep <= last)
            n = uint32_t((last - uint64_t(s.done) * s.yStep) / s.yStep + 1);
        if (n > H - s.done)
            n = H - s.done;
        if (n == 0)
            return fail(kName, status(KRT_ERR_INTERNAL), "Internal: Not enough lines to process");
    }
    const size_t lineBytes = size_t(W) * channels;
    // Only the lines that output lines read are scaled across (every line when enlarging, few when
    // shrinking), and the strip's last line, which is carried into the next strip.
    constexpr uint32_t kUnused = ~0u;
    std::vector<uint32_t>& slot = s.slot;
    slot.assign(L, kUnused);
    slot[L - 1] = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t row = uint32_t((uint64_t(s.done + j) * s.yStep) >> 13);
        for (uint32_t r : {row, row + 1})
            if (r >= a && r - a < L)
                slot[r - a] = 0;
    }
    uint32_t rows = 0;
    for (uint32_t& y : slot)
        if (y != kUnused)
            y = rows++;
    try {
        // One spare byte past the last line for the RGB24 pass's four-byte writes.
        s.across.resize(size_t(rows) * lineBytes + 4);
    } catch (const std::bad_alloc&) {
        return fail(kName, status(KRT_ERR_MEMORY), "Malloc fail - no memory?");
    }
    auto scaled = [&](uint32_t y) { return s.across.data() + size_t(slot[y]) * lineBytes; };
    const Across map(in.uiWidth, W, channels, s.xStep);
    for (uint32_t y = 0; y < L; ++y) {
        if (slot[y] == kUnused)
            continue;
        const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
        if (channels == 3)
            scaleAcross<3>(src, scaled(y), map);
        else
            scaleAcross<1>(src, scaled(y), map);
    }
    out.uiStripLines = n;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    for (uint32_t j = 0; j < n; ++j) {
        const uint64_t position = uint64_t(s.done + j) * s.yStep;
        const uint32_t row = uint32_t(position >> 13), wy = weightOf(uint32_t(position));
        // Upper row: the carried line when it is the previous strip's last; lower row the next (the upper
        // again at the image's last line, where its weight is 0).
        const uint8_t* upper = row < a ? s.carry.data() : scaled(row - a);
        const uint8_t* lower = row + 1 - a < L ? scaled(row + 1 - a) : upper;
        scaleDown(upper, lower, out.pData + size_t(j) * out.uiBytesPerLine, lineBytes, wy);
    }
    s.done += n;
    s.carry.assign(scaled(L - 1), scaled(L - 1) + lineBytes);
    return 0;
}

} // namespace

extern "C" KRT_API uint32_t KRT_IP_scale(uint32_t hInput, uint32_t hOutput, uint32_t uiOutWidth,
                                         uint32_t uiOutHeight, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_scale";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiType != KRT_RGB24 && in.uiType != KRT_Y8)
            return fail(kName, status(KRT_ERR_NOT_SUPPORTED), "Supports RGB24 & Y8 only");
        if (uiOutWidth == in.uiWidth && uiOutHeight == in.uiHeight)
            return KRT_image_copy(hInput, hOutput);
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        // The steps divide by the output's size.
        if (uiOutWidth == 0 || uiOutHeight == 0 || uiOutWidth > 0xFFFF || uiOutHeight > 0xFFFF)
            return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Output size must be 1 to 65535");
        // Every output pixel reads the input's pixels: a picture of none has none to read.
        if (in.uiWidth == 0 || in.uiHeight == 0)
            return fail(kName, status(KRT_ERR_CORRUPT_IMAGE), "Image without width or height");
        ScaleState& s = g_scale;
        return krt::runStrips(
            kName, s.strips, {hInput, hOutput}, in, uiMode,
            [&]() -> uint32_t {
                s.done = 0;
                s.carry.clear();
                s.xStep = (in.uiWidth << 13) / uiOutWidth;
                s.yStep = uiOutHeight > 1 ? ((in.uiHeight - 1) << 13) / (uiOutHeight - 1) : 0;
                return krt::describeSized(kName, hInput, hOutput, uiOutWidth, uiOutHeight);
            },
            [&]() -> uint32_t {
                // The line count belongs to the image being started when the idle step has just run.
                const uint32_t before = uint32_t(s.strips.count);
                return scaleOneStrip(hInput, hOutput, before);
            });
    });
}
