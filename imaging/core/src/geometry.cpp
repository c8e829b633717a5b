// Crop, insert, reversed lines, mirrored rectangle, quarter-turn rotation and circular extraction.
#include "image_view.h"
#include "krt_process.h"
#include "output_guard.h"
#include "strip_protocol.h"
#include "temp_image.h"

#include "krt_convert.h"

#include <cstring>

namespace {

using krt::fail;
using krt::status;

// The crop ORs a refused image type into this status, so a test for exact equality with it can
// miss that refusal.
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kBadParameter = status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kNoData = status(KRT_ERR_CORRUPT_IMAGE);

using krt::TempImage;

// ---- Crop --------------------------------------------------------------------------------------------

uint32_t cropOneStrip(uint32_t input, uint32_t output, uint32_t x, uint32_t y)
{
    static const char* const kName = "KRT_IP_crop_1_strip";
    const tKRT_Image& in = *krt::record(input);
    // KRT_IP_crop has set the input's strip lines to its full height, so the strip checked here is
    // the whole picture and covers every line from y down that the loop reads.
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    // The output's width and strip lines must be final before this call: the copy takes the buffer
    // and the line length from the record as it stands afterwards.
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const uint32_t ps = krt::pixelBytes(in);
    // Only the pixels of the cropped width are copied, not a full output line: 10 pixels of 2
    // bytes move 20 bytes even where the output's line length is larger.
    const size_t bytes = size_t(out.uiWidth) * ps;
    for (uint32_t line = 0; line < out.uiStripLines; ++line)
        std::memcpy(out.pData + size_t(line) * out.uiBytesPerLine,
                    in.pData + size_t(y + line) * in.uiBytesPerLine + size_t(x) * ps, bytes);
    return 0;
}

// ---- Reversed lines ------------------------------------------------------------------------------------

krt::StripState g_mirrorImage;

uint32_t mirrorOneStrip(uint32_t input, uint32_t output)
{
    static const char* const kName = "KRT_IP_mirror_image_1_strip";
    const tKRT_Image& in = *krt::record(input);
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    // The loop below runs over the input's lines, so the output takes the line count of the strip
    // at hand before its buffer is prepared; otherwise a longer strip would write past the lines
    // described.
    krt::record(output)->uiStripLines = in.uiStripLines;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const uint32_t ps = krt::pixelBytes(in);
    const uint32_t w = in.uiWidth;
    for (uint32_t line = 0; line < in.uiStripLines; ++line) {
        const uint8_t* src = in.pData + size_t(line) * in.uiBytesPerLine;
        uint8_t* dst = out.pData + size_t(line) * out.uiBytesPerLine;
        if (in.uiType == KRT_YUV422) {
            // Pairs in reverse order keep their chroma; then each pixel's luma goes to its mirrored place.
            const uint32_t pairs = w / 2;
            // Four pixels Y0 U0 Y1 V0 Y2 U1 Y3 V1 become Y2 U1 Y3 V1 Y0 U0 Y1 V0 here: the pairs
            // have changed places, but the two luma bytes inside each are still in their old
            // order.
            for (uint32_t p = 0; p < pairs; ++p)
                std::memcpy(dst + 4 * p, src + 4 * (pairs - 1 - p), 4);
            // Luma sits at the even bytes. Taken again from the source, the example's luma becomes
            // Y3 Y2 Y1 Y0 and the line ends as Y3 U1 Y2 V1 Y1 U0 Y0 V0. The odd bytes keep the
            // chroma placed by the first loop.
            for (uint32_t x = 0; x < 2 * pairs; ++x)
                dst[2 * x] = src[2 * (2 * pairs - 1 - x)];
            continue;
        }
        // In the other formats a pixel shares nothing with its neighbour, so it moves whole: with
        // w = 5, output pixel 0 comes from input pixel 4 and pixel 2 stays in the middle.
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(dst + size_t(x) * ps, src + size_t(w - 1 - x) * ps, ps);
    }
    return 0;
}

// ---- Rotation ------------------------------------------------------------------------------------------

uint32_t rotateOneStrip(uint32_t input, uint32_t output, uint32_t angle)
{
    static const char* const kName = "KRT_IP_rotate_image_1_strip";
    const tKRT_Image& in = *krt::record(input);
    // Two neighbouring pixels share chroma in this format, and the loop below moves single pixels,
    // which would part luma from its chroma. The extra 1 in the status tells this refusal from the
    // plain unsupported one.
    if (in.uiType == KRT_YUV422)
        return fail(kName, status(KRT_ERR_NOT_SUPPORTED, 1), "Unsupported image type (convert to non-YUV first)");
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Height))
        return viewSt;
    // Output pixels are written in an order unrelated to where they are read, so a shared buffer
    // would lose input pixels before their turn came.
    if (uint32_t st = krt::requireDistinct(kName, {input}, {output}))
        return st;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const uint32_t ps = krt::pixelBytes(in);
    const uint32_t w = in.uiWidth, h = in.uiHeight;
    // Address of the input pixel at column x and row y; the callers below keep x under w and y
    // under h.
    auto at = [&](uint32_t x, uint32_t y) { return in.pData + size_t(y) * in.uiBytesPerLine + size_t(x) * ps; };
    for (uint32_t i = 0; i < out.uiHeight; ++i) {
        uint8_t* dst = out.pData + size_t(i) * out.uiBytesPerLine;
        for (uint32_t j = 0; j < out.uiWidth; ++j, dst += ps) {
            // 90 degrees is a clockwise turn. For a picture 3 wide and 2 high the output is 2 wide
            // and 3 high: output row 0, column 0 takes input column 0, row 1, and output row 2,
            // column 1 takes column 2, row 0. At 270 the right column becomes the first line, read
            // downwards. The last case stands for 180 and relies on KRT_IP_rotate_image having
            // refused other angles.
            const uint8_t* src = angle == 90    ? at(i, h - 1 - j)
                                 : angle == 270 ? at(w - 1 - i, j)
                                                : at(w - 1 - j, h - 1 - i);
            std::memcpy(dst, src, ps);
        }
    }
    return 0;
}

// ---- Circular extraction -------------------------------------------------------------------------------

krt::StripState g_extract;

// Output of a strip: room for every pair of the strip that can lie inside the circle.
uint32_t describeCircleOutput(uint32_t output, uint32_t radius, uint32_t lines)
{
    tKRT_Image& out = *krt::record(output);
    KRT_image_set_parameter(output, KRT_PARAM_TYPE, KRT_YUV422);
    // The even columns strictly less than radius away from the centre number at most radius, so a
    // line yields at most radius pairs, or 2 * radius pixels. With radius 3 and centre column 4
    // these are columns 2, 4 and 6: three pairs, six pixels.
    out.uiWidth = 2 * radius;
    out.uiHeight = 2 * radius;
    out.uiStripLines = lines;
    return KRT_image_check(output);
}

// Gathers the pixel pairs inside the circle one after another into a single output line. The place
// each pair had in the picture is not kept, so the result suits measurements over the region
// rather than display.
uint32_t extractOneStrip(uint32_t input, uint32_t output, uint32_t cx, uint32_t cy, uint32_t radius)
{
    static const char* const kName = "KRT_IP_extract_region_1_strip";
    const tKRT_Image& in = *krt::record(input);
    if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Strip))
        return viewSt;
    // Done again for each strip: the end of this function shrinks the output's description to the
    // pairs found, and the next strip needs the full room back before it writes.
    if (uint32_t st = describeCircleOutput(output, radius, in.uiStripLines))
        return fail(kName, st, "Corrupt image");
    if (uint32_t st = krt::freshStrip(output))
        return st;
    tKRT_Image& out = *krt::record(output);
    uint8_t* dst = out.pData;
    uint32_t pairs = 0;
    const float r = float(radius);
    for (uint32_t y = 0; y < in.uiStripLines; ++y) {
        const uint8_t* src = in.pData + size_t(y) * in.uiBytesPerLine;
        // The subtraction is signed because the centre may lie below this line; unsigned, 3 - 5
        // would wrap to a huge distance. Dividing by the radius turns the test into one against a
        // circle of radius 1.
        const float dy = (float(int64_t(y) - int64_t(cy))) / r;
        for (uint32_t x = 0; x + 1 < in.uiWidth; x += 2) {
            const float dx = (float(int64_t(x) - int64_t(cx))) / r;
            // The first pixel of a pair decides for both, and the rim itself is outside. On the
            // centre's line with centre column 100 and radius 10, column 92 gives 0.64 and is
            // taken, while column 90 gives 1 and is not.
            if (dy * dy + dx * dx < 1.0f) {
                // The write position runs on from one input line to the next without regard to the
                // output's line length, which is why the result can be described as one line
                // afterwards.
                std::memcpy(dst, src + 2 * size_t(x), 4);
                dst += 4;
                ++pairs;
            }
        }
    }
    out.uiWidth = 2 * pairs;
    out.uiHeight = 1;
    out.uiStripLines = 1;
    KRT_image_check(output);
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_IP_crop(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_crop";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        const uint16_t type = in.uiType;
        // The type is added to the status so that the caller can tell which format was refused.
        if (type != KRT_Y8 && type != KRT_PALETTED && (type < KRT_RGB15 || type > KRT_Y16))
            return fail(kName, kUnsupported | type, "Unsupported image format");
        // An input without lines passes on its description alone. This comes before the region is
        // looked at, so a null region is accepted here and the output gets the input's full size,
        // not the cropped one.
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        if (!psRoi)
            return fail(kName, kBadParameter, "Roi pointer is NULL");
        // Clipping works on a copy; the caller's rectangle stays as it was, and KRT_IP_mirror
        // relies on its corner afterwards.
        tKRT_Roi roi = *psRoi;
        // A corner at or past the edge leaves no rectangle (the clipped size would wrap round).
        if (roi.uiX >= in.uiWidth || roi.uiY >= in.uiHeight)
            return fail(kName, kBadParameter, "Crop region outside the image");
        // The sum is taken in 64 bits so that it cannot wrap. In an image 100 wide, a region at 90
        // with width 20 reaches 110 and is cut to width 10.
        if (uint64_t(roi.uiX) + roi.uiWidth > in.uiWidth)
            roi.uiWidth = uint16_t(in.uiWidth) - roi.uiX;
        if (uint64_t(roi.uiY) + roi.uiHeight > in.uiHeight)
            roi.uiHeight = uint16_t(in.uiHeight) - roi.uiY;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        if (uint32_t st = krt::requireDistinct(kName, {hInput}, {hOutput}))
            return st;
        // Must follow requireWholeImage, since it declares every line of the picture to be in the
        // strip. The description copied next and the check in cropOneStrip both build on it.
        in.uiStripLines = in.uiHeight;
        if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
            return st;
        tKRT_Image& out = *krt::record(hOutput);
        out.uiWidth = roi.uiWidth;
        out.uiHeight = roi.uiHeight;
        out.uiStripLines = roi.uiHeight;
        if (uint32_t st = KRT_image_check(hOutput))
            return fail(kName, st, "Corrupt image");
        // Only the low 16 bits of the mode count. With any other mode the output is left
        // describing the cropped size, and no pixel is copied.
        if (uint16_t(uiMode) != KRT_STRIP_PROCESS)
            return 0;
        return cropOneStrip(hInput, hOutput, roi.uiX, roi.uiY);
    });
}

// Overwrites a rectangle of hImage in place. Positions count from 1, so (1, 1) is the top left
// pixel, and the insert must fit entirely: nothing is clipped.
KRT_API uint32_t KRT_IP_image_insert(uint32_t hImage, uint32_t hInsert, uint32_t uiX, uint32_t uiY)
{
    return krt::keepOnRefusal({hImage}, {hImage, hInsert}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_image_insert";
        if (uint32_t st = KRT_image_check(hImage))
            return fail(kName, st, "hInImage is corrupt");
        if (uint32_t st = KRT_image_check(hInsert))
            return fail(kName, st, "hInsertImage is corrupt");
        if (uint32_t st = krt::requireHeldPicture(kName, *krt::record(hImage)))
            return st;
        const tKRT_Image& image = *krt::record(hImage);
        const tKRT_Image& insert = *krt::record(hInsert);
        // Lines are copied as raw bytes without conversion, so both pictures must have the same
        // format.
        if (image.uiType != insert.uiType)
            return fail(kName, kUnsupported, "Pixel Formats are different");
        // Signed positions: an insert larger than the image must not pass the right and bottom tests.
        const int64_t x = uiX, y = uiY;
        if (x < 1)
            return fail(kName, kUnsupported, "Trying to insert image too far left");
        // An insert 20 wide in an image 100 wide may start at 81 at most, where it fills the last
        // 20 columns. One 120 wide gives a limit of -19, which every position from 1 up exceeds.
        if (x > int64_t(image.uiWidth) - int64_t(insert.uiWidth) + 1)
            return fail(kName, kUnsupported, "Trying to insert image too far right");
        if (y < 1)
            return fail(kName, kUnsupported, "Trying to insert image too high");
        if (y > int64_t(image.uiHeight) - int64_t(insert.uiHeight) + 1)
            return fail(kName, kUnsupported, "Trying to insert image too low");
        const uint32_t ps = krt::pixelBytes(image);
        // With a pixel size of 0 each copy below would move nothing and the call would still
        // report success.
        if (ps == 0)
            return fail(kName, kUnsupported, "Unsupported image format");
        if (insert.uiHeight == 0)
            return 0;
        // Both images hold every line they describe.
        if (!image.pData || !insert.pData || image.uiStripLines < image.uiHeight ||
            insert.uiStripLines < insert.uiHeight)
            return fail(kName, kNoData, "No image data");
        if (uint32_t st = krt::checkView(kName, image, krt::Extent::Height))
            return st;
        if (uint32_t st = krt::checkView(kName, insert, krt::Extent::Height))
            return st;
        // The position is brought back to a count from 0 here. The length comes from the insert's
        // width, so bytes to either side of the rectangle stay untouched.
        for (uint32_t i = 0; i < insert.uiHeight; ++i)
            std::memcpy(image.pData + size_t(y - 1 + i) * image.uiBytesPerLine + size_t(x - 1) * ps,
                        insert.pData + size_t(i) * insert.uiBytesPerLine, size_t(insert.uiWidth) * ps);
        return 0;
    });
}

KRT_API uint32_t KRT_IP_mirror_image(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_mirror_image";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiStripLines == 0) {
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            return 0;
        }
        if (in.uiType < KRT_Y8 || in.uiType > KRT_XRGB32)
            return fail(kName, kUnsupported, "Unsupported image format");
        // The first callable describes the output, the second mirrors one strip. g_mirrorImage
        // outlives the call and is the same object whichever images are passed.
        return krt::runStrips(
            kName, g_mirrorImage, {hInput, hOutput}, in, uiMode,
            [&] {
                if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                    return st;
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
                // The u matters: a lambda without a declared return type needs every return to
                // have the same type, and a plain 0 would be an int beside the unsigned statuses.
                return 0u;
            },
            [&] { return mirrorOneStrip(hInput, hOutput); });
    });
}

KRT_API uint32_t KRT_IP_mirror(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_mirror";
        TempImage crop;
        // When creation fails, the handle itself carries the error status, so it is passed on as
        // such.
        if (!crop.ok())
            return fail(kName, crop.handle(), "KRT_image_create(hCropImage) failed");
        TempImage mirrored;
        if (!mirrored.ok())
            return fail(kName, mirrored.handle(), "KRT_image_create(hMirroredImage) failed");
        if (!psRoi)
            return fail(kName, kBadParameter, "Roi pointer is NULL");
        // The mirrored picture is made whole on a scratch image and copied into the output in one step: a
        // region the insert refuses leaves the output as it was.
        TempImage whole;
        if (!whole.ok())
            return fail(kName, whole.handle(), "KRT_image_create failed");
        if (uint32_t st = KRT_image_copy(hInput, whole.handle()))
            return st;
        // Crop, mirror, then insert back at the same corner. Clipping shortens the region but
        // never moves its corner, so the caller's uiX and uiY still hold; the insert counts from
        // 1, hence a corner (10, 5) is passed as (11, 6).
        if (uint32_t st = KRT_IP_crop(hInput, crop.handle(), psRoi, uiMode))
            return st;
        if (uint32_t st = KRT_IP_mirror_image(crop.handle(), mirrored.handle(), uiMode))
            return st;
        // With another mode nothing was mirrored: the output becomes the copy of the input.
        if (uint16_t(uiMode) == KRT_STRIP_PROCESS)
            if (uint32_t st =
                    KRT_IP_image_insert(whole.handle(), mirrored.handle(), psRoi->uiX + 1, psRoi->uiY + 1))
                return st;
        return KRT_image_copy(whole.handle(), hOutput);
    });
}

KRT_API uint32_t KRT_IP_rotate_image(uint32_t hInput, uint32_t hOutput, uint32_t uiAngle)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_rotate_image";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        // Tested before the format, so an angle of 0 is a plain copy even for types that the turns
        // refuse.
        if (uiAngle == 0)
            return KRT_image_copy(hInput, hOutput);
        if (in.uiType < KRT_Y8 || in.uiType > KRT_XRGB32)
            return fail(kName, kUnsupported, "Unsupported image format");
        if (uiAngle != 90 && uiAngle != 180 && uiAngle != 270)
            return fail(kName, kUnsupported, "Only angles of 0, 90, 180 and 270 supported");
        if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
            return st;
        tKRT_Image& out = *krt::record(hOutput);
        // A quarter turn swaps the sides: 640 by 480 becomes 480 by 640, with all 640 lines in one
        // strip. A half turn keeps the description copied from the input.
        if (uiAngle != 180) {
            out.uiWidth = in.uiHeight;
            out.uiHeight = in.uiWidth;
            out.uiStripLines = in.uiWidth;
        }
        if (uint32_t st = KRT_image_check(hOutput))
            return fail(kName, st, "Corrupt image");
        if (in.uiStripLines < in.uiHeight)
            return fail(kName, kUnsupported,
                        "This function only supports full height images - not multiple strips");
        // The test above lets through a strip with more lines than the picture; the count is
        // brought down to the height, so 488 lines for a height of 480 become 480.
        in.uiStripLines = in.uiHeight;
        return rotateOneStrip(hInput, hOutput, uiAngle);
    });
}

KRT_API uint32_t KRT_IP_extract_region(uint32_t hInput, uint32_t hOutput, uint32_t, uint32_t uiCentreX,
                                       uint32_t uiCentreY, uint32_t uiRadius, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_extract_region";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& in = *krt::record(hInput);
        // The extraction copies 4-byte pairs, which is the layout of this format alone.
        if (in.uiType != KRT_YUV422)
            return fail(kName, kUnsupported, "Unsupported image format");
        // The circle test divides by the radius.
        if (uiRadius == 0 || uiRadius > 0x7FFF)
            return fail(kName, kBadParameter, "Radius must be 1 to 32767");
        // Describes the output as the square around the circle. The check is left out when the
        // input has no lines yet and only a description is passed on.
        auto setUp = [&](bool check) -> uint32_t {
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            tKRT_Image& out = *krt::record(hOutput);
            KRT_image_set_parameter(hOutput, KRT_PARAM_TYPE, KRT_YUV422);
            // The radius limit keeps this at 65534 at most, which still fits in 16 bits.
            out.uiWidth = 2 * uiRadius;
            out.uiHeight = 2 * uiRadius;
            if (check)
                if (uint32_t st = KRT_image_check(hOutput))
                    return fail(kName, st, "Corrupt image");
            return 0;
        };
        if (in.uiStripLines == 0)
            return setUp(false);
        return krt::runStrips(
            kName, g_extract, {hInput, hOutput}, in, uiMode, [&] { return setUp(true); },
            [&] { return extractOneStrip(hInput, hOutput, uiCentreX, uiCentreY, uiRadius); });
    });
}

} // extern "C"
