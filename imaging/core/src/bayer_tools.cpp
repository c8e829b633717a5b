// Bayer mosaic utilities (colour balance, sampling from RGB24, maps to RGB24 and Y8) and the handle-style
// colour functions (demosaicing with a colour matrix, half resolution, three planes, balance, matrix).
#include "image_view.h"
#include "krt_bayer.h"
#include "output_guard.h"
#include "strip_protocol.h"
#include "yuv_rules.h"

#include <cstring>

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kNoData = status(KRT_ERR_CORRUPT_IMAGE);

// Each map has its own state, so a strip sequence running through one does not advance or end a
// sequence in the other. runMap moves them between idle and busy, and they outlive the calls.
krt::StripState g_mapRgb24State;
krt::StripState g_mapY8State;

// The whole input's lines in one strip, and a fresh output strip of the same lines.
uint32_t wholeStrips(const char* name, uint32_t input, uint32_t output)
{
    // The checks on the input and on the pair of handles come first; the line counts are changed
    // once they have passed. The output's count has to be set before freshStrip, which makes the
    // strip from the output's record.
    tKRT_Image& in = *krt::record(input);
    if (uint32_t viewSt = krt::checkView(name, in, krt::Extent::Height))
        return viewSt;
    if (uint32_t st = krt::requireWholeImage(name, in))
        return st;
    // The output gets a new strip while the input's samples are still to be read, so one image
    // cannot serve as both.
    if (uint32_t st = krt::requireDistinct(name, {input}, {output}))
        return st;
    in.uiStripLines = in.uiHeight;
    krt::record(output)->uiStripLines = in.uiHeight;
    return krt::freshStrip(output);
}

// Keeps an output's KRT_FLAG_LOCKED across a call that copies parameters into it.
class KeepLocked {
public:
    // The flag is read at construction, so the object has to be declared before the call that
    // overwrites the output's parameters. Declared later, it would preserve the copied flag
    // instead of the output's own.
    explicit KeepLocked(uint32_t image)
        : image_(image), locked_(KRT_image_get_flags(image, KRT_FLAG_LOCKED) != 0)
    {
    }
    ~KeepLocked()
    {
        // The record is looked up again by handle instead of being held as a pointer, and a handle
        // without a record is passed over. Just the one bit is set or cleared; the other flags
        // keep what the call copied into them.
        if (tKRT_Image* r = krt::record(image_))
            r->uiFlags = locked_ ? (r->uiFlags | KRT_FLAG_LOCKED) : (r->uiFlags & ~KRT_FLAG_LOCKED);
    }
    // A copy would restore the flag a second time, at the end of its own scope, so copying is
    // ruled out.
    KeepLocked(const KeepLocked&) = delete;
    KeepLocked& operator=(const KeepLocked&) = delete;

private:
    uint32_t image_;
    bool locked_;
};

// Cell positions (line, column) of red, the green used, and blue per arrangement.
struct Cell {
    // Each pair is an offset of 0 or 1 inside a cell of two lines by two columns. A cell has two
    // greens; gy and gx name one of them, and the other lies on the other line in the other
    // column.
    uint32_t ry, rx, gy, gx, by, bx;
};
constexpr Cell kCells[4] = {
    {0, 0, 0, 1, 1, 1}, // RGGB
    {0, 1, 0, 0, 1, 0}, // GRBG
    {1, 0, 0, 0, 0, 1}, // GBRG
    {1, 1, 0, 1, 0, 0}, // BGGR
};

// Checks of the half-resolution conversion and the three-plane split.
uint32_t checkMosaic(const char* name, uint32_t input, uint32_t colour)
{
    if (uint32_t st = KRT_image_check(input))
        return fail(name, st, "Corrupt image");
    const tKRT_Image& in = *krt::record(input);
    if (in.uiType != KRT_RGGB32 && in.uiType != KRT_Y8)
        return fail(name, kUnsupported, "Input image must be KRT_RGGB32 or Y8.");
    // Both users read whole cells of two by two, so an odd width or height would leave a cell
    // whose second column or line lies outside the image.
    if (in.uiWidth & 1)
        return fail(name, kUnsupported, "Input image width must be even.");
    if (in.uiHeight & 1)
        return fail(name, kUnsupported, "Input image height must be even.");
    // This bounds the index into kCells: 0 would wrap around when 1 is subtracted, and 5 would
    // read past the table.
    if (colour < 1 || colour > 4)
        return fail(name, kUnsupported, "Invalid Bayer Pixel Colour");
    return 0;
}

// Checks of the BGRX32 colour balance and matrix.
uint32_t checkBgrx(const char* name, uint32_t image)
{
    if (uint32_t st = KRT_image_check(image))
        return fail(name, st, "Corrupt image");
    const tKRT_Image& in = *krt::record(image);
    if (in.uiType != KRT_BGRX32)
        return fail(name, kUnsupported, "Unsupported image format");
    // KRT_IP_Bayer_Convert_to_BGRX32 repeats this test and the next one ahead of its conversion,
    // so a change to the size rule has to be made in both places.
    if (in.uiWidth & 1)
        return fail(name, kUnsupported, "Input image width must be even");
    if (in.uiHeight & 1)
        return fail(name, kUnsupported, "Input image height must be even");
    return 0;
}

// Map of a mosaic: the state cycle shared by the RGB24 and Y8 maps.
template <class Fill>
uint32_t runMap(const char* name, krt::StripState& strips, uint32_t input, uint32_t output, uint32_t type,
                uint32_t mode, bool acceptY8, Fill fill)
{
    if (uint32_t st = KRT_image_check(input))
        return fail(name, st, "Corrupt image");
    tKRT_Image& in = *krt::record(input);
    // An input without lines has no pixels to map. Its copy is made before the type test, so the
    // type is not checked here, and the strip state is left alone.
    if (in.uiStripLines == 0)
        return KRT_image_copy(input, output);
    if (in.uiType != KRT_RGGB32 && !(acceptY8 && in.uiType == KRT_Y8))
        return fail(name, kUnsupported, "Unsupported image format");
    // This is a reference into strips, so the idle test below sees whatever claimFor leaves there,
    // and the assignments further down last into the next call.
    uint16_t& state = strips.state;
    strips.claimFor({input, output});
    // The output is described once per image, on the call that finds the state idle. Later calls
    // of the same sequence skip this and keep the description. If describing fails, the state
    // stays idle and the next call tries again.
    if (state == krt::kIdle) {
        if (uint32_t st = krt::describeTyped(name, input, output, type, true))
            return st;
        state = krt::kBusy;
        strips.bind({input, output});
    }
    const uint16_t m = uint16_t(mode);
    // The reset is tested after the set-up, so a reset that arrives in the idle state still
    // describes the output before it returns. No pixels are written.
    if (m == KRT_STRIP_RESET) {
        state = krt::kIdle;
        return 0;
    }
    // Any other mode is a preparing call: the input's strip is set to cover the full height, no
    // pixels are written, and the state stays busy for the processing call that follows.
    if (m != KRT_STRIP_PROCESS) {
        if (uint32_t st = krt::requireWholeImage(name, in))
            return st;
        in.uiStripLines = in.uiHeight;
        return 0;
    }
    // A failed conversion ends the image as a finished one does.
    const uint32_t st = wholeStrips(name, input, output);
    state = krt::kIdle;
    if (st)
        return st;
    // The output's record is fetched after wholeStrips so that fill writes into the strip just
    // made. fill returns nothing, so whatever can be refused has to be refused before this point.
    fill(in, *krt::record(output));
    return 0;
}

} // namespace

extern "C" {

// Gains have seven fraction bits, so 128 leaves a sample unchanged. Just the low byte of each gain
// counts: 255 is the largest, a little under 2, and 256 acts as 0. There is no arrangement
// argument; the mosaic is taken as red, green on even lines and green, blue on odd lines.
KRT_API uint32_t KRT_BAY_ColorBalance(uint32_t hInput, uint32_t hOutput, uint32_t uiRedGain,
                                      uint32_t uiGreenGain, uint32_t uiBlueGain)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_BAY_ColorBalance";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        const tKRT_Image& in = *krt::record(hInput);
        if (in.uiType != KRT_RGGB32)
            return fail(kName, kUnsupported, "Input image must be KRT_RGGB32 only");
        if (in.uiWidth & 1)
            return fail(kName, kUnsupported, "Input image width must be even");
        if (in.uiHeight & 1)
            return fail(kName, kUnsupported, "Input image height must be even");
        if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_RGGB32, true))
            return st;
        if (uint32_t st = wholeStrips(kName, hInput, hOutput))
            return st;
        const tKRT_Image& out = *krt::record(hOutput);
        // The first index is the line's parity and the second the column's, which puts the green
        // gain in both rows.
        const uint32_t gains[2][2] = {{uiRedGain & 0xFF, uiGreenGain & 0xFF},
                                      {uiGreenGain & 0xFF, uiBlueGain & 0xFF}};
        for (uint32_t y = 0; y < in.uiHeight; ++y) {
            const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
            uint8_t* dst = out.pData + size_t(y) * out.uiBytesPerLine;
            const uint32_t* g = gains[y & 1];
            // Samples are taken in pairs; the even width checked above keeps src[x + 1] inside the
            // line.
            for (uint32_t x = 0; x < in.uiWidth; x += 2) {
                // A sample of 200 with a gain of 192 gives 38400 >> 7 = 300, which is stored as
                // 255. The clamp is needed because a plain cast to a byte would wrap 300 to 44.
                const uint32_t a = (src[x] * g[0]) >> 7, b = (src[x + 1] * g[1]) >> 7;
                dst[x] = uint8_t(a > 255 ? 255 : a);
                dst[x + 1] = uint8_t(b > 255 ? 255 : b);
            }
        }
        return 0;
    });
}

// Each output sample is one of the three bytes of the input pixel at the same place; nothing is
// averaged. No state is kept between calls, so the output is described anew on each one.
KRT_API uint32_t KRT_BAY_RGB24_to_RGGB32(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_BAY_RGB24_to_RGGB32";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiType != KRT_RGB24)
            return fail(kName, kUnsupported, "Input must be KRT_RGB24 only");
        if (in.uiStripLines == 0)
            return krt::describeTyped(kName, hInput, hOutput, KRT_RGGB32, false);
        if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_RGGB32, true))
            return st;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        in.uiStripLines = in.uiHeight;
        // In the other modes the call ends here: the output is described and the input's strip set
        // to the full height, but no samples are written.
        if (uint16_t(uiMode) != KRT_STRIP_PROCESS)
            return 0;
        if (uint32_t st = wholeStrips(kName, hInput, hOutput))
            return st;
        const tKRT_Image& out = *krt::record(hOutput);
        for (uint32_t y = 0; y < in.uiHeight; ++y) {
            const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
            uint8_t* dst = out.pData + size_t(y) * out.uiBytesPerLine;
            for (uint32_t x = 0; x < in.uiWidth; ++x) {
                const uint32_t channel = (y & 1) == 0 ? ((x & 1) ? 1 : 0) : ((x & 1) ? 2 : 1);
                dst[x] = src[3 * size_t(x) + channel];
            }
        }
        return 0;
    });
}

KRT_API uint32_t KRT_BAY_RGGB32_map_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiOffset,
                                             uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        // The fill does the sampling, while runMap handles the modes and the state. Y8 input is
        // accepted here as well as KRT_RGGB32.
        return runMap("KRT_BAY_RGGB32_map_to_RGB24", g_mapRgb24State, hInput, hOutput, KRT_RGB24, uiMode,
                      true, [&](const tKRT_Image& in, const tKRT_Image& out) {
                          // Reading starts uiOffset bytes in; bytes past the data read as 0.
                          const size_t end = size_t(in.uiBytesPerLine) * in.uiHeight;
                          for (uint32_t y = 0; y < in.uiHeight; ++y) {
                              uint8_t* dst = out.pData + size_t(y) * out.uiBytesPerLine;
                              for (uint32_t x = 0; x < in.uiWidth; ++x) {
                                  const size_t at = size_t(uiOffset) + size_t(y) * in.uiBytesPerLine + x;
                                  const uint8_t sample = at < end ? in.pData[at] : 0;
                                  const uint32_t channel =
                                      (y & 1) == 0 ? ((x & 1) ? 1 : 0) : ((x & 1) ? 2 : 1);
                                  uint8_t* p = dst + 3 * size_t(x);
                                  // The two channels without a sample must be 0, so the pixel is
                                  // cleared before its one channel is written.
                                  p[0] = p[1] = p[2] = 0;
                                  p[channel] = sample;
                              }
                          }
                      });
    });
}

KRT_API uint32_t KRT_BAY_RGGB32_map_to_Y8(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        return runMap("KRT_BAY_RGGB32_map_to_Y8", g_mapY8State, hInput, hOutput, KRT_Y8, uiMode, false,
                      [](const tKRT_Image& in, const tKRT_Image& out) {
                          // Samples are copied unchanged, line by line, because the two images may
                          // have different line pitches. Just uiWidth bytes are taken, so padding
                          // is not carried over.
                          for (uint32_t y = 0; y < in.uiHeight; ++y)
                              std::memcpy(out.pData + size_t(y) * out.uiBytesPerLine,
                                          in.pData + size_t(y) * in.uiBytesPerLine, in.uiWidth);
                      });
    });
}

KRT_API uint32_t KRT_IP_Bayer_Convert_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme,
                                                const KRT_MATRIX3x3* psMatrix, uint32_t uiOffset,
                                                uint32_t uiColour)
{
    static const char* const kName = "KRT_IP_Bayer_Convert_to_BGRX32";
    if (uiOffset != 0)
        return fail(kName, kUnsupported, "Offset values not currently supported.");
    // A scheme outside 1..4 is refused before anything is written.
    if (uiScheme < 1 || uiScheme > 4)
        return fail(kName, kUnsupported, "Invalid Bayer Decoding Scheme");
    // The matrix works on pairs of lines and columns: an output of an odd size is refused before the
    // conversion writes it. A conversion that is refused leaves its output as it was, to no matrix either.
    if (psMatrix && KRT_image_check(hInput) == 0) {
        const tKRT_Image& in = *krt::record(hInput);
        // The matrix sees the converted image, so the sizes tested are the output's. An input
        // width of 6 passes at full size but is refused at half size, where it becomes 3. An odd
        // input at half size can pass here, 5 becoming 2, and is then refused by checkMosaic.
        const bool half = uiScheme == KRT_BAYER_SUB2;
        if ((half ? in.uiWidth / 2 : in.uiWidth) & 1)
            return fail("KRT_IP_ImageOperation_Matrix3x3", kUnsupported, "Input image width must be even");
        if ((half ? in.uiHeight / 2 : in.uiHeight) & 1)
            return fail("KRT_IP_ImageOperation_Matrix3x3", kUnsupported, "Input image height must be even");
    }
    // keep lives until the function returns, so the output's own lock flag is put back after the
    // matrix step as well, and on a failed conversion too.
    KeepLocked keep(hOutput);
    const uint32_t result = uiScheme == KRT_BAYER_SUB2
                                ? KRT_IP_Bayer_Convert_to_BGRX32_Sub2(hInput, hOutput, uiColour)
                                : KRT_BAY_RGGB32_to_BGRX32(hInput, hOutput, uint16_t(uiScheme),
                                                           uint16_t(uiColour), KRT_STRIP_PROCESS);
    // An input without lines gives its description alone: there are no pixels for the matrix.
    const tKRT_Image* out = krt::record(hOutput);
    // A failed conversion returns its own status, and a null matrix means that the plain
    // conversion is the result.
    if (result != 0 || !psMatrix || !out || out->uiStripLines == 0)
        return result;
    return KRT_IP_ImageOperation_Matrix3x3(hOutput, psMatrix, 0);
}

// One cell of the mosaic becomes one output pixel, built from its red, its blue and one of its two
// greens. The samples are not interpolated, and the second green is dropped.
KRT_API uint32_t KRT_IP_Bayer_Convert_to_BGRX32_Sub2(uint32_t hInput, uint32_t hOutput, uint32_t uiColour)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_Bayer_Convert_to_BGRX32_Sub2";
        if (uint32_t st = checkMosaic(kName, hInput, uiColour))
            return st;
        tKRT_Image& in = *krt::record(hInput);
        if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_BGRX32, false))
            return st;
        tKRT_Image& out = *krt::record(hOutput);
        // The description copied from the input carries the full size, so it is halved before the
        // output is checked and its strip is made.
        out.uiWidth = in.uiWidth / 2;
        out.uiHeight = in.uiHeight / 2;
        if (uint32_t st = KRT_image_check(hOutput))
            return fail(kName, st, "Corrupt image");
        if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        if (uint32_t st = krt::requireDistinct(kName, {hInput}, {hOutput}))
            return st;
        in.uiStripLines = in.uiHeight;
        // The output's strip covers its own halved height, not the input's.
        out.uiStripLines = out.uiHeight;
        if (uint32_t st = krt::freshStrip(hOutput))
            return st;
        const Cell& c = kCells[uiColour - 1];
        const tKRT_Image& o = *krt::record(hOutput);
        for (uint32_t y = 0; y < o.uiHeight; ++y) {
            const uint8_t* top = in.pData + size_t(2 * y) * in.uiBytesPerLine;
            const uint8_t* rows[2] = {top, top + in.uiBytesPerLine};
            uint8_t* dst = o.pData + size_t(y) * o.uiBytesPerLine;
            for (uint32_t x = 0; x < o.uiWidth; ++x, dst += 4) {
                const size_t col = 2 * size_t(x);
                // Bytes are stored blue, green, red; the fourth byte is not written.
                dst[0] = rows[c.by][col + c.bx];
                dst[1] = rows[c.gy][col + c.gx];
                dst[2] = rows[c.ry][col + c.rx];
            }
        }
        return 0;
    });
}

// The three outputs keep the input's full size, each an RGB24 image with one channel filled and
// the other two 0. Red and blue are repeated over all four pixels of a cell, while green is
// repeated along a line, because each line of a cell has a green of its own.
KRT_API uint32_t KRT_IP_Bayer_Convert_to_ThreePlanes(uint32_t hInput, uint32_t hRed, uint32_t hGreen,
                                                     uint32_t hBlue, uint32_t uiColour)
{
    return krt::keepOnRefusal({hRed, hGreen, hBlue}, {hInput, hRed, hGreen, hBlue}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_Bayer_Convert_to_ThreePlanes";
        if (uint32_t st = checkMosaic(kName, hInput, uiColour))
            return st;
        if (uint32_t st = krt::requireDistinct(kName, {hInput}, {hRed, hGreen, hBlue}))
            return st;
        const uint32_t outputs[3] = {hRed, hGreen, hBlue};
        // The three flags are read before the descriptions below overwrite them, and are restored
        // on every way out of the lambda.
        KeepLocked keepRed(hRed), keepGreen(hGreen), keepBlue(hBlue);
        for (uint32_t h : outputs)
            if (uint32_t st = krt::describeTyped(kName, hInput, h, KRT_RGB24, false))
                return st;
        for (uint32_t h : outputs)
            if (uint32_t st = KRT_image_check(h))
                return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        in.uiStripLines = in.uiHeight;
        // The line counts are set on all three outputs first, since freshStrip works from each
        // output's record.
        for (uint32_t h : outputs)
            krt::record(h)->uiStripLines = in.uiHeight;
        // Every plane's room is measured before the first plane's buffer is replaced.
        for (uint32_t h : outputs)
            if (krt::fixedBufferOverrun(*krt::record(h), in.uiHeight))
                return fail("KRT_image_malloc_a_strip", status(KRT_ERR_NOT_SUPPORTED),
                            "Image larger than the output's fixed buffer");
        for (uint32_t h : outputs)
            if (uint32_t st = krt::freshStrip(h))
                return st;
        const Cell& c = kCells[uiColour - 1];
        const tKRT_Image &r = *krt::record(hRed), &g = *krt::record(hGreen), &b = *krt::record(hBlue);
        for (uint32_t y = 0; y < in.uiHeight; ++y) {
            // Clearing the lowest bit gives the cell's first line for both of its lines. The even
            // height makes sure that the line after it exists.
            const uint8_t* top = in.pData + size_t(y & ~1u) * in.uiBytesPerLine;
            const uint8_t* rows[2] = {top, top + in.uiBytesPerLine};
            const uint8_t* own = in.pData + size_t(y) * in.uiBytesPerLine;
            // The green of a line is the cell's green sample on that line: column gx on the cell's first
            // line, the other column on its second.
            const uint32_t greenColumn = (y & 1) == c.gy ? c.gx : 1 - c.gx;
            uint8_t* pr = r.pData + size_t(y) * r.uiBytesPerLine;
            uint8_t* pg = g.pData + size_t(y) * g.uiBytesPerLine;
            uint8_t* pb = b.pData + size_t(y) * b.uiBytesPerLine;
            for (uint32_t x = 0; x < in.uiWidth; ++x, pr += 3, pg += 3, pb += 3) {
                const size_t col = size_t(x & ~1u);
                pr[0] = rows[c.ry][col + c.rx], pr[1] = 0, pr[2] = 0;
                pg[0] = 0, pg[1] = own[col + greenColumn], pg[2] = 0;
                pb[0] = 0, pb[1] = 0, pb[2] = rows[c.by][col + c.bx];
            }
        }
        return 0;
    });
}

KRT_API uint32_t KRT_IP_Bayer_Map_to_RGB24(uint32_t hInput, uint32_t hOutput, uint32_t uiOffset)
{
    KeepLocked keep(hOutput);
    // This shares g_mapRgb24State with the strip version of the map. The processing mode does the
    // whole image in one call and, once the input has passed its checks, leaves that state idle.
    return KRT_BAY_RGGB32_map_to_RGB24(hInput, hOutput, uiOffset, KRT_STRIP_PROCESS);
}

KRT_API uint32_t KRT_IP_ColorBalance(uint32_t hInput, uint32_t hOutput, int32_t iRedGain, int32_t iGreenGain,
                                     int32_t iBlueGain)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_ColorBalance";
        if (uint32_t st = checkBgrx(kName, hInput))
            return st;
        {
            // The inner block ends the life of keep straight after the description is copied, so
            // wholeStrips already works on an output with its own lock flag back in place.
            KeepLocked keep(hOutput);
            if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_BGRX32, true))
                return st;
        }
        if (uint32_t st = wholeStrips(kName, hInput, hOutput))
            return st;
        const tKRT_Image& in = *krt::record(hInput);
        const tKRT_Image& out = *krt::record(hOutput);
        // Gains have seven fraction bits, with 128 as unity, and are signed and not cut to a byte
        // as in KRT_BAY_ColorBalance. A value of 100 with a gain of 160 gives 125; with a gain of
        // -64 it gives -50, stored as 0.
        auto apply = [](uint8_t v, int32_t gain) {
            const int32_t r = (int32_t(v) * gain) >> 7;
            return uint8_t(r > 255 ? 255 : (r < 0 ? 0 : r));
        };
        for (uint32_t y = 0; y < in.uiHeight; ++y) {
            const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
            uint8_t* dst = out.pData + size_t(y) * out.uiBytesPerLine;
            for (uint32_t x = 0; x < in.uiWidth; ++x, src += 4, dst += 4) {
                // Pixels lie as blue, green, red, so the gains are used in the reverse of the
                // argument order. The fourth byte is not written.
                dst[0] = apply(src[0], iBlueGain);
                dst[1] = apply(src[1], iGreenGain);
                dst[2] = apply(src[2], iRedGain);
            }
        }
        return 0;
    });
}

KRT_API uint32_t KRT_IP_ImageOperation_Matrix3x3(uint32_t hImage, const KRT_MATRIX3x3* psMatrix,
                                                 uint32_t uiOffset)
{
    // The pixels are mixed where they lie: compressed data the image holds in the same buffer are written
    // over.
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_ImageOperation_Matrix3x3";
        if (uint32_t st = checkBgrx(kName, hImage))
            return st;
        if (uiOffset != 0)
            return fail(kName, kUnsupported, "Offset not currently supported");
        if (!psMatrix)
            return fail(kName, status(KRT_ERR_BAD_PARAMETER), "Matrix pointer is NULL");
        const tKRT_Image& image = *krt::record(hImage);
        // The extent asked for is the strip, not the height, because the loop below mixes just the
        // lines the strip holds.
        if (uint32_t viewSt = krt::checkView(kName, image, krt::Extent::Strip))
            return viewSt;
        // Coefficients become integers with 16 fraction bits, the cast dropping what is left over:
        // 1.5 becomes 98304 and -0.5 becomes -32768.
        int64_t k[9];
        for (int i = 0; i < 9; ++i)
            k[i] = int32_t(psMatrix->m[i] * 65536.0f);
        // Sums in 64 bits, then clamped.
        auto mix = [](int64_t a, int64_t b, int64_t c, int r, int g, int bl) {
            // With the row 1.5, -0.5, 0 and red 200, green 100, the sum is 19660800 - 3276800 =
            // 16384000, and the shift gives 250. A negative sum is stored as 0.
            const int64_t v = (a * r + b * g + c * bl) >> 16;
            return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        };
        for (uint32_t y = 0; y < image.uiStripLines && y < image.uiHeight; ++y) {
            uint8_t* p = image.pData + size_t(y) * image.uiBytesPerLine;
            for (uint32_t x = 0; x < image.uiWidth; ++x, p += 4) {
                // All three channels are read before any is written. The mixing is done in place,
                // and each result needs the old values of the other two.
                const int b = p[0], g = p[1], r = p[2];
                // The matrix rows give red, green and blue in that order, and its columns weigh
                // red, green and blue, while the bytes lie as blue, green, red. That is why the
                // first row goes to p[2].
                p[2] = mix(k[0], k[1], k[2], r, g, b);
                p[1] = mix(k[3], k[4], k[5], r, g, b);
                p[0] = mix(k[6], k[7], k[8], r, g, b);
            }
        }
        return 0;
    });
}

} // extern "C"
