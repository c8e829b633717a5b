// Handle-style image processing: histogram statistics, frame to field, image and pixel operations, and the
// thin whole-image forwarders to the strip-wise operations.
#include "image_view.h"
#include "krt_colour.h"
#include "krt_convert.h"
#include "krt_internal.h"
#include "krt_jpeg.h"
#include "krt_process.h"
#include "output_guard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kBad = krt::status(KRT_ERR_BAD_PARAMETER);

// The pixel loops rely on this list: KRT_Y8 is handled byte by byte and everything else as one
// 32-bit word a pixel.
bool isOperable(uint32_t type)
{
    return type == KRT_Y8 || type == KRT_RGBX32 || type == KRT_BGRX32 || type == KRT_XBGR32;
}

// Runs a forwarder, putting the output's locked flag back as it was.
template <class Call> uint32_t keepingLock(uint32_t output, Call call)
{
    // Read before the call, which may change the flag. Only a result of exactly 1 counts as
    // locked.
    const uint32_t locked = KRT_image_get_flags(output, KRT_FLAG_LOCKED);
    const uint32_t st = call();
    // Looked up after the call and skipped if null, so a bad output handle just passes on the
    // call's status. The other flags stay as the call left them.
    if (tKRT_Image* out = krt::record(output))
        out->uiFlags = (out->uiFlags & ~KRT_FLAG_LOCKED) | (locked == 1 ? KRT_FLAG_LOCKED : 0);
    return st;
}

// The bin count and the variance switch survive the clearing; the switch is the caller's input and
// is read after this in the statistics call.
void clearStats(tKRT_HistogramStats& s)
{
    const int32_t bins = s.iBins, variance = s.iVariance;
    std::memset(&s, 0, sizeof s);
    s.iBins = bins;
    s.iVariance = variance;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_IP_Histogram_Clear(tKRT_HistogramStats* psStats)
{
    if (psStats)
        clearStats(*psStats);
    return 0;
}

// Counts the whole height, not just the current strip, and leaves the image with its strip set to
// that height. Grey types fill channel 0; colour types fill 0, 1 and 2 with red, green and blue.
KRT_API uint32_t KRT_IP_Histogram_Statistics(uint32_t hImage, tKRT_HistogramStats* psStats)
{
    static const char* const kName = "KRT_IP_Histogram_Statistics";
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image* img = krt::record(hImage);
    const uint32_t type = img->uiType;
    if (type != KRT_Y8 && type != KRT_RGB24 && type != KRT_BGR24 && type != KRT_BGRX32 && type != KRT_Y16)
        return krt::fail(kName, kUnsupported, "Unsupported image format (image1)");
    if (!psStats)
        return krt::fail(kName, kBad, "No statistics record");
    // Tested against the full height before the strip is widened, so an image whose buffer is too
    // short is refused with its strip lines unchanged.
    if (uint32_t viewSt = krt::checkView(kName, *img, krt::Extent::Height))
        return viewSt;
    img->uiStripLines = img->uiHeight;
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_HistogramStats& s = *psStats;
    // Cleared only after the last refusal, so a refused call leaves the caller's earlier figures
    // in place.
    clearStats(s);
    const uint32_t width = img->uiWidth, height = img->uiHeight;
    int channels = 1;
    if (type == KRT_Y8) {
        s.iBins = 256;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* line = img->pData + size_t(y) * img->uiBytesPerLine;
            for (uint32_t x = 0; x < width; ++x)
                ++s.auiHistogram[0][line[x]];
        }
    } else if (type == KRT_Y16) {
        const uint32_t dataWidth = img->uiDataWidth;
        // One bin for each value of the data width: 12 bits give 4096 bins.
        s.iBins = int32_t(std::pow(2.0, double(dataWidth)));
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* line = img->pData + size_t(y) * img->uiBytesPerLine;
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t sample;
                // Copied out because a line need not start on a 2-byte boundary.
                std::memcpy(&sample, line + 2 * size_t(x), 2);
                // The sample's value is taken from its top bits: at 12 bits the shift is 4, and
                // 0xFFF0 falls in bin 4095.
                ++s.auiHistogram[0][sample >> (16 - dataWidth)];
            }
        }
    } else {
        channels = 3;
        s.iBins = 256;
        const uint32_t step = type == KRT_BGRX32 ? 4 : 3;
        // Gives the byte offsets in a pixel: 0 and 2 for RGB order, 2 and 0 for BGR order. Green
        // is at 1 in both.
        const int red = type == KRT_RGB24 ? 0 : 2, blue = 2 - red;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* p = img->pData + size_t(y) * img->uiBytesPerLine;
            for (uint32_t x = 0; x < width; ++x, p += step) {
                ++s.auiHistogram[0][p[red]];
                ++s.auiHistogram[1][p[1]];
                ++s.auiHistogram[2][p[blue]];
            }
        }
    }
    const double n = double(uint32_t(width * height));
    for (int c = 0; c < channels; ++c) {
        const uint64_t* h = s.auiHistogram[c];
        uint64_t sum = 0;
        bool any = false;
        for (int32_t bin = 0; bin < s.iBins; ++bin) {
            // Skipping empty bins makes the first one reached the minimum and the last one the
            // maximum. With no pixels both stay at the cleared 0.
            if (!h[bin])
                continue;
            if (!any)
                s.aiMinimum[c] = bin;
            any = true;
            s.aiMaximum[c] = bin;
            sum += uint64_t(bin) * h[bin];
        }
        // Three pixels of 10 and one of 20 sum to 50, a mean of 12.5. The test avoids a division
        // by zero for an image without pixels.
        s.adMean[c] = n > 0 ? double(sum) / n : 0.0;
        // A second pass, made only on request because it needs the finished mean. For the same
        // four pixels the squares are 3 * 6.25 + 56.25 = 75, a variance of 18.75.
        if (s.iVariance) {
            double squares = 0;
            for (int32_t bin = 0; bin < s.iBins; ++bin)
                if (h[bin])
                    squares += double(h[bin]) * (s.adMean[c] - bin) * (s.adMean[c] - bin);
            s.adVariance[c] = n > 0 ? squares / n : 0.0;
            s.adStdDev[c] = std::sqrt(s.adVariance[c]);
        }
    }
    return 0;
}

KRT_API uint32_t KRT_IP_Frame_to_Field(uint32_t hFrame, uint32_t hField, uint32_t uiField)
{
    return krt::keepOnRefusal({hField}, {hFrame, hField}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_Frame_to_Field";
        if (uint32_t st = KRT_image_check(hFrame))
            return krt::fail(kName, st, "Corrupt image");
        tKRT_Image* frame = krt::record(hFrame);
        // Both fields need the same number of lines.
        if (frame->uiHeight % 2)
            return krt::fail(kName, kUnsupported, "Input image height must be even");
        tKRT_Image* field = krt::record(hField);
        if (!field)
            return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
        if (uint32_t viewSt = krt::checkView(kName, *frame, krt::Extent::Height))
            return viewSt;
        // The field's data are freed before the lines are copied, so a frame used as its own
        // output would lose its pixels.
        if (uint32_t st = krt::requireDistinct(kName, {hFrame}, {hField}))
            return st;
        // The lock belongs to the output's buffer, so it is kept aside while the frame's
        // parameters are copied over.
        const uint32_t locked = field->uiFlags & KRT_FLAG_LOCKED;
        // Made before the description changes, so that the room and the description to return to
        // are those the field had on entry.
        krt::FixedBufferCheck buffer(*field);
        if (uint32_t st = KRT_image_copy_parameters(hFrame, hField))
            return st;
        field->uiHeight = frame->uiHeight / 2;
        field->uiFieldOrder = uiField == 1 ? 2 : 1;
        frame->uiStripLines = frame->uiHeight;
        field->uiStripLines = field->uiHeight;
        if (uint32_t st = KRT_image_check(hField))
            return krt::fail(kName, st, "Corrupt image");
        // Must come before outgrown(), which looks at this flag to tell whether the buffer is
        // fixed.
        field->uiFlags = (field->uiFlags & ~KRT_FLAG_LOCKED) | locked;
        // When it returns true it has already put the field's old description back.
        if (buffer.outgrown())
            return krt::fail(kName, kUnsupported, "Image larger than the output's fixed buffer");
        KRT_image_free_data(hField);
        if (uint32_t st = KRT_image_malloc_a_strip(hField))
            return st;
        const uint32_t first = uiField == 1 ? 0 : 1;
        // The two line lengths may differ, so no more is copied than the shorter one holds.
        const size_t bytes = std::min(frame->uiBytesPerLine, field->uiBytesPerLine);
        for (uint32_t k = 0; k < field->uiHeight; ++k)
            std::memcpy(field->pData + size_t(k) * field->uiBytesPerLine,
                        frame->pData + size_t(2 * k + first) * frame->uiBytesPerLine, bytes);
        return 0;
    });
}

// Combines two images of the same type and size pixel by pixel. The result replaces the first
// image and the second is only read.
KRT_API uint32_t KRT_IP_ImageOperation(uint32_t hFirst, uint32_t hSecond, int32_t iOperation)
{
    return krt::keepOnRefusal({hFirst}, {hFirst, hSecond}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_ImageOperation";
        if (uint32_t st = KRT_image_check(hFirst))
            return krt::fail(kName, st, "Corrupt image");
        if (uint32_t st = KRT_image_check(hSecond))
            return krt::fail(kName, st, "Corrupt image");
        tKRT_Image* a = krt::record(hFirst);
        tKRT_Image* b = krt::record(hSecond);
        // Refuses a picture described beyond its buffer before the other tests. An image without
        // data gets past this and is refused by viewImage further down.
        if (uint32_t st = krt::requireHeldPicture(kName, *a))
            return st;
        if (!isOperable(a->uiType))
            return krt::fail(kName, kUnsupported, "Unsupported image format (image1)");
        // Has to stay in step with the loops below, whose last branch takes any remaining
        // operation as an addition.
        if (iOperation != KRT_IP_OP_AND && iOperation != KRT_IP_OP_OR && iOperation != KRT_IP_OP_XOR &&
            iOperation != KRT_IP_OP_ADD)
            return krt::fail(kName, kBad, "Unrecognised operation");
        if (a->uiWidth % 2 || b->uiWidth % 2)
            return krt::fail(kName, kUnsupported, "Input image width must be even");
        if (a->uiHeight % 2 || b->uiHeight % 2)
            return krt::fail(kName, kUnsupported, "Input image height must be even");
        if (a->uiType != b->uiType)
            return krt::fail(kName, kUnsupported, "Input image pixel formats must be the same");
        if (a->uiWidth != b->uiWidth)
            return krt::fail(kName, kUnsupported, "Input image widths must be the same");
        if (a->uiHeight != b->uiHeight)
            return krt::fail(kName, kUnsupported, "Input image heights must be the same");
        krt::ImageView first, second;
        if (uint32_t st = krt::viewImage(kName, *a, first))
            return st;
        if (uint32_t st = krt::viewImage(kName, *b, second))
            return st;
        // With strips of 16 and 8 lines in a picture of 480, only the first 8 lines are combined.
        const bool bytes = a->uiType == KRT_Y8;
        // The lines both strips hold, of the picture's height.
        const uint32_t lines = std::min({first.lines, second.lines, a->uiHeight});
        for (uint32_t y = 0; y < lines; ++y) {
            uint8_t* p = a->pData + size_t(y) * a->uiBytesPerLine;
            const uint8_t* q = b->pData + size_t(y) * b->uiBytesPerLine;
            if (bytes) {
                for (uint32_t x = 0; x < a->uiWidth; ++x) {
                    switch (iOperation) {
                    case KRT_IP_OP_AND:
                        p[x] &= q[x];
                        break;
                    case KRT_IP_OP_OR:
                        p[x] |= q[x];
                        break;
                    case KRT_IP_OP_XOR:
                        p[x] ^= q[x];
                        break;
                    default:
                        // The sum wraps at 256 and does not saturate: 200 + 100 gives 44.
                        p[x] = uint8_t(p[x] + q[x]);
                        break;
                    }
                }
                continue;
            }
            for (uint32_t x = 0; x < a->uiWidth; ++x) {
                uint32_t u, v;
                // The copies in and out avoid a 32-bit access to a line that may not be aligned
                // for it.
                std::memcpy(&u, p + 4 * size_t(x), 4);
                std::memcpy(&v, q + 4 * size_t(x), 4);
                // The pixel is one 32-bit number, so an addition carries from one byte into the
                // next: 0x000000FF + 1 gives 0x00000100.
                u = iOperation == KRT_IP_OP_AND   ? (u & v)
                    : iOperation == KRT_IP_OP_OR  ? (u | v)
                    : iOperation == KRT_IP_OP_XOR ? (u ^ v)
                                                  : u + v;
                std::memcpy(p + 4 * size_t(x), &u, 4);
            }
        }
        return 0;
    });
}

// Applies one constant to each pixel of the strip in place. Grey images use the low byte of
// uiValue, 32-bit ones the whole value across their four bytes.
KRT_API uint32_t KRT_IP_PixelOperation(uint32_t hImage, int32_t iOperation, uint32_t uiValue)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        static const char* const kName = "KRT_IP_PixelOperation";
        if (uint32_t st = KRT_image_check(hImage))
            return krt::fail(kName, st, "Corrupt image");
        tKRT_Image* a = krt::record(hImage);
        if (uint32_t st = krt::requireHeldPicture(kName, *a))
            return st;
        if (!isOperable(a->uiType))
            return krt::fail(kName, kUnsupported, "Unsupported image format");
        if (iOperation < KRT_IP_OP_AND || iOperation > KRT_IP_OP_SHIFT_RIGHT)
            return krt::fail(kName, kBad, "Unrecognised operation");
        if (a->uiWidth % 2)
            return krt::fail(kName, kUnsupported, "Input image width must be even");
        if (a->uiHeight % 2)
            return krt::fail(kName, kUnsupported, "Input image height must be even");
        const bool bytes = a->uiType == KRT_Y8;
        // A shift of the whole word would move bits from one channel into the next, so it is
        // accepted for KRT_Y8 alone.
        if (!bytes && iOperation == KRT_IP_OP_SHIFT_RIGHT)
            return krt::fail(kName, kBad, "Unsupported operation");
        krt::ImageView view;
        if (uint32_t st = krt::viewImage(kName, *a, view))
            return st;
        // For a grey image 0x1234 acts as 0x34.
        const uint8_t byte = uint8_t(uiValue);
        // Only the low five bits count, so 35 shifts by 3.
        const uint32_t shift = uiValue & 31;
        // The lines the strip holds, of the picture's height.
        const uint32_t lines = std::min(view.lines, a->uiHeight);
        for (uint32_t y = 0; y < lines; ++y) {
            uint8_t* p = a->pData + size_t(y) * a->uiBytesPerLine;
            for (uint32_t x = 0; x < a->uiWidth; ++x) {
                if (bytes) {
                    switch (iOperation) {
                    case KRT_IP_OP_AND:
                        p[x] &= byte;
                        break;
                    case KRT_IP_OP_OR:
                        p[x] |= byte;
                        break;
                    case KRT_IP_OP_XOR:
                        p[x] ^= byte;
                        break;
                    default:
                        // Eight places or more leave nothing of a byte. A shift of 1 turns 200
                        // into 100.
                        p[x] = shift >= 8 ? 0 : uint8_t(p[x] >> shift);
                        break;
                    }
                    continue;
                }
                uint32_t u;
                std::memcpy(&u, p + 4 * size_t(x), 4);
                u = iOperation == KRT_IP_OP_AND  ? (u & uiValue)
                    : iOperation == KRT_IP_OP_OR ? (u | uiValue)
                                                 : (u ^ uiValue);
                std::memcpy(p + 4 * size_t(x), &u, 4);
            }
        }
        return 0;
    });
}

// Crops the image in one processing call. The first list names the output and the second both
// images; the forwarders below follow the same pattern.
KRT_API uint32_t KRT_IP_Crop_Image(uint32_t hInput, uint32_t hOutput, const tKRT_Roi* psRoi)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        return KRT_IP_crop(hInput, hOutput, psRoi, KRT_STRIP_PROCESS);
    });
}

KRT_API uint32_t KRT_IP_Field_to_Frame(uint32_t hField, uint32_t hFrame, uint32_t uiScheme)
{
    return krt::keepOnRefusal({hFrame}, {hField, hFrame}, [&]() -> uint32_t {
        // The lock is put back inside the outer call, so the output has its own flag again by the
        // time the result is judged.
        return keepingLock(hFrame, [&] { return KRT_SPL_field_to_frame(hField, hFrame, uiScheme); });
    });
}

// uiFlags goes to the conversion unchanged. A lock it sets or clears on the output does not last,
// since the earlier state returns.
KRT_API uint32_t KRT_IP_Image_Convert(uint32_t hInput, uint32_t hOutput, uint32_t uiType, uint32_t uiFlags)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        return keepingLock(
            hOutput, [&] { return KRT_image_convert(hInput, hOutput, uiType, uiFlags, KRT_STRIP_PROCESS); });
    });
}

// Unlike its neighbours this restores only the lock; what else a failed copy leaves in the output
// is up to KRT_image_copy.
KRT_API uint32_t KRT_IP_Image_Copy(uint32_t hInput, uint32_t hOutput)
{
    return keepingLock(hOutput, [&] { return KRT_image_copy(hInput, hOutput); });
}

// The file writer also comes through here, with a scratch image as hJpeg.
KRT_API uint32_t KRT_IP_JPEG_Compress(uint32_t hInput, uint32_t hJpeg)
{
    return krt::keepOnRefusal({hJpeg}, {hInput, hJpeg}, [&]() -> uint32_t {
        return keepingLock(hJpeg, [&] { return KRT_JPEG_compress(hInput, hJpeg); });
    });
}

// The reverse way: the compressed image is the input, and the lock kept is that of the image
// receiving the pixels.
KRT_API uint32_t KRT_IP_JPEG_Decompress(uint32_t hJpeg, uint32_t hOutput)
{
    return krt::keepOnRefusal({hOutput}, {hJpeg, hOutput}, [&]() -> uint32_t {
        return keepingLock(hOutput, [&] { return KRT_JPEG_decompress(hJpeg, hOutput); });
    });
}

KRT_API uint32_t KRT_IP_Subsample(uint32_t hInput, uint32_t hOutput, uint32_t uiFactor)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        return keepingLock(hOutput, [&] { return KRT_IP_subsample(hInput, hOutput, uiFactor); });
    });
}

// hLut is a table handle, not an image, so it appears in neither list.
KRT_API uint32_t KRT_IP_LUT_Apply(uint32_t hInput, uint32_t hOutput, uint32_t hLut)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        return KRT_LUT_apply(hInput, hOutput, hLut, KRT_STRIP_PROCESS);
    });
}

// The status is 0 whatever the creation returned; its result goes to *puiHandle, and that is the
// value to look at.
KRT_API uint32_t KRT_LUT_Create(uint32_t* puiHandle, uint32_t uiElements, uint32_t uiSize)
{
    const uint32_t h = KRT_LUT_create(uiElements, uiSize);
    if (puiHandle)
        *puiHandle = h;
    return 0;
}

// As above, the status is 0 in every case and the look-up's result is found in *ppTable.
KRT_API uint32_t KRT_LUT_ParameterPtrGet(uint32_t hLut, uint32_t uiTable, void** ppTable)
{
    if (ppTable)
        *ppTable = KRT_LUT_get_ptr(hLut, uiTable);
    return 0;
}

} // extern "C"
