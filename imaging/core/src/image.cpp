// Image records and the handle table: creation, checks, parameters, pointers, flags, data buffers, copies.
#include "image_view.h"
#include "krt_internal.h"
#include "krt_jpeg.h"
#include "shared_tables.h"
#include "staged_pixels.h"
#include "temp_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Slot h holds the record of handle h; slot 0 is never used.
tKRT_Image* g_images[KRT_MAX_IMAGES + 1] = {};
// No slot below this one is free (kept under the library lock), so the search for the lowest free handle
// starts here instead of at 1.
uint32_t g_lowestFree = 1;

constexpr uint32_t kNoRecord = krt::status(KRT_ERR_INVALID_HANDLE);
constexpr uint32_t kCorrupt = krt::status(KRT_ERR_CORRUPT_IMAGE);
constexpr uint32_t kLimit = 65535;

void copyName(char* destination, size_t size, const char* source)
{
    if (destination == source)
        return; // the image's own name
    std::strncpy(destination, source, size - 1);
    destination[size - 1] = '\0';
}

void destroyRecord(uint32_t handle)
{
    tKRT_Image* image = g_images[handle];
    if (!image)
        return;
    image->uiFlags &= ~KRT_FLAG_LOCKED;
    KRT_image_free_data(handle);
    krt::forgetBuffer(*image);
    krt::endStripsOf(*image);
    std::free(image->pCmap);
    image->pCmap = nullptr;
    if (image->psCmapInfo)
        KRT_cmap_destroy_info(handle);
    if (image->psJpeg) {
        KRT_JPEG_destroy_Tjpeg(handle);
        image->psJpeg = nullptr;
    }
    std::free(image);
    krt::LibraryLock lock;
    g_images[handle] = nullptr;
    if (handle < g_lowestFree)
        g_lowestFree = handle;
}

uint32_t copyParameters(const char* routine, uint32_t source, uint32_t destination, bool full)
{
    tKRT_Image* in = krt::record(source);
    if (!in)
        return krt::fail(routine, kNoRecord, "Input image does not exist");
    tKRT_Image* out = krt::record(destination);
    if (!out)
        return krt::fail(routine, kNoRecord, "Output image does not exist");
    if (in == out)
        return 0;
    // The one thing the copy must allocate (the colour map's information record) is had before anything
    // changes: a copy refused for memory leaves the output described as it was, never half-way.
    if (in->psCmapInfo && !out->psCmapInfo) {
        out->psCmapInfo = KRT_cmap_create_info();
        if (!out->psCmapInfo)
            return krt::fail(routine, krt::status(KRT_ERR_MEMORY), "Cannot create cmap info structure");
    }
    // Whose buffers the output holds stays with them. The output is described anew: it claims no compressed
    // data (neither its own, now of another picture, nor the input's, which it does not hold) until a call
    // puts some there.
    const uint32_t kept = out->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED);
    const uint32_t flags = (in->uiFlags & ~(KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED | KRT_FLAG_JPEG)) | kept;
    out->uiType = in->uiType;
    out->uiDataWidth = in->uiDataWidth;
    std::memcpy(out->szName, in->szName, sizeof out->szName);
    std::memcpy(out->szInFileName, in->szInFileName, sizeof out->szInFileName);
    std::memcpy(out->szOutFileName, in->szOutFileName, sizeof out->szOutFileName);
    out->uiWidth = in->uiWidth;
    out->uiHeight = in->uiHeight;
    out->uiDepth = in->uiDepth;
    out->uiAlignment = in->uiAlignment;
    out->uiOutAlignment = in->uiOutAlignment;
    out->uiPadding = in->uiPadding;
    out->uiNumFrames = in->uiNumFrames;
    out->uiFrame = in->uiFrame;
    out->uiFlags = flags;
    out->uiCmapSize = in->uiCmapSize;
    if (uint32_t status = KRT_cmap_copy(source, destination))
        return status;
    out->uiStripLines = in->uiStripLines;
    out->uiBytesPerLine = in->uiBytesPerLine;
    out->uiStripBytes = in->uiStripBytes;
    out->uiFieldOrder = in->uiFieldOrder;
    if (full && in->psJpeg && out->psJpeg)
        KRT_JPEG_copy_parameters(source, destination);
    if (in->uiOutAlignment != 0)
        out->uiAlignment = in->uiOutAlignment;
    // A claim the destination held ends whole: the compressed data left in its buffer are no longer its
    // picture (a call of ours that describes its output so and is then refused gives them back). It claims
    // none, so it holds no compressed length either: a length without its claim would be read as data.
    krt::dropCompressedClaim(*out);
    return 0;
}

uint32_t copyOneStrip(uint32_t source, uint32_t destination)
{
    static const char* const kName = "KRT_image_copy_1_strip";
    tKRT_Image* in = krt::record(source);
    tKRT_Image* out = krt::record(destination);
    if (uint32_t viewSt = krt::checkView(kName, *in, krt::Extent::Strip))
        return viewSt;
    const uint32_t bytes = std::min(in->uiBytesPerLine, out->uiBytesPerLine);
    const uint32_t lines = std::min(in->uiStripLines, out->uiStripLines);
    if (krt::fixedBufferOverrun(*out, lines))
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Image larger than the output's fixed buffer");
    if (uint32_t status = krt::replaceStrip(destination))
        return status;
    for (uint32_t line = 0; line < lines; ++line)
        std::memcpy(out->pData + size_t(line) * out->uiBytesPerLine,
                    in->pData + size_t(line) * in->uiBytesPerLine, bytes);
    return 0;
}

// A buffer of the library's for the strip the image describes (checked first), not yet the image's.
uint32_t newStrip(uint32_t handle, uint8_t*& strip)
{
    static const char* const kName = "KRT_image_malloc_a_strip";
    if (uint32_t status = KRT_image_check(handle))
        return krt::fail(kName, status, "Corrupt image");
    const uint32_t bytes = krt::record(handle)->uiStripBytes;
    strip = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!strip)
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY, bytes));
    return 0;
}

void installStrip(tKRT_Image& image, uint8_t* strip)
{
    image.pData = strip;
    krt::noteLibraryBuffer(image, strip, image.uiStripBytes);
    // The buffer is the library's: the image frees it, unless a caller's compressed data, which the same flag
    // guards, is still held.
    if (!image.psJpeg || !image.psJpeg->pData)
        image.uiFlags &= ~KRT_FLAG_NOT_OWNED;
}

// The check of a record: the line and strip sizes its description gives are set on it; a description no
// check accepts is reported (when `report`) and its status handed back.
uint32_t checkRecord(tKRT_Image* image, bool report)
{
    static const char* const kName = "KRT_image_check";
    auto refuse = [report](uint32_t code, const char* message) {
        return report ? krt::fail(kName, code, message) : code;
    };
    if (image->uiNumFrames < 2)
        image->uiNumFrames = 1;
    if (image->uiAlignment == 0)
        return refuse(kCorrupt, "Line alignment must not be 0");
    if (image->uiWidth > kLimit)
        return refuse(kCorrupt, "Width above 65535");
    if (image->uiHeight > kLimit)
        return refuse(kCorrupt, "Height above 65535");
    if (image->uiStripLines > kLimit)
        return refuse(kCorrupt, "Lines this strip above 65535");

    const uint32_t width = image->uiWidth;
    const uint32_t depth = image->uiDepth;
    const uint32_t n = depth == 1 ? (width + 7) / 8 : width * ((depth + 1) / 8);
    image->uiPadding = KRT_image_calc_skip_bytes(width, depth, image->uiAlignment);
    image->uiBytesPerLine = n + image->uiPadding;

    auto bad = [&](uint32_t detail, const char* message) {
        return refuse(krt::status(KRT_ERR_CORRUPT_IMAGE, detail), message);
    };
    switch (image->uiType) {
    case KRT_BILEVEL:
        if (depth != 1)
            return bad(1, "Depth not 1");
        break;
    case KRT_Y8:
        if (depth != 8)
            return bad(2, "Depth not 8");
        image->uiDataWidth = 8;
        break;
    case KRT_RGB24:
    case KRT_BGR24:
        if (depth != 24)
            return bad(3, "Depth not 24");
        break;
    case KRT_RGBX32:
    case KRT_BGRX32:
    case KRT_XBGR32:
    case KRT_CMYK32:
    case KRT_XRGB32:
    case KRT_JPEG_STAGE_100:
    case KRT_HSI:
        if (depth != 32)
            return bad(4, "Depth not 32");
        break;
    case KRT_JPEG_STAGE_101:
    case KRT_JPEG_STAGE_102:
        if (depth != 32)
            return bad(5, "Depth not 32");
        image->uiPadding = 0;
        image->uiBytesPerLine = width * 8;
        break;
    case KRT_JPEG_STAGE_104:
        if (depth != 16)
            return bad(6, "Depth not 16");
        image->uiPadding = 0;
        image->uiBytesPerLine = width * 4;
        break;
    case KRT_PALETTED:
        if (image->uiCmapSize == 0)
            return bad(7, "Colourmap should not be 0 size");
        if (depth != 8)
            return bad(8, "Depth not 8");
        break;
    case KRT_RGB16:
    case KRT_YUV422:
    case KRT_JPEG_STAGE_103:
    case KRT_JPEG_STAGE_106:
        if (depth != 16)
            return bad(9, "Depth not 16");
        break;
    case KRT_Y16:
        if (image->uiDataWidth < 1 || image->uiDataWidth > 16)
            return bad(10, "Data width not between 1 and 16");
        if (depth != 16)
            return bad(11, "Depth not 16");
        break;
    case KRT_RGB15:
        if (depth != 15)
            return bad(12, "Depth not 15");
        break;
    case KRT_RGB8:
        if (depth != 8)
            return bad(13, "Depth not 8");
        break;
    case KRT_RGGB32:
        image->uiPadding = KRT_image_calc_skip_bytes(width, 8, image->uiAlignment);
        image->uiBytesPerLine = width + image->uiPadding;
        if (depth != 32)
            return bad(14, "Depth not 32");
        break;
    case KRT_RGGB64:
        image->uiPadding = KRT_image_calc_skip_bytes(width, 16, image->uiAlignment);
        image->uiBytesPerLine = 2 * width + image->uiPadding;
        if (depth != 64)
            return bad(15, "Depth not 64");
        break;
    default:
        return bad(16, "Unrecognised image");
    }
    const uint64_t stripBytes = uint64_t(image->uiStripLines) * image->uiBytesPerLine;
    if (stripBytes > 0xFFFFFFFFu)
        return refuse(kCorrupt, "Strip larger than 4 GiB");
    image->uiStripBytes = uint32_t(stripBytes);
    return 0;
}

} // namespace

namespace krt {

uint32_t rehearseDescription(const char* routine, uint32_t input, uint32_t output, uint16_t type,
                             const std::function<uint32_t(tKRT_Image&)>& finish)
{
    const tKRT_Image* out = record(output);
    if (!out)
        return KRT_image_copy_parameters(input, output); // reports the missing image
    TempImage scratch;
    if (!scratch.ok())
        return scratch.handle();
    tKRT_Image& staged = *record(scratch.handle());
    if (uint32_t st = KRT_image_copy_parameters(input, scratch.handle()))
        return st;
    if (type != 0)
        KRT_image_set_parameter(scratch.handle(), KRT_PARAM_TYPE, type);
    if (uint32_t st = KRT_image_check(scratch.handle()))
        return fail(routine, st, "Corrupt image");
    // What the call's own finish makes of the description (a data width it keeps, say) is what the output
    // will be checked as when its buffer is made: that description must hold too.
    if (finish) {
        if (uint32_t st = finish(staged))
            return st;
        if (uint32_t st = KRT_image_check(scratch.handle()))
            return fail(routine, st, "Corrupt image");
    }
    if (fixedBufferTooSmall(*out, staged.uiStripBytes))
        return fail(routine, status(KRT_ERR_NOT_SUPPORTED), "Image larger than the output's fixed buffer");
    return 0;
}

uint32_t replaceStrip(uint32_t handle)
{
    tKRT_Image* image = record(handle);
    if (!image)
        return fail("KRT_image_free_data", kNoRecord);
    // The strip is for the picture the call puts into the image: its compressed data are no longer its
    // picture.
    if (fixedBuffer(*image)) {
        KRT_image_free_data(handle); // the caller's buffer stays
        endCompressedClaim(handle);
        return 0;
    }
    uint8_t* strip = nullptr;
    if (uint32_t status = newStrip(handle, strip))
        return status;
    KRT_image_free_data(handle);
    installStrip(*image, strip);
    endCompressedClaim(handle);
    return 0;
}

uint64_t describedStripBytes(const tKRT_Image& image)
{
    tKRT_Image described = image;
    return checkRecord(&described, false) == 0 ? described.uiStripBytes : 0;
}

StagedPixels::~StagedPixels()
{
    if (committed_) // the whole picture is the image's
        return;
    std::free(fresh_);
    // A picture written part-way over the buffer that held the image's compressed data leaves them damaged:
    // the image no longer claims them.
    const tKRT_Image* image = record(handle_);
    if (inPlace_ && image && image->psJpeg && image->psJpeg->pData == data_)
        endCompressedClaim(handle_);
}

uint32_t StagedPixels::begin(uint32_t handle)
{
    tKRT_Image& image = *record(handle);
    handle_ = handle;
    // The buffer a free of the image's data would keep (a caller's) is written where it lies.
    const bool released =
        !(image.uiFlags & KRT_FLAG_LOCKED) && (!(image.uiFlags & KRT_FLAG_NOT_OWNED) || libraryBuffer(image));
    inPlace_ = image.pData && !released;
    if (inPlace_) {
        data_ = image.pData;
        return 0;
    }
    if (uint32_t status = newStrip(handle, fresh_))
        return status;
    data_ = fresh_;
    return 0;
}

void StagedPixels::commit()
{
    committed_ = true;
    KRT_image_free_data(handle_);
    if (!inPlace_)
        installStrip(*record(handle_), fresh_);
    fresh_ = nullptr;
    endCompressedClaim(handle_);
}

tKRT_Image* record(uint32_t handle)
{
    if (handle == 0 || handle > KRT_MAX_IMAGES)
        return nullptr;
    return g_images[handle];
}

void releaseSharedTables()
{
    LibraryLock lock;
    releaseConversionTables();
    releaseHueTable();
    releaseJpegTables();
}

} // namespace krt

extern "C" {

KRT_API uint8_t* KRT_image_create_cmap(void)
{
    auto* map = static_cast<uint8_t*>(std::malloc(KRT_CMAP_ENTRIES * 4));
    if (map)
        std::memset(map, 0xAA, KRT_CMAP_ENTRIES * 4);
    return map;
}

KRT_API uint32_t KRT_image_create(void)
{
    static const char* const kName = "KRT_image_create";
    if (!krt::started())
        KRT_Init();
    uint32_t handle = 0;
    tKRT_Image* image = nullptr;
    {
        krt::LibraryLock lock;
        for (uint32_t h = g_lowestFree; h <= KRT_MAX_IMAGES; ++h) {
            if (!g_images[h]) {
                handle = h;
                break;
            }
        }
        g_lowestFree = handle ? handle : KRT_MAX_IMAGES + 1;
        if (handle == 0)
            return krt::fail(kName, krt::status(KRT_ERR_OUT_OF_HANDLES), "Run out of image handles");
        image = static_cast<tKRT_Image*>(std::calloc(1, sizeof(tKRT_Image)));
        if (!image)
            return krt::fail(kName, krt::status(KRT_ERR_MEMORY, 1));
        g_images[handle] = image;
    }
    image->uiHeight = 0x7FFF;
    image->uiAlignment = 2;
    image->uiFrame = 1;
    image->uiStripLines = 8;
    image->pCmap = KRT_image_create_cmap();
    if (!image->pCmap) {
        // A record without its colour map is of no use: give the slot back rather than leave it half made.
        destroyRecord(handle);
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY));
    }
    return handle;
}

KRT_API uint32_t KRT_image_destroy(uint32_t hImage)
{
    if (hImage == KRT_ALL_HANDLES) {
        {
            krt::LibraryLock lock;
            // Files that hold images of their own would otherwise keep handles that later images reuse.
            krt::releaseFileImages();
            krt::releaseMjpegImages();
            krt::releaseStreamImages();
            for (uint32_t h = 1; h <= KRT_MAX_IMAGES; ++h)
                destroyRecord(h);
        }
        krt::destroyChromaKeys();
        krt::destroyLuts();
        krt::destroyDisplays();
        krt::releaseSharedTables();
        return 0;
    }
    if (hImage == KRT_LIBRARY_CLOSE) {
        krt::LibraryLock lock;
        for (uint32_t h = 1; h <= KRT_MAX_IMAGES; ++h)
            if (g_images[h])
                return krt::status(KRT_ERR_INTERNAL);
        krt::releaseSharedTables();
        return 0;
    }
    if (krt::record(hImage))
        destroyRecord(hImage);
    return 0;
}

KRT_API uint32_t KRT_ImageUnlockAndDestroy(uint32_t hImage)
{
    if (tKRT_Image* image = krt::record(hImage))
        image->uiFlags &= ~KRT_FLAG_LOCKED;
    return KRT_image_destroy(hImage);
}

KRT_API uint32_t KRT_image_calc_skip_bytes(uint32_t uiWidth, uint32_t uiDepth, uint32_t uiAlignment)
{
    if (uiAlignment == 0)
        return 0;
    // A 1-bit line packs eight pixels into a byte.
    const uint64_t n = uiDepth == 1 ? (uint64_t(uiWidth) + 7) / 8 : uint64_t(uiWidth) * ((uiDepth + 1) / 8);
    const uint32_t rest = uint32_t(n % uiAlignment);
    return rest == 0 ? 0 : uiAlignment - rest;
}

KRT_API uint32_t KRT_image_check(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return kCorrupt;
    return checkRecord(image, true);
}

KRT_API uint32_t KRT_image_calc_total_strips(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_calc_total_strips", kNoRecord);
    if (image->uiStripLines == 0)
        return 0;
    const uint64_t strips = (uint64_t(image->uiHeight) + image->uiStripLines - 1) / image->uiStripLines;
    return uint32_t(strips % 65536);
}

KRT_API uint32_t KRT_image_get_parameter(uint32_t hImage, uint32_t uiId)
{
    static const char* const kName = "KRT_image_get_parameter";
    const uint16_t id = uint16_t(uiId);
    if (id == KRT_PARAM_VERSION)
        return KRT_LIBRARY_VERSION;
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    switch (id) {
    case KRT_PARAM_TYPE:
        return image->uiType;
    case KRT_PARAM_WIDTH:
        return image->uiWidth;
    case KRT_PARAM_HEIGHT:
        return image->uiHeight;
    case KRT_PARAM_DEPTH:
        return image->uiDepth;
    case KRT_PARAM_STRIP_LINES:
        return image->uiStripLines;
    case KRT_PARAM_BYTES_PER_LINE:
        return image->uiBytesPerLine;
    case KRT_PARAM_TOTAL_BYTES:
        return image->uiStripBytes;
    case KRT_PARAM_DATA_WIDTH:
        return image->uiDataWidth;
    case KRT_PARAM_NUM_FRAMES:
        return image->uiNumFrames;
    case KRT_PARAM_FRAME:
        return image->uiFrame;
    case KRT_PARAM_CMAP_SIZE:
        return image->uiCmapSize;
    case KRT_PARAM_JPEG_LENGTH:
        if (!image->psJpeg)
            return krt::fail(kName, kNoRecord, "JPEG structure does not exist");
        return image->psJpeg->uiDataLength;
    case KRT_PARAM_FIELD_ORDER:
        return image->uiFieldOrder;
    case KRT_PARAM_ALIGNMENT:
        return image->uiAlignment;
    case KRT_PARAM_OUT_ALIGNMENT:
        return image->uiOutAlignment;
    case KRT_PARAM_BYTES_PER_PIXEL:
        switch (image->uiType) {
        case KRT_RGB8:
        case KRT_RGB15:
        case KRT_RGB16:
        case KRT_YUV422:
            return 3;
        case KRT_Y16:
            return 1;
        default:
            return image->uiDepth / 8u;
        }
    default:
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "Unknown parameter");
    }
}

KRT_API uint32_t KRT_image_set_parameter(uint32_t hImage, uint32_t uiId, uint32_t uiValue)
{
    static const char* const kName = "KRT_image_set_parameter";
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    switch (uint16_t(uiId)) {
    case KRT_PARAM_TYPE:
        image->uiType = uint16_t(uiValue);
        switch (uiValue) {
        case 0:
            break;
        case KRT_BILEVEL:
            image->uiDepth = 1;
            break;
        case KRT_Y8:
        case KRT_RGB8:
            image->uiDepth = 8;
            image->uiDataWidth = 8;
            break;
        case KRT_PALETTED:
            image->uiDepth = 8;
            if (image->uiCmapSize == 0)
                image->uiCmapSize = 256;
            image->uiDataWidth = 8;
            break;
        case KRT_RGB15:
            image->uiDepth = 15;
            break;
        case KRT_RGB16:
        case KRT_YUV422:
        case KRT_Y16:
        case KRT_JPEG_STAGE_103:
        case KRT_JPEG_STAGE_104:
        case KRT_JPEG_STAGE_106:
            image->uiDepth = 16;
            image->uiDataWidth = 16;
            break;
        case KRT_RGB24:
        case KRT_BGR24:
            image->uiDepth = 24;
            break;
        case KRT_RGBX32:
        case KRT_BGRX32:
        case KRT_XBGR32:
        case KRT_CMYK32:
        case KRT_XRGB32:
        case KRT_RGGB32:
        case KRT_JPEG_STAGE_100:
        case KRT_JPEG_STAGE_101:
        case KRT_JPEG_STAGE_102:
        case KRT_HSI:
            image->uiDepth = 32;
            break;
        case KRT_RGGB64:
            image->uiDepth = 64;
            break;
        default:
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unrecognized image type");
        }
        image->uiFlags &= ~KRT_FLAG_DIB;
        return 0;
    case KRT_PARAM_WIDTH:
        image->uiWidth = uiValue;
        return 0;
    case KRT_PARAM_HEIGHT:
        image->uiHeight = uiValue;
        return 0;
    case KRT_PARAM_DEPTH:
        image->uiDepth = uint16_t(uiValue);
        return 0;
    case KRT_PARAM_STRIP_LINES:
        image->uiStripLines = uiValue;
        return 0;
    case KRT_PARAM_BYTES_PER_LINE:
        image->uiBytesPerLine = uiValue;
        return 0;
    case KRT_PARAM_TOTAL_BYTES:
        image->uiStripBytes = uiValue;
        return 0;
    case KRT_PARAM_DATA_WIDTH:
        image->uiDataWidth = uint16_t(uiValue);
        return 0;
    case KRT_PARAM_NUM_FRAMES:
        image->uiNumFrames = uiValue;
        return 0;
    case KRT_PARAM_FRAME:
        image->uiFrame = uiValue;
        return 0;
    case KRT_PARAM_CMAP_SIZE:
        image->uiCmapSize = uint16_t(uiValue);
        return 0;
    case KRT_PARAM_JPEG_LENGTH:
        if (!image->psJpeg)
            return krt::fail(kName, kNoRecord, "JPEG structure does not exist");
        image->psJpeg->uiDataLength = uiValue;
        return 0;
    case KRT_PARAM_JPEG_QUALITY:
        return KRT_JPEG_set_Quality_factor(hImage, int32_t(uiValue));
    case KRT_PARAM_FIELD_ORDER:
        image->uiFieldOrder = uint16_t(uiValue);
        return 0;
    case KRT_PARAM_ALIGNMENT:
        image->uiAlignment = uiValue;
        return 0;
    case KRT_PARAM_OUT_ALIGNMENT:
        image->uiOutAlignment = uiValue;
        return 0;
    default:
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER));
    }
}

KRT_API void* KRT_image_get_ptr(uint32_t hImage, uint32_t uiId)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return nullptr;
    switch (uint16_t(uiId)) {
    case KRT_PTR_DATA:
        return image->pData;
    case KRT_PTR_CMAP:
        return image->pCmap;
    case KRT_PTR_RECORD:
        return image;
    case KRT_PTR_JPEG:
        return image->psJpeg;
    case KRT_PTR_JPEG_DATA:
        return image->psJpeg ? image->psJpeg->pData : nullptr;
    case KRT_PTR_JPEG_DATA2:
        return image->psJpeg ? image->psJpeg->pCurrent : nullptr;
    case KRT_PTR_JPEG_COMMENT:
        return image->psJpeg ? image->psJpeg->acComment : nullptr;
    default:
        return nullptr;
    }
}

KRT_API uint32_t KRT_image_set_ptr(uint32_t hImage, uint32_t uiId, void* pValue)
{
    static const char* const kName = "KRT_image_set_ptr";
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    switch (uint16_t(uiId)) {
    case KRT_PTR_DATA: {
        uint8_t* const data = static_cast<uint8_t*>(pValue);
        // A caller's buffer that also held the compressed data (the handle-style images) gives both up: the
        // compressed data goes into the new buffer too, of a size the library does not know, and never into
        // the buffer the caller took back.
        if (image->psJpeg && image->pData && image->psJpeg->pData == image->pData &&
            (image->uiFlags & KRT_FLAG_NOT_OWNED)) {
            image->psJpeg->pData = data;
            image->psJpeg->pCurrent = data;
            image->psJpeg->uiDataLength = 0;
            image->psJpeg->uiDataSize = 0;
        }
        image->pData = data;
        krt::handOverBuffer(*image, image->pData, 0); // of a size the library does not know
        return 0;
    }
    case KRT_PTR_CMAP:
        image->pCmap = static_cast<uint8_t*>(pValue);
        return 0;
    case KRT_PTR_RECORD: {
        krt::LibraryLock lock;
        krt::forgetBuffer(*image);
        krt::endStripsOf(*image);
        g_images[hImage] = static_cast<tKRT_Image*>(pValue);
        if (!pValue && hImage < g_lowestFree)
            g_lowestFree = hImage;
        return 0;
    }
    case KRT_PTR_JPEG:
        image->psJpeg = static_cast<Tjpeg*>(pValue);
        return 0;
    case KRT_PTR_JPEG_DATA:
    case KRT_PTR_JPEG_DATA2:
    case KRT_PTR_JPEG_COMMENT:
        if (!image->psJpeg)
            return krt::fail(kName, kNoRecord, "Not a JPEG image");
        if (uint16_t(uiId) == KRT_PTR_JPEG_DATA) {
            image->psJpeg->pData = static_cast<uint8_t*>(pValue);
            image->psJpeg->uiDataSize = 0; // a caller's buffer of a size the library does not know
        } else if (uint16_t(uiId) == KRT_PTR_JPEG_DATA2) {
            image->psJpeg->pCurrent = static_cast<uint8_t*>(pValue);
        } else if (pValue) {
            std::memcpy(image->psJpeg->acComment, pValue, sizeof image->psJpeg->acComment);
        }
        return 0;
    default:
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "Unrecognized pointer type");
    }
}

KRT_API uint32_t KRT_image_get_flags(uint32_t hImage, uint32_t uiMask)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_get_flags", kNoRecord);
    return (image->uiFlags & uiMask) ? 1 : 0;
}

KRT_API uint32_t KRT_image_set_flags(uint32_t hImage, uint32_t uiMask, uint32_t uiOn)
{
    auto apply = [&](tKRT_Image* image) {
        if (uiOn == 1)
            image->uiFlags |= uiMask;
        else
            image->uiFlags &= ~uiMask;
    };
    if (hImage == KRT_ALL_HANDLES) {
        krt::LibraryLock lock;
        for (uint32_t h = 1; h <= KRT_MAX_IMAGES; ++h)
            if (g_images[h])
                apply(g_images[h]);
        return 0;
    }
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_set_flags", kNoRecord);
    apply(image);
    return 0;
}

KRT_API uint32_t KRT_get_width(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->uiWidth : 0;
}
KRT_API uint32_t KRT_get_height(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->uiHeight : 0;
}
KRT_API uint32_t KRT_get_bytes_per_line(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->uiBytesPerLine : 0;
}
KRT_API uint32_t KRT_get_lines_this_strip(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->uiStripLines : 0;
}
KRT_API uint16_t KRT_get_depth(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->uiDepth : 0;
}

KRT_API uint32_t KRT_image_malloc_a_strip(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        krt::fail("KRT_image_get_flags", kNoRecord);
    else if (krt::fixedBuffer(*image))
        return 0;
    uint8_t* strip = nullptr;
    if (uint32_t status = newStrip(hImage, strip))
        return status;
    installStrip(*image, strip);
    return 0;
}

KRT_API uint32_t KRT_image_free_data(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_free_data", kNoRecord);
    krt::LibraryLock lock;
    // The library's own buffer goes unless locked in place; a buffer handed over goes only when the flags
    // leave it to the library.
    const bool released = !(image->uiFlags & KRT_FLAG_LOCKED) &&
                          (!(image->uiFlags & KRT_FLAG_NOT_OWNED) || krt::libraryBuffer(*image));
    if (released && image->pData) {
        // One buffer may serve as pixels and compressed data (the handle-style images): freed once.
        if (image->psJpeg && image->psJpeg->pData == image->pData) {
            image->psJpeg->pData = nullptr;
            image->psJpeg->pCurrent = nullptr;
            image->psJpeg->uiDataSize = 0;
        }
        std::free(image->pData);
        image->pData = nullptr;
        krt::forgetBuffer(*image);
    }
    if (image->psJpeg)
        KRT_JPEG_free_data(hImage);
    return 0;
}

KRT_API void* KRT_malloc_N_lines(uint32_t hImage, uint32_t uiLines)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return nullptr;
    const size_t bytes = size_t(uiLines % 65536) * image->uiBytesPerLine;
    return std::malloc(bytes ? bytes : 1);
}

KRT_API uint32_t KRT_image_copy_parameters(uint32_t hSource, uint32_t hDestination)
{
    return copyParameters("KRT_image_copy_parameters", hSource, hDestination, true);
}

KRT_API uint32_t KRT_image_copy_parameters_raw(uint32_t hSource, uint32_t hDestination)
{
    return copyParameters("KRT_image_copy_parameters_raw", hSource, hDestination, false);
}

KRT_API uint32_t KRT_image_copy(uint32_t hSource, uint32_t hDestination)
{
    static const char* const kName = "KRT_image_copy";
    if (uint32_t status = KRT_image_check(hSource))
        return krt::fail(kName, status, "Corrupt image");
    tKRT_Image* in = krt::record(hSource);
    tKRT_Image* out = krt::record(hDestination);
    if (!out)
        return krt::fail(kName, kNoRecord, "Output image does not exist");
    if (in == out)
        return 0;
    // An image that holds compressed data copies its compressed data. Only the flag says so: a handle-style
    // image's compressed-data buffer is its pixel buffer, whatever that holds.
    if ((in->uiFlags & KRT_FLAG_JPEG) && in->psJpeg && in->psJpeg->pData && out->psJpeg)
        return KRT_JPEG_build_image(hSource, hDestination, KRT_STRIP_PROCESS);
    const krt::FixedBufferCall call({out});
    if (in->uiStripLines == 0) {
        krt::FixedBufferCheck buffer(*out);
        buffer.keep(); // a source without a strip gives its description alone
        return KRT_image_copy_parameters(hSource, hDestination);
    }
    // Everything the copy needs is known before the destination changes: the source's strip lies in its
    // buffer, and the destination takes the description (in its fixed buffer too).
    if (uint32_t viewSt = krt::checkView("KRT_image_copy_1_strip", *in, krt::Extent::Strip))
        return viewSt;
    if (uint32_t status = krt::rehearseDescription(kName, hSource, hDestination, 0))
        return status;
    if (uint32_t status = KRT_image_copy_parameters(hSource, hDestination))
        return status;
    if (uint32_t status = KRT_image_check(hDestination))
        return krt::fail(kName, status, "Corrupt image");
    return copyOneStrip(hSource, hDestination);
}

KRT_API uint32_t KRT_image_move(uint32_t hSource, uint32_t hDestination)
{
    static const char* const kName = "KRT_image_move";
    tKRT_Image* in = krt::record(hSource);
    if (!in)
        return krt::fail(kName, kNoRecord, "Input image does not exist");
    tKRT_Image* out = krt::record(hDestination);
    if (!out)
        return krt::fail(kName, kNoRecord, "Output image does not exist");
    if (in->uiFlags & KRT_FLAG_LOCKED)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "locked memory can't be moved (in source image)");
    if (out->uiFlags & KRT_FLAG_LOCKED)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Can't free locked memory (in destination image)");
    if (in == out)
        return 0;
    // One flag says whose buffers an image holds: a destination keeping a caller's compressed data cannot
    // take pixels the library owns (nor the other way round).
    const bool outKeepsJpeg = out->psJpeg && out->psJpeg->pData && out->psJpeg->pData != out->pData;
    if (outKeepsJpeg && ((out->uiFlags ^ in->uiFlags) & KRT_FLAG_NOT_OWNED))
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Destination holds compressed data of another owner");
    // The description is copied first: a copy refused (for memory) leaves the destination its buffers and
    // picture. Whose buffers it holds is kept by the copy, so they go as they would have gone before it.
    if (uint32_t status = KRT_image_copy_parameters(hSource, hDestination))
        return status;
    KRT_image_free_data(hDestination);
    // A buffer that also held compressed data goes (or is let go) as pixels alone: neither image keeps a
    // pointer to compressed data in a buffer it no longer holds.
    for (tKRT_Image* image : {in, out})
        if (image->psJpeg && image->pData && image->psJpeg->pData == image->pData) {
            image->psJpeg->pData = nullptr;
            image->psJpeg->pCurrent = nullptr;
            image->psJpeg->uiDataLength = 0;
            image->psJpeg->uiDataSize = 0;
        }
    out->pData = in->pData;
    krt::moveBuffer(*in, *out);
    out->uiReserved = in->uiReserved;
    // Whether the library may free the buffer goes with the buffer: a caller's memory stays the caller's.
    out->uiFlags = (out->uiFlags & ~KRT_FLAG_NOT_OWNED) | (in->uiFlags & KRT_FLAG_NOT_OWNED);
    in->pData = nullptr;
    in->uiReserved = 0;
    return 0;
}

KRT_API uint32_t KRT_image_set_infilename(uint32_t hImage, const char* pszName)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_set_infilename", kNoRecord);
    copyName(image->szInFileName, sizeof image->szInFileName, pszName ? pszName : "");
    return 0;
}

KRT_API uint32_t KRT_image_set_outfilename(uint32_t hImage, const char* pszName)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_set_outfilename", kNoRecord);
    copyName(image->szOutFileName, sizeof image->szOutFileName, pszName ? pszName : "");
    return 0;
}

KRT_API const char* KRT_image_get_infilename(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->szInFileName : nullptr;
}

KRT_API const char* KRT_image_get_outfilename(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    return image ? image->szOutFileName : nullptr;
}

KRT_API uint32_t KRT_copy_outfilename(uint32_t hDestination, uint32_t hSource)
{
    tKRT_Image* in = krt::record(hSource);
    tKRT_Image* out = krt::record(hDestination);
    if (in && out && in != out)
        std::memcpy(out->szOutFileName, in->szOutFileName, sizeof out->szOutFileName);
    return 0;
}

} // extern "C"
