// Histograms of grey and HSI images, averages and variance, and frame-to-frame motion from a correlation.
#include "image_view.h"
#include "krt_process.h"
#include "strip_protocol.h"

#include <cstdlib>
#include <cstring>

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kBadParameter = status(KRT_ERR_BAD_PARAMETER);

// Planes of the record: first counter and size.
constexpr uint32_t kPlaneStart[3] = {0, 360, 616};
constexpr uint32_t kPlaneSize[3] = {360, 256, 256};
// The planes lie end to end, at 0 to 359, 360 to 615 and 616 to 871, so the totals of the three
// planes follow at 872, 873 and 874. Changing one size moves the starts behind it and this index
// too.
constexpr uint32_t kTotals = 872;

// One sequence for the whole process: runStrips claims it for the image of the call, so averages
// begun on another image start again.
krt::StripState g_averages;
// Correlation of the last frame pair taken as reference, kept between calls and shared by whatever
// images are passed; 0 means there is none yet.
int32_t g_motionReference = 0;

// Adds to the counters without clearing them, so the caller zeroes the record first. Types other
// than Y8 and Y16 are read as four-byte HSI pixels, which is why the caller admits only those
// three.
void histogramOneStrip(const tKRT_Image& image, tKRT_Histogram& h)
{
    uint32_t* c = h.auiCounters;
    for (uint32_t y = 0; y < image.uiStripLines; ++y) {
        const uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine;
        for (uint32_t x = 0; x < image.uiWidth; ++x) {
            switch (image.uiType) {
            case KRT_Y8:
                ++c[p[x]];
                break;
            case KRT_Y16: {
                // Values past the plane's end count in its last counter.
                const uint32_t v = uint32_t(p[2 * x]) | (uint32_t(p[2 * x + 1]) << 8);
                // A sample of bytes 0x64, 0x01 is 356 and has its own counter; one of 512 goes to
                // 359.
                ++c[v < 360 ? v : 359];
                break;
            }
            default: {
                const uint8_t* q = p + 4 * size_t(x);
                const uint32_t hue = uint32_t(q[0]) | (uint32_t(q[1]) << 8);
                // Hue is clamped because its 16 bits can exceed the 360 counters and would spill
                // into the next plane. The two byte-sized planes have 256 counters each and need
                // no clamp.
                ++c[hue < 360 ? hue : 359];
                ++c[360 + q[2]];
                ++c[616 + q[3]];
                break;
            }
            }
        }
    }
    // Only HSI fills the totals; for grey images they stay at the zero the caller set.
    if (image.uiType == KRT_HSI)
        for (int plane = 0; plane < 3; ++plane)
            for (uint32_t i = 0; i < kPlaneSize[plane]; ++i)
                c[kTotals + plane] += c[kPlaneStart[plane] + i];
}

// Overwrites the record for each strip instead of accumulating, so after a picture of several
// strips it describes the last one.
uint32_t averagesOneStrip(const tKRT_Image& image, tKRT_Average& a)
{
    if (uint32_t viewSt = krt::checkView("KRT_IP_generate_averages_1_strip", image, krt::Extent::Strip))
        return viewSt;
    const uint32_t n = image.uiWidth * image.uiStripLines;
    // An empty strip leaves the record alone, and the divisions by n below rely on this test.
    if (n == 0)
        return 0;
    // Each strip is described on its own.
    if (image.uiType == KRT_HSI) {
        // 64 bits are needed: hues of 359 pass 32 bits at just under 12 million pixels.
        uint64_t sums[3] = {0, 0, 0};
        for (uint32_t y = 0; y < image.uiStripLines; ++y) {
            const uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine;
            for (uint32_t x = 0; x < image.uiWidth; ++x, p += 4) {
                sums[0] += uint32_t(p[0]) | (uint32_t(p[1]) << 8);
                sums[1] += p[2];
                sums[2] += p[3];
            }
        }
        a.auiValues[0] = uint32_t(sums[0] / n);
        a.auiValues[1] = uint32_t(sums[1] / n);
        a.auiValues[2] = uint32_t(sums[2] / n);
        return 0;
    }
    uint64_t sum = 0;
    // The minimum starts above any byte, so the first pixel replaces it; n is not 0 here, so both
    // extremes end as byte values and fit their fields below.
    uint32_t hi = 0, lo = 0xFFFF;
    for (uint32_t y = 0; y < image.uiStripLines; ++y) {
        const uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine;
        for (uint32_t x = 0; x < image.uiWidth; ++x) {
            sum += p[x];
            hi = p[x] > hi ? p[x] : hi;
            lo = p[x] < lo ? p[x] : lo;
        }
    }
    // Mean in tenths, cut off rather than rounded: pixels 10, 11, 11 give 320 / 3 = 106, so the
    // deviations below are taken from 10.6.
    const uint32_t mean10 = uint32_t(sum * 10 / n);
    const float m = float(mean10) / 10.0f;
    float q = 0;
    for (uint32_t y = 0; y < image.uiStripLines; ++y) {
        const uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine;
        for (uint32_t x = 0; x < image.uiWidth; ++x) {
            const float d = float(p[x]) - m;
            q += d * d;
        }
    }
    // Packs the tenths of the mean from bit 16 up, the maximum in bits 8 to 15 and the minimum in
    // bits 0 to 7. Pixels 10, 11, 11 give 0x6A0B0A. The largest mean, 2550, fits easily.
    a.auiValues[0] = (mean10 << 16) + (hi << 8) + lo;
    // Variance in hundredths, cut off: the same three pixels have squared deviations summing to
    // 0.68, so 68 / 3 is stored as 22.
    a.auiValues[1] = uint32_t(q * 100.0f / float(n));
    a.auiValues[2] = n;
    return 0;
}

// Luma of pixel x of line y: the sample of a grey image, the even byte of YUV 4:2:2.
inline int32_t luma(const tKRT_Image& image, uint32_t y, uint32_t x)
{
    const uint8_t* line = image.pData + size_t(y) * image.uiBytesPerLine;
    const uint8_t b = image.uiType == KRT_YUV422 ? line[2 * size_t(x)] : line[x];
    // Drops the two low bits, so small differences within a step of four vanish, then centres the
    // value on zero: 131 gives 0, 0 gives -128 and 255 gives 124.
    return int32_t(b & 0xFC) - 128;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_IP_histogram_clear(tKRT_Histogram* psHistogram)
{
    if (!psHistogram)
        return fail("KRT_IP_histogram_clear", kBadParameter, "Histogram structure is NULL");
    std::memset(psHistogram, 0, sizeof *psHistogram);
    return 0;
}

KRT_API uint32_t KRT_IP_histogram_copy(const tKRT_Histogram* psSource, tKRT_Histogram* psDestination)
{
    if (!psSource || !psDestination)
        return fail("KRT_IP_histogram_copy", kBadParameter, "Histogram structure(s) is NULL");
    std::memcpy(psDestination, psSource, sizeof *psDestination);
    return 0;
}

// Smooths each plane with weights 1, 2, 1 over 4. The result is built in a separate record so that
// each counter is computed from unsmoothed neighbours.
KRT_API uint32_t KRT_IP_histogram_filter(tKRT_Histogram* psHistogram, uint32_t uiOrder)
{
    static const char* const kName = "KRT_IP_histogram_filter";
    if (!psHistogram)
        return fail(kName, kBadParameter, "Histogram structure(s) is NULL");
    if (uiOrder != KRT_HIST_FILTER_ORDER0)
        return fail(kName, kUnsupported, "Only 0th order currently supported");
    tKRT_Histogram smooth;
    std::memset(&smooth, 0, sizeof smooth);
    const uint32_t* c = psHistogram->auiCounters;
    for (int plane = 0; plane < 3; ++plane) {
        const uint32_t first = kPlaneStart[plane], last = first + kPlaneSize[plane] - 1;
        // The end counters are copied as they are: one neighbour of each would lie outside the
        // plane, in another plane's counters.
        smooth.auiCounters[first] = c[first];
        smooth.auiCounters[last] = c[last];
        // Counts 2, 5, 3 give (2 + 10 + 3) >> 2 = 3; the remainder is dropped.
        for (uint32_t i = first + 1; i < last; ++i)
            smooth.auiCounters[i] = uint32_t(int32_t(c[i - 1] + 2 * c[i] + c[i + 1]) >> 2);
    }
    *psHistogram = smooth;
    return 0;
}

KRT_API uint32_t KRT_IP_histogram_generate(uint32_t hImage, tKRT_Histogram* psHistogram, uint32_t uiMode)
{
    static const char* const kName = "KRT_IP_histogram_generate";
    if (uint32_t st = KRT_image_check(hImage))
        return fail(kName, st, "Corrupt image");
    if (!psHistogram)
        return fail(kName, kBadParameter, "Histogram structure is NULL");
    tKRT_Image& image = *krt::record(hImage);
    // An image without lines succeeds before its type is looked at, and the caller's record stays
    // untouched.
    if (image.uiStripLines == 0)
        return 0;
    if (image.uiType != KRT_Y8 && image.uiType != KRT_Y16 && image.uiType != KRT_HSI)
        return fail(kName, kUnsupported, "Unsupported image format");
    if (uint32_t st = krt::requireWholeImage(kName, image))
        return st;
    // The whole picture is counted at once: its lines lie in the buffer before the strip is made to cover
    // them.
    const bool process = uint16_t(uiMode) == KRT_STRIP_PROCESS;
    // Tested before the record is cleared, so a refused call leaves the old histogram in place.
    if (process)
        if (uint32_t viewSt = krt::checkLines("KRT_IP_histogram_generate_1_strip", image, image.uiHeight))
            return viewSt;
    std::memset(psHistogram, 0, sizeof *psHistogram);
    // The worker counts uiStripLines lines, so a strip described as longer than the picture is cut
    // to the height here. Modes other than process stop after this, with an empty histogram.
    image.uiStripLines = image.uiHeight;
    if (!process)
        return 0;
    histogramOneStrip(image, *psHistogram);
    return 0;
}

// Scores how well the second histogram follows the first, from 0 to 100. The yardstick is the
// first one's own distance from a flat histogram, so swapping the two can change the score.
KRT_API uint32_t KRT_IP_histogram_match(const tKRT_Histogram* psFirst, const tKRT_Histogram* psSecond,
                                        uint32_t uiPlane, uint32_t* puiResult)
{
    static const char* const kName = "KRT_IP_histogram_match";
    if (!psFirst || !psSecond)
        return fail(kName, kBadParameter, "Histogram structure(s) is NULL");
    if (uiPlane < 1 || uiPlane > 3)
        return fail(kName, status(KRT_ERR_BAD_PARAMETER, 1), "Only planes 1,2 and 3 are acceptable");
    if (!puiResult)
        return fail(kName, kBadParameter, "Result pointer is NULL");
    const uint32_t first = kPlaneStart[uiPlane - 1], size = kPlaneSize[uiPlane - 1];
    const int64_t flat = psFirst->auiCounters[kTotals + uiPlane - 1] / size;
    // s is the first plane's distance from flat and a its distance from the second. With s = 200
    // and a = 50 the score is 100 - 25 = 75; a difference as large as s, or a first plane that is
    // exactly flat, scores 0.
    int64_t s = 0, a = 0;
    for (uint32_t i = first; i < first + size; ++i) {
        s += std::llabs(int64_t(psFirst->auiCounters[i]) - flat);
        a += std::llabs(int64_t(psFirst->auiCounters[i]) - int64_t(psSecond->auiCounters[i]));
    }
    *puiResult = (s == 0 || a >= s) ? 0 : uint32_t(100 - a * 100 / s);
    return 0;
}

KRT_API uint32_t KRT_IP_generate_averages(uint32_t hImage, tKRT_Average* psAverages, uint32_t uiMode)
{
    static const char* const kName = "KRT_IP_generate_averages";
    if (uint32_t st = KRT_image_check(hImage))
        return fail(kName, st, "Corrupt image");
    if (!psAverages)
        return fail(kName, kBadParameter, "tKRT_Average structure pointer is NULL");
    tKRT_Image& image = *krt::record(hImage);
    if (image.uiStripLines == 0)
        return 0;
    if (image.uiType != KRT_HSI && image.uiType != KRT_Y8)
        return fail(kName, kUnsupported, "Unsupported image format");
    // runStrips calls the first function only when a new sequence starts, and the second for each
    // strip. The worker holds the image by reference, so it sees the line count runStrips clips on
    // the last strip.
    return krt::runStrips(
        kName, g_averages, {hImage}, image, uiMode,
        [&]() -> uint32_t {
            std::memset(psAverages, 0, sizeof *psAverages);
            return 0;
        },
        [&] { return averagesOneStrip(image, *psAverages); });
}

// Correlates the two frames on a grid of uiStep pixels and reports by how many percent that
// correlation differs from the stored reference.
KRT_API uint32_t KRT_IP_motion_detect(uint32_t hFirst, uint32_t hSecond, int32_t iThreshold, uint32_t uiStep,
                                      int32_t* piResult)
{
    static const char* const kName = "KRT_IP_motion_detect";
    if (uint32_t st = KRT_image_check(hFirst))
        return fail(kName, st, "Corrupt image");
    if (uint32_t st = KRT_image_check(hSecond))
        return fail(kName, st, "Corrupt image");
    const tKRT_Image& one = *krt::record(hFirst);
    const tKRT_Image& two = *krt::record(hSecond);
    // Succeeds without writing the result.
    if (one.uiStripLines == 0 || two.uiStripLines == 0)
        return 0;
    if (one.uiType != KRT_Y8 && one.uiType != KRT_YUV422)
        return fail(kName, kUnsupported, "Unsupported image format");
    if (!piResult)
        return fail(kName, kBadParameter, "Result pointer is NULL");
    if (two.uiType != one.uiType) {
        *piResult = 0;
        return fail(kName, status(KRT_ERR_NOT_SUPPORTED, 1), "Both images must be the same");
    }
    // A step of 0 would keep the grid loops below from advancing.
    if (uiStep == 0)
        return fail(kName, kBadParameter, "Step must not be 0");
    // The grid is read from both buffers: both must hold every line of the first image's size.
    if (!one.pData || !two.pData || two.uiWidth < one.uiWidth || one.uiStripLines < one.uiHeight ||
        two.uiStripLines < one.uiHeight)
        return fail(kName, status(KRT_ERR_CORRUPT_IMAGE), "Both images must be held whole and match");
    // Both buffers hold the grid's lines: the first image's height of each.
    if (uint32_t st = krt::checkView(kName, one, krt::Extent::Height))
        return st;
    if (uint32_t st = krt::checkLines(kName, two, one.uiHeight))
        return st;
    // A product reaches 16384, so 131072 such samples already pass the signed range; the unsigned
    // sum wraps with a defined result.
    uint32_t c = 0; // two's-complement sum
    for (uint32_t y = 0; y < one.uiHeight; y += uiStep)
        for (uint32_t x = 0; x < one.uiWidth; x += uiStep)
            c += uint32_t(luma(one, y, x) * luma(two, y, x));
    int32_t corr = int32_t(c);
    // corr is the divisor below, and a stored 0 would read as no reference.
    if (corr == 0)
        corr = 1;
    if (corr > 0x1000000)
        corr >>= 7;
    // With a reference of 9000 and a correlation of 10000 this is |100 - 90| = 10. The product is
    // taken in 64 bits because the reference times 100 can pass 32.
    const int64_t e = std::llabs(100 - int64_t(g_motionReference) * 100 / corr);
    *piResult = int32_t(e);
    // The reference moves only on a change above the threshold, so slow drift adds up against the
    // old reference until it passes.
    if (e > iThreshold)
        g_motionReference = corr;
    // Reached without a reference when e, which is then 100, did not pass the threshold: the frame
    // becomes the reference and counts as no motion.
    if (g_motionReference == 0) {
        g_motionReference = corr;
        *piResult = 0;
    }
    return 0;
}

} // extern "C"
