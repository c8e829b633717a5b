// Bilinear scaling of Y8 and RGB24 images to any size, strip by strip, with the last scaled line of a strip
// carried into the next.
#include "krt_process.h"
#include "strip_protocol.h"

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
struct Across {
    std::vector<uint32_t> left, right, weight;
    Across(uint32_t inWidth, uint32_t outWidth, uint32_t channels, uint32_t xStep)
        : left(outWidth), right(outWidth), weight(outWidth)
    {
        uint32_t h = 0;
        for (uint32_t i = 0; i < outWidth; ++i, h += xStep) {
            const uint32_t x = h >> 13;
            left[i] = x * channels;
            right[i] = (x + 1 < inWidth ? x + 1 : inWidth - 1) * channels;
            weight[i] = weightOf(h);
        }
    }
};

// One input line scaled across into an output line.
template <uint32_t Channels> void scaleAcross(const uint8_t* in, uint8_t* out, const Across& a)
{
    const size_t n = a.left.size();
    for (size_t i = 0; i < n; ++i) {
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
    if (!in.pData)
        return fail(kName, status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    ScaleState& s = g_scale;
    const uint32_t L = in.uiStripLines, H = out.uiHeight, W = out.uiWidth;
    const uint32_t channels = in.uiType == KRT_RGB24 ? 3 : 1;
    // Output lines whose upper source line lies in this strip.
    const uint64_t last = uint64_t(a + L - 1) << 13;
    uint32_t n = 0;
    if (s.done < H) {
        if (s.yStep == 0)
            n = s.done == 0 ? 1 : 0;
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
        s.across.resize(size_t(rows) * lineBytes);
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
    const krt::FixedBuffers fixed{hOutput};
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
    ScaleState& s = g_scale;
    return krt::runStrips(
        s.strips, in, uiMode,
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
}
