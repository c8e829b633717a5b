// The checked view of an image (see image_view.h).
#include "image_view.h"

#include <algorithm>

namespace krt {

// Works the line out twice, from the depth and from the pixel type, so that a record whose two
// fields disagree is measured by the larger. The sums are 64-bit, so a large width does not wrap.
uint64_t linePixelBytes(const tKRT_Image& image)
{
    const uint64_t width = image.uiWidth;
    const uint32_t depth = image.uiDepth;
    // One-bit lines round up to whole bytes: 10 pixels take 2. The added 1 brings depth 15 to 2
    // bytes a pixel and leaves 24 at 3.
    const uint64_t byDepth = depth == 1 ? (width + 7) / 8 : width * ((depth + 1u) / 8u);
    uint64_t byType = 0;
    switch (image.uiType) {
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB8:
    case KRT_RGGB32:
        byType = width;
        break;
    case KRT_RGB15:
    case KRT_RGB16:
    case KRT_YUV422:
    case KRT_Y16:
    case KRT_RGGB64:
    case KRT_JPEG_STAGE_103:
    case KRT_JPEG_STAGE_106:
        byType = 2 * width;
        break;
    case KRT_RGB24:
    case KRT_BGR24:
        byType = 3 * width;
        break;
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_CMYK32:
    case KRT_XRGB32:
    case KRT_HSI:
    case KRT_JPEG_STAGE_100:
    case KRT_JPEG_STAGE_104:
        byType = 4 * width;
        break;
    case KRT_JPEG_STAGE_101:
    case KRT_JPEG_STAGE_102:
        byType = 8 * width;
        break;
    // Types not listed add nothing here, so their depth alone decides.
    default:
        break;
    }
    // RGGB mosaics keep one sample a pixel whatever depth they claim.
    if (image.uiType == KRT_RGGB32 || image.uiType == KRT_RGGB64)
        return byType;
    // A KRT_BGRX32 line of 10 pixels that claims depth 24 gives 30 by depth and 40 by type; 40 is
    // used.
    return std::max(byDepth, byType);
}

namespace {

// All the checks in this file end here. The view is filled only after every test has passed.
uint32_t viewLines(const char* routine, const tKRT_Image& image, ImageView& view, uint32_t lines)
{
    if (!image.pData)
        return fail(routine, status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    // A caller that described its own buffer anew since the last call says how much it holds.
    const FixedBufferCall call({&image});
    // Read after the call object is made, since that may enlarge the room of a caller's buffer.
    const uint64_t held = heldBytes(image);
    const uint64_t line = linePixelBytes(image);
    const bool lineFits = lines == 0 || line <= image.uiBytesPerLine;
    // Whole lines, padding included: copies move a line's every byte.
    const uint64_t needed = uint64_t(lines) * image.uiBytesPerLine;
    // 100 lines of 64 bytes need 6400 bytes held, the last line's padding included. Zero lines
    // need none and pass.
    if (!lineFits || needed > held)
        return fail(routine, status(KRT_ERR_CORRUPT_IMAGE), "Image described beyond its buffer");
    view.data = image.pData;
    view.width = image.uiWidth;
    view.lines = lines;
    view.bytesPerLine = image.uiBytesPerLine;
    return 0;
}

} // namespace

uint32_t viewImage(const char* routine, const tKRT_Image& image, ImageView& view, Extent extent)
{
    return viewLines(routine, image, view, extent == Extent::Height ? image.uiHeight : image.uiStripLines);
}

uint32_t checkLines(const char* routine, const tKRT_Image& image, uint32_t lines)
{
    ImageView view;
    return viewLines(routine, image, view, lines);
}

uint32_t checkView(const char* routine, const tKRT_Image& image, Extent extent)
{
    ImageView view;
    return viewImage(routine, image, view, extent);
}

// An image without data passes with 0, so callers that go on to the pixels still need viewImage.
uint32_t requireHeldPicture(const char* routine, const tKRT_Image& image)
{
    return image.pData ? checkView(routine, image, Extent::Strip) : 0;
}

uint32_t checkView(const char* routine, uint32_t handle, Extent extent)
{
    const tKRT_Image* image = record(handle);
    if (!image)
        return fail(routine, status(KRT_ERR_INVALID_HANDLE), "Image does not exist");
    ImageView view;
    return viewImage(routine, *image, view, extent);
}

} // namespace krt
