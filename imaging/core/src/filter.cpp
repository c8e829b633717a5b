// 3x3 filter with two lines carried between strips, grey threshold, and shading correction with its gains.
#include "image_view.h"
#include "krt_process.h"
#include "output_guard.h"
#include "strip_protocol.h"

#include <cstring>
#include <vector>

namespace {

using krt::fail;
using krt::status;

// Applies a 3x3 kernel, a grey threshold with two limits and a 16-bit offset and gain correction,
// and makes the reference images that the correction reads. The kernel filter and the threshold go
// through runStrips, with progress kept in file-level state, while the shading functions need
// whole images in one call. Filtering a line takes the line below it, so g_filter carries two
// input lines over and the output lags the input by one line until the last strip. The generator
// turns a black and a white reference into an offset and 4.12 gains, which the correction
// subtracts and multiplies by.
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// Position and carried pixels must belong to the same image, so the carry is emptied at set-up and
// after the last strip.
struct FilterState {
    krt::StripState strips;
    std::vector<uint8_t> carry; // the previous strip's last two input lines, each of the input's bytes per line
};
FilterState g_filter;
krt::StripState g_threshold;

// One filtered output line from the lines above, at and below; first and last pixel copied.
void filterLine(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, uint32_t width,
                uint32_t channels, const int32_t* k, int64_t divisor)
{
    // Counts pixel bytes without padding; for width 0 it is 0 and the copy below moves nothing.
    const size_t n = size_t(width) * channels;
    std::memcpy(out, mid, n < channels ? n : channels);
    // A single pixel is both first and last and has been copied already.
    if (width < 2)
        return;
    std::memcpy(out + n - channels, mid + n - channels, channels);
    const int c = int(channels);
    // Steps of one whole pixel keep the channels apart: in RGB24 byte 4 uses bytes 1, 4 and 7 of
    // each line.
    for (size_t i = channels; i + channels < n; ++i) {
        // A 32-bit weight times a sample can exceed 32 bits, hence the 64-bit sum.
        const int64_t sum = int64_t(k[0]) * up[i - c] + int64_t(k[1]) * up[i] + int64_t(k[2]) * up[i + c] +
                            int64_t(k[3]) * mid[i - c] + int64_t(k[4]) * mid[i] + int64_t(k[5]) * mid[i + c] +
                            int64_t(k[6]) * down[i - c] + int64_t(k[7]) * down[i] + int64_t(k[8]) * down[i + c];
        // Nine weights of 1 have divisor 9, so a sum of 1000 gives 111. Negative weights can take
        // the result outside a byte, hence the clamp.
        const int64_t v = sum / divisor; // truncates toward zero
        out[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// Filters the strip whose first line is image line y0. A strip's last line waits for the strip
// that brings the line below it, unless the image ends here: 12 lines in strips of 4 come out as
// 3, 4 and 5 lines.
uint32_t filterOneStrip(uint32_t input, uint32_t output, const tKRT_Kernel3x3& kernel, uint32_t y0)
{
    static const char* const kName = "KRT_IP_filter_3x3_1_strip";
    const tKRT_Image& in = *krt::record(input);
    const uint32_t L = in.uiStripLines;
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    // The carry takes lines L - 2 and L - 1, and a later strip reads inLine(1). The rule holds for
    // the last strip too, so a single leftover line is refused.
    if (L < 2)
        return fail(kName, kUnsupported, "Strips must hold at least two lines");
    FilterState& s = g_filter;
    const bool first = y0 == 0;
    const bool last = y0 + L >= in.uiHeight;
    // The size differs if no strip came before or if its lines had another length; carry1 would
    // then point at the wrong bytes.
    if (!first && s.carry.size() != 2 * size_t(in.uiBytesPerLine))
        return fail(kName, status(KRT_ERR_INVALID_STATE), "No lines carried from the previous strip");
    tKRT_Image& out = *krt::record(output);
    // The most a strip can yield: a last strip after others writes two lines with the carry, L - 2
    // inner lines and one copied line. The true count replaces this at the end.
    out.uiStripLines = L + 1;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const uint32_t channels = in.uiType == KRT_RGB24 ? 3 : 1;
    int64_t divisor = 0;
    for (int32_t w : kernel.aiWeights)
        divisor += w;
    // Kernels such as 8 surrounded by eight -1 add up to 0; dividing by 1 leaves their sum
    // unscaled.
    if (divisor == 0)
        divisor = 1;
    const size_t pixelBytes = size_t(in.uiWidth) * channels;
    auto inLine = [&](uint32_t i) { return in.pData + size_t(i) * in.uiBytesPerLine; };
    // Read only when a strip came before. The assign further down may move the buffer, so these
    // pointers must not be used after it.
    const uint8_t* carry0 = s.carry.data();
    const uint8_t* carry1 = s.carry.data() + in.uiBytesPerLine;
    uint32_t written = 0;
    auto next = [&]() { return out.pData + size_t(written++) * out.uiBytesPerLine; };
    if (first) {
        std::memcpy(next(), inLine(0), pixelBytes);
    } else {
        filterLine(carry0, carry1, inLine(0), next(), in.uiWidth, channels, kernel.aiWeights, divisor);
        filterLine(carry1, inLine(0), inLine(1), next(), in.uiWidth, channels, kernel.aiWeights, divisor);
    }
    for (uint32_t i = 1; i + 1 < L; ++i)
        filterLine(inLine(i - 1), inLine(i), inLine(i + 1), next(), in.uiWidth, channels, kernel.aiWeights,
                   divisor);
    if (last) {
        // The image's last line has none below it, so it is copied too. Clearing the carry makes a
        // further strip without a new start fail the size check above.
        std::memcpy(next(), inLine(L - 1), pixelBytes);
        s.carry.clear();
    } else {
        // One block copy is enough because the two lines are adjacent in the buffer, padding
        // included.
        s.carry.assign(inLine(L - 2), inLine(L - 2) + 2 * size_t(in.uiBytesPerLine));
    }
    out.uiStripLines = written;
    return 0;
}

// 16-bit sample x of line y.
inline uint32_t word(const tKRT_Image& image, uint32_t y, uint32_t x)
{
    // Put together low byte first, so host byte order and alignment do not matter: bytes 0x34,
    // 0x12 read as 0x1234.
    const uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine + 2 * size_t(x);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline void putWord(const tKRT_Image& image, uint32_t y, uint32_t x, uint32_t v)
{
    // Bits above 16 are dropped, so callers limit the value to 0xFFFF first.
    uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine + 2 * size_t(x);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A reference must hold at least the lines and pixels of the image it serves, all in its buffer.
bool covers(const tKRT_Image& reference, const tKRT_Image& image)
{
    // A larger reference is accepted and matched from its top-left pixel. Strip lines count as
    // well as height because the callers read every image line in one pass.
    return reference.pData && reference.uiWidth >= image.uiWidth && reference.uiHeight >= image.uiHeight &&
           reference.uiStripLines >= image.uiHeight;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_IP_filter_3x3(uint32_t hInput, uint32_t hOutput, const tKRT_Kernel3x3* psKernel,
                                   uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_filter_3x3";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiType != KRT_RGB24 && in.uiType != KRT_Y8)
            return fail(kName, kUnsupported, "Supports RGB24 & Y8 only");
        // Describing the output needs no kernel, so a null one is refused only after this.
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        if (!psKernel)
            return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Kernel pointer is NULL");
        FilterState& s = g_filter;
        return krt::runStrips(
            kName, s.strips, {hInput, hOutput}, in, uiMode,
            [&]() -> uint32_t {
                // Lines left by an image that was never finished must not be filtered into this
                // one.
                s.carry.clear();
                if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                    return st;
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
                return 0;
            },
            [&]() { return filterOneStrip(hInput, hOutput, *psKernel, uint32_t(s.strips.count)); });
    });
}

KRT_API uint32_t KRT_IP_threshold_grayscale(uint32_t hInput, uint32_t hOutput, uint32_t uiUpper, uint32_t uiLower,
                                            uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_threshold_grayscale";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiType != KRT_Y8)
            return fail(kName, kUnsupported, "Unsupported image format");
        // Serves both the call that only describes the output, without the check, and the start of
        // a strip run.
        auto setUp = [&](bool check) -> uint32_t {
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            KRT_image_set_parameter(hOutput, KRT_PARAM_TYPE, KRT_Y8);
            if (check)
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
            return 0;
        };
        if (in.uiStripLines == 0)
            return setUp(false);
        // Only the low eight bits count, so limits belong in 0 to 255.
        const uint8_t upper = uint8_t(uiUpper), lower = uint8_t(uiLower);
        return krt::runStrips(
            kName, g_threshold, {hInput, hOutput}, in, uiMode, [&] { return setUp(true); },
            [&]() -> uint32_t {
                if (uint32_t viewSt =
                        krt::checkView("KRT_IP_threshold_grayscale_1_strip", in, krt::Extent::Strip))
                    return viewSt;
                // Taken anew for each strip, as strips may differ in length.
                krt::record(hOutput)->uiStripLines = in.uiStripLines;
                if (uint32_t st = krt::freshStrip(hOutput))
                    return st;
                const tKRT_Image& out = *krt::record(hOutput);
                for (uint32_t y = 0; y < in.uiStripLines; ++y) {
                    const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
                    uint8_t* dst = out.pData + size_t(y) * out.uiBytesPerLine;
                    // The upper limit is tested first and wins if the limits cross. With upper 200
                    // and lower 50, 200 becomes 255, 49 becomes 0 and 50 to 199 stay.
                    for (uint32_t x = 0; x < in.uiWidth; ++x)
                        dst[x] = src[x] >= upper ? 255 : (src[x] < lower ? 0 : src[x]);
                }
                return 0;
            });
    });
}

KRT_API uint32_t KRT_IP_ShadingCorrection(uint32_t hInput, uint32_t hOutput, uint32_t hOffsetRef,
                                          uint32_t hGainRef)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput, hOffsetRef, hGainRef}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_ShadingCorrection";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image - hInImage");
        if (uint32_t st = KRT_image_check(hOffsetRef))
            return fail(kName, st, "Corrupt image - hOffsetRefImage");
        if (uint32_t st = KRT_image_check(hGainRef))
            return fail(kName, st, "Corrupt image - hGainRefImage");
        if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
            return st;
        if (uint32_t st = KRT_image_check(hOutput))
            return fail(kName, st, "Corrupt image - hOutImage");
        tKRT_Image& in = *krt::record(hInput);
        const tKRT_Image& offset = *krt::record(hOffsetRef);
        const tKRT_Image& gain = *krt::record(hGainRef);
        if (in.uiType != KRT_Y16)
            return fail(kName, kUnsupported, "Unsupported image format");
        // The extra 1 here and 2 below tell the caller which reference has the wrong type.
        if (offset.uiType != KRT_Y16)
            return fail(kName, status(KRT_ERR_NOT_SUPPORTED, 1), "Unsupported image format");
        if (gain.uiType != KRT_Y16)
            return fail(kName, status(KRT_ERR_NOT_SUPPORTED, 2), "Unsupported image format");
        if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        if (!covers(offset, in) || !covers(gain, in))
            return fail(kName, kUnsupported, "Reference images must match the input");
        if (uint32_t st = krt::checkView(kName, offset, krt::Extent::Height))
            return st;
        if (uint32_t st = krt::checkView(kName, gain, krt::Extent::Height))
            return st;
        if (uint32_t st = krt::requireDistinct(kName, {hInput, hOffsetRef, hGainRef}, {hOutput}))
            return st;
        tKRT_Image& out = *krt::record(hOutput);
        out.uiStripLines = in.uiHeight;
        if (uint32_t st = krt::freshStrip(hOutput))
            return st;
        for (uint32_t y = 0; y < in.uiHeight; ++y)
            for (uint32_t x = 0; x < in.uiWidth; ++x) {
                const uint32_t v = word(in, y, x), o = word(offset, y, x);
                // Samples below the offset count as 0, since the unsigned difference would wrap.
                // The largest product, 65535 * 65535, still fits 32 bits.
                const uint32_t p = (v > o ? v - o : 0) * word(gain, y, x);
                // A gain of 0x1000 is 1.0, and 0x10000000 is the first product whose shifted value
                // needs more than 16 bits. Sample 1000, offset 200 and gain 0x1800 (1.5) give 800
                // * 6144 >> 12 = 1200.
                putWord(out, y, x, p < 0x10000000u ? p >> 12 : 0xFFFF);
            }
        return 0;
    });
}

KRT_API uint32_t KRT_IP_ShadingCorrection_Generate(uint32_t hBlackRef, uint32_t hWhiteRef, uint32_t hOffset,
                                                   uint32_t hGain)
{
    return krt::keepOnRefusal({hGain}, {hBlackRef, hWhiteRef, hOffset, hGain}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_ShadingCorrection_Generate";
        if (uint32_t st = KRT_image_check(hBlackRef))
            return fail(kName, st, "Corrupt image - hBlackRefImage");
        if (uint32_t st = KRT_image_check(hWhiteRef))
            return fail(kName, st, "Corrupt image - hWhiteRefImage");
        if (uint32_t st = KRT_image_copy_parameters(hBlackRef, hGain))
            return st;
        KRT_image_set_parameter(hGain, KRT_PARAM_TYPE, KRT_Y16);
        if (uint32_t st = KRT_image_check(hGain))
            return fail(kName, st, "Corrupt image - hGainImage");
        const tKRT_Image& black = *krt::record(hBlackRef);
        const tKRT_Image& white = *krt::record(hWhiteRef);
        if (black.uiType != KRT_Y16)
            return fail(kName, kUnsupported, "Unsupported image format");
        if (white.uiType != KRT_Y16)
            return fail(kName, status(KRT_ERR_NOT_SUPPORTED, 1), "Unsupported image format");
        if (uint32_t viewSt = krt::checkView(kName, black, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::requireWholeImage(kName, black))
            return st;
        if (!covers(white, black))
            return fail(kName, kUnsupported, "Reference images must match the input");
        if (uint32_t st = krt::checkView(kName, white, krt::Extent::Height))
            return st;
        // The gain's refusals come before the offset is written: the offset is the first output to change.
        if (uint32_t st = krt::requireDistinct(kName, {hBlackRef, hWhiteRef}, {hGain}))
            return st;
        tKRT_Image& gain = *krt::record(hGain);
        // Tested ahead of the copy into the offset; the refusal carries the name of the allocating
        // function, not kName.
        if (krt::fixedBufferOverrun(gain, black.uiHeight))
            return fail("KRT_image_malloc_a_strip", status(KRT_ERR_NOT_SUPPORTED),
                        "Image larger than the output's fixed buffer");
        // The offset is the black reference unchanged; the gain then stretches what remains of
        // white to full scale.
        if (uint32_t st = KRT_image_copy(hBlackRef, hOffset))
            return st;
        gain.uiStripLines = black.uiHeight;
        if (uint32_t st = krt::freshStrip(hGain))
            return st;
        for (uint32_t y = 0; y < black.uiHeight; ++y)
            for (uint32_t x = 0; x < black.uiWidth; ++x) {
                // Signed, so a white sample at or below black gives zero or less and takes the
                // largest gain.
                const int32_t range = int32_t(word(white, y, x)) - int32_t(word(black, y, x));
                uint32_t g = 0xFFFF; // outside the 4.12 range: the largest gain
                // At 4096 the factor is 65535 / 4096 = 15.9998, stored as 0xFFFF; at 4095 it would
                // pass 16, too much for four integer bits.
                if (range >= 4096) {
                    const double f = 65535.0 / range;
                    const uint32_t whole = uint32_t(f) > 15 ? 15 : uint32_t(f);
                    // Whole part in the top 4 bits, fraction cut to 12 bits. A range of 40000
                    // gives 1.638375, stored as 0x1A36, and the correction turns 40000 into 65527,
                    // just below saturation.
                    g = ((whole << 12) + uint32_t((f - whole) * 4096)) & 0xFFFF;
                }
                putWord(gain, y, x, g);
            }
        return 0;
    });
}

} // extern "C"
