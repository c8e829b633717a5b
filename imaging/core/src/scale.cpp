// Bilinear scaling of Y8 and RGB24 images to any size, strip by strip, with the last scaled line of a strip
// carried into the next.
#include "krt_process.h"
#include "strip_protocol.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

using krt::fail;
using krt::status;

// T[v][w] = v * (256 - w) >> 8: the share of sample v at weight 256 - w.
const std::array<std::array<uint16_t, 257>, 256>& weights()
{
    static const auto table = [] {
        std::array<std::array<uint16_t, 257>, 256> t{};
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t w = 0; w <= 256; ++w)
                t[v][w] = uint16_t((v * (256 - w)) >> 8);
        return t;
    }();
    return table;
}

inline uint32_t weightOf(uint32_t position)
{
    return (position >> 5) & 0xFF;
}

struct ScaleState {
    krt::StripState strips;
    uint32_t xStep = 0, yStep = 0;
    uint32_t done = 0;          // output lines made so far
    std::vector<uint8_t> carry; // last horizontally scaled line of the previous strip
};
ScaleState g_scale;

// One input line scaled across into an output line (samples past the line's end repeat its last pixel).
void scaleAcross(const uint8_t* in, uint32_t inWidth, uint8_t* out, uint32_t outWidth, uint32_t channels,
                 uint32_t xStep)
{
    const auto& T = weights();
    uint32_t h = 0;
    for (uint32_t i = 0; i < outWidth; ++i, h += xStep) {
        const uint32_t x = h >> 13, g = weightOf(h);
        const uint32_t x1 = x + 1 < inWidth ? x + 1 : inWidth - 1;
        for (uint32_t c = 0; c < channels; ++c)
            out[i * channels + c] =
                uint8_t(T[in[x1 * channels + c]][256 - g] + T[in[size_t(x) * channels + c]][g]);
    }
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
    std::vector<uint8_t> across;
    try {
        across.resize(size_t(L) * lineBytes);
    } catch (const std::bad_alloc&) {
        return fail(kName, status(KRT_ERR_MEMORY), "Malloc fail - no memory?");
    }
    for (uint32_t y = 0; y < L; ++y)
        scaleAcross(in.pData + size_t(y) * in.uiBytesPerLine, in.uiWidth, across.data() + y * lineBytes, W,
                    channels, s.xStep);
    out.uiStripLines = n;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const auto& T = weights();
    for (uint32_t j = 0; j < n; ++j) {
        const uint64_t position = uint64_t(s.done + j) * s.yStep;
        const uint32_t row = uint32_t(position >> 13), wy = weightOf(uint32_t(position));
        // Upper row: the carried line when it is the previous strip's last; lower row the next (the upper again
        // at the image's last line, where its weight is 0).
        const uint8_t* upper = row < a ? s.carry.data() : across.data() + size_t(row - a) * lineBytes;
        const uint8_t* lower = row + 1 - a < L ? across.data() + size_t(row + 1 - a) * lineBytes : upper;
        uint8_t* dst = out.pData + size_t(j) * out.uiBytesPerLine;
        for (size_t k = 0; k < lineBytes; ++k)
            dst[k] = uint8_t(T[upper[k]][wy] + T[lower[k]][256 - wy]);
    }
    s.done += n;
    s.carry.assign(across.end() - std::ptrdiff_t(lineBytes), across.end());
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
    weights();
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
