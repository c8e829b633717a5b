// Size changes: bilinear zoom of a rectangle by coefficient tables, pixel replication, subsampling and binning.
#include "image_view.h"
#include "krt_process.h"
#include "output_guard.h"
#include "strip_protocol.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using krt::fail;
using krt::status;

// Refusals of an image format OR the image's type into this status, so the returned value carries
// the type as well; refused factors and zooming out return it plain.
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kBadParameter = status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kMaxZoom = KRT_ZOOM_ENTRIES;

// Only entry 0 is looked at: fillDirection makes each pair of weights add up to 32768, while a
// zeroed table adds up to 0 and counts as not filled. A table that passes is used as it stands, so
// after a change of rectangle or output size the caller must clear entry 0 or run the setup again.
bool tableReady(const tKRT_ZoomCoeffs& t)
{
    return ((uint32_t(t.auiNear[0]) + t.auiFar[0]) & 0xFFFF8000u) == 0x8000u;
}

// Maps n output positions onto m input samples, with 1 <= m <= n. The variable d is the distance
// to the next input sample in units of 1/n, so d / n is the weight of the near sample. It stays
// within 1 to n, which keeps the 16-bit sums from wrapping; m above n would break that.
void fillDirection(uint32_t m, uint32_t n, tKRT_ZoomCoeffs& t)
{
    // At equal sizes each output sample is its own input sample at full weight, and the position
    // moves on after every one.
    if (m == n) {
        for (uint32_t i = 0; i < n; ++i) {
            t.auiNear[i] = 32768;
            t.auiFar[i] = 0;
            t.auiAdvance[i] = 1;
        }
        return;
    }
    uint16_t d = uint16_t(n);
    uint16_t f = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // For m = 2 and n = 4, d runs 4, 2, 4, 2: the near weights are 32768, 16384, 32768, 16384
        // and the advance flags 0, 1, 0, 1, which reads the input at 0, 0.5, 1 and 1.5.
        const uint32_t a = uint32_t(float(d) / float(n) * 32768.0f);
        t.auiNear[i] = uint16_t(a);
        // Taken as the remainder rather than computed by itself, so that truncation in the near
        // weight cannot make the pair miss 32768.
        t.auiFar[i] = uint16_t(32768 - a);
        t.auiAdvance[i] = f;
        if (f) {
            d = uint16_t(d + n);
            if (d > n)
                d = uint16_t(d - m);
        } else {
            d = uint16_t(d - m);
        }
        // Once d is no more than m, the next step of m reaches or passes the next input sample, so
        // the coming entry gets the advance flag.
        f = d <= m ? 1 : 0;
    }
}

// Sample of line y, pixel x, channel c, repeating the last column and line where the zoom reads past them.
struct Sampler {
    const tKRT_Image& in;
    uint32_t bytes; // 1 or 2 per sample
    uint32_t channels;
    uint32_t at(uint32_t y, uint32_t x, uint32_t c) const
    {
        // The limit is the image's edge, not the rectangle's: a column just right of the rectangle
        // still contributes when the image has one.
        if (x >= in.uiWidth)
            x = in.uiWidth - 1;
        if (y >= in.uiHeight)
            y = in.uiHeight - 1;
        const uint8_t* p = in.pData + size_t(y) * in.uiBytesPerLine + (size_t(x) * channels + c) * bytes;
        return bytes == 2 ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) : p[0];
    }
};

// Walks the output in order and moves the source position by the advance flags, so no position is
// ever computed from an output index. The caller must have set the output's size and line count,
// since freshStrip runs on them before the loop.
uint32_t zoomOneStrip(uint32_t input, uint32_t output, const tKRT_Roi& roi, const tKRT_ZoomCoeffs& xc,
                      const tKRT_ZoomCoeffs& yc)
{
    static const char* const kName = "KRT_IP_bilinear_zoom_1_strip";
    const tKRT_Image& in = *krt::record(input);
    tKRT_Image& out = *krt::record(output);
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    // Without a change of size there is nothing to interpolate: the rectangle is cropped into a
    // temporary image, which is then handed to the output.
    if (roi.uiWidth == out.uiWidth && roi.uiHeight == out.uiHeight) {
        const uint32_t temp = KRT_image_create();
        // Values from 0x10000 up are statuses, not handles, and go back to the caller unchanged.
        if (temp >= 0x10000u)
            return temp;
        uint32_t st = KRT_IP_crop(input, temp, &roi, KRT_STRIP_PROCESS);
        // The temporary is moved only if neither input nor output carries the locked flag;
        // otherwise it is copied. It is destroyed on both paths, and also after a failed crop.
        if (st == 0)
            st = ((in.uiFlags | out.uiFlags) & KRT_FLAG_LOCKED) ? KRT_image_copy(temp, output)
                                                                : KRT_image_move(temp, output);
        KRT_image_destroy(temp);
        return st;
    }
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const bool y16 = in.uiType == KRT_Y16;
    const Sampler s{in, y16 ? 2u : 1u, in.uiType == KRT_RGB24 ? 3u : 1u};
    uint32_t sy = roi.uiY;
    for (uint32_t i = 0; i < out.uiHeight; ++i) {
        uint8_t* dst = out.pData + size_t(i) * out.uiBytesPerLine;
        // Each output line starts again at the rectangle's left edge; only sy carries over from
        // line to line.
        uint32_t sx = roi.uiX;
        for (uint32_t j = 0; j < out.uiWidth; ++j) {
            for (uint32_t c = 0; c < s.channels; ++c) {
                // The weights of a pair add up to 32768, so even two samples of 65535 give 65535 *
                // 32768, which fits 32 bits. The shift truncates: samples 10 and 21 at equal
                // weights give 507904 >> 15 = 15.
                const uint32_t upper = (xc.auiNear[j] * s.at(sy, sx, c) + xc.auiFar[j] * s.at(sy, sx + 1, c)) >> 15;
                const uint32_t lower =
                    (xc.auiNear[j] * s.at(sy + 1, sx, c) + xc.auiFar[j] * s.at(sy + 1, sx + 1, c)) >> 15;
                const uint32_t v = (upper * yc.auiNear[i] + lower * yc.auiFar[i]) >> 15;
                if (y16) {
                    dst[2 * j] = uint8_t(v);
                    dst[2 * j + 1] = uint8_t(v >> 8);
                } else {
                    dst[j * s.channels + c] = uint8_t(v);
                }
            }
            // The flag belongs to the pixel just written and moves the source for the next one, so
            // it must be tested after all channels are done.
            if (xc.auiAdvance[j])
                ++sx;
        }
        if (yc.auiAdvance[i])
            ++sy;
    }
    return 0;
}

// Progress kept between calls, one state for each operation, so that strips of a zoom and of a
// replication do not mix. All callers of an operation use the same one.
krt::StripState g_zoom, g_rep;

// Expects the output's line count to be n times that of the input strip already, because each
// input line fills n output lines.
uint32_t repOneStrip(uint32_t input, uint32_t output, uint32_t n)
{
    static const char* const kName = "KRT_IP_pixel_rep_1_strip";
    const tKRT_Image& in = *krt::record(input);
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    const tKRT_Image& outRec = *krt::record(output);
    // Factor 1 changes no pixel, so the image is passed on before any new buffer is asked for; a
    // locked image on either side means a copy instead of a move.
    if (n == 1)
        return ((in.uiFlags | outRec.uiFlags) & KRT_FLAG_LOCKED) ? KRT_image_copy(input, output)
                                                                 : KRT_image_move(input, output);
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const uint32_t ps = krt::pixelBytes(in);
    const size_t lineBytes = size_t(out.uiWidth) * ps;
    for (uint32_t y = 0; y < in.uiStripLines; ++y) {
        const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
        // Input line y fills output lines y * n to y * n + n - 1. Only the first is built from
        // pixels; the others are copies of it.
        uint8_t* first = out.pData + size_t(y) * n * out.uiBytesPerLine;
        if (in.uiType == KRT_YUV422) {
            // Every luma sample n times; each output pair takes the chroma of the input pair its pixels came
            // from. The lone last pixel of an odd line is half a pair (luminance and U): its V is that of the
            // pair before it (neutral in a line of one pixel), and a lone last output pixel gets no V either.
            const size_t inBytes = 2 * size_t(in.uiWidth), outBytes = 2 * size_t(out.uiWidth);
            for (uint32_t x = 0; x < in.uiWidth; ++x) {
                // Two input pixels become 2n output pixels, which is n whole pairs, so no output
                // pair mixes the chroma of two input pairs. With n = 3, pixels 0 and 1 fill output
                // pixels 0 to 5, pairs 0 to 2.
                const size_t pair = 4 * size_t(x / 2);
                const uint8_t u = src[pair + 1];
                // In a line of 3 pixels (6 bytes) the last pixel has pair = 4; byte 7 is past the
                // end, so V comes from byte 3.
                const uint8_t v = pair + 3 < inBytes ? src[pair + 3] : (pair ? src[pair - 1] : 0x80);
                for (uint32_t k = 0; k < n; ++k) {
                    const size_t o = size_t(x) * n + k;
                    first[2 * o] = src[2 * x];
                    first[(o / 2) * 4 + 1] = u;
                    // One pixel replicated 3 times gives 6 output bytes; the V of output pair 1
                    // would be byte 7, beyond the line.
                    if ((o / 2) * 4 + 3 < outBytes)
                        first[(o / 2) * 4 + 3] = v;
                }
            }
        } else {
            // Pixels are copied whole, so packed types such as KRT_RGB16 need no unpacking here.
            for (uint32_t x = 0; x < in.uiWidth; ++x)
                for (uint32_t k = 0; k < n; ++k)
                    std::memcpy(first + (size_t(x) * n + k) * ps, src + size_t(x) * ps, ps);
        }
        // Whole output lines are repeated.
        for (uint32_t k = 1; k < n; ++k)
            std::memcpy(first + size_t(k) * out.uiBytesPerLine, first, lineBytes);
    }
    return 0;
}

// Binning adds up samples byte by byte, so a type whose fields cross byte borders, such as
// KRT_RGB16, must not be let in here, even though plain subsampling could copy its pixels.
bool subsampleType(uint16_t type)
{
    switch (type) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB24:
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_YUV422:
    case KRT_XRGB32:
        return true;
    default:
        return false;
    }
}

// Shared beginning of subsampling and binning: checks, the output's size, and factor 1 as a copy.
uint32_t describeReduced(const char* name, uint32_t input, uint32_t output, uint32_t factor, bool& copied)
{
    // When this comes back true the output is already complete, and the caller must return without
    // running its own loop.
    copied = false;
    if (uint32_t st = KRT_image_check(input))
        return fail(name, st, "Corrupt image");
    tKRT_Image& in = *krt::record(input);
    if (!subsampleType(in.uiType))
        return fail(name, kUnsupported | in.uiType, "Unsupported image format");
    if (factor == 0)
        return fail(name, kUnsupported, "Unsupported sub-sampling factor");
    // The output gets a buffer of its own before the input is read: one image cannot be both.
    if (krt::record(output) == &in && factor != 1)
        return fail(name, status(KRT_ERR_BAD_PARAMETER), "Input and output must be different images");
    if (uint32_t st = krt::requireWholeImage(name, in))
        return st;
    in.uiStripLines = in.uiHeight;
    if (uint32_t st = KRT_image_copy_parameters(input, output))
        return st;
    tKRT_Image& out = *krt::record(output);
    // The width is rounded down to even for every type, so YUV422 output consists of whole pairs.
    // A width of 101 with factor 3 gives 33, then 32; the input columns left over are dropped.
    out.uiWidth = (in.uiWidth / factor) & ~1u;
    out.uiHeight = in.uiHeight / factor;
    out.uiStripLines = out.uiHeight;
    if (uint32_t st = KRT_image_check(output))
        return fail(name, st, "Corrupt image");
    // Both reductions read lines over the full height, so the view is checked for the height and
    // not just for a strip.
    if (uint32_t viewSt = krt::checkView(name, in, krt::Extent::Height))
        return viewSt;
    if (factor == 1) {
        copied = true;
        return KRT_image_copy(input, output);
    }
    // Comes last because the buffer depends on the size set above.
    return krt::freshStrip(output);
}

// Means of 2 by 2 blocks of bytes: the two lines' neighbouring bytes summed and shifted by 2.
void binLine2(const uint8_t* upper, size_t stride, uint8_t* out, uint32_t count)
{
    const uint8_t* lower = upper + stride;
    uint32_t j = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x00FF);
    // The sum of a line's byte pairs: even bytes masked plus odd bytes shifted down, in 16-bit lanes.
    auto pairs = [&](const uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
    };
    // Sixteen output bytes take 32 input bytes from each line. Four bytes add up to at most 1020,
    // and 1020 >> 2 is 255, so the packing never has to saturate.
    for (; j + 16 <= count; j += 16) {
        const __m128i a = _mm_srli_epi16(_mm_add_epi16(pairs(upper + 2 * j), pairs(lower + 2 * j)), 2);
        const __m128i b =
            _mm_srli_epi16(_mm_add_epi16(pairs(upper + 2 * j + 16), pairs(lower + 2 * j + 16)), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(a, b));
    }
#endif
    // Finishes what is left after the groups of 16, or the whole line without SSE2, with the same
    // truncation: 10, 11, 12 and 14 add up to 47 and give 11.
    for (; j < count; ++j)
        out[j] = uint8_t((upper[2 * j] + upper[2 * j + 1] + lower[2 * j] + lower[2 * j + 1]) >> 2);
}

} // namespace

extern "C" {

// Fills both tables from sizes alone; the rectangle's position plays no part, so the tables also
// serve another rectangle of the same size. Calling it ahead is optional, as the zoom runs it when
// a table is not filled.
KRT_API uint32_t KRT_IP_bilinear_zoom_setup(const tKRT_Roi* psRoi, uint32_t uiOutWidth, uint32_t uiOutHeight,
                                            tKRT_ZoomCoeffs* psX, tKRT_ZoomCoeffs* psY)
{
    static const char* const kName = "KRT_IP_bilinear_zoom_setup";
    if (!psRoi)
        return fail(kName, kBadParameter, "Roi pointer is NULL");
    if (!psX)
        return fail(kName, kBadParameter, "XCoeffs pointer is NULL");
    if (!psY)
        return fail(kName, kBadParameter, "YCoeffs pointer is NULL");
    // Only the low 16 bits of each size count: 65536 becomes 0 and is refused below.
    const uint32_t n = uint16_t(uiOutWidth), h = uint16_t(uiOutHeight);
    // The tables hold 32768 entries: larger outputs (and empty ones) cannot be described.
    if (n == 0 || h == 0 || n > kMaxZoom || h > kMaxZoom)
        return fail(kName, kBadParameter, "Output size must be 1 to 32768");
    // fillDirection relies on this: with more input than output samples its 16-bit distance would
    // fall below zero and wrap.
    if (psRoi->uiWidth > n || psRoi->uiHeight > h)
        return fail(kName, kUnsupported, "Zooming out unsupported in this release");
    if (psRoi->uiWidth == 0 || psRoi->uiHeight == 0)
        return fail(kName, kBadParameter, "Roi must not be empty");
    // The tables are written only after every check has passed, so a refused call leaves them as
    // they were.
    fillDirection(psRoi->uiWidth, n, *psX);
    fillDirection(psRoi->uiHeight, h, *psY);
    return 0;
}

KRT_API uint32_t KRT_IP_bilinear_zoom(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiOutWidth,
                                      uint32_t uiOutHeight, tKRT_ZoomCoeffs* psX, tKRT_ZoomCoeffs* psY,
                                      uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_bilinear_zoom";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        const uint16_t type = in.uiType;
        if (type != KRT_Y8 && type != KRT_PALETTED && type != KRT_RGB24 && type != KRT_Y16)
            return fail(kName, kUnsupported | type, "Unsupported image format");
        // A strip without lines passes on only the image's parameters. This precedes the pointer
        // checks, so the rectangle and tables may be null in such a call.
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        if (!psRoi)
            return fail(kName, kBadParameter, "Roi pointer is NULL");
        if (!psX)
            return fail(kName, kBadParameter, "XCoeffs pointer is NULL");
        if (!psY)
            return fail(kName, kBadParameter, "YCoeffs pointer is NULL");
        // The rectangle must lie in the image held by the strip (the worker reads it whole).
        if (psRoi->uiWidth == 0 || psRoi->uiHeight == 0 ||
            uint64_t(psRoi->uiX) + psRoi->uiWidth > in.uiWidth ||
            uint64_t(psRoi->uiY) + psRoi->uiHeight > in.uiStripLines ||
            psRoi->uiY + psRoi->uiHeight > in.uiHeight)
            return fail(kName, kBadParameter, "Zoom region outside the image");
        // One unfilled table is enough to have both computed again.
        if (!tableReady(*psX) || !tableReady(*psY))
            if (uint32_t st = KRT_IP_bilinear_zoom_setup(psRoi, uiOutWidth, uiOutHeight, psX, psY))
                return st;
        // Tables that were already filled skip the setup and its checks, so the size is tested
        // here too; it bounds the index into the tables' 32768 entries.
        const uint32_t outW = uint16_t(uiOutWidth), outH = uint16_t(uiOutHeight);
        if (outW == 0 || outH == 0 || outW > kMaxZoom || outH > kMaxZoom)
            return fail(kName, kBadParameter, "Output size must be 1 to 32768");
        // The worker reads this copy, so it uses the values checked above.
        const tKRT_Roi roi = *psRoi;
        return krt::runStrips(
            kName, g_zoom, {hInput, hOutput}, in, uiMode,
            [&] { return krt::describeSized(kName, hInput, hOutput, outW, outH); },
            [&]() -> uint32_t {
                // The whole rectangle lies in the strip at hand, so this one call produces all
                // output lines.
                krt::record(hOutput)->uiStripLines = outH;
                return zoomOneStrip(hInput, hOutput, roi, *psX, *psY);
            });
    });
}

KRT_API uint32_t KRT_IP_pixel_rep(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_pixel_rep";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        const uint16_t type = in.uiType;
        if (type != KRT_Y8 && type != KRT_PALETTED && type != KRT_RGB15 && type != KRT_RGB16 &&
            type != KRT_RGB24 && type != KRT_YUV422)
            return fail(kName, kUnsupported | type, "Unsupported image format");
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        // The factor is cut to 16 bits, so 65536 counts as 0 and is refused.
        const uint32_t n = uint16_t(uiFactor);
        if (n == 0)
            return fail(kName, kBadParameter, "Replication factor must not be 0");
        return krt::runStrips(
            kName, g_rep, {hInput, hOutput}, in, uiMode,
            [&] { return krt::describeSized(kName, hInput, hOutput, n * in.uiWidth, n * in.uiHeight); },
            [&]() -> uint32_t {
                tKRT_Image& out = *krt::record(hOutput);
                // Must be set before the worker asks for a buffer: a strip of 16 lines at factor 3
                // needs 48. The check is repeated because the line count has just changed.
                out.uiStripLines = n * in.uiStripLines;
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
                return repOneStrip(hInput, hOutput, n);
            });
    });
}

// Keeps the top left pixel of every block of factor by factor pixels and drops the rest, with no
// averaging.
KRT_API uint32_t KRT_IP_subsample(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        bool copied = false;
        if (uint32_t st = describeReduced("KRT_IP_subsample", hInput, hOutput, uiFactor, copied))
            return st;
        if (copied)
            return 0;
        const tKRT_Image& in = *krt::record(hInput);
        const tKRT_Image& out = *krt::record(hOutput);
        const uint32_t f = uiFactor, ps = krt::pixelBytes(in);
        for (uint32_t k = 0; k < out.uiHeight; ++k) {
            const uint8_t* src = in.pData + size_t(k) * f * in.uiBytesPerLine;
            uint8_t* dst = out.pData + size_t(k) * out.uiBytesPerLine;
            if (in.uiType == KRT_YUV422) {
                // Pixel 2 * j * f is even, so it starts an input pair and supplies luma and
                // chroma; the second luma comes from f pixels further on. With f = 3 and j = 1
                // these are pixels 6 and 9: bytes 12, 13 and 15, and byte 18 for the second luma.
                for (uint32_t j = 0; j < out.uiWidth / 2; ++j) {
                    const uint8_t* pair = src + 4 * (size_t(j) * f);
                    dst[4 * j] = pair[0];
                    dst[4 * j + 1] = pair[1];
                    dst[4 * j + 2] = src[2 * ((2 * size_t(j) + 1) * f)];
                    dst[4 * j + 3] = pair[3];
                }
                continue;
            }
            for (uint32_t j = 0; j < out.uiWidth; ++j)
                std::memcpy(dst + size_t(j) * ps, src + size_t(j) * f * ps, ps);
        }
        return 0;
    });
}

// Replaces each block of factor by factor pixels by its truncated mean, byte by byte.
KRT_API uint32_t KRT_IP_Subsample_by_Binning(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        bool copied = false;
        if (uint32_t st = describeReduced("KRT_IP_Subsample_by_Binning", hInput, hOutput, uiFactor, copied))
            return st;
        if (copied)
            return 0;
        const tKRT_Image& in = *krt::record(hInput);
        const tKRT_Image& out = *krt::record(hOutput);
        const uint32_t f = uiFactor, area = f * f;
        const bool yuv = in.uiType == KRT_YUV422;
        // YUV pairs average byte by byte over factor pairs: a "pixel" of 4 bytes, f of them across.
        uint32_t first = 0, count = 0, ps = krt::pixelBytes(in), across = out.uiWidth;
        if (yuv) {
            ps = 4, count = 4, across = out.uiWidth / 2;
        } else {
            count = ps;
            // The fourth byte holds no colour, so it is left out of the averages and not written.
            if (in.uiType == KRT_RGBX32 || in.uiType == KRT_BGRX32)
                count = 3;
            // Here the byte without colour comes first, so the averaged bytes are 1 to 3.
            if (in.uiType == KRT_XBGR32 || in.uiType == KRT_XRGB32)
                first = 1, count = 3;
        }
        // One-byte pixels at factor 2 take the quick path; its shift by 2 equals the division by
        // an area of 4, so both paths give the same result.
        if (f == 2 && ps == 1) {
            for (uint32_t k = 0; k < out.uiHeight; ++k)
                binLine2(in.pData + size_t(2 * k) * in.uiBytesPerLine, in.uiBytesPerLine,
                         out.pData + size_t(k) * out.uiBytesPerLine, across);
            return 0;
        }
        // Each block's lines summed column by column first (a loop the compiler vectorises), then each output
        // sample from f of those column sums.
        std::vector<uint32_t> columns(size_t(across) * f * ps);
        for (uint32_t k = 0; k < out.uiHeight; ++k) {
            // The sums belong to one row of blocks and must start from 0 for the next.
            std::fill(columns.begin(), columns.end(), 0u);
            for (uint32_t dy = 0; dy < f; ++dy) {
                const uint8_t* src = in.pData + (size_t(k) * f + dy) * in.uiBytesPerLine;
                // The bound is the width the output covers, not the input line: RGB24 of width 100
                // at factor 3 gives 32 output pixels and reads 288 of the 300 bytes.
                for (size_t i = 0; i < columns.size(); ++i)
                    columns[i] += src[i];
            }
            uint8_t* dst = out.pData + size_t(k) * out.uiBytesPerLine;
            for (uint32_t j = 0; j < across; ++j)
                for (uint32_t b = first; b < first + count; ++b) {
                    uint32_t sum = 0;
                    // Steps of ps stay on the same channel: for j = 1, f = 3, ps = 3 and b = 2 the
                    // sums at 11, 14 and 17 are added.
                    for (uint32_t dx = 0; dx < f; ++dx)
                        sum += columns[(size_t(j) * f + dx) * ps + b];
                    dst[size_t(j) * ps + b] = uint8_t(sum / area);
                }
        }
        return 0;
    });
}

} // extern "C"
